#include "erc721.h"

#include "abi.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

ERC721::ERC721(JSONRPCClient client, Address address)
    : BaseContract(std::move(address), std::move(client),
                   {{u"supportsInterface"_s, u"01ffc9a7"_s},
                    {u"ownerOf"_s, u"6352211e"_s},
                    {u"IERC721Metadata"_s, u"5b5e139f"_s},
                    {u"tokenURI"_s, u"c87b56dd"_s}})
{}

QCoro::Task<NameResult<std::optional<Address>>> ERC721::ownerOf(UInt256 tokenId) const
{
    const NameResult<QString> reply = co_await call(u"ownerOf"_s, tokenId.description());
    if (!reply)
        co_return nameFail(reply.error());
    co_return Abi::decodeAddress(*reply);
}

QCoro::Task<NameResult<std::optional<QString>>> ERC721::tokenURI(UInt256 tokenId) const
{
    const NameResult<QString> reply = co_await call(u"tokenURI"_s, tokenId.description());
    if (!reply)
        co_return nameFail(reply.error());
    co_return Abi::decodeURL(*reply);
}

} // namespace Vorlet::Namewell
