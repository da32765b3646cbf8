#pragma once

#include <QPointer>
#include <QString>
#include <QToolBar>

class QAction;
class QFrame;
class QSplitter;
class QToolButton;

namespace Vorlet::Views {

// A window's toolbar laid out over its three panes: a section over the sidebar, one over the
// content and one over the inspector. Its separators stand on the split's dividers and follow
// them when a pane is dragged, toggled or the window resized; the one on the inspector's divider
// is there only when the toolbar is made with it.
class PaneToolbar : public QToolBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaneToolbar)
public:
    struct Names
    {
        QString toolbar;
        QString sidebarSeparator;
        QString inspectorSeparator;
    };

    // `content` goes over the content pane; without one, a section like the other two.
    PaneToolbar(QSplitter *splitter, bool inspectorSeparator, const Names &names, QWidget *content = nullptr,
                QWidget *parent = nullptr);

    // Places the separators on the dividers again.
    void track();

protected:
    // A section's items at its start and at its end, with the free room between them.
    QWidget *sidebarSection() const { return m_sidebar; }
    QWidget *contentSection() const { return m_content; }
    QWidget *inspectorSection() const { return m_inspector; }
    // A button for the action as every item of the bar looks, put in a section (one made by
    // this toolbar) at its start or its end; `description` is what assistive technologies read.
    QToolButton *addButton(QWidget *section, bool atStart, QAction *action, const QString &description);
    QToolButton *makeButton(QAction *action, const QString &description) const;
    // After the separators were placed: the content may place its own items.
    virtual void tracked() {}

    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int dividerX(int index) const;

    QPointer<QSplitter> m_splitter;
    QWidget *m_row = nullptr;
    QWidget *m_sidebar = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_inspector = nullptr;
    QFrame *m_sidebarSeparator = nullptr;
    QFrame *m_inspectorSeparator = nullptr;
};

} // namespace Vorlet::Views
