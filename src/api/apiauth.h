#pragma once

#include <QByteArray>
#include <QString>

namespace Vorlet::Api {

// The Basic check of a protected route. `passcode` empty means none is stored: nothing passes.
// The value of the "authorization" header is split at every "Basic " and the last piece is read
// as standard Base64 of "user:passcode"; the comparison takes the same time wherever the texts
// differ.
[[nodiscard]] bool isAuthorized(const QByteArray &authorization, const QString &userName, const QString &passcode);

} // namespace Vorlet::Api
