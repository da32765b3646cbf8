#pragma once

#include "command.h"

#include <platform/result.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace IpfsNode {

// Turns an /api/v0 call (the command path and its decoded query pairs) into a request for
// `command`: "arg" values are the arguments, other keys the options. Fails with the text of
// the 400 reply.
Vorlet::Result<CommandRequest> rpcRequest(const Command &command,
                                          const QList<QPair<QString, QString>> &query);

// Whether a browser-origin header value is allowed by `allowed` (a "*" allows all).
bool originAllowed(const QString &origin, const QStringList &allowed);

// The scheme and host of a Referer value ("http://127.0.0.1:5001"), empty if it has none.
QString refererOrigin(const QString &referer);

} // namespace IpfsNode
