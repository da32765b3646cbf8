#pragma once

#include "ensresolver.h"

#include <optional>

namespace Vorlet::Namewell {

// The entry of the ENS resolver: the three outside services it works with, and the lookup of
// a name's resolver through the registry. The shortcuts look the resolver up first and give
// nothing on any error.
class Namewell final
{
public:
    Namewell(JSONRPCClient jsonrpcClient, NFTPlatformClient nftPlatform, IPFSContentClient ipfsClient);

    const JSONRPCClient &jsonrpcClient() const { return m_jsonrpcClient; }
    const NFTPlatformClient &nftPlatform() const { return m_nftPlatform; }
    const IPFSContentClient &ipfsClient() const { return m_ipfsClient; }

    // Nothing when the registry names no resolver; errors of the endpoint fail.
    QCoro::Task<NameResult<std::optional<ENSResolver>>> resolver(QString name) const;
    // The resolver of "<40 lower-case hex digits>.addr.reverse".
    QCoro::Task<NameResult<std::optional<ENSResolver>>> reverseResolver(QString address) const;

    QCoro::Task<std::optional<Address>> addr(QString name) const;
    QCoro::Task<std::optional<QString>> text(QString name, QString key) const;
    QCoro::Task<std::optional<QString>> contenthash(QString name) const;
    QCoro::Task<std::optional<QString>> name(QString address) const;
    QCoro::Task<std::optional<QByteArray>> avatar(QString name) const;
    QCoro::Task<std::optional<AddrHistory>> latestAddrChange(QString name) const;
    QCoro::Task<std::optional<ContenthashHistory>> latestContenthashChange(QString name) const;

private:
    JSONRPCClient m_jsonrpcClient;
    NFTPlatformClient m_nftPlatform;
    IPFSContentClient m_ipfsClient;
};

} // namespace Vorlet::Namewell
