/*
 * Joins an own article's fields, its site and its late-loaded body into one object, and derives
 * from them the article's file paths, links and public record. Edits are made inside
 * notifyChange(), and m_body is told when the rendered HTML changes. Paths and addresses are built
 * from the site, so without one they come back empty or as none. publicArticle() gathers the
 * results of the link, file and hero image methods into the record that is published.
 */
#include "myarticlemodel.h"

#include "helpers.h"
#include "ipfsgateway.h"
#include "jsoncoder.h"
#include "myvorletmodel.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

MyArticleModel::MyArticleModel(MyArticleRecord record, QObject *parent)
    : MyArticleModel(std::move(record), Body::InMemory, parent)
{
}

// The two moves take different members of `record`, so neither reads a moved-from value. m_body
// gets pointers to the base's article and to m_fields, both of which are constructed before it.
// The path is passed as a function because m_vorlet is still null here: a path worked out now
// would be empty.
MyArticleModel::MyArticleModel(MyArticleRecord record, Body body, QObject *parent)
    : ArticleModel(std::move(record.article), parent)
    , m_fields(std::move(record.own))
    , m_body({.object = this,
              .article = &storedArticle(),
              .fields = &m_fields,
              .recordPath = [this] { return path(); },
              .applyWhole = [this](MyArticleRecord changed) {
                  notifyChange([&] { m_body.adoptLocked(std::move(changed)); });
              }},
             body == Body::InRecord)
{
}

void MyArticleModel::changeNotified()
{
    if (m_vorlet)
        Q_EMIT m_vorlet->articleChanged(this);
}

MyArticleRecord MyArticleModel::record() const
{
    ensureBody();
    return m_body.record();
}

// The edit runs on a copy, so one that changes nothing is dropped without a notification. The body
// is loaded first; otherwise contentRendered could be absent from the copy and the comparison
// would be made against incomplete fields.
void MyArticleModel::update(const std::function<void(MyArticleFields &)> &edit)
{
    ensureBody();
    MyArticleFields next = m_fields;
    edit(next);
    if (next == m_fields)
        return;
    // Worked out before the move below empties `next`. Only the rendered HTML belongs to the body,
    // so a change to another field does not mark the body as edited.
    const bool renderedChanged = next.contentRendered != m_fields.contentRendered;
    notifyChange([&] {
        m_fields = std::move(next);
        if (renderedChanged)
            m_body.editedLocked();
    });
}

// The flag is not part of the record, yet a change of it is announced like an edit.
void MyArticleModel::setHasHeroGrid(bool hasGrid)
{
    if (hasGrid != m_hasHeroGrid)
        notifyChange([&] { m_hasHeroGrid = hasGrid; });
}

QString MyArticleModel::idString() const
{
    return JSONCoder::encodeUuid(id());
}

QString MyArticleModel::path() const
{
    return m_vorlet ? m_vorlet->articlesPath() + u'/' + idString() + u".json"_s : QString();
}

QString MyArticleModel::publicBasePath() const
{
    return m_vorlet ? m_vorlet->publicBasePath() + u'/' + idString() : QString();
}

// An empty base stays empty: joining the name to it would give "/index.html", a path at the root
// of the file system.
QString MyArticleModel::publicFilePath(const QString &name) const
{
    const QString base = publicBasePath();
    return base.isEmpty() ? QString() : base + u'/' + name;
}

QString MyArticleModel::publicIndexPath() const
{
    return publicFilePath(u"index.html"_s);
}

QString MyArticleModel::publicSimplePath() const
{
    return publicFilePath(u"simple.html"_s);
}

QString MyArticleModel::publicMarkdownPath() const
{
    return publicFilePath(u"article.md"_s);
}

QString MyArticleModel::publicCoverImagePath() const
{
    return publicFilePath(u"_cover.png"_s);
}

QString MyArticleModel::publicInfoPath() const
{
    return publicFilePath(u"article.json"_s);
}

QString MyArticleModel::publicNFTMetadataPath() const
{
    return publicFilePath(u"nft.json"_s);
}

