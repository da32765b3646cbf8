#pragma once

#include "address.h"
#include "ensavatar.h"
#include "ipfsclient.h"
#include "jsonrpc.h"
#include "nftplatform.h"
#include "publicresolvercontract.h"

#include <QDateTime>

#include <optional>

namespace Vorlet::Namewell {

struct AddrHistory
{
    QDateTime date;
    Address addr;
};

struct ContenthashHistory
{
    QDateTime date;
    std::optional<QString> contenthash; // nothing when the new bytes decode to nothing
};

// The resolver of one ENS name: its records, avatar and change history. Made by Namewell for a
// name whose registry entry names a resolver. Every operation asks the chain again.
class ENSResolver final
{
public:
    ENSResolver(JSONRPCClient jsonrpcClient, NFTPlatformClient nftPlatform, IPFSContentClient ipfsClient,
                QByteArray namehash, PublicResolverContract resolver);

    const JSONRPCClient &jsonrpcClient() const { return m_jsonrpcClient; }
    const NFTPlatformClient &nftPlatform() const { return m_nftPlatform; }
    const IPFSContentClient &ipfsClient() const { return m_ipfsClient; }
    const QByteArray &namehash() const { return m_namehash; }
    const PublicResolverContract &resolver() const { return m_resolver; }

    QCoro::Task<NameResult<std::optional<Address>>> addr() const;
    QCoro::Task<NameResult<std::optional<QString>>> name() const;
    QCoro::Task<NameResult<std::optional<QString>>> text(QString key) const;
    QCoro::Task<NameResult<std::optional<QByteArray>>> rawContenthash() const;
    // The contenthash as "ipfs://Qm...", "ipns://k...", "ipns://<domain>" or "bzz://<hex>".
    QCoro::Task<NameResult<std::optional<QString>>> contenthash() const;
    // EIP-1577 bytes to a URL; nothing for any other or malformed record.
    static std::optional<QString> decodeContenthash(QByteArrayView bytes);

    // Newest first, dated by the block of each change.
    QCoro::Task<NameResult<QList<AddrHistory>>> searchAddrHistory() const;
    QCoro::Task<NameResult<QList<ContenthashHistory>>> searchContenthashHistory() const;

    QCoro::Task<NameResult<std::optional<ENSAvatar>>> getAvatar() const;
    QCoro::Task<NameResult<std::optional<QString>>> getAvatarImageURL(ENSAvatar avatar) const;
    QCoro::Task<NameResult<std::optional<QByteArray>>> fetchData(QString url) const;
    QCoro::Task<NameResult<std::optional<QString>>> imageURLFromMetadata(QString url) const;
    QCoro::Task<NameResult<std::optional<QByteArray>>> getAvatarImage() const;

private:
    // Bytes behind an http(s), data, ipfs or ipns URL; any other scheme gives nothing.
    QCoro::Task<NameResult<std::optional<QByteArray>>> fetchBounded(QString url, qint64 maxBytes) const;

    JSONRPCClient m_jsonrpcClient;
    NFTPlatformClient m_nftPlatform;
    IPFSContentClient m_ipfsClient;
    QByteArray m_namehash;
    PublicResolverContract m_resolver;
};

} // namespace Vorlet::Namewell
