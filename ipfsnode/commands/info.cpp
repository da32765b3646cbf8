/*
 * Answers questions about the node itself: its identity and addresses, its version, and the size
 * of its repository. The handlers read the repository, the swarm if there is one, and fixed
 * version strings, and change none of them. Their JSON replies are printed as they are by asJson,
 * except for version, which has a one-line text of its own.
 */
#include "../command.h"
#include "../nodeversion.h"
#include <formats/multiaddress.h>
#include <p2p/swarm/swarm.h>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QSysInfo>

using namespace Qt::StringLiterals;
using Vorlet::fail;

namespace IpfsNode {

// Gives the architecture first and then the system: "x86_64" becomes "amd64/linux", while a name
// such as "arm64" is kept and gives "arm64/linux". The system part is fixed.
QString systemName()
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    return (arch == u"x86_64"_s ? u"amd64"_s : arch) + u"/linux"_s;
}

namespace {

Vorlet::Result<QJsonValue> id(CommandRequest &request)
{
    auto self = request.repo->identity();
    if (!self)
        return fail(self.error());
    // Without a running swarm (the command line) there are no addresses; an empty list rather
    // than null keeps readers simple.
    QStringList addresses;
    QStringList protocols;
    if (request.swarm) {
        for (const QByteArray &address : request.swarm->announcedAddresses())
            addresses.append(P2p::Multiaddress::toText(address).value_or(QString()) + u"/p2p/"_s
                             + QString::fromLatin1(self->peerIdBase58()));
        for (const QByteArray &protocol : request.swarm->protocols())
            protocols.append(QString::fromUtf8(protocol));
        // Sorted so that the reply does not depend on the order in which the swarm lists them.
        addresses.sort();
        protocols.sort();
    }
    return QJsonObject{{u"ID"_s, QString::fromLatin1(self->peerIdBase58())},
                       {u"PublicKey"_s, QString::fromLatin1(self->publicProtobuf().toBase64())},
                       {u"Addresses"_s, QJsonArray::fromStringList(addresses)},
                       {u"AgentVersion"_s, QString::fromLatin1(agentVersion)},
                       {u"ProtocolVersion"_s, u"ipfs/0.1.0"_s},
                       {u"Protocols"_s, QJsonArray::fromStringList(protocols)}};
}

// Reads nothing from the request, so the answer needs neither a repository nor a network.
Vorlet::Result<QJsonValue> version(CommandRequest &)
{
    return QJsonObject{{u"Version"_s, QString::fromLatin1(nodeVersion)}, {u"Commit"_s, u""_s},
                       {u"Repo"_s, QString::fromLatin1(repoVersion)}, {u"System"_s, systemName()},
                       {u"Golang"_s, u""_s}};
}

QByteArray versionText(const QJsonValue &value, const CommandRequest &)
{
    return "ipfs version " + value[u"Version"_s].toString().toLatin1() + '\n';
}

Vorlet::Result<QJsonValue> repoStat(CommandRequest &request)
{
    std::uint64_t size = 0;
    // Walks the whole tree on each call, hidden files included, so the time taken grows with the
    // number of files. Links to directories are not entered, as the iterator is not told to follow
    // them.
    QDirIterator it(request.repo->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        size += std::uint64_t(it.fileInfo().size());
    }
    const auto blocks = request.repo->blocks().stat();
    // JSON numbers are doubles here, exact for whole numbers up to 2^53, far beyond a usual
    // repository size. "StorageMax" is a constant in this reply and is not read from the
    // repository.
    return QJsonObject{{u"RepoSize"_s, double(size)}, {u"StorageMax"_s, 10000000000.0},
                       {u"NumObjects"_s, double(blocks.count)}, {u"RepoPath"_s, request.repoPath},
                       {u"Version"_s, QString(u"fs-repo@"_s + QString::fromLatin1(repoVersion))}};
}

// Ignores the request, so options such as "human" do not alter what is printed through it.
QByteArray asJson(const QJsonValue &value, const CommandRequest &)
{
    return jsonText(value);
}

} // namespace

QList<Command> infoCommands()
{
    QList<Command> commands;
    commands.append({u"id"_s, {}, {{u"format"_s, u'f', false}, {u"peerid-base"_s, {}, false}}, id, asJson});
    commands.append({u"version"_s, {}, {{u"number"_s, u'n', true}, {u"commit"_s, {}, true}, {u"repo"_s, {}, true},
                                        {u"all"_s, {}, true}},
                     version, versionText, false, false});
    commands.append({u"repo/stat"_s, {}, {{u"size-only"_s, {}, true}, {u"human"_s, {}, true}}, repoStat, asJson});
    return commands;
}

} // namespace IpfsNode
