/*
 * Lays out a repository folder and gives access to its config, key and lock. init() makes the
 * folders and first files, and from then on the presence of the config file decides whether open()
 * accepts the path. Nothing read is cached: identity() goes through config(), which parses the
 * file anew at each call. Files are replaced whole through writeAtomically(), so a reader needs no
 * lock, while locked() keeps apart writers that read, change and write back, as the pin list's do.
 */
#include "repo.h"

#include <formats/regularfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// A list of one, as in the gateway's headers, still gives an array and not a bare string.
QJsonArray strings(std::initializer_list<QString> list)
{
    QJsonArray out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

// The public network's bootstrap peers, named through their "_dnsaddr" TXT records only: a
// machine without a network then sends no more than one failed name lookup, never a dial.
QJsonArray defaultBootstrap()
{
    return strings({u"/dnsaddr/bootstrap.libp2p.io/p2p/QmNnooDu7bfjPFoTZYxMNLWUQJyrVwtbZg5gBMjTezGAJN"_s,
                    u"/dnsaddr/bootstrap.libp2p.io/p2p/QmQCU2EcMqAqQPR2i9bChDtGNJchTbq5TbXJJ16u19uLTa"_s,
                    u"/dnsaddr/bootstrap.libp2p.io/p2p/QmbLHAnMoJPWSCR5Zhtx6BHJX9KiKNN6tpvbUcqanj75Nb"_s,
                    u"/dnsaddr/bootstrap.libp2p.io/p2p/QmcZf59bWwK5XFi76CZX8cbJ4BhTzzA3gU1ZjYZcYW3dwt"_s});
}

// The private key is stored as the base64 text of its protobuf form, which identity() decodes
// again: the two must change together. A Null is written out as null, which a reader can tell from
// an empty array or a missing key.
QJsonObject defaultConfig(const IdentityKey &identity)
{
    // The order of the entries here does not reach the file, since QJsonObject keeps its keys
    // sorted.
    return QJsonObject{
        {u"Identity"_s, QJsonObject{{u"PeerID"_s, QString::fromLatin1(identity.peerIdBase58())},
                                    {u"PrivKey"_s, QString::fromLatin1(identity.privateProtobuf().toBase64())}}},
        {u"Datastore"_s, QJsonObject{{u"StorageMax"_s, u"10GB"_s},
                                     {u"StorageGCWatermark"_s, 90},
                                     {u"GCPeriod"_s, u"1h"_s},
                                     {u"HashOnRead"_s, false},
                                     {u"BloomFilterSize"_s, 0}}},
        {u"Addresses"_s, QJsonObject{{u"Swarm"_s, strings({u"/ip4/0.0.0.0/tcp/4001"_s, u"/ip6/::/tcp/4001"_s,
                                                            u"/ip4/0.0.0.0/udp/4001/quic"_s,
                                                            u"/ip6/::/udp/4001/quic"_s})},
                                     {u"Announce"_s, QJsonArray()},
                                     {u"AppendAnnounce"_s, QJsonArray()},
                                     {u"NoAnnounce"_s, QJsonArray()},
                                     {u"API"_s, u"/ip4/127.0.0.1/tcp/5001"_s},
                                     {u"Gateway"_s, u"/ip4/127.0.0.1/tcp/8080"_s}}},
        {u"Mounts"_s, QJsonObject{{u"IPFS"_s, u"/ipfs"_s}, {u"IPNS"_s, u"/ipns"_s}, {u"FuseAllowOther"_s, false}}},
        {u"Discovery"_s, QJsonObject{{u"MDNS"_s, QJsonObject{{u"Enabled"_s, true}}}}},
        {u"Routing"_s, QJsonObject{{u"Type"_s, u"dht"_s}}},
        {u"Ipns"_s, QJsonObject{{u"RepublishPeriod"_s, u""_s}, {u"RecordLifetime"_s, u""_s},
                                {u"ResolveCacheSize"_s, 128}}},
        {u"Bootstrap"_s, defaultBootstrap()},
        {u"Gateway"_s, QJsonObject{{u"HTTPHeaders"_s,
                                    QJsonObject{{u"Access-Control-Allow-Origin"_s, strings({u"*"_s})},
                                                {u"Access-Control-Allow-Methods"_s, strings({u"GET"_s})},
                                                {u"Access-Control-Allow-Headers"_s,
                                                 strings({u"X-Requested-With"_s, u"Range"_s, u"User-Agent"_s})}}},
                                   {u"RootRedirect"_s, u""_s},
                                   {u"Writable"_s, false},
                                   {u"PathPrefixes"_s, QJsonArray()},
                                   {u"APICommands"_s, QJsonArray()},
                                   {u"NoFetch"_s, false},
                                   {u"NoDNSLink"_s, false},
                                   {u"PublicGateways"_s, QJsonValue::Null}}},
        {u"API"_s, QJsonObject{{u"HTTPHeaders"_s, QJsonObject()}}},
        {u"Swarm"_s, QJsonObject{{u"ConnMgr"_s, QJsonObject{{u"Type"_s, u"basic"_s},
                                                           {u"LowWater"_s, 600},
                                                           {u"HighWater"_s, 900},
                                                           {u"GracePeriod"_s, u"20s"_s}}}}},
        {u"AutoNAT"_s, QJsonObject()},
        {u"Pubsub"_s, QJsonObject{{u"Router"_s, u""_s}, {u"DisableSigning"_s, false}}},
        {u"Peering"_s, QJsonObject{{u"Peers"_s, QJsonValue::Null}}},
        {u"DNS"_s, QJsonObject{{u"Resolvers"_s, QJsonObject()}}},
        {u"Migration"_s, QJsonObject{{u"DownloadSources"_s, QJsonArray()}, {u"Keep"_s, u""_s}}},
        {u"Provider"_s, QJsonObject{{u"Strategy"_s, u""_s}}},
        {u"Reprovider"_s, QJsonObject{{u"Interval"_s, u"12h"_s}, {u"Strategy"_s, u"all"_s}}},
        {u"Experimental"_s, QJsonObject()},
        {u"Plugins"_s, QJsonObject{{u"Plugins"_s, QJsonValue::Null}}},
        {u"Pinning"_s, QJsonObject{{u"RemoteServices"_s, QJsonObject()}}},
        {u"Internal"_s, QJsonObject()},
    };
}

} // namespace

