#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

class QPainter;

namespace Vorlet::Views {

// What the two tag chips share: their font, colours, spacing and background.
namespace TagChip {

inline constexpr int radius = 8;
inline constexpr int vertical = 4; // padding above and below
inline constexpr int leading = 8;
inline constexpr int spacing = 6;  // between the text and what follows it

QFont font();          // the footnote size, 10 pixels
QColor textColor();    // the secondary text colour
void paintBackground(QPainter &painter, const QRect &rect);

} // namespace TagChip

} // namespace Vorlet::Views
