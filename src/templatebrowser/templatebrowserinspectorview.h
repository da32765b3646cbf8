#pragma once

#include <QScrollArea>

namespace Vorlet::Render {

class TemplateBrowserModel;

// The browser's right pane: the selected template's description, items per page, build number
// and the settings it offers its sites. Read-only; follows the store.
class TemplateBrowserInspectorView final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TemplateBrowserInspectorView)
public:
    explicit TemplateBrowserInspectorView(TemplateBrowserModel &model, QWidget *parent = nullptr);

private:
    void reload();

    TemplateBrowserModel &m_model;
};

} // namespace Vorlet::Render
