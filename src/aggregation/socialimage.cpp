/*
 * Finds a picture for the page of a feed post and stores it with the article. A page on the video
 * domain leads to a thumbnail address built from its query; any other page is fetched and searched
 * for an og:image element, whose address is then fetched in turn. Failures while looking give an
 * empty result, so the caller can go on without a picture, whereas saveSocialImage reports its
 * errors. File names come from remote addresses and must pass isPlainFileName before a path is
 * built from them.
 */
#include "socialimage.h"

#include "aggregatednames.h"

#include <following/htmldocument.h>
#include <following/remoteurl.h>
#include <model/myarticlemodel.h>
#include <publish/debugline.h>
#include <publish/lifecycle/myarticlelifecycle.h>

#include <QDir>
#include <QImageReader>
#include <QSaveFile>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace Vorlet::Aggregation {

bool isYouTubeHost(const QString &host)
{
    const QString lower = host.toLower();
    const QString domain = QString::fromUtf16(youTubeDomain);
    // The added dot makes the match end at a label border: "m.youtube.com" ends in ".youtube.com"
    // and passes.
    return lower == domain || lower.endsWith(u'.' + domain);
}

std::optional<QUrl> videoThumbnailURL(const QUrl &page, const QString &origin)
{
    // The value is fully decoded for the name check and percent-encoded again for the address, so
    // a "?" or "#" in it stays inside its path segment. For v=abc the path is
    // "/vi/abc/maxresdefault.jpg".
    const QString video = QUrlQuery(page).queryItemValue(u"v"_s, QUrl::FullyDecoded);
    if (video.isEmpty() || !isPlainFileName(video))
        return std::nullopt;
    const QUrl thumbnail(origin + u"/vi/"_s + QString::fromLatin1(QUrl::toPercentEncoding(video))
                             + u"/maxresdefault.jpg"_s,
                         QUrl::StrictMode);
    if (!thumbnail.isValid())
        return std::nullopt;
    return thumbnail;
}

static QString describe(const Error &error)
{
    return error.detail.isEmpty() ? error.message : error.message + u" ("_s + error.detail + u')';
}

// The image at `url` when the reply is a success within the image cap.
static QCoro::Task<Result<QByteArray>> fetchImage(QUrl url, Following::FetchLimits limits)
{
    Result<Following::RemoteReply> reply = co_await Following::fetchRemote(url, limits);
    if (!reply)
        co_return fail(reply.error());
    // A reply can arrive and still carry an error page. Turning its status into a failure keeps
    // that page's body from being saved as an image.
    if (!reply->isSuccess())
        co_return fail(ErrorCode::Network, u"The server answered with an error."_s,
                       u"HTTP status "_s + QString::number(reply->status));
    co_return reply->body;
}

QCoro::Task<std::optional<SocialImage>> fetchVideoThumbnail(QUrl url, AggregationServices services)
{
    const std::optional<QUrl> thumbnail = videoThumbnailURL(url, services.youTubeImageOrigin);
    if (!thumbnail)
        co_return std::nullopt;
    const Result<QByteArray> bytes = co_await fetchImage(*thumbnail, services.imageLimits);
    if (!bytes) {
        Publish::printDebugLine(u"Failed to fetch YouTube thumbnail from "_s + thumbnail->toString() + u": "_s
                   + describe(bytes.error()));
        co_return std::nullopt;
    }
    // Every thumbnail address ends in the same file name, so the video's value goes in front to
    // tell them apart: v=abc gives "abc_maxresdefault.jpg". The joined name is checked again as a
    // whole.
    const QString name = QUrlQuery(url).queryItemValue(u"v"_s, QUrl::FullyDecoded) + u'_' + thumbnail->fileName();
    if (!isPlainFileName(name))
        co_return std::nullopt;
    co_return SocialImage{*bytes, name};
}

