// The avatar operations of ENSResolver.
#include "ensresolver.h"

#include "contentidentifier.h"
#include "erc1155.h"
#include "erc721.h"
#include "httpfetch.h"


using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

static bool isEthereumError(const NameError &error)
{
    return error.kind == NameError::Kind::Ethereum;
}

QCoro::Task<NameResult<std::optional<ENSAvatar>>> ENSResolver::getAvatar() const
{
    const ENSResolver self = *this;
    const NameResult<std::optional<QString>> record = co_await self.text(u"avatar"_s);
    if (!record)
        co_return nameFail(record.error());
    if (!*record)
        co_return std::nullopt;
    const QString &text = **record;
    if (urlFromText(text)) {
        const QString scheme = urlScheme(text);
        if (scheme == u"http"_s || scheme == u"https"_s)
            co_return ENSAvatar{ENSAvatar::Kind::HTTPS, text, {}, {}, {}};
        if (scheme == u"ipfs"_s || scheme == u"ipns"_s)
            co_return ENSAvatar{ENSAvatar::Kind::IPFS, text, {}, {}, {}};
        if (scheme == u"data"_s)
            co_return ENSAvatar{ENSAvatar::Kind::Data, text, {}, {}, {}};
    }
    const std::optional<NFTReference> reference = parseNFTReference(text);
    if (!reference)
        co_return ENSAvatar{ENSAvatar::Kind::Unknown, {}, {}, {}, text};
    const NameResult<std::optional<Address>> owner = co_await self.addr();
    if (!owner)
        co_return nameFail(owner.error());
    if (!*owner)
        co_return std::nullopt;
    if (reference->kind == u"erc721"_s) {
        const ERC721 token(self.m_jsonrpcClient, reference->contract);
        const NameResult<std::optional<Address>> holder = co_await token.ownerOf(reference->tokenId);
        if (!holder)
            co_return nameFail(holder.error());
        if (*holder != *owner)
            co_return std::nullopt;
        co_return ENSAvatar{ENSAvatar::Kind::ERC721, {}, reference->contract, reference->tokenId, {}};
    }
    if (reference->kind == u"erc1155"_s) {
        const ERC1155 token(self.m_jsonrpcClient, reference->contract);
        const NameResult<UInt256> balance = co_await token.balanceOf(**owner, reference->tokenId);
        if (!balance)
            co_return nameFail(balance.error());
        if (balance->isZero())
            co_return std::nullopt;
        co_return ENSAvatar{ENSAvatar::Kind::ERC1155, {}, reference->contract, reference->tokenId, {}};
    }
    co_return ENSAvatar{ENSAvatar::Kind::Unknown, {}, {}, {}, text};
}

QCoro::Task<NameResult<std::optional<QString>>> ENSResolver::getAvatarImageURL(ENSAvatar avatar) const
{
    const ENSResolver self = *this;
    switch (avatar.kind) {
    case ENSAvatar::Kind::HTTPS:
    case ENSAvatar::Kind::IPFS:
    case ENSAvatar::Kind::Data:
        co_return avatar.url;
    case ENSAvatar::Kind::Unknown:
        co_return std::nullopt;
    case ENSAvatar::Kind::ERC721:
    case ENSAvatar::Kind::ERC1155:
        break;
    }
    const Address contract = *avatar.contract;
    NameResult<std::optional<QString>> metadataURL;
    if (avatar.kind == ENSAvatar::Kind::ERC721)
        metadataURL = co_await ERC721(self.m_jsonrpcClient, contract).tokenURI(avatar.tokenId);
    else
        metadataURL = co_await ERC1155(self.m_jsonrpcClient, contract).uri(avatar.tokenId);
    // An error reply of the token call or of the metadata step, or no URL: ask the platform.
    if (!metadataURL) {
        if (!isEthereumError(metadataURL.error()))
            co_return nameFail(metadataURL.error());
    } else if (*metadataURL) {
        const NameResult<std::optional<QString>> image = co_await self.imageURLFromMetadata(**metadataURL);
        if (image)
            co_return *image;
        if (!isEthereumError(image.error()))
            co_return nameFail(image.error());
    }
    if (!self.m_nftPlatform)
        co_return std::nullopt;
    co_return co_await self.m_nftPlatform->getImageURL(contract, avatar.tokenId);
}

QCoro::Task<NameResult<std::optional<QByteArray>>> ENSResolver::fetchBounded(QString url, qint64 maxBytes) const
{
    const IPFSContentClient ipfs = m_ipfsClient;
    if (isIPFSURL(url)) {
        if (!ipfs)
            co_return std::nullopt;
        co_return co_await ipfs->fetch(url);
    }
    const QString scheme = urlScheme(url);
    // Only web and data URLs are loaded; a file: or other URL from a record is never opened.
    if (scheme != u"http"_s && scheme != u"https"_s && scheme != u"data"_s)
        co_return std::nullopt;
    // A record names any address it likes: none on this machine or its network, unless the
    // records themselves come from there.
    const QUrl origin = m_jsonrpcClient ? m_jsonrpcClient->endpoint() : QUrl();
    co_return co_await httpGetBody(url, maxBytes, origin);
}

QCoro::Task<NameResult<std::optional<QByteArray>>> ENSResolver::fetchData(QString url) const
{
    return fetchBounded(std::move(url), maxImageBytes);
}

QCoro::Task<NameResult<std::optional<QString>>> ENSResolver::imageURLFromMetadata(QString url) const
{
    const NameResult<std::optional<QByteArray>> bytes = co_await fetchBounded(url, maxMetadataBytes);
    if (!bytes)
        co_return nameFail(bytes.error());
    if (!*bytes)
        co_return std::nullopt;
    co_return urlMemberOfJson(**bytes, u"image"_s);
}

QCoro::Task<NameResult<std::optional<QByteArray>>> ENSResolver::getAvatarImage() const
{
    const ENSResolver self = *this;
    const NameResult<std::optional<ENSAvatar>> avatar = co_await self.getAvatar();
    if (!avatar)
        co_return nameFail(avatar.error());
    if (!*avatar)
        co_return std::nullopt;
    const NameResult<std::optional<QString>> url = co_await self.getAvatarImageURL(**avatar);
    if (!url)
        co_return nameFail(url.error());
    if (!*url)
        co_return std::nullopt;
    co_return co_await self.fetchData(**url);
}

} // namespace Vorlet::Namewell
