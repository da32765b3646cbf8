#pragma once

#include <QString>
#include <QStringView>

namespace Vorlet::Following {

// Lengths and cuts by user-perceived characters (extended grapheme clusters), not code units.
namespace Graphemes {

qsizetype count(QStringView text);
// The first `n` characters (all of them when there are fewer).
QString prefix(const QString &text, qsizetype n);
// The text without its first `n` characters.
QString dropped(const QString &text, qsizetype n);

} // namespace Graphemes

} // namespace Vorlet::Following
