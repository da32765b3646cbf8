#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QObject;
class QProcess;

namespace Vorlet::Ipfs {

// What a node command that ran to completion left behind.
struct IPFSCommandResult
{
    qint32 status = 0; // the child's exit code (or the signal's number when it crashed)
    QByteArray out;
    QByteArray err;
};

// One command line of the node executable. The child gets this process's environment with
// "IPFS_PATH" set to the repository, and the arguments one by one, never through a shell.
class IPFSCommand final
{
public:
    QStringList arguments;

    IPFSCommand() = default;
    explicit IPFSCommand(QStringList args) : arguments(std::move(args)) {}

    // Runs to completion on the calling thread and collects both output streams. A status
    // other than 0 is no error here. Fails when the child cannot be started, and with
    // ErrorCode::Timeout (after ending the child) when `timeout` runs out first.
    [[nodiscard]] Result<IPFSCommandResult>
    run(std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

    // Starts the child and hands its output over chunk by chunk, on the thread of `parent`,
    // which owns the returned process (also once it has ended). Fails when the child cannot
    // be started. The child is told to end when this process does (its standard input reaches
    // its end then).
    using ChunkHandler = std::function<void(const QByteArray &chunk)>;
    using CompletionHandler = std::function<void(qint32 status)>;
    [[nodiscard]] QCoro::Task<Result<QProcess *>> runStreaming(QObject *parent, ChunkHandler outHandler,
                                                              ChunkHandler errHandler,
                                                              CompletionHandler completionHandler = {}) const;

    // The node executable among the application's resources for this machine, worked out once.
    // Fails on a processor the application carries no node for.
    [[nodiscard]] static Result<QString> executablePath();
    // The resource file name of the node for a machine hardware name ("x86_64", "arm64" or
    // "aarch64"), nothing for any other.
    [[nodiscard]] static std::optional<QString> executableName(const QString &machine);
    // The application's resource folder: $VORLET_RESOURCES_DIR when set, else "resources"
    // beside the executable.
    [[nodiscard]] static QString resourcesPath();
    // The node repository, "ipfs" in the application-support folder; created when first asked.
    [[nodiscard]] static QString repoPath();

    [[nodiscard]] static IPFSCommand importKey(const QString &name, const QString &filePath,
                                               const QString &format);
    [[nodiscard]] static IPFSCommand exportKey(const QString &name, const QString &filePath,
                                               const QString &format);
    [[nodiscard]] static IPFSCommand updateSwarmPort(quint16 port);
    [[nodiscard]] static IPFSCommand updateAPIPort(quint16 port);
    [[nodiscard]] static IPFSCommand updateGatewayPort(quint16 port);
};

// The text of a node's output when it is UTF-8, else nothing.
[[nodiscard]] std::optional<QString> utf8Text(const QByteArray &bytes);
// The output as UTF-8 text, or "<n> bytes" when it is not UTF-8.
[[nodiscard]] QString textOrByteCount(const QByteArray &bytes);

} // namespace Vorlet::Ipfs
