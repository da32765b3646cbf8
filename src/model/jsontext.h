#pragma once

// Rewrites of a record's text for the few things a record may hold that simdjson does not read as
// they are. JsonRecord applies them only after simdjson has refused the text for that reason, so
// a well-formed record is parsed once and never rewritten. See jsonrecord.h for the rules.

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace Vorlet::Model::JsonText {

// The text with each invalid UTF-8 sequence replaced by U+FFFD, as Qt decodes it.
QByteArray withUtf8Replaced(QByteArrayView text);

// The text with each integer beyond 64 bits (either sign) written with an exponent ("e0"), so
// that it is read as a double; none when the text holds no such integer.
std::optional<QByteArray> withLongIntegersAsDoubles(QByteArrayView text);

// True when a number written with a fraction or an exponent is outside a double's range
// ("1e-400"), as std::from_chars reads it.
bool holdsNumberOutOfRange(QByteArrayView text);

// The text with each escaped lone surrogate ("\ud800") kept as the escape itself and each
// backslash of a string doubled; none when the text holds no lone surrogate. The strings of its
// parse are then read with textOfKeptSurrogates.
std::optional<QByteArray> withLoneSurrogatesKept(QByteArrayView text);
QString textOfKeptSurrogates(std::string_view parsed);

} // namespace Vorlet::Model::JsonText
