#pragma once

#include "nftplatform.h"

#include <optional>

namespace Vorlet::Namewell {

// The NFT marketplace client: GET <baseURL>/0x<contract>/<decimal id>/ and read "image_url".
class OpenSea final : public NFTPlatform
{
public:
    // baseURL without a trailing slash; the key, when set, goes into "X-API-KEY".
    explicit OpenSea(QString baseURL = defaultBaseURL(), std::optional<QString> apiKey = std::nullopt)
        : m_baseURL(std::move(baseURL)), m_apiKey(std::move(apiKey))
    {}
    // The marketplace root from the setting "VorletSettingsNFTMarketplaceHostKey" + "/api/v1".
    static QString defaultBaseURL();
    const QString &baseURL() const { return m_baseURL; }
    QCoro::Task<NameResult<std::optional<QString>>> getImageURL(Address contract, UInt256 tokenId) const override;

private:
    QString m_baseURL;
    std::optional<QString> m_apiKey;
};

} // namespace Vorlet::Namewell
