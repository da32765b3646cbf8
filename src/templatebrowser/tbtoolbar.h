#pragma once

#include <views/widgets/panetoolbar.h>

class QAction;
class QLabel;
class QSplitter;
class QToolButton;

namespace Vorlet::Render {

class TBToolbarContent;

// The template browser's toolbar over its three panes: the sidebar's items over the list, the
// window's heading, the centred preview mode and the template's items over the preview, the
// inspector's item over the inspector.
class TBToolbar final : public Views::PaneToolbar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBToolbar)
public:
    enum class Place { Sidebar, Centred, Content, Inspector };

    TBToolbar(QSplitter *splitter, bool inspectorSeparator, QWidget *parent = nullptr);

    // A button for the action at its place, in the order added; `description` is what
    // assistive technologies read.
    QToolButton *addItem(Place place, QAction *action, const QString &description);
    // Names the centred items as one group, for assistive technologies and the pointer.
    void setCentredGroup(const QString &identifier, const QString &label, const QString &toolTip);
    // The title, and the subtitle after it in the secondary colour.
    void setHeading(const QString &title, const QString &subtitle);
    QLabel *titleLabel() const;
    QLabel *subtitleLabel() const;

protected:
    void tracked() override;

private:
    TBToolbarContent *m_content = nullptr;
};

} // namespace Vorlet::Render
