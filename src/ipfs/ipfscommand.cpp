/*
 * Runs the bundled IPFS node program, either to its end with its output collected, or as a
 * long-lived child whose output reaches handlers in chunks. Both ways look up the executable
 * first, point the child at the application's own repository, and report an abnormal exit as
 * status -1. The functions that build commands only assemble argument lists; no process starts
 * before run() or runStreaming().
 */
#include "ipfscommand.h"

#include "tr.h"

#include <model/ipfsgateway.h>
#include <model/helpers.h>
#include <model/urlutils.h>

#include <QCoroProcess>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

static QProcessEnvironment nodeEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces an IPFS_PATH inherited from the user's environment, so the node does not open some
    // other repository.
    environment.insert(u"IPFS_PATH"_s, IPFSCommand::repoPath());
    return environment;
}

static Result<QString> existingExecutable()
{
    Result<QString> path = IPFSCommand::executablePath();
    // The path is computed once but this test is made at each start, so a program removed
    // meanwhile gives NotFound instead of a failed start.
    if (path && !QFileInfo(*path).isExecutable()) {
        return fail(ErrorCode::NotFound, Tr::tr("The IPFS node program is missing from the application."), *path);
    }
    return path;
}

static Error startError(const QProcess &process)
{
    return Error{ErrorCode::Io, Tr::tr("The IPFS node program could not be started."),
                 process.program() + u": "_s + process.errorString()};
}

Result<IPFSCommandResult> IPFSCommand::run(std::optional<std::chrono::milliseconds> timeout) const
{
    const Result<QString> program = existingExecutable();
    if (!program)
        return fail(program.error());
    QProcess process;
    process.setProcessEnvironment(nodeEnvironment());
    process.start(*program, arguments, QIODevice::ReadOnly);
    // Blocks the calling thread without limit; the timeout covers only the wait for the end below.
    if (!process.waitForStarted(-1))
        return fail(startError(process));
    if (!process.waitForFinished(timeout ? int(timeout->count()) : -1)) {
        process.kill();
        // kill() only asks for the end; this wait sees the child gone before the local QProcess is
        // destroyed. Output gathered until then is dropped.
        process.waitForFinished(-1);
        return fail(ErrorCode::Timeout, Tr::tr("The IPFS node did not answer in time."),
                    arguments.join(u' ') + u": no end after "_s
                        + QString::number(timeout ? timeout->count() : 0) + u" ms"_s);
    }
    IPFSCommandResult result;
    // The exit code means nothing after a crash, so -1 stands for it.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QCoro::Task<Result<QProcess *>> IPFSCommand::runStreaming(QObject *parent, ChunkHandler outHandler,
                                                         ChunkHandler errHandler,
                                                         CompletionHandler completionHandler) const
{
    const Result<QString> program = existingExecutable();
    if (!program)
        co_return fail(program.error());
    auto *process = new QProcess(parent);
    // The child ends with this process however it ends: its standard input is a pipe only this
    // process writes to, and at its end of file a node that is told so stops by itself.
    QProcessEnvironment environment = nodeEnvironment();
    environment.insert(u"VORLET_NODE_ENDS_WITH_LAUNCHER"_s, u"1"_s);
    process->setProcessEnvironment(environment);
    // All handlers are connected before start(), so no early output is missed, and they may run
    // before the caller has the returned pointer. With the process as context, the connections end
    // with it.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, outHandler] {
        const QByteArray chunk = process->readAllStandardOutput();
        if (outHandler && !chunk.isEmpty())
            outHandler(chunk);
    });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errHandler] {
        const QByteArray chunk = process->readAllStandardError();
        if (errHandler && !chunk.isEmpty())
            errHandler(chunk);
    });
    // QProcess does not emit finished() for a program that fails to start; that failure shows only
    // in the returned error.
    QObject::connect(process, &QProcess::finished, process,
                     [completionHandler](int exitCode, QProcess::ExitStatus exitStatus) {
                         if (completionHandler)
                             completionHandler(exitStatus == QProcess::NormalExit ? exitCode : -1);
                     });
    // ReadWrite keeps the child's standard input open. ReadOnly, as in run(), would give the node
    // its end of file at once, which the variable set above tells it to stop at.
    process->start(*program, arguments, QIODevice::ReadWrite);
    if (!co_await qCoro(process).waitForStarted(std::chrono::seconds(30))) {
        // Built before the delete, because the error text is read from the process.
        const Error error = startError(*process);
        delete process;
        co_return fail(error);
    }
    // Still owned by `parent`, which deletes it unless the caller does so earlier.
    co_return process;
}

