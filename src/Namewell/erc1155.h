#pragma once

#include "basecontract.h"
#include "uint256.h"

#include <optional>

namespace Vorlet::Namewell {

// An ERC-1155 token contract: balances and metadata locations of tokens.
class ERC1155 final : public BaseContract
{
public:
    ERC1155(JSONRPCClient client, Address address);
    // The whole 256-bit balance; a reply that is not a word fails with Contract.
    QCoro::Task<NameResult<UInt256>> balanceOf(Address owner, UInt256 id) const;
    QCoro::Task<NameResult<std::optional<QString>>> uri(UInt256 id) const;
};

} // namespace Vorlet::Namewell
