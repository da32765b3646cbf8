#pragma once

#include <QList>
#include <QPointer>
#include <QToolBar>

class QAction;
class QFrame;
class QHBoxLayout;
class QLabel;
class QSplitter;
class QToolButton;

namespace Vorlet::Render {

class TBToolbarContent;

// The template browser's toolbar, laid out over its three panes: the sidebar's items over the
// list, the window's heading, the centred preview mode and the template's items over the
// preview, the inspector's item over the inspector. Its separators stand on the split's
// dividers and follow them when a pane is dragged, toggled or the window resized; the one on
// the inspector's divider is there only when the toolbar is made with it.
class TBToolbar final : public QToolBar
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

    // Places the separators on the dividers again.
    void track();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int dividerX(int index) const;

    QPointer<QSplitter> m_splitter;
    QWidget *m_row = nullptr;
    QWidget *m_sidebarSection = nullptr;
    QHBoxLayout *m_sidebarLayout = nullptr;
    TBToolbarContent *m_content = nullptr;
    QWidget *m_inspectorSection = nullptr;
    QHBoxLayout *m_inspectorLayout = nullptr;
    QFrame *m_sidebarSeparator = nullptr;
    QFrame *m_inspectorSeparator = nullptr;
};

} // namespace Vorlet::Render
