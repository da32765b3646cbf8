#pragma once

#include <QString>

// The in-process notifications (Model::NotificationCenter) that tie the template store, the
// template browser's toolbar and its panes together. None carries an object unless noted.
namespace Vorlet::Render::TemplateBrowserNotification {

// The inspector pane collapsed or expanded; the toolbar is rebuilt.
inline const QString inspectorIsCollapsedStatusChanged =
    QStringLiteral("TemplateBrowserInspectorIsCollapsedStatusChangedNotification");
// The selection changed or a template was reloaded; the window's titles follow.
inline const QString titleAndSubtitleUpdated = QStringLiteral("TemplateBrowserTitleAndSubtitleUpdatedNotification");
// Object: the new preview index (0 the article page, 1 the index page).
inline const QString previewIndexUpdated = QStringLiteral("TemplateBrowserPreviewIndexUpdatedNotification");
// Render the selected template again with the stored preview index.
inline const QString refreshPreview = QStringLiteral("TemplateBrowserRefreshPreviewNotification");
// A new preview address was stored; the web view loads it.
inline const QString loadPreview = QStringLiteral("TemplateBrowserLoadPreviewNotification");

} // namespace Vorlet::Render::TemplateBrowserNotification
