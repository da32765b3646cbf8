#pragma once

#include <QLabel>

namespace Vorlet::Store {
class IndicatorTimer;
class LoadingIndicatorState;
}

namespace Vorlet::Views {

// The animated publishing mark: an hourglass of 12 by 12 that turns on each tick of the
// store's shared indicator timer, so every hourglass on screen moves at once.
class LoadingIndicatorView final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoadingIndicatorView)
public:
    explicit LoadingIndicatorView(Store::IndicatorTimer &timer, QWidget *parent = nullptr);

    Store::LoadingIndicatorState &state() const { return *m_state; }

private:
    void refresh();

    Store::LoadingIndicatorState *m_state = nullptr;
};

} // namespace Vorlet::Views
