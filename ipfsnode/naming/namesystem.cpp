/*
 * Turns names into paths and writes the repository's own name records. resolve follows /ipns/
 * names round by round: a peer id goes through NameCache where caching applies, then the stored
 * record, then m_remote, while a domain name goes through a DNSLink lookup. publish and record use
 * the same file for a peer id, and record skips the signature check for bytes that VerifiedRecords
 * already holds. The caches and the DNS places belong to the process, so several NameSystem
 * objects draw on the same ones.
 */
#include "namesystem.h"

#include "dnslink.h"
#include "namecache.h"
#include <formats/multibase.h>
#include <formats/regularfile.h>
#include "verifiedrecords.h"

#include <QDir>
#include <QJsonObject>

#include <mutex>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

Vorlet::Error notResolved()
{
    return Vorlet::Error{ErrorCode::NotFound, u"could not resolve name"_s, {}};
}

constexpr int MaxDepth = 32;
constexpr qint64 MaxRecordSize = 10 << 10; // the size limit peers apply to a record

using Clock = DnsResolvers::Clock;

// The places for resolutions that look names up in DNS.
class DnsSlots
{
public:
    // Never waits for a place: with all of them in use it returns false, and the caller must then
    // not call release.
    bool acquire()
    {
        std::lock_guard lock(m_mutex);
        if (m_used >= NameSystem::MaxDnsResolutions)
            return false;
        ++m_used;
        return true;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        --m_used;
    }

private:
    std::mutex m_mutex;
    int m_used = 0;
};

DnsSlots &dnsSlots()
{
    static DnsSlots slots;
    return slots;
}

// A resolution's place while it looks a name up in DNS.
class DnsSlot
{
public:
    DnsSlot() = default;
    ~DnsSlot()
    {
        if (m_held)
            dnsSlots().release();
    }
    Q_DISABLE_COPY_MOVE(DnsSlot)

    bool take()
    {
        // Asking again while a place is held takes no second one, so the single release in the
        // destructor stays balanced.
        if (!m_held)
            m_held = dnsSlots().acquire();
        return m_held;
    }

private:
    bool m_held = false;
};

Vorlet::Error tooSlow()
{
    return Vorlet::Error{ErrorCode::Timeout, u"could not resolve name: no answer in time"_s, {}};
}

} // namespace

// Only a reference to `repo` is kept, so the repository must outlive this object.
NameSystem::NameSystem(const Repo &repo, RemoteRecords remote) : m_repo(repo), m_remote(std::move(remote)) {}

QString NameSystem::recordPath(const QByteArray &peerIdBytes) const
{
    // The file name comes from the id's bytes, so every text form of one peer id leads to the same
    // record.
    return m_repo.filePath(u"names/"_s) + QString::fromLatin1(base32Encode(peerIdBytes, true));
}

// Tries "self", then a keystore name, then a peer id, so a keystore key whose name reads like a
// peer id wins over that id.
Vorlet::Result<IdentityKey> NameSystem::key(const QString &nameOrId) const
{
    const KeyStore keys(m_repo.filePath(u"keystore"_s));
    if (nameOrId == u"self"_s)
        return m_repo.identity();
    if (KeyStore::validateName(nameOrId) && keys.has(nameOrId))
        return keys.get(nameOrId);
    if (const auto peer = PeerId::parse(nameOrId.toLatin1())) {
        if (auto self = m_repo.identity(); self && self->peerIdBytes() == *peer)
            return *self;
        // Loads the stored keys one after another until one has the wanted id; a key that fails to
        // load is passed over.
        for (const QString &name : keys.names())
            if (auto candidate = keys.get(name); candidate && candidate->peerIdBytes() == *peer)
                return *candidate;
    }
    return fail(ErrorCode::NotFound, u"no key by the given name was found"_s);
}

std::optional<QByteArray> NameSystem::resolvedLately(const QByteArray &peerIdBytes) const
{
    const auto stored = regularFileIdentity(recordPath(peerIdBytes));
    // With no stored record and remote answers not kept, resolve puts nothing in the cache for
    // this name, so there is nothing to look for.
    if (!stored && !m_remoteCached)
        return std::nullopt;
    return NameCache::shared().find(m_repo.path(), peerIdBytes, stored);
}

Vorlet::Result<IpnsRecord> NameSystem::record(const QByteArray &peerIdBytes) const
{
    const auto bytes = readRegularFile(recordPath(peerIdBytes), MaxRecordSize);
    // Only an absent file counts as NotFound, the code that lets resolve go on to m_remote. Other
    // read failures become Io and end the resolution.
    if (!bytes && bytes.error().code == ErrorCode::NotFound)
        return fail(notResolved());
    if (!bytes)
        return fail(ErrorCode::Io, u"could not resolve name: "_s + bytes.error().message);
    const auto record = IpnsRecord::decode(*bytes);
    if (!record)
        return fail(ErrorCode::Parse, u"could not resolve name: the stored record is damaged"_s);
    const RecordTime now = RecordTime::now();
    // Equal bytes make the signature check unnecessary, but the expiry depends on the current
    // time. A known record that has since expired falls through to verify.
    if (VerifiedRecords::shared().contains(peerIdBytes, *bytes)) {
        if (const auto expiry = IpnsRecord::parseTime(record->validity); expiry && *expiry >= now)
            return *record;
    }
    if (auto ok = record->verify(peerIdBytes, now); !ok)
        return fail(ok.error().code, u"could not resolve name: "_s + ok.error().message);
    VerifiedRecords::shared().insert(peerIdBytes, *bytes);
    return *record;
}

