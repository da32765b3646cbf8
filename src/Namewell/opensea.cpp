/*
 * Asks the marketplace for one token over HTTP and picks the image address out of the JSON reply.
 */
#include "opensea.h"

#include "contentidentifier.h"
#include "httpfetch.h"

#include <QSettings>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

QString OpenSea::defaultBaseURL()
{
    // Read at each call, so a changed setting reaches only clients built afterwards.
    return QSettings().value(u"VorletSettingsNFTMarketplaceHostKey"_s, u"https://api.opensea.io"_s).toString()
           + u"/api/v1"_s;
}

QCoro::Task<NameResult<std::optional<QString>>> OpenSea::getImageURL(Address contract, UInt256 tokenId) const
{
    const QUrl url(m_baseURL + u"/0x"_s + contract.hex() + u"/"_s + tokenId.decimalString() + u"/"_s,
                   QUrl::StrictMode);
    if (!url.isValid())
        co_return std::nullopt;
    QNetworkRequest request(url);
    if (m_apiKey)
        request.setRawHeader("X-API-KEY"_ba, m_apiKey->toUtf8());
    const NameResult<HttpReply> reply = co_await httpSend(request, "GET"_ba, {}, maxMetadataBytes);
    if (!reply)
        co_return nameFail(reply.error());
    // isHttp is tested as well because isSuccess() is also true for a reply without a status.
    if (!reply->isHttp || !reply->isSuccess())
        co_return std::nullopt;
    // The bound on this body is maxMetadataBytes, not the larger one for images.
    co_return urlMemberOfJson(reply->body, u"image_url"_s);
}

} // namespace Vorlet::Namewell
