#pragma once

#include <QListWidget>

#include <memory>

class QMenu;

namespace Vorlet::Render {

class Template;
class TemplateBrowserModel;

// The template list of the browser: one row per template of the store, with a "GIT" badge for
// a folder under version control, and the folders that did not load (greyed, with their reason
// as tool tip). The selection is the store's; each row's context menu opens that row's folder
// in outside tools.
class TemplateBrowserSidebar final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TemplateBrowserSidebar)
public:
    explicit TemplateBrowserSidebar(TemplateBrowserModel &model, QWidget *parent = nullptr);

    // The context menu of a template's row.
    QMenu *makeContextMenu(const std::shared_ptr<const Template> &entry, QWidget *parent);

private:
    void reload();
    void showSelection();
    void selectionMade();
    void contextMenuRequested(const QPoint &position);

    TemplateBrowserModel &m_model;
    bool m_reloading = false;
};

} // namespace Vorlet::Render