// The data goes to a temporary file in the same folder, which must exist, and takes the place of
// `path` only at commit(). On every earlier return the save file's destructor drops the temporary
// one and the old content stays.
Vorlet::Result<> writeAtomically(const QString &path, const QByteArray &data,
                                 QFileDevice::Permissions permissions, Symlink symlink)
{
    // A save file writes to a symlink's target: a link in place of one of the node's own files
    // is refused before it is opened.
    if (symlink == Symlink::Refused && isSymlink(path, "written through"))
        return fail(ErrorCode::Invalid, u"cannot write "_s % path % u": it is a symlink"_s);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(ErrorCode::Io, u"cannot write "_s + path, file.errorString());
    // Set before the first byte is written, so that a private file already has its permissions
    // when it takes its name.
    if (permissions)
        file.setPermissions(permissions);
    // The order matters: after a short write commit() is not reached, so a cut-off file never
    // replaces a whole one. Errors held back by buffering show only in commit()'s result.
    if (file.write(data) != data.size() || !file.commit())
        return fail(ErrorCode::Io, u"cannot write "_s + path, file.errorString());
    return {};
}

// A variable that is set but empty counts as unset. A value is taken as the repository folder
// itself: /data/x means /data/x, not /data/x/.ipfs.
QString Repo::pathFromEnvironment()
{
    const QString fromEnv = qEnvironmentVariable("IPFS_PATH");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir::homePath() + u"/.ipfs"_s;
}

// Looks at presence only, so a damaged config still counts and init() will not replace the key in
// it.
bool Repo::isInitialized(const QString &path)
{
    return QFileInfo::exists(path + u"/config"_s);
}

// The blocks' path is built from m_path because `path` has been moved from by then; this relies on
// m_path being declared before m_blocks.
Repo::Repo(QString path) : m_path(std::move(path)), m_blocks(m_path + u"/blocks"_s) {}

