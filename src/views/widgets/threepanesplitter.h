#pragma once

#include <QList>
#include <QSplitter>

class QVariantAnimation;
class QWidget;

namespace Vorlet::Views {

// The side-list / content / inspector split of the tool windows: three panes with their
// minimum widths, the content never collapsing, the side panes shown and hidden by toggles that
// give the space to the content and take it back; its layout and its window's frame kept in the
// settings under names of the window's own.
class ThreePaneSplitter final : public QSplitter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThreePaneSplitter)
public:
    ThreePaneSplitter(QWidget *sidebar, QWidget *content, QWidget *inspector, QWidget *parent = nullptr);

    // `animated`: the side pane slides shut or open over `slideMs` instead of jumping (only
    // while the split is on screen); a drag of a divider ends the slide at once.
    void toggleSidebar(bool animated = false);
    // While the inspector slides, the state it is sliding to.
    bool isInspectorCollapsed() const;
    void setInspectorCollapsed(bool collapsed, bool animated = false);
    // A pane is on its way: the sizes are not yet the ones it goes to.
    bool isSliding() const;
    // A slide under way ends at once where it was going.
    void finishSlide();
    static constexpr int slideMs = 200;

    // The window's frame under `frameKey` and the panes under `panesKey`; without a stored state
    // the window gets `size`, centred on the screen, and the panes their minimum widths. Whenever
    // the window is shown over most of another open window of three panes (both kept where they
    // were last, each alone), it moves to where it covers the least of them.
    void restoreLayout(QWidget *window, const QString &frameKey, const QString &panesKey, QSize size);
    void saveLayout(QWidget *window, const QString &frameKey, const QString &panesKey) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void slide(int pane, const QList<int> &from, const QList<int> &to);
    void endSlide();

    int m_sidebarWidth;
    int m_inspectorWidth;
    QVariantAnimation *m_slide = nullptr;
    QList<int> m_slideFrom;
    QList<int> m_slideTo;
    int m_slidingPane = 2;
    int m_slidingMinimum = 0; // the sliding pane's own minimum width, lifted while it slides
};

// A thin line between rows of an inspector.
QWidget *paneDivider(QWidget *parent);
// A space in a toolbar that takes what is left.
QWidget *flexibleSpace(QWidget *parent);

} // namespace Vorlet::Views
