// The command-line operations of IPFSDaemon: adding files and folders, and the IPNS keys.

#include "ipfsdaemon.h"

#include "ipfsdaemonlog.h"

#include <platform/poolwork.h>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

namespace {

// The log texts of one operation that prints an identifier; "%1" is the path or key name,
// "%2" the identifier.
struct IdentifierMessages
{
    QString start;
    QString failure;     // "Failed to …", before ": error when running…" and ": process returned…"
    QString nonZero;     // the same before ": process returned…", where it differs
    QString notUtf8;     // before ": <n> bytes"
    QString success;
};

const IdentifierMessages fileCIDv0Messages{
    u"Checking file %1 CIDv0"_s, u"Failed to check file CIDv0"_s, u"Failed to add check file CIDv0"_s,
    u"Failed to check file CIDv0"_s, u"File %1 CIDv0 %2"_s};
const IdentifierMessages addDirectoryMessages{
    u"Adding directory %1 to IPFS"_s, u"Failed to add directory to IPFS"_s, u"Failed to add directory to IPFS"_s,
    u"Failed to parse directory CID"_s, u"Added directory %1 to IPFS, CID %2"_s};
const IdentifierMessages generateKeyMessages{
    u"Generating IPFS keypair for %1"_s, u"Failed to generate IPFS keypair"_s,
    u"Failed to generate IPFS keypair"_s, u"Failed to parse generated IPFS keypair"_s,
    u"Generated IPFS keypair: id %2"_s};
const IdentifierMessages removeKeyMessages{
    u"Removing IPFS keypair for %1"_s, u"Failed to remove IPFS keypair"_s, u"Failed to remove IPFS keypair"_s,
    u"Failed to parse removed IPFS keypair"_s, u"Removed IPFS keypair: id %2"_s};

QString filled(QString text, const QString &subject, const QString &identifier = {})
{
    return text.replace(u"%1"_s, subject).replace(u"%2"_s, identifier);
}

// Runs a command that prints one identifier, logs each step, and answers the identifier
// without the white space around it. Blocks the calling thread.
Result<QString> runForIdentifier(const IPFSCommand &command, const IdentifierMessages &messages,
                                 const QString &subject)
{
    qCInfo(lcIPFSDaemon).noquote() << filled(messages.start, subject);
    const Result<IPFSCommandResult> result = command.run();
    if (!result) {
        const QString cause = describeError(result.error());
        qCCritical(lcIPFSDaemon).noquote()
            << messages.failure + u": error when running IPFS process, cause: "_s + cause;
        return ipfsError(command.arguments.join(u' ') + u": "_s + cause);
    }
    if (result->status != 0) {
        qCCritical(lcIPFSDaemon).noquote()
            << messages.nonZero + u": process returned "_s + QString::number(result->status) + u"\n[stdout]\n"_s
                   + textOrByteCount(result->out) + u"\n[stderr]\n"_s + textOrByteCount(result->err);
        return ipfsError(command.arguments.join(u' ') + u": status "_s + QString::number(result->status));
    }
    const std::optional<QString> text = utf8Text(result->out);
    if (!text) {
        qCCritical(lcIPFSDaemon).noquote() << messages.notUtf8 + u": "_s + textOrByteCount(result->out);
        return ipfsError(command.arguments.join(u' ') + u": output is not text"_s);
    }
    const QString identifier = text->trimmed();
    qCInfo(lcIPFSDaemon).noquote() << filled(messages.success, subject, identifier);
    return identifier;
}

QString trimmedOfBlanks(const QString &text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

Result<QString> IPFSDaemon::getFileCIDv0(const QString &filePath)
{
    const IPFSCommand command({u"add"_s, filePath, u"--quieter"_s, u"--cid-version=0"_s, u"--pin"_s});
    return runForIdentifier(command, fileCIDv0Messages, filePath);
}

QCoro::Task<Result<QString>> IPFSDaemon::addDirectory(QString folderPath)
{
    const ActorQueue::Turn turn = co_await m_queue.enter();
    const IPFSCommand command({u"add"_s, u"-r"_s, folderPath, u"--cid-version=1"_s, u"--quieter"_s});
    const QFuture<Result<QString>> future =
        PoolWork::run([command, folderPath] { return runForIdentifier(command, addDirectoryMessages, folderPath); });
    Result<QString> result = co_await future;
    co_return result;
}

QCoro::Task<Result<QString>> IPFSDaemon::generateKey(QString name)
{
    const ActorQueue::Turn turn = co_await m_queue.enter();
    const IPFSCommand command({u"key"_s, u"gen"_s, name});
    const QFuture<Result<QString>> future =
        PoolWork::run([command, name] { return runForIdentifier(command, generateKeyMessages, name); });
    Result<QString> result = co_await future;
    co_return result;
}

QCoro::Task<> IPFSDaemon::removeKey(QString name)
{
    const ActorQueue::Turn turn = co_await m_queue.enter();
    const IPFSCommand command({u"key"_s, u"rm"_s, name});
    // A key that cannot be removed stays; the failure is logged and the caller goes on.
    const QFuture<Result<QString>> future =
        PoolWork::run([command, name] { return runForIdentifier(command, removeKeyMessages, name); });
    (void)co_await future;
}

QCoro::Task<Result<bool>> IPFSDaemon::checkKeyExists(QString name)
{
    const ActorQueue::Turn turn = co_await m_queue.enter();
    qCInfo(lcIPFSDaemon).noquote() << u"Check IPFS keypair exists: "_s + name;
    const IPFSCommand command({u"key"_s, u"list"_s});
    const Result<IPFSCommandResult> result = co_await runInTurn(command);
    if (!result)
        co_return fail(result.error());
    if (result->status != 0)
        co_return false;
    const std::optional<QString> text = utf8Text(result->out);
    if (!text) {
        qCCritical(lcIPFSDaemon).noquote() << u"Failed to parse list IPFS keypairs: "_s + textOrByteCount(result->out);
        co_return false;
    }
    // Whole lines only, case-sensitive; an empty name is never a key, even beside an empty line.
    static const QRegularExpression lineEnd(u"\r\n|[\n\r\u2028\u2029\v\f\u0085]"_s);
    co_return !name.isEmpty() && trimmedOfBlanks(*text).split(lineEnd).contains(name);
}

} // namespace Vorlet::Ipfs
