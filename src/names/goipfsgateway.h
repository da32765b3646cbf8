#pragma once

#include <Namewell/ipfsclient.h>

namespace Vorlet::Names {

// The resolver's content client: ipfs and ipns URLs are read through the local node's gateway.
class GoIPFSGateway final : public Namewell::IPFSClient
{
public:
    // Nothing for a status outside 200-299 or a URL of the wrong form; fails when the node
    // cannot be reached.
    QCoro::Task<Namewell::NameResult<std::optional<QByteArray>>> fetch(QString url) const override;
    // The content identifier behind a contenthash URL: an ipfs URL gives its CID, an ipns URL
    // is resolved by the node; any other URL, or a value of the wrong form, gives nothing.
    static QCoro::Task<Namewell::NameResult<std::optional<QString>>> resolveCID(QString url);
};

} // namespace Vorlet::Names
