/*
 * Downloads the media of a source post into the article's public folder, one file at a time. Each
 * name is checked, turned into a gateway address, streamed to a temporary file by saveMediaFile,
 * and logged and counted by reportOutcome. The three cases of MediaOutcome carry the result
 * between them: failed before the replacement, identical to what is there, or fully downloaded. No
 * failure reaches the caller; it just shows in the log and the count.
 */
#include "aggregationmedia.h"

#include "aggregatednames.h"
#include "aggregatedposts.h"

#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <publish/debugline.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <variant>

using namespace Qt::StringLiterals;

namespace Vorlet::Aggregation {

std::optional<QUrl> sourceMediaURL(const QString &gateway, const QString &source, const QUuid &postId,
                                   const QString &name)
{
    // Source "example.eth" and name "a b.png" give <gateway>/ipns/example.eth/<id>/a%20b.png. A
    // "/" inside the source or the name becomes %2F, so it can't add a path segment.
    const QByteArray encoded = gateway.toUtf8() + "/ipns/" + QUrl::toPercentEncoding(source) + '/'
                               + Model::JSONCoder::encodeUuid(postId).toLatin1() + '/'
                               + QUrl::toPercentEncoding(name);
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    // An empty gateway leaves "/ipns/...", which can be a valid relative URL; the scheme test is
    // what refuses it.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// Gives an empty array when the file can't be opened or read. Even an empty file has a 32-byte
// digest, so the two can't be confused.
static QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

// The downloaded file holds exactly the bytes of the one at `target`.
static bool sameContent(const QString &downloaded, const QString &target)
{
    const QFileInfo existing(target);
    // Files of different sizes can't be equal, which spares hashing both.
    if (!existing.isFile() || existing.size() != QFileInfo(downloaded).size())
        return false;
    const QByteArray digest = fileDigest(target);
    // Without the empty test, two failed reads would compare as equal and the download would be
    // thrown away.
    return !digest.isEmpty() && digest == fileDigest(downloaded);
}

struct AlreadySaved
{};
struct Downloaded
{
    // The write error is kept beside the byte count, because a file that arrived but could not
    // replace its target still counts as an attempt to save.
    qint64 bytes = 0;
    std::optional<Error> writeError;
};
using MediaOutcome = std::variant<Error, AlreadySaved, Downloaded>;

// One media file fetched into a temporary file in the target's folder, then compared and
// renamed over the target.
static QCoro::Task<MediaOutcome> saveMediaFile(QUrl url, QString target, Following::FetchLimits limits)
{
    // Made in the target's own folder because rename() can't move a file between file systems. On
    // every return before the rename the object removes the file itself.
    QTemporaryFile temporary(QFileInfo(target).absolutePath() + u"/.aggregation-XXXXXX"_s);
    if (!temporary.open())
        co_return Error{ErrorCode::Io, u"The download could not be saved."_s, temporary.errorString()};
    const Result<Following::RemoteReply> reply = co_await Following::fetchRemote(url, limits, &temporary);
    if (!reply)
        co_return reply.error();
    if (!reply->isSuccess())
        co_return Error{ErrorCode::Network, u"The gateway answered with an error."_s,
                        u"HTTP status "_s + QString::number(reply->status)};
    // sameContent opens the file again by name, so bytes still in the write buffer would be
    // missing from its size and digest.
    if (!temporary.flush())
        co_return Error{ErrorCode::Io, u"The download could not be saved."_s, temporary.errorString()};
    Downloaded downloaded{temporary.size(), std::nullopt};
    if (sameContent(temporary.fileName(), target))
        co_return AlreadySaved{};
    temporary.close();
    // rename() replaces the target in one step, so a reader sees the old file or the new one.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        downloaded.writeError = Error{ErrorCode::Io, u"The file could not be replaced."_s, target};
    else
        temporary.setAutoRemove(false);
    co_return downloaded;
}

// The media file's outcome logged in the run's words; gives whether it counts as saved.
static bool reportOutcome(const MediaOutcome &outcome, const QString &kind, const QString &name, const QString &source)
{
    // A failed download and an identical file both give false. A failed replacement is logged
    // twice, as a saving and as a failure, and gives true.
    if (const Error *error = std::get_if<Error>(&outcome)) {
        AggregatedPosts::logFetchFailure(name + u" from "_s + source, *error);
        return false;
    }
    if (std::holds_alternative<AlreadySaved>(outcome)) {
        Publish::printDebugLine(u"Aggregation: "_s + kind + u' ' + name + u" is already saved"_s);
        return false;
    }
    const Downloaded &downloaded = std::get<Downloaded>(outcome);
    Publish::printDebugLine(u"Aggregation: saving "_s + kind + u' ' + name + u": "_s + QString::number(downloaded.bytes)
               + u" bytes"_s);
    if (downloaded.writeError)
        AggregatedPosts::logFetchFailure(name + u" from "_s + source, *downloaded.writeError);
    return true;
}

QCoro::Task<int> downloadAggregatedMedia(QString source, Model::PublicArticleModel post,
                                         QPointer<Model::MyArticleModel> article, AggregationServices services)
{
    if (!article || !services.gateway)
        co_return 0;
    const QString gateway = services.gateway();
    const QString folder = article->publicBasePath();
    int count = 0;
    const QStringList attachments = post.attachments.value_or(QStringList());
    // One listed attachment is enough to skip the video, even if its name is then refused.
    if (!attachments.isEmpty()) {
        Publish::printDebugLine(u"Aggregation: "_s + post.title + u" has "_s + QString::number(attachments.size())
                   + u" attachments: ["_s + attachments.join(u", "_s) + u']');
        for (const QString &name : attachments) {
            // Checked here as well, since the name is joined to the folder path below and must not
            // lead out of it.
            if (!isPlainFileName(name))
                continue;
            const std::optional<QUrl> url = sourceMediaURL(gateway, source, post.id, name);
            if (!url)
                continue;
            Publish::printDebugLine(u"Aggregation: downloading attachment "_s + url->toString());
            const MediaOutcome outcome = co_await saveMediaFile(*url, QDir(folder).filePath(name), services.mediaLimits);
            // The article was deleted during the download; the file just fetched is neither logged
            // nor counted.
            if (!article)
                co_return count;
            count += reportOutcome(outcome, u"attachment"_s, name, source) ? 1 : 0;
        }
        co_return count;
    }
    const QString video = post.videoFilename.value_or(QString());
    if (video.isEmpty())
        co_return 0;
    Publish::printDebugLine(u"Aggregation: "_s + post.title + u" has video "_s + video);
    const std::optional<QUrl> url = isPlainFileName(video) ? sourceMediaURL(gateway, source, post.id, video)
                                                           : std::nullopt;
    if (!url)
        co_return 0;
    Publish::printDebugLine(u"Aggregation: downloading video "_s + url->toString());
    const MediaOutcome outcome = co_await saveMediaFile(*url, QDir(folder).filePath(video), services.mediaLimits);
    if (!article || !reportOutcome(outcome, u"video"_s, video, source))
        co_return 0;
    // After a failed replacement the video counts as 1, but the article's attachments stay as they
    // were.
    if (!std::get<Downloaded>(outcome).writeError)
        article->updateArticle([&](Model::ArticleFields &fields) { fields.attachments = QStringList{video}; });
    co_return 1;
}

} // namespace Vorlet::Aggregation
