#include "myarticlemodel.h"

#include "helpers.h"
#include "ipfsgateway.h"
#include "jsoncoder.h"
#include "myvorletmodel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QThread>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

static Q_LOGGING_CATEGORY(lcMyArticle, "VorletMyArticleModel")

// Bodies are read and dropped under this lock: two threads may ask for one at the same time.
Q_GLOBAL_STATIC(QMutex, bodyLock)
static std::atomic<qint64> bodyKeepMs = 30'000;

static qint64 monotonicMs()
{
    return QDeadlineTimer::current().deadline();
}

// Gives the memory of dropped bodies back to the system once a round of drops is over: glibc
// keeps freed small blocks in the process otherwise, and its size stays where the reads took it.
static void releaseFreedMemorySoon()
{
#ifdef __GLIBC__
    static bool pending = false; // the GUI thread's; drops happen there
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        pending = false;
        malloc_trim(0);
    });
#endif
}

MyArticleModel::MyArticleModel(MyArticleRecord record, QObject *parent)
    : MyArticleModel(std::move(record), Body::InMemory, parent)
{
}

MyArticleModel::MyArticleModel(MyArticleRecord record, Body body, QObject *parent)
    : ArticleModel(std::move(record.article), parent)
    , m_fields(std::move(record.own))
    , m_bodyInRecord(body == Body::InRecord)
    , m_bodyLoaded(body == Body::InMemory)
{
    if (m_bodyInRecord) {
        storedArticle().content = QString();
        m_fields.contentRendered.reset();
    }
}

void MyArticleModel::changeNotified()
{
    if (m_vorlet)
        Q_EMIT m_vorlet->articleChanged(this);
}

void MyArticleModel::setBodyKeepTime(std::chrono::milliseconds keep)
{
    bodyKeepMs = keep.count();
}

void MyArticleModel::ensureBody() const
{
    if (!m_bodyInRecord)
        return;
    m_bodyUsedAt.store(monotonicMs(), std::memory_order_relaxed);
    if (!m_bodyLoaded.load(std::memory_order_acquire))
        readBody();
    if (!m_dropScheduled && thread() == QThread::currentThread())
        scheduleDrop(std::chrono::milliseconds(bodyKeepMs.load()));
}

void MyArticleModel::readBody() const
{
    QMutexLocker locker(bodyLock());
    if (m_bodyLoaded.load(std::memory_order_relaxed))
        return;
    const QString file = path();
    const Result<MyArticleRecord> stored = file.isEmpty()
        ? Result<MyArticleRecord>(fail(ErrorCode::NotFound, u"The article has no site."_s))
        : loadMyArticleRecord(file);
    if (!stored || stored->article.id != id()) {
        // Left empty, and the article is not written again until its record reads.
        if (!m_bodyMissing)
            qCWarning(lcMyArticle).noquote() << "The text of the article could not be read:" << file
                                             << (stored ? u"another article"_s : stored.error().detail);
        m_bodyMissing = true;
        return;
    }
    qCDebug(lcMyArticle).noquote() << "Read the text of" << file;
    m_bodyMissing = false;
    storedArticle().content = stored->article.content;
    m_fields.contentRendered = stored->own.contentRendered;
    m_bodyMatchesRecord = true;
    m_bodyLoaded.store(true, std::memory_order_release);
}

void MyArticleModel::scheduleDrop(std::chrono::milliseconds after) const
{
    m_dropScheduled = true;
    auto *self = const_cast<MyArticleModel *>(this);
    QTimer::singleShot(after, Qt::VeryCoarseTimer, self, [self] { self->dropBodyWhenUnused(); });
}

void MyArticleModel::dropBodyWhenUnused()
{
    m_dropScheduled = false;
    if (!m_bodyLoaded.load(std::memory_order_acquire))
        return;
    const qint64 keep = bodyKeepMs.load();
    const qint64 unused = monotonicMs() - m_bodyUsedAt.load(std::memory_order_relaxed);
    if (unused < keep) {
        scheduleDrop(std::chrono::milliseconds(keep - unused));
        return;
    }
    // A body changed since it was read or saved goes only when the record holds it too (a
    // build's writes land at its end); otherwise it stays until it is saved or used again.
    if (!m_bodyMatchesRecord) {
        const Result<MyArticleRecord> stored = loadMyArticleRecord(path());
        if (!stored || stored->article.id != id() || stored->article.content != storedArticle().content
            || stored->own.contentRendered != m_fields.contentRendered)
            return;
        m_bodyMatchesRecord = true;
    }
    QMutexLocker locker(bodyLock());
    m_bodyLoaded.store(false, std::memory_order_release);
    storedArticle().content = QString();
    m_fields.contentRendered.reset();
    locker.unlock();
    releaseFreedMemorySoon();
}

void MyArticleModel::update(const std::function<void(MyArticleFields &)> &edit)
{
    ensureBody();
    MyArticleFields next = m_fields;
    edit(next);
    if (next == m_fields)
        return;
    const bool renderedChanged = next.contentRendered != m_fields.contentRendered;
    notifyChange([&] { m_fields = std::move(next); });
    if (renderedChanged)
        m_bodyMatchesRecord = false;
}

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

std::optional<QString> MyArticleModel::publicFileURL(const QString &name) const
{
    const Result<QString> safe = safePathComponent(name);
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
            files.removeOne(*video);
            files.append(*video);
        }
    }
    return files;
}

bool MyArticleModel::hasGIF() const
{
    for (const QString &name : attachments().value_or(QStringList())) {
        if (name.endsWith(u".gif"_s, Qt::CaseSensitive))
            return true;
    }
    return false;
}

QString MyArticleModel::publicLink() const
{
    if (m_fields.slug && !m_fields.slug->isEmpty())
        return u'/' + *m_fields.slug + u'/';
    return m_fields.link;
}

static std::optional<QUrl> validUrl(const QString &text)
{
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
    const auto dweblink = []() -> QString { return u"https://"_s + IPFSGateways::domain(IPFSGateway::Dweblink) + u"/ipns/"_s; };
    // The article lives under its site's own link: the same host the site's domain gives (any
    // ending, .dev and .blog as much as .com), else the site's IPNS name at the gateway. The
    // dweb.link gateway is reached in its path form.
    const QString name = m_vorlet->record().domain.value_or(QString()).trimmed();
    if (gateway == IPFSGateway::Dweblink && name.endsWith(u".eth"_s))
        return validUrl(dweblink() + name + path);
    if (const std::optional<QString> host = m_vorlet->publicDomainHost())
        return validUrl(u"https://"_s + *host + path);
    const QString ipns = m_vorlet->record().ipns;
    if (gateway == IPFSGateway::Dweblink)
        return validUrl(dweblink() + ipns + path);
    return validUrl(u"https://"_s + IPFSGateways::ipnsHost(ipns, gateway) + path);
}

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
    url.setPath(url.path() + *name); // the base path ends with "/"
    return url;
}

PublicArticleModel MyArticleModel::publicArticle(
    const std::function<std::optional<qint64>(const QString &path)> &audioDuration) const
{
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
