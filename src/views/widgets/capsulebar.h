#pragma once

#include <QFrame>

namespace Vorlet::Views {

// A small floating bar: its content inside margins of 8 on a rounded background of radius 8,
// a thin border and a soft shadow below. Used for the notices that float over a view.
class CapsuleBar final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CapsuleBar)
public:
    explicit CapsuleBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace Vorlet::Views