// Gives a file path, not an address with a scheme. The name is checked before it is joined to the
// folder. A directory of that name counts as existing too, which is why attachmentURLs() also asks
// for a file.
std::optional<QString> MyArticleModel::publicFileURL(const QString &name) const
{
    const Result<QString> safe = safeFileName(name);
    if (!safe)
        return std::nullopt;
    const QString path = publicFilePath(*safe);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

QList<QString> MyArticleModel::attachmentURLs() const
{
    QList<QString> files;
    for (const QString &name : attachments().value_or(QStringList())) {
        if (const std::optional<QString> file = publicFileURL(name); file && QFileInfo(*file).isFile())
            files.append(*file);
    }
    if (const std::optional<QString> videoName = videoFilename()) {
        if (const std::optional<QString> video = publicFileURL(*videoName)) {
            // The video may be listed among the attachments as well. Taking it out before
            // appending puts it last without a second entry: a.mp4 and b.png with the video a.mp4
            // give b.png, a.mp4.
            files.removeOne(*video);
            files.append(*video);
        }
    }
    return files;
}

// Goes by the names alone, without looking at the files, and matches lower case: "cat.GIF" does
// not count.
bool MyArticleModel::hasGIF() const
{
    for (const QString &name : attachments().value_or(QStringList())) {
        if (name.endsWith(u".gif"_s, Qt::CaseSensitive))
            return true;
    }
    return false;
}

// An empty slug counts as none, so the result is not "//".
QString MyArticleModel::publicLink() const
{
    if (m_fields.slug && !m_fields.slug->isEmpty())
        return u'/' + *m_fields.slug + u'/';
    return m_fields.link;
}

static std::optional<QUrl> validUrl(const QString &text)
{
    // QUrl accepts "/ipns/name/" as a valid relative address; the host test is what turns such a
    // text away.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> MyArticleModel::localGatewayURL(const QString &gateway) const
{
    if (!m_vorlet)
        return std::nullopt;
    return validUrl(gateway + u"/ipns/"_s + m_vorlet->record().ipns + u'/' + idString() + u'/');
}

std::optional<QUrl> MyArticleModel::browserURL() const
{
    if (!m_vorlet)
        return std::nullopt;
    // The folder as one path segment: a short name that came in with an import may hold a
    // space or a "#".
    const QString path = (m_fields.slug && !m_fields.slug->isEmpty())
                             ? u'/' + urlPathSegment(*m_fields.slug) + u'/'
                             : u'/' + idString() + u'/';
    const IPFSGateway gateway = IPFSGateways::preferredGateway();
    // The declared QString return type joins the pieces at once. With QStringBuilder in use, a
    // deduced type could refer to temporaries that are gone after the return.
    const auto dweblink = []() -> QString { return u"https://"_s + IPFSGateways::domain(IPFSGateway::Dweblink) + u"/ipns/"_s; };
    // The article lives under its site's own link: the same host the site's domain gives (any
    // ending, .dev and .blog as much as .com), else the site's IPNS name at the gateway. The
    // dweb.link gateway is reached in its path form.
    const QString name = m_vorlet->record().domain.value_or(QString()).trimmed();
    // Tested before publicDomainHost(), so that with this gateway an .eth name goes into the path,
    // as /ipns/name.eth/ and the article's folder, and not into the host.
    if (gateway == IPFSGateway::Dweblink && name.endsWith(u".eth"_s))
        return validUrl(dweblink() + name + path);
    if (const std::optional<QString> host = m_vorlet->publicDomainHost())
        return validUrl(u"https://"_s + *host + path);
    const QString ipns = m_vorlet->record().ipns;
    if (gateway == IPFSGateway::Dweblink)
        return validUrl(dweblink() + ipns + path);
    return validUrl(u"https://"_s + IPFSGateways::ipnsHost(ipns, gateway) + path);
}

// Gives a name without checking that the file exists.
std::optional<QString> MyArticleModel::heroImageName() const
{
    if (m_fields.heroImage)
        return m_fields.heroImage;
    if (videoFilename())
        return QString::fromUtf16(videoThumbnailName);
    // The page of a PDF is made into a picture only when it is the one attachment.
    if (const std::optional<QStringList> names = attachments();
        names && names->size() == 1 && names->constFirst().endsWith(u".pdf"_s))
        return QString::fromUtf16(pdfPreviewName);
    return std::nullopt;
}

std::optional<QUrl> MyArticleModel::heroImageURL() const
{
    // Without a picture there is no address to make (that reads the settings and parses one).
    const std::optional<QString> name = heroImageName();
    if (!name)
        return std::nullopt;
    const std::optional<QUrl> base = browserURL();
    if (!base)
        return std::nullopt;
    QUrl url = *base;
    // setPath() takes decoded text, so a "#" or "?" in the name stays part of the path and does
    // not start a fragment or query.
    url.setPath(url.path() + *name); // the base path ends with "/"
    return url;
}

PublicArticleModel MyArticleModel::publicArticle(
    const std::function<std::optional<qint64>(const QString &path)> &audioDuration) const
{
    // article() brings the body into memory, so m_fields, read directly below, holds the rendered
    // HTML as well.
    const ArticleFields &a = article();
    const MyArticleFields &m = m_fields;
    PublicArticleModel p;
    p.articleType = m.articleType;
    p.id = a.id;
    p.link = publicLink();
    p.slug = m.slug.value_or(QString());
    p.externalLink = m.externalLink.value_or(QString());
    p.title = a.title;
    p.content = a.content;
    p.contentRendered = m.contentRendered;
    p.created = a.created;
    p.hasVideo = a.videoFilename.has_value();
    p.videoFilename = a.videoFilename;
    p.hasAudio = a.audioFilename.has_value();
    p.audioFilename = a.audioFilename;
    if (a.audioFilename) {
        // With the audio file absent from the public folder, the name is still published but its
        // size and duration are not filled in.
        if (const std::optional<QString> file = publicFileURL(*a.audioFilename)) {
            p.audioByteLength = QFileInfo(*file).size();
            if (audioDuration)
                p.audioDuration = audioDuration(*file);
        }
    }
    p.attachments = a.attachments;
    if (const std::optional<QUrl> hero = heroImageURL()) {
        p.heroImage = hero->toString(QUrl::FullyEncoded);
        p.heroImageURL = p.heroImage;
        p.heroImageFilename = hero->fileName();
    }
    p.heroImageWidth = m.heroImageWidth;
    p.heroImageHeight = m.heroImageHeight;
    p.cids = m.cids;
    p.tags = m.tags;
    p.originalSiteName = m.originalSiteName;
    p.originalSiteDomain = m.originalSiteDomain;
    p.originalPostID = m.originalPostID;
    p.originalPostDate = m.originalPostDate;
    p.pinned = m.pinned;
    return p;
}

} // namespace Vorlet::Model
