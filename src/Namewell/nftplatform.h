#pragma once

#include "address.h"
#include "nameerror.h"
#include "uint256.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace Vorlet::Namewell {

// An NFT marketplace asked for a token's image when the token's own metadata cannot be used.
class NFTPlatform
{
public:
    virtual ~NFTPlatform() = default;
    virtual QCoro::Task<NameResult<std::optional<QString>>> getImageURL(Address contract, UInt256 tokenId) const = 0;
};

using NFTPlatformClient = std::shared_ptr<const NFTPlatform>;

} // namespace Vorlet::Namewell
