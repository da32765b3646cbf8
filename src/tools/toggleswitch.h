#pragma once

#include <QAbstractButton>

namespace Vorlet::Tools {

// An on/off switch: a rounded track with a knob, tinted green when on.
class ToggleSwitch final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToggleSwitch)
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace Vorlet::Tools