Vorlet::Result<Repo> Repo::open(const QString &path)
{
    if (!isInitialized(path))
        return fail(ErrorCode::NotFound,
                    u"no IPFS repo found in "_s % path % u".\nplease run: 'ipfs init'"_s);
    return Repo(path);
}

// A run that failed before the config was written can be repeated: mkpath() accepts folders that
// exist, and the version and pin files are written again.
Vorlet::Result<Repo> Repo::init(const QString &path, const IdentityKey &identity)
{
    if (isInitialized(path))
        return fail(ErrorCode::Invalid,
                    u"ipfs configuration file already exists!\nReinitializing would overwrite your keys."_s);
    QDir dir;
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // The empty entry is the repository folder itself. It comes first so that its permissions are
    // set before anything is made inside it.
    for (const QString &sub : {QString(), u"/blocks"_s, u"/keystore"_s, u"/names"_s}) {
        if (!dir.mkpath(path + sub))
            return fail(ErrorCode::Io, u"cannot create "_s + path + sub);
        QFile::setPermissions(path + sub, owner);
    }
    // Constructed directly, since open() would refuse a folder that has no config yet.
    Repo repo(path);
    if (auto ok = writeAtomically(repo.filePath(u"version"_s), "12"); !ok)
        return fail(ok.error());
    if (auto ok = writeAtomically(repo.filePath(u"pins.json"_s), "{}\n"); !ok)
        return fail(ok.error());
    // The config is written last: its presence marks a complete repository.
    if (auto ok = repo.writeConfig(defaultConfig(identity)); !ok)
        return fail(ok.error());
    return repo;
}

// A missing file is reported as Io like other read failures, unlike a missing pin list, which
// reads as empty.
Vorlet::Result<QJsonObject> Repo::config() const
{
    const auto bytes = readRegularFile(filePath(u"config"_s), 16 << 20);
    if (!bytes)
        return fail(ErrorCode::Io, u"cannot read the config file: "_s + bytes.error().message);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    // A failed parse gives a null document, which is no object either, so one test covers broken
    // JSON and JSON of another kind, such as an array.
    if (!doc.isObject())
        return fail(ErrorCode::Parse, u"failure to decode config: "_s + error.errorString());
    return doc.object();
}

// Replaces the whole config, so a caller changing one value starts from config() and keeps the
// rest. No lock is taken here: two such changes at once lose one unless each runs inside locked().
Vorlet::Result<> Repo::writeConfig(const QJsonObject &config) const
{
    return writeAtomically(filePath(u"config"_s), QJsonDocument(config).toJson(QJsonDocument::Indented),
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

Vorlet::Result<IdentityKey> Repo::identity() const
{
    auto cfg = config();
    if (!cfg)
        return fail(cfg.error());
    // A missing section or key yields an empty string, which decodes without error to no bytes;
    // fromPrivateProtobuf() then has to judge them.
    const QByteArray encoded = (*cfg)[u"Identity"_s][u"PrivKey"_s].toString().toLatin1();
    // Without the abort flag Qt skips characters that are not base64, and a damaged key would
    // decode to other bytes.
    const auto bytes = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return fail(ErrorCode::Parse, u"the identity key in the config is not valid base64"_s);
    return IdentityKey::fromPrivateProtobuf(*bytes);
}

// Waits without a time limit, then runs `change` as the only holder. Each call opens the file anew
// and flock() belongs to that opening, so threads of one process exclude each other too, and a
// locked() call inside `change` would wait for itself forever.
Vorlet::Result<> Repo::locked(const std::function<Vorlet::Result<>()> &change) const
{
    const QByteArray lockPath = QFile::encodeName(filePath(u"meta.lock"_s));
    // A file of its own is locked because pins.json is replaced by renaming: a lock on it would
    // stay with the old file.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(ErrorCode::Io, u"cannot lock the repository"_s);
    // A signal only interrupts the wait, which starts again; after another error `change` is not
    // run.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return fail(ErrorCode::Io, u"cannot lock the repository"_s);
        }
    }
    auto result = change();
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return result;
}

} // namespace IpfsNode
