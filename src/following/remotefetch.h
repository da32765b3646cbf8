#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

class QIODevice;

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

// Time and size bounds of one fetch.
struct FetchLimits
{
    qint64 maxBytes = maxDocumentBytes;
    int connectTimeoutMs = transferTimeoutMs; // until the reply's status line and headers arrive
    int totalTimeoutMs = transferTimeoutMs;   // the whole exchange
};

// One plain GET under the fetch policy: only http and https addresses (RemoteUrl::isFetchable),
// redirects only to such addresses, a transfer time limit and a cap on the body. A transport
// failure, a refused address or redirect, or a body over `maxBytes` is a NetworkError; an HTTP
// error status is a reply. Runs on the calling thread's event loop.
QCoro::Task<Result<RemoteReply>> fetchRemote(QUrl url, qint64 maxBytes);
// The same with its own bounds. With a `sink`, the body of a 2xx reply is written there as it
// arrives (the reply's `body` stays empty), so a large file never sits in memory; a failed
// write ends the fetch with an Io error. The body of any other reply is dropped.
QCoro::Task<Result<RemoteReply>> fetchRemote(QUrl url, FetchLimits limits, QIODevice *sink = nullptr);

} // namespace Vorlet::Following
