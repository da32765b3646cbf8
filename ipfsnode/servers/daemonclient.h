#pragma once

#include "command.h"

#include <optional>

namespace IpfsNode {

// Runs a command on the running daemon through its API: the command line's way to reach what
// only the daemon holds (its connections, its traffic). Fails with the node's "online mode"
// text when no daemon answers.
Vorlet::Result<QJsonValue> callDaemon(const CommandRequest &request, const QString &path);

// The command line's request handed to the daemon that holds the repository, at the API address
// its "api" file names: the daemon's answer, or nothing when no daemon answers there (none runs,
// or one stopped without removing the file), so the command may run here instead.
std::optional<Vorlet::Result<QJsonValue>> forwardToDaemon(const CommandRequest &request, const QString &path);
// The same for a command that answers bytes: they go to `sink` as they arrive.
std::optional<Vorlet::Result<>> forwardToDaemon(const CommandRequest &request, const QString &path,
                                                const ByteSink &sink);

} // namespace IpfsNode
