/*
 * Sets up a node's repository, runs its daemon and stops it again. The init step creates the
 * identity key, then the repository, then stores, pins and publishes an empty folder, each step
 * using what the one before it made. The daemon command runs the server on an opened repository,
 * and shutdown finds that server through the address in its "api" file. Handlers return JSON
 * values, which initText or nothing turn into command line output, and daemonCommands ties each
 * handler to its options and printer.
 */
#include "../command.h"
#include <servers/daemon.h>
#include <formats/multiaddress.h>
#include <naming/namesystem.h>
#include <repo/pinstore.h>
#include <formats/regularfile.h>
#include <unixfs/unixfsdata.h>
#include <unixfs/dagpbnode.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <httplib.h>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// The arguments are checked and an existing repository is refused before a key is generated, so a
// refused request leaves the disk as it was.
Vorlet::Result<QJsonValue> init(CommandRequest &request)
{
    // Lower-cased, so "RSA" and "rsa" pick the same key type; without the option the type is
    // ed25519.
    const QString algorithm = request.option(u"algorithm"_s, u"ed25519"_s).toLower();
    const QString bits = request.option(u"bits"_s);
    if (algorithm != u"ed25519"_s && algorithm != u"rsa"_s)
        return fail(ErrorCode::Unsupported, u"unrecognized key type: "_s + algorithm);
    if (algorithm == u"ed25519"_s && !bits.isEmpty())
        return fail(ErrorCode::Invalid, u"number of key bits does not apply when using ed25519 keys"_s);
    if (Repo::isInitialized(request.repoPath))
        return fail(ErrorCode::Invalid,
                    u"ipfs configuration file already exists!\nReinitializing would overwrite your keys."_s);
    // The size goes on as text, empty when not given. The Ed25519 key is wrapped in a Result by
    // hand because both arms of the conditional must have the same type.
    auto generated = algorithm == u"rsa"_s ? IdentityKey::generateRsa(bits) : Vorlet::Result<IdentityKey>(Ed25519Key::generate());
    if (!generated)
        return fail(generated.error());
    const IdentityKey identity = *generated;
    auto repo = Repo::init(request.repoPath, identity);
    if (!repo)
        return fail(repo.error());
    // A new node pins the empty folder and names it under its own key.
    UnixFsData folder;
    // The folder is a UnixFS directory without entries, encoded as the data of a DAG-PB node
    // without links. The CID is computed from those encoded bytes, so the very same bytes must go
    // into the block store below.
    folder.type = UnixFsData::Directory;
    DagPbNode node;
    node.data = folder.encode();
    const QByteArray block = node.encode();
    const Cid emptyFolder = Cid::forBlock(0, Codec::DagPb, block);
    if (auto ok = repo->blocks().put(emptyFolder, block); !ok)
        return fail(ok.error());
    // The block is stored before it is pinned, and pinned before a name points at it, so neither
    // the pin nor the name refers to a block the repository lacks.
    if (auto ok = PinStore(*repo).add(emptyFolder); !ok)
        return fail(ok.error());
    // The first record under the node's own key is given a lifetime of 24 hours.
    if (auto ok = NameSystem(*repo).publish(identity, "/ipfs/" + emptyFolder.toText(), std::chrono::hours(24)); !ok)
        return fail(ok.error());
    return QJsonObject{{u"PeerID"_s, QString::fromLatin1(identity.peerIdBase58())}};
}

// Builds the whole progress text after init has succeeded, from the options as given and the
// PeerID in the reply. An unset algorithm is an empty string here, which falls to the ED25519
// wording and so agrees with the default init uses.
QByteArray initText(const QJsonValue &value, const CommandRequest &request)
{
    const QString bits = request.option(u"bits"_s, QString::number(RsaKey::DefaultBits));
    const QByteArray generating = request.option(u"algorithm"_s).toLower() == u"rsa"_s
                                      ? "generating " + bits.toLatin1() + "-bit RSA keypair..."
                                      : QByteArray("generating ED25519 keypair...");
    return generating + "done\npeer identity: " + value[u"PeerID"_s].toString().toLatin1()
           + "\ninitializing IPFS node at " + request.repoPath.toUtf8() + '\n';
}

Vorlet::Result<QJsonValue> daemon(CommandRequest &request)
{
    if (auto ok = Daemon(*request.repo).run(); !ok)
        return fail(ok.error());
    // The null value stands for "nothing to print"; it is reached once run() has come back without
    // an error.
    return QJsonValue();
}

// Over the API the server itself stops after replying; from the command line the running
// daemon is asked through its "api" file, and the call returns once it has stopped.
Vorlet::Result<QJsonValue> shutdown(CommandRequest &request)
{
    if (!request.fromCommandLine)
        return QJsonValue();
    const QString apiFile = Daemon::apiFile(*request.repo);
    const auto notRunning = [] { return fail(ErrorCode::Invalid, u"daemon not running"_s); };
    // The file holds one short address, so 4096 bytes are plenty. A file that cannot be read, or
    // text that is no TCP endpoint, is reported as a daemon that is not running.
    const auto text = readRegularFile(apiFile, 4096);
    if (!text)
        return notRunning();
    const auto address = P2p::Multiaddress::TcpEndpoint::fromText(QString::fromLatin1(text->trimmed()));
    if (!address)
        return notRunning();
    httplib::Client client(address->host.toString().toStdString(), address->port);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(30));
    const auto reply = client.Post("/api/v0/shutdown");
    // No reply at all means nobody listens at the recorded address, or the timeouts ran out; a
    // reply with another status than 200 comes from a live server, so its own text is passed on.
    if (!reply)
        return notRunning();
    if (reply->status != 200)
        return fail(ErrorCode::Node, QString::fromStdString(reply->body).trimmed());
    // The wait is bounded: 200 rounds of 50 ms make 10 seconds at most, and it ends early as soon
    // as the api file is gone.
    for (int i = 0; i < 200 && QFileInfo::exists(apiFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return QJsonValue();
}

QByteArray nothing(const QJsonValue &, const CommandRequest &)
{
    return {};
}

} // namespace

QList<Command> daemonCommands()
{
    QList<Command> commands;
    Command initCommand{u"init"_s, {}, {{u"algorithm"_s, u'a', false}, {u"bits"_s, u'b', false},
                                        {u"empty-repo"_s, u'e', true}, {u"profile"_s, u'p', false}},
                        init, initText, true, false};
    commands.append(initCommand);
    commands.append({u"daemon"_s, {}, {{u"migrate"_s, {}, true}, {u"enable-namesys-pubsub"_s, {}, true},
                                        {u"enable-pubsub-experiment"_s, {}, true}, {u"offline"_s, {}, true},
                                        {u"init"_s, {}, true}},
                     daemon, nothing, true});
    Command shutdownCommand{u"shutdown"_s, {}, {}, shutdown, nothing};
    // The handler posts to the running daemon itself when called from the command line.
    shutdownCommand.forwarded = false;
    commands.append(shutdownCommand);
    return commands;
}

} // namespace IpfsNode
