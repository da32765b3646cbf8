#pragma once

#include "aggregationservices.h"

#include <platform/result.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Model {
class MyArticleModel;
}

namespace Vorlet::Aggregation {

// A picture standing for a feed post's page, with the file name it is saved under.
struct SocialImage
{
    QByteArray bytes;
    QString fileName;
};

// The video site whose watch pages get their video's thumbnail as social image.
inline constexpr auto youTubeDomain = u"youtube.com";

// The host is the video site's domain or one of its subdomains ("notyoutube.com" is not).
bool isYouTubeHost(const QString &host);
// `origin` + "/vi/<v>/maxresdefault.jpg" for a page address with a query item "v".
std::optional<QUrl> videoThumbnailURL(const QUrl &page, const QString &origin);

// The video's thumbnail for a page on the video site, else the image named by the page's first
// "meta[property=og:image]" (an absolute http or https address). Every fetch goes through the
// fetch policy and only a 2xx reply counts. Nothing when none is found; never fails.
QCoro::Task<std::optional<SocialImage>> fetchSocialImage(QUrl url, AggregationServices services);
QCoro::Task<std::optional<SocialImage>> fetchVideoThumbnail(QUrl url, AggregationServices services);

// Writes the image into the new article's public folder, makes it the article's hero image
// (with its pixel size when it loads as an image) and only attachment, and writes the
// article's record again.
[[nodiscard]] Result<> saveSocialImage(Model::MyArticleModel &article, const SocialImage &image);

} // namespace Vorlet::Aggregation
