#pragma once

// Shared by the source files of IPFSDaemon: its log and the errors it reports.

#include <platform/result.h>

#include <QLoggingCategory>

namespace Vorlet::Ipfs {

struct IPFSCommandResult;

Q_DECLARE_LOGGING_CATEGORY(lcIPFSDaemon)

// The error's description as the log shows it: the sentence, then the detail.
QString describeError(const Error &error);
tl::unexpected<Error> ipfsError(QString detail);
tl::unexpected<Error> ipfsAPIError(QString detail);
// What a failed command said, for the user: the last line it wrote on standard error (bounded),
// else its exit status.
QString commandFailure(const IPFSCommandResult &result);

} // namespace Vorlet::Ipfs