QCoro::Task<std::optional<SocialImage>> fetchSocialImage(QUrl url, AggregationServices services)
{
    // For a video page the thumbnail is the only attempt; when it fails, the page itself is not
    // searched for an og:image.
    if (!url.host().isEmpty() && isYouTubeHost(url.host()))
        co_return co_await fetchVideoThumbnail(url, services);
    if (!Following::RemoteUrl::isFetchable(url))
        co_return std::nullopt;
    const QString page = url.toString();
    Result<Following::RemoteReply> reply = co_await Following::fetchRemote(url, services.pageLimits);
    // An error status is turned into a failed result so that it shares the log line and the return
    // below with a failed fetch.
    if (reply && !reply->isSuccess())
        reply = fail(ErrorCode::Network, u"The server answered with an error."_s,
                     u"HTTP status "_s + QString::number(reply->status));
    if (!reply) {
        Publish::printDebugLine(u"Failed to fetch social image from "_s + page + u": "_s + describe(reply.error()));
        co_return std::nullopt;
    }
    const auto document = co_await Following::HtmlDocument::parseOnWorker(QString::fromUtf8(reply->body));
    const Result<QList<Following::HtmlElement>> found =
        document ? document->select(u"meta[property=og:image]"_s) : Result<QList<Following::HtmlElement>>();
    if (!found) {
        Publish::printDebugLine(u"Failed to fetch social image from "_s + page + u": "_s + describe(found.error()));
        co_return std::nullopt;
    }
    if (found->isEmpty()) {
        Publish::printDebugLine(u"Aggregation: og:image: nil found in "_s + page);
        co_return std::nullopt;
    }
    // Only the first match counts. If its address turns out unusable, later og:image elements are
    // not tried.
    const QString content = found->first().attribute(u"content"_s);
    Publish::printDebugLine(u"Aggregation: og:image: <meta property=\"og:image\" content=\""_s + content + u"\"> found in "_s + page);
    Publish::printDebugLine(u"Aggregation: og:image URL: "_s + content);
    // The value is taken as written, not resolved against the page: only absolute addresses.
    const QUrl image(content, QUrl::StrictMode);
    if (!image.isValid() || !Following::RemoteUrl::isFetchable(image))
        co_return std::nullopt;
    const Result<QByteArray> bytes = co_await fetchImage(image, services.imageLimits);
    if (!bytes) {
        Publish::printDebugLine(u"Failed to fetch social image from "_s + page + u": "_s + describe(bytes.error()));
        co_return std::nullopt;
    }
    // The name is the last path component without the query: a path of "/a/b.png?w=2" gives
    // "b.png".
    const QString name = image.fileName();
    if (!isPlainFileName(name))
        co_return std::nullopt;
    co_return SocialImage{*bytes, name};
}

Result<> saveSocialImage(Model::MyArticleModel &article, const SocialImage &image)
{
    Publish::printDebugLine(u"Aggregation: saving social image "_s + image.fileName + u": "_s + QString::number(image.bytes.size())
               + u" bytes"_s);
    // Checked here too, because this function takes a SocialImage from any caller and joins its
    // name to the article's folder.
    if (!isPlainFileName(image.fileName))
        return fail(ErrorCode::Invalid, u"\"%1\" cannot be used as a file name."_s.arg(image.fileName));
    const QString path = QDir(article.publicBasePath()).filePath(image.fileName);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a short
    // write leaves a file already there untouched. Returning here also leaves the article's fields
    // unchanged, since they are set only after the commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(image.bytes) != image.bytes.size() || !file.commit())
        return fail(ErrorCode::Io, u"The image could not be saved."_s, path + u": "_s + file.errorString());
    // The size is read back from the saved file. It is invalid when the bytes are not a readable
    // image; the file is then still the hero image, but the width and height fields are not set.
    const QSize size = QImageReader(path).size();
    article.update([&](Model::MyArticleFields &fields) {
        fields.heroImage = image.fileName;
        if (size.isValid()) {
            fields.heroImageWidth = size.width();
            fields.heroImageHeight = size.height();
        }
    });
    article.updateArticle([&](Model::ArticleFields &fields) { fields.attachments = QStringList{image.fileName}; });
    return Publish::saveMyArticle(article);
}

} // namespace Vorlet::Aggregation
