#include "myarticlemodel.h"

#include "helpers.h"
#include "ipfsgateway.h"
#include "jsoncoder.h"
#include "myvorletmodel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <atomic>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

static Q_LOGGING_CATEGORY(lcMyArticle, "VorletMyArticleModel")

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

// The record without its body: what stays in memory while the body is on disk.
static MyArticleRecord withoutBody(MyArticleRecord record)
{
    record.article.content = QString();
    record.own.contentRendered.reset();
    return record;
}

// The same record once written: fields that take another form in the file (a time's fraction
// of a millisecond) compare as the file holds them.
static bool sameRecord(const MyArticleRecord &a, const MyArticleRecord &b)
{
    return a == b || toJson(a) == toJson(b);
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
        m_recordOnDisk = {storedArticle(), m_fields};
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

MyArticleRecord MyArticleModel::record() const
{
    ensureBody();
    const std::lock_guard lock(m_bodyLock);
    keepBodyLocked();
    return {storedArticle(), m_fields};
}

void MyArticleModel::keepBodyLocked() const
{
    // The article's own thread drops bodies, so there it is still where ensureBody() put it; on
    // another thread it may have gone meanwhile and is read again.
    if (m_bodyInRecord && !m_bodyLoaded && thread() != QThread::currentThread()) {
        m_bodyUsedAt = monotonicMs();
        (void)readBody(false);
    }
}

bool MyArticleModel::isBodyLoaded() const
{
    const std::lock_guard lock(m_bodyLock);
    return m_bodyLoaded;
}

bool MyArticleModel::isBodyMissing() const
{
    const std::lock_guard lock(m_bodyLock);
    return m_bodyMissing;
}

void MyArticleModel::bodySaved() const
{
    const std::lock_guard lock(m_bodyLock);
    m_bodyMatchesRecord = true;
    m_recordOnDisk = withoutBody({storedArticle(), m_fields});
}

QString MyArticleModel::bodyText() const
{
    const std::lock_guard lock(m_bodyLock);
    keepBodyLocked();
    return storedArticle().content;
}

void MyArticleModel::contentEdited()
{
    const std::lock_guard lock(m_bodyLock);
    m_bodyMatchesRecord = false;
}

void MyArticleModel::applyChange(const std::function<void()> &apply)
{
    const std::lock_guard lock(m_bodyLock);
    apply();
}

void MyArticleModel::ensureBody() const
{
    if (!m_bodyInRecord)
        return;
    const bool ownThread = thread() == QThread::currentThread();
    std::optional<MyArticleRecord> changed;
    {
        const std::lock_guard lock(m_bodyLock);
        m_bodyUsedAt = monotonicMs();
        if (ownThread)
            m_wholeReadPosted = false;
        if (!m_bodyLoaded)
            changed = readBody(ownThread);
    }
    if (changed)
        applyChangedRecord(std::move(*changed));
    if (ownThread && !m_dropScheduled)
        scheduleDrop(std::chrono::milliseconds(bodyKeepMs.load()));
}

std::optional<MyArticleRecord> MyArticleModel::readBody(bool ownThread) const
{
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
        return std::nullopt;
    }
    const MyArticleRecord rest = withoutBody(*stored);
    // The other fields are as they were read or written (any change is this object's, still to
    // be written), or the record holds this object's: the body is all there is to read.
    if (sameRecord(rest, m_recordOnDisk) || sameRecord(rest, {storedArticle(), m_fields})) {
        m_recordOnDisk = rest;
        m_bodyMissing = false;
        storedArticle().content = stored->article.content;
        m_fields.contentRendered = stored->own.contentRendered;
        m_bodyMatchesRecord = true;
        m_bodyLoaded = true;
        return std::nullopt;
    }
    // Changed on disk since it was read: the record is taken whole, where observers can be told.
    if (ownThread) {
        qCInfo(lcMyArticle).noquote() << "The record changed on disk since it was read, read again whole:" << file;
        return *stored;
    }
    m_bodyMissing = true;
    if (!m_wholeReadPosted) {
        m_wholeReadPosted = true;
        auto *self = const_cast<MyArticleModel *>(this);
        QMetaObject::invokeMethod(self, [self] { self->ensureBody(); }, Qt::QueuedConnection);
    }
    return std::nullopt;
}

void MyArticleModel::applyChangedRecord(MyArticleRecord record) const
{
    auto *self = const_cast<MyArticleModel *>(this);
    self->notifyChange([&] {
        if (m_bodyLoaded)
            return;
        m_recordOnDisk = withoutBody(record);
        storedArticle() = std::move(record.article);
        m_fields = std::move(record.own);
        m_bodyMissing = false;
        m_bodyMatchesRecord = true;
        m_bodyLoaded = true;
    });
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
    const qint64 keep = bodyKeepMs.load();
    std::unique_lock lock(m_bodyLock);
    if (!m_bodyLoaded)
        return;
    const qint64 unused = monotonicMs() - m_bodyUsedAt;
    if (unused < keep) {
        lock.unlock();
        scheduleDrop(std::chrono::milliseconds(keep - unused));
        return;
    }
    // A body changed since it was read or saved goes only when the record holds it too (a
    // build's writes land at its end); otherwise it stays until it is saved or used again.
    if (!m_bodyMatchesRecord) {
        // Only this thread changes a body in memory, so it is read here without the lock while
        // the file is.
        const QString content = storedArticle().content;
        const std::optional<QString> rendered = m_fields.contentRendered;
        lock.unlock();
        const Result<MyArticleRecord> stored = loadMyArticleRecord(path());
        if (!stored || stored->article.id != id() || stored->article.content != content
            || stored->own.contentRendered != rendered)
            return;
        lock.lock();
        if (!m_bodyLoaded)
            return;
        if (monotonicMs() - m_bodyUsedAt < keep) { // used meanwhile
            lock.unlock();
            scheduleDrop(std::chrono::milliseconds(keep));
            return;
        }
        m_bodyMatchesRecord = true;
    }
    m_bodyLoaded = false;
    storedArticle().content = QString();
    m_fields.contentRendered.reset();
    lock.unlock();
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
    notifyChange([&] {
        m_fields = std::move(next);
        if (renderedChanged)
            m_bodyMatchesRecord = false;
    });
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
