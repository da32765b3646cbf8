#pragma once

#include "basecontract.h"
#include "uint256.h"

#include <optional>

namespace Vorlet::Namewell {

// An ERC-721 token contract: owners and metadata locations of tokens.
class ERC721 final : public BaseContract
{
public:
    ERC721(JSONRPCClient client, Address address);
    QCoro::Task<NameResult<std::optional<Address>>> ownerOf(UInt256 tokenId) const;
    QCoro::Task<NameResult<std::optional<QString>>> tokenURI(UInt256 tokenId) const;
};

} // namespace Vorlet::Namewell