std::optional<QString> IPFSCommand::executableName(const QString &machine)
{
    const QString normalized = Model::normalizedMachineName(machine);
    if (normalized == u"arm64"_s)
        return u"ipfs-arm64-0.15.bin"_s;
    if (normalized == u"x86_64"_s)
        return u"ipfs-amd64-0.15.bin"_s;
    return std::nullopt;
}

Result<QString> IPFSCommand::executablePath()
{
    // Computed on the first call and kept, errors included: a resources directory overridden after
    // that no longer changes the program used.
    static const Result<QString> path = []() -> Result<QString> {
        const std::optional<QString> machine = Model::machineHardwareName();
        const std::optional<QString> name = machine ? executableName(*machine) : std::nullopt;
        if (!name) {
            return fail(VorletError::IPFSError, ErrorCode::Unsupported,
                        Tr::tr("%1 is not supported on your operating system.").arg(Model::IPFSGateways::editionName()),
                        u"machine: "_s + machine.value_or(u"unknown"_s));
        }
        return QDir(resourcesPath()).filePath(*name);
    }();
    return path;
}

QString IPFSCommand::resourcesPath()
{
    const QString overridden = qEnvironmentVariable("VORLET_RESOURCES_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QCoreApplication::applicationDirPath() + u"/resources"_s;
}

QString IPFSCommand::repoPath()
{
    static const QString path = [] {
        const QString repo = QDir(Model::URLUtils::applicationSupportPath()).filePath(u"ipfs"_s);
        QDir().mkpath(repo);
        return repo;
    }();
    return path;
}

static QStringList withFormat(QStringList arguments, const QString &format)
{
    // An empty format leaves the option out, so the node applies its own default.
    if (!format.isEmpty())
        arguments.append(u"--format="_s + format);
    return arguments;
}

IPFSCommand IPFSCommand::importKey(const QString &name, const QString &filePath, const QString &format)
{
    return IPFSCommand(withFormat({u"key"_s, u"import"_s, name, filePath}, format));
}

IPFSCommand IPFSCommand::exportKey(const QString &name, const QString &filePath, const QString &format)
{
    return IPFSCommand(withFormat({u"key"_s, u"export"_s, name, u"-o"_s, filePath}, format));
}

IPFSCommand IPFSCommand::updateSwarmPort(quint16 port)
{
    const QString p = QString::number(port);
    const QString list = u"[\"/ip4/0.0.0.0/tcp/"_s + p + u"\", \"/ip6/::/tcp/"_s + p
                         + u"\", \"/ip4/0.0.0.0/udp/"_s + p + u"/quic\", \"/ip6/::/udp/"_s + p
                         + u"/quic\"]"_s;
    // Without --json the node would store the list as one string.
    return IPFSCommand({u"config"_s, u"Addresses.Swarm"_s, list, u"--json"_s});
}

IPFSCommand IPFSCommand::updateAPIPort(quint16 port)
{
    // Bound to loopback, so only this machine reaches the API, unlike the swarm addresses, which
    // listen on all interfaces.
    return IPFSCommand({u"config"_s, u"Addresses.API"_s, u"/ip4/127.0.0.1/tcp/"_s + QString::number(port)});
}

IPFSCommand IPFSCommand::updateGatewayPort(quint16 port)
{
    return IPFSCommand(
        {u"config"_s, u"Addresses.Gateway"_s, u"/ip4/127.0.0.1/tcp/"_s + QString::number(port)});
}

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    // Stateless makes a character cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type must stay QString: decode() returns a lazy object that converts only on this
    // assignment, and with auto the error check would run before any decoding.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString textOrByteCount(const QByteArray &bytes)
{
    // A chunk of four letters and the first byte of a two-byte character becomes "5 bytes".
    return utf8Text(bytes).value_or(QString::number(bytes.size()) + u" bytes"_s);
}

} // namespace Vorlet::Ipfs
