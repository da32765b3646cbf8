#pragma once

#include <QProxyStyle>

namespace Vorlet::Views {

// The application's style: Fusion, except that text fields draw no focus ring. A field with
// focus keeps the frame of one without it (the caret shows where typing goes), whatever the
// widget asks for.
class AppStyle final : public QProxyStyle
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppStyle)
public:
    // Takes `base` (Fusion when none is given).
    explicit AppStyle(QStyle *base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

} // namespace Vorlet::Views
