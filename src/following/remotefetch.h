#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Following {

// What one GET of a remote address gave.
struct RemoteReply
{
    int status = 0;
    std::optional<QString> mimeType; // the Content-Type without parameters; absent when none
    QByteArray body;
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// Bounds of what is read from other people's servers.
inline constexpr qint64 maxDocumentBytes = 16 * 1024 * 1024; // feeds, pages, site documents
inline constexpr qint64 maxImageBytes = 8 * 1024 * 1024;     // avatars, icons
inline constexpr int transferTimeoutMs = 60'000;

// One plain GET under the fetch policy: only http and https addresses (RemoteUrl::isFetchable),
// redirects only to such addresses, a transfer time limit and a cap on the body. A transport
// failure, a refused address or redirect, or a body over `maxBytes` is a NetworkError; an HTTP
// error status is a reply. Runs on the calling thread's event loop.
QCoro::Task<Result<RemoteReply>> fetchRemote(QUrl url, qint64 maxBytes);

} // namespace Vorlet::Following
