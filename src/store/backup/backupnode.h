#pragma once

#include <ipfs/ipfscommand.h>
#include <platform/result.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Vorlet::Store {

// The node's command line as the backup bundle uses it: the arguments one by one, giving what
// the command left behind, or an error when it cannot be run. A test may stand in.
using NodeCommandLine = std::function<Result<Ipfs::IPFSCommandResult>(const QStringList &arguments)>;

// The key commands of the bundle over one command line.
class BackupNode final
{
public:
    // An empty command line means the node executable run in place on this thread.
    explicit BackupNode(NodeCommandLine commandLine = {});

    // The node writes the key of that name to `filePath` in its default format.
    [[nodiscard]] Result<> exportKey(const QString &keyName, const QString &filePath) const;
    // The node takes the key file under that name (in the node's default format unless one is
    // named); a refusal (non-zero status) is an error.
    [[nodiscard]] Result<> importKey(const QString &keyName, const QString &filePath,
                                     const QString &format = {}) const;
    // The IPNS name of the node's key of that name, nothing when the node has none.
    [[nodiscard]] Result<std::optional<QString>> keyId(const QString &keyName) const;
    // Failures are only logged.
    void removeKey(const QString &keyName) const;
    // Puts a copy of the node's key of that name into the secret store.
    [[nodiscard]] Result<> exportKeyToKeychain(const QString &keyName) const;

private:
    [[nodiscard]] Result<Ipfs::IPFSCommandResult> run(const QStringList &arguments) const;
    // A status other than 0 is an IPFSError with the message `refusal`.
    [[nodiscard]] Result<Ipfs::IPFSCommandResult> runToSuccess(const QStringList &arguments,
                                                               const QString &refusal) const;

    NodeCommandLine m_commandLine;
};

} // namespace Vorlet::Store
