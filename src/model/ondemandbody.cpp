#include "ondemandbody.h"

#include "jsoncoder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <atomic>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

// The article's category: these lines are about the article, and are turned on by its name.
static Q_LOGGING_CATEGORY(lcMyArticle, "VorletMyArticleModel")

// The process's setting, not a body's state: set once (by a test, say) on any thread.
static std::atomic<qint64> keepMs = 30'000;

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

OnDemandBody::OnDemandBody(Owner owner, bool inRecord)
    : m_owner(std::move(owner))
    , m_inRecord(inRecord)
    , m_loaded(!inRecord)
{
    if (m_inRecord) {
        m_owner.article->content = QString();
        m_owner.fields->contentRendered.reset();
        m_recordOnDisk = {*m_owner.article, *m_owner.fields};
    }
}

void OnDemandBody::setKeepTime(std::chrono::milliseconds keep)
{
    keepMs = keep.count();
}

void OnDemandBody::ensure()
{
    if (!m_inRecord)
        return;
    const bool ownThread = m_owner.object->thread() == QThread::currentThread();
    std::optional<MyArticleRecord> changed;
    {
        const std::lock_guard lock(m_lock);
        m_usedAt = monotonicMs();
        if (ownThread)
            m_wholeReadPosted = false;
        if (!m_loaded)
            changed = readLocked(ownThread);
    }
    if (changed)
        m_owner.applyWhole(std::move(*changed));
    if (ownThread && !m_dropScheduled)
        scheduleDrop(std::chrono::milliseconds(keepMs.load()));
}

QString OnDemandBody::text()
{
    const std::lock_guard lock(m_lock);
    keepLocked();
    return m_owner.article->content;
}

MyArticleRecord OnDemandBody::record()
{
    const std::lock_guard lock(m_lock);
    keepLocked();
    return {*m_owner.article, *m_owner.fields};
}

void OnDemandBody::keepLocked()
{
    // The owner's thread drops bodies, so there it is still where ensure() put it; on another
    // thread it may have gone meanwhile and is read again.
    if (m_inRecord && !m_loaded && m_owner.object->thread() != QThread::currentThread()) {
        m_usedAt = monotonicMs();
        (void)readLocked(false);
    }
}

bool OnDemandBody::isLoaded() const
{
    const std::lock_guard lock(m_lock);
    return m_loaded;
}

bool OnDemandBody::isMissing() const
{
    const std::lock_guard lock(m_lock);
    return m_missing;
}

void OnDemandBody::saved()
{
    const std::lock_guard lock(m_lock);
    m_matchesRecord = true;
    m_recordOnDisk = withoutBody({*m_owner.article, *m_owner.fields});
}

void OnDemandBody::edited()
{
    const std::lock_guard lock(m_lock);
    editedLocked();
}

void OnDemandBody::editedLocked()
{
    m_matchesRecord = false;
}

void OnDemandBody::change(const std::function<void()> &apply)
{
    const std::lock_guard lock(m_lock);
    apply();
}

// Gives the whole record instead of taking its body when its other fields changed on disk and
// `ownThread`; the owner takes it through applyWhole.
std::optional<MyArticleRecord> OnDemandBody::readLocked(bool ownThread)
{
    const QString file = m_owner.recordPath();
    const Result<MyArticleRecord> stored = file.isEmpty()
        ? Result<MyArticleRecord>(fail(ErrorCode::NotFound, u"The article has no site."_s))
        : loadMyArticleRecord(file);
    if (!stored || stored->article.id != m_owner.article->id) {
        // Left empty, and the article is not written again until its record reads.
        if (!m_missing)
            qCWarning(lcMyArticle).noquote() << "The text of the article could not be read:" << file
                                             << (stored ? u"another article"_s : stored.error().detail);
        m_missing = true;
        return std::nullopt;
    }
    const MyArticleRecord rest = withoutBody(*stored);
    // The other fields are as they were read or written (any change is the owner's, still to be
    // written), or the record holds the owner's: the body is all there is to read.
    if (sameRecord(rest, m_recordOnDisk) || sameRecord(rest, {*m_owner.article, *m_owner.fields})) {
        m_recordOnDisk = rest;
        m_missing = false;
        m_owner.article->content = stored->article.content;
        m_owner.fields->contentRendered = stored->own.contentRendered;
        m_matchesRecord = true;
        m_loaded = true;
        return std::nullopt;
    }
    // Changed on disk since it was read: the record is taken whole, where observers can be told.
    if (ownThread) {
        qCInfo(lcMyArticle).noquote() << "The record changed on disk since it was read, read again whole:" << file;
        return *stored;
    }
    m_missing = true;
    if (!m_wholeReadPosted) {
        m_wholeReadPosted = true;
        QMetaObject::invokeMethod(m_owner.object, [this] { ensure(); }, Qt::QueuedConnection);
    }
    return std::nullopt;
}

void OnDemandBody::adoptLocked(MyArticleRecord record)
{
    if (m_loaded)
        return;
    m_recordOnDisk = withoutBody(record);
    *m_owner.article = std::move(record.article);
    *m_owner.fields = std::move(record.own);
    m_missing = false;
    m_matchesRecord = true;
    m_loaded = true;
}

void OnDemandBody::scheduleDrop(std::chrono::milliseconds after)
{
    m_dropScheduled = true;
    QTimer::singleShot(after, Qt::VeryCoarseTimer, m_owner.object, [this] { dropWhenUnused(); });
}

void OnDemandBody::dropWhenUnused()
{
    m_dropScheduled = false;
    const qint64 keep = keepMs.load();
    std::unique_lock lock(m_lock);
    if (!m_loaded)
        return;
    const qint64 unused = monotonicMs() - m_usedAt;
    if (unused < keep) {
        lock.unlock();
        scheduleDrop(std::chrono::milliseconds(keep - unused));
        return;
    }
    // A body changed since it was read or saved goes only when the record holds it too (a
    // build's writes land at its end); otherwise it stays until it is saved or used again.
    if (!m_matchesRecord) {
        // Only the owner's thread changes a body in memory, so it is read here without the lock
        // while the file is.
        const QString content = m_owner.article->content;
        const std::optional<QString> rendered = m_owner.fields->contentRendered;
        lock.unlock();
        const Result<MyArticleRecord> stored = loadMyArticleRecord(m_owner.recordPath());
        if (!stored || stored->article.id != m_owner.article->id || stored->article.content != content
            || stored->own.contentRendered != rendered)
            return;
        lock.lock();
        if (!m_loaded)
            return;
        if (monotonicMs() - m_usedAt < keep) { // used meanwhile
            lock.unlock();
            scheduleDrop(std::chrono::milliseconds(keep));
            return;
        }
        m_matchesRecord = true;
    }
    m_loaded = false;
    m_owner.article->content = QString();
    m_owner.fields->contentRendered.reset();
    lock.unlock();
    releaseFreedMemorySoon();
}

} // namespace Vorlet::Model