Vorlet::Result<IpnsRecord> NameSystem::publish(const IdentityKey &key, const QByteArray &value,
                                               std::chrono::nanoseconds lifetime,
                                               std::chrono::nanoseconds ttl) const
{
    // The end of life must lie ahead (any duration fits the record's time), and a TTL is a
    // length of time.
    if (lifetime <= std::chrono::nanoseconds(0))
        return fail(ErrorCode::Invalid, u"the record lifetime must be longer than zero"_s);
    if (ttl < std::chrono::nanoseconds(0))
        return fail(ErrorCode::Invalid, u"the ttl may not be negative"_s);
    IpnsRecord published;
    // The old sequence is read and the new record written within one locked call, so that two
    // publishers holding the lock in turn cannot both build on the same previous record.
    const auto stored = m_repo.locked([&]() -> Vorlet::Result<> {
        std::uint64_t sequence = 0;
        if (const auto bytes = readRegularFile(recordPath(key.peerIdBytes()), MaxRecordSize)) {
            // With a stored sequence of 4, publishing the same value again keeps 4 and only renews
            // the expiry, while another value gets 5. Without a readable previous record the
            // sequence is 0.
            if (const auto previous = IpnsRecord::decode(*bytes))
                sequence = previous->value == value ? previous->sequence : previous->sequence + 1;
        }
        // Taken inside the lock, so time spent waiting for it does not shorten the lifetime.
        const RecordTime expiry = RecordTime::now().plus(lifetime);
        published = IpnsRecord::create(key, value, expiry, sequence, std::uint64_t(ttl.count()));
        QDir().mkpath(m_repo.filePath(u"names"_s));
        if (isSymlink(m_repo.filePath(u"names"_s), "the folder of name records"))
            return fail(ErrorCode::Invalid, u"cannot write the name record: its folder is a symlink"_s);
        return writeAtomically(recordPath(key.peerIdBytes()), published.encode());
    });
    if (!stored)
        return fail(stored.error());
    return published;
}

Vorlet::Result<QByteArray> NameSystem::resolve(const QByteArray &input, bool recursive) const
{
    QByteArray path = input.startsWith("/ipns/") ? input : "/ipns/" + input;
    // From the first name looked up in DNS; records from the DHT keep their own time limits.
    std::optional<Clock::time_point> deadline;
    for (int depth = 0; depth < MaxDepth && path.startsWith("/ipns/"); ++depth) {
        // The search starts at 6, just past "/ipns/". For "/ipns/example.com/docs/a" the slash is
        // at 17, the name is the 11 characters "example.com" and the rest is "/docs/a". With no
        // further slash the name runs to the end.
        const qsizetype slash = path.indexOf('/', 6);
        const QByteArray name = path.mid(6, slash < 0 ? -1 : slash - 6);
        const QByteArray rest = slash < 0 ? QByteArray() : path.mid(slash);
        QByteArray target;
        if (const auto peer = PeerId::parse(name)) {
            // Resolved once while its record's TTL holds, and again as soon as the stored record
            // is another; a record from elsewhere only where the caller asks for it.
            const auto stored = regularFileIdentity(recordPath(*peer));
            const bool cached = stored || m_remoteCached;
            if (auto known = cached ? NameCache::shared().find(m_repo.path(), *peer, stored) : std::nullopt) {
                target = *known;
            } else {
                // The file's identity was taken before this read. If the file is replaced in
                // between, the entry carries the old identity and the next lookup misses; the
                // other order could pair an old value with the new file.
                auto found = record(*peer);
                if (!found && found.error().code == ErrorCode::NotFound && m_remote)
                    found = m_remote(*peer);
                if (!found)
                    return fail(found.error());
                if (cached)
                    NameCache::shared().insert(m_repo.path(), *peer, *found, stored);
                target = found->value;
            }
        } else if (isDomainName(name)) {
            // Set once for the whole chain: if the first domain name takes 7 seconds, those after
            // it share the remaining 3.
            if (!deadline)
                deadline = Clock::now() + ResolveTimeout;
            if (Clock::now() >= *deadline)
                return fail(tooSlow());
            // Leaves scope at the end of the round or on any return below, so a chain of domain
            // names takes a place anew for each.
            DnsSlot slot; // held while this name is looked up
            if (!slot.take())
                return fail(ErrorCode::Timeout, u"could not resolve name: too many names are being resolved"_s);
            // A configuration that cannot be read counts as an empty one rather than failing the
            // resolution.
            const auto config = m_repo.config();
            const auto link = lookupDnsLink(name, DnsResolvers::fromConfig(config.value_or(QJsonObject())), *deadline);
            if (!link)
                return fail(link.error().code, u"could not resolve name: "_s + link.error().message);
            if (!*link && Clock::now() >= *deadline)
                return fail(tooSlow()); // the lookups were cut short, not answered
            if (!*link)
                return fail(notResolved());
            target = **link;
        } else {
            return fail(notResolved());
        }
        // The rest is carried along: target "/ipns/k/site" with rest "/docs/a" gives
        // "/ipns/k/site/docs/a", whose next round looks up "k" with the rest "/site/docs/a".
        path = target + rest;
        if (!recursive)
            return path;
    }
    // Reached when the path has left /ipns/ or after 32 rounds; only an /ipfs/ path counts as a
    // result.
    if (!path.startsWith("/ipfs/"))
        return fail(ErrorCode::NotFound, u"could not resolve name: too many levels of indirection"_s);
    return path;
}

} // namespace IpfsNode
