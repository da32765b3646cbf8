#pragma once

#include "command.h"

namespace IpfsNode {

// Runs a command on the running daemon through its API: the command line's way to reach what
// only the daemon holds (its connections, its traffic). Fails with the node's "online mode"
// text when no daemon answers.
Vorlet::Result<QJsonValue> callDaemon(const CommandRequest &request, const QString &path);

} // namespace IpfsNode
