#pragma once

#include "nameerror.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QUrl>

#include <optional>

namespace Vorlet::Namewell {

// Bounds of what name resolution reads from outside servers.
inline constexpr qint64 maxJsonBodyBytes = 8 * 1024 * 1024;
inline constexpr qint64 maxMetadataBytes = 1024 * 1024;
inline constexpr qint64 maxImageBytes = 10 * 1024 * 1024;
inline constexpr int transferTimeoutMs = 60'000;

struct HttpReply
{
    bool isHttp = false; // false for a data: URL, which has no status
    int status = 0;
    QByteArray body;
    bool isSuccess() const { return !isHttp || (status >= 200 && status <= 299); }
};

// One request through the calling thread's network manager, with the 60 s timeout. A body above
// maxBytes fails with TooLarge; a transport failure with Transport; an HTTP error status is not
// a failure. The calling thread needs an event loop.
// With `checkedFrom`, redirects are taken only where content from there may lead
// (RemoteHost::mayFetch); one that is not is the 3xx reply without a body.
QCoro::Task<NameResult<HttpReply>> httpSend(QNetworkRequest request, QByteArray verb,
                                            QByteArray body, qint64 maxBytes,
                                            std::optional<QUrl> checkedFrom = std::nullopt);

// GET url: the body for a data: URL or a status in 200-299, nothing for another status or a
// URL that does not parse. With `checkedFrom`, an http(s) URL (and each redirect) named by
// content from there that leads to this machine or its network (RemoteHost) gives nothing.
QCoro::Task<NameResult<std::optional<QByteArray>>> httpGetBody(QString url, qint64 maxBytes,
                                                               std::optional<QUrl> checkedFrom = std::nullopt);

} // namespace Vorlet::Namewell
