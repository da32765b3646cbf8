#pragma once

#include <QString>

// The in-process notifications (Model::NotificationCenter) through which the published-folder
// store, the dashboard window, its toolbar and its preview talk.
namespace Vorlet::Folders::DashboardNotification {

inline const QString inspectorIsCollapsedStatusChanged =
    QStringLiteral("PublishedFoldersDashboardInspectorIsCollapsedStatusChangedNotification");
inline const QString refreshToolbar = QStringLiteral("PublishedFoldersDashboardRefreshToolbarNotification");
// Object: a map of the texts "title" and "subtitle".
inline const QString updateWindowTitles = QStringLiteral("PublishedFoldersDashboardUpdateWindowTitlesNotification");
// Object: the address to show.
inline const QString loadPreviewURL = QStringLiteral("PublishedFoldersDashboardLoadPreviewURLNotification");
// Object: a map with "folder" (the folder's id text) and "url" (the directory address).
inline const QString processDirectoryURL = QStringLiteral("PublishedFoldersDabhaordProcessDirectoryURLNotification");
inline const QString processUnpublishedFolders =
    QStringLiteral("PublishedFoldersDashboardProcessUnpublishedFoldersNotification");
// Object: the id of the folder whose preview is about to load.
inline const QString resetWebViewHistory = QStringLiteral("PublishedFoldersDashboardResetWebViewHistoryNotification");
inline const QString reloadWebView = QStringLiteral("PublishedFoldersDashboardReloadWebViewNotification");
inline const QString webViewGoHome = QStringLiteral("PublishedFoldersDashboardWebViewGoHomeNotification");
inline const QString webViewGoBackward = QStringLiteral("PublishedFoldersDashboardWebViewGoBackwardNotification");
inline const QString webViewGoForward = QStringLiteral("PublishedFoldersDashboardWebViewGoForwardNotification");

} // namespace Vorlet::Folders::DashboardNotification
