#pragma once

#include "address.h"
#include "uint256.h"

#include <QString>

#include <optional>

namespace Vorlet::Namewell {

// What a name's "avatar" record points at. URLs stay text (see urlFromText).
struct ENSAvatar
{
    enum class Kind { HTTPS, IPFS, Data, ERC721, ERC1155, Unknown };
    Kind kind = Kind::Unknown;
    QString url;                     // HTTPS, IPFS, Data
    std::optional<Address> contract; // ERC721, ERC1155
    UInt256 tokenId;                 // ERC721, ERC1155
    QString text;                    // Unknown: the record as read
    friend bool operator==(const ENSAvatar &, const ENSAvatar &) = default;
};

// A parsed "eip155:<chain>/<kind>:<contract>/<token id>" reference.
struct NFTReference
{
    QString kind; // lower case, such as "erc721"
    Address contract;
    UInt256 tokenId;
};

std::optional<NFTReference> parseNFTReference(const QString &text);
bool isIPFSURL(const QString &url);

} // namespace Vorlet::Namewell
