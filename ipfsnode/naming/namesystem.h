#pragma once

#include "ipnsrecord.h"
#include <keys/keystore.h>
#include <repo/repo.h>

#include <platform/result.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace IpfsNode {

// Publishing and resolving names: signed records of the repository's own keys, kept in
// <repo>/names, and DNSLink for domain names.
class NameSystem
{
public:
    // Where the records of names this node holds none of come from (the DHT); none: nowhere.
    using RemoteRecords = std::function<Vorlet::Result<IpnsRecord>(const QByteArray &peerIdBytes)>;

    explicit NameSystem(const Repo &repo, RemoteRecords remote = {});
    // Whether what `remote` answers is kept for its record's TTL, as a gateway keeps it (the
    // stored records are kept while their files are unchanged in any case).
    void setRemoteCached(bool cached) { m_remoteCached = cached; }

    // A key by "self", by keystore name, or by its peer id in any text form.
    Vorlet::Result<IdentityKey> key(const QString &nameOrId) const;

    // A record of `value` that lives for `lifetime` (longer than zero) and may be cached for
    // `ttl` (zero: as the reader likes).
    Vorlet::Result<IpnsRecord> publish(const IdentityKey &key, const QByteArray &value,
                                       std::chrono::nanoseconds lifetime,
                                       std::chrono::nanoseconds ttl = {}) const;

    // Resolves "/ipns/<name>/rest" (or a bare name) to an "/ipfs/..." path when `recursive`,
    // otherwise one step; its DNS lookups within ResolveTimeout in all. At most
    // MaxDnsResolutions resolutions look a name up in DNS at once, and one more fails at once
    // rather than wait (holding its server's worker): slow name servers hold a few workers,
    // never all of them.
    Vorlet::Result<QByteArray> resolve(const QByteArray &name, bool recursive = true) const;
    static constexpr std::chrono::seconds ResolveTimeout{10};
    static constexpr int MaxDnsResolutions = 16;

    // What the name of `peerIdBytes` was resolved to one step lately, while that holds.
    std::optional<QByteArray> resolvedLately(const QByteArray &peerIdBytes) const;

    // The record stored for `peerIdBytes`, checked (signature, data, expiry).
    Vorlet::Result<IpnsRecord> record(const QByteArray &peerIdBytes) const;

private:
    QString recordPath(const QByteArray &peerIdBytes) const;

    const Repo &m_repo;
    RemoteRecords m_remote;
    bool m_remoteCached = false;
};

} // namespace IpfsNode
