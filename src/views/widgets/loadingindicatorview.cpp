/*
 * Shows the icon its state object names and redraws it each time that object reports a change; the
 * state is a child of the label and goes with it.
 */
#include "loadingindicatorview.h"

#include "symbolicons.h"

#include <store/shell/loadingindicatorstate.h>

namespace Vorlet::Views {

LoadingIndicatorView::LoadingIndicatorView(Store::IndicatorTimer &timer, QWidget *parent)
    : QLabel(parent)
    , m_state(new Store::LoadingIndicatorState(timer, this))
{
    setFixedSize(12, 12);
    connect(m_state, &Store::LoadingIndicatorState::iconChanged, this, &LoadingIndicatorView::refresh);
    // The signal reports only later changes, so the first icon is set here.
    refresh();
}

void LoadingIndicatorView::refresh()
{
    setPixmap(SymbolIcons::icon(m_state->icon(), palette().color(QPalette::WindowText)).pixmap(QSize(12, 12), devicePixelRatioF()));
}

} // namespace Vorlet::Views
