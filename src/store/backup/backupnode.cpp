/*
 * Runs the IPFS node's key commands for backups and separates two kinds of failure: the command
 * could not be run, or it ran and gave a non-zero status. The first is handled in run, the second
 * is added by runToSuccess, and the public methods go through one of the two. Export, import and
 * listing hand failures to the caller, while removal only logs them.
 */
#include "backupnode.h"

#include <store/tr.h>

#include <platform/keychainhelper.h>

#include <QLoggingCategory>

#include <chrono>

using namespace Qt::StringLiterals;

namespace Vorlet::Store {

static Q_LOGGING_CATEGORY(lcBackupNode, "MyVorlet")

BackupNode::BackupNode(NodeCommandLine commandLine)
    : m_commandLine(std::move(commandLine))
{
    // Filled in here so that run can call it without a test; calling an empty std::function
    // throws.
    if (!m_commandLine)
        m_commandLine = [](const QStringList &arguments) {
            return Ipfs::IPFSCommand(arguments).run(std::chrono::seconds(60));
        };
}

Result<Ipfs::IPFSCommandResult> BackupNode::run(const QStringList &arguments) const
{
    Result<Ipfs::IPFSCommandResult> result = m_commandLine(arguments);
    // The cause moves into the detail, so callers see one fixed message and one kind whatever went
    // wrong underneath.
    if (!result)
        return fail(VorletError::IPFSError, ErrorCode::Node, Tr::tr("The IPFS node could not be run."),
                    result.error().message + u' ' + result.error().detail);
    return result;
}

static QString commandFailure(const QStringList &arguments, const Ipfs::IPFSCommandResult &result)
{
    // Only the first two arguments are named: a failed "key rm <name>" with status 1 reads "key rm
    // exited with 1: " and then the node's error output.
    return arguments.mid(0, 2).join(u' ') + u" exited with "_s + QString::number(result.status) + u": "_s
           + Ipfs::textOrByteCount(result.err).trimmed();
}

Result<Ipfs::IPFSCommandResult> BackupNode::runToSuccess(const QStringList &arguments, const QString &refusal) const
{
    Result<Ipfs::IPFSCommandResult> result = run(arguments);
    // An error from run passes through unchanged; only a command that did run has a status to
    // test.
    if (result && result->status != 0)
        return fail(VorletError::IPFSError, ErrorCode::Node, refusal, commandFailure(arguments, *result));
    return result;
}

Result<> BackupNode::exportKey(const QString &keyName, const QString &filePath) const
{
    // The map drops the command's output and leaves a plain success; an error goes through it
    // untouched.
    return runToSuccess(Ipfs::IPFSCommand::exportKey(keyName, filePath, {}).arguments,
                        Tr::tr("The IPFS node could not export the site's key."))
        .map([](const Ipfs::IPFSCommandResult &) {});
}

Result<> BackupNode::importKey(const QString &keyName, const QString &filePath, const QString &format) const
{
    return runToSuccess(Ipfs::IPFSCommand::importKey(keyName, filePath, format).arguments,
                        Tr::tr("The IPFS node refused the site's key from the backup."))
        .map([](const Ipfs::IPFSCommandResult &) {});
}

Result<std::optional<QString>> BackupNode::keyId(const QString &keyName) const
{
    const Result<Ipfs::IPFSCommandResult> result =
        runToSuccess({u"key"_s, u"list"_s, u"-l"_s}, Tr::tr("The IPFS node could not list its keys."));
    if (!result)
        return fail(result.error());
    // One line per key: "<id> <name>".
    for (const QString &line : QString::fromUtf8(result->out).split(u'\n')) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // The name must match whole: the line "k51abc site" gives k51abc for "site" and nothing
        // for "sit". The empty piece after the last line break has no fields and is passed over.
        if (fields.size() == 2 && fields[1] == keyName)
            return std::optional<QString>(fields[0]);
    }
    return std::optional<QString>();
}

void BackupNode::removeKey(const QString &keyName) const
{
    const QStringList arguments{u"key"_s, u"rm"_s, keyName};
    const Result<Ipfs::IPFSCommandResult> result = run(arguments);
    if (!result)
        qCWarning(lcBackupNode).noquote() << "Could not remove key" << keyName << result.error().detail;
    else if (result->status != 0)
        qCWarning(lcBackupNode).noquote() << "Could not remove key" << keyName << commandFailure(arguments, *result);
}

Result<> BackupNode::exportKeyToKeychain(const QString &keyName) const
{
    // A non-zero status is returned here as a value, not as an error, so it reaches the keychain
    // helper as it is.
    return KeychainHelper::shared().exportKeyToKeychain(keyName, [this](const QStringList &arguments) -> Result<int> {
        const Result<Ipfs::IPFSCommandResult> result = run(arguments);
        if (!result)
            return fail(result.error());
        return result->status;
    });
}

} // namespace Vorlet::Store
