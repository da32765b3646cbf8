/*
 * Holds one followed site, with its record, articles and picture, and maps it to a folder named by
 * the site's id. Changes in memory and writes to disk are separate steps: update() and the setters
 * alter members and signal the change, while save() and saveAvatar() write files, so a caller that
 * wants a change to last needs both. load() goes the other way, checking the folder, reading the
 * record and articles, repairing links and removing duplicates before it hands out the site. The
 * site owns its article objects, and setArticles() deletes those that leave the list.
 */
#include "followingvorletmodel.h"

#include "followingarticlemodel.h"
#include "followinglog.h"
#include "tr.h"

#include <model/helpers.h>
#include <model/jsoncoder.h>
#include <model/urlutils.h>

#include <platform/atomicfile.h>
#include <platform/loadproblems.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

using namespace Model;

FollowingVorletModel::FollowingVorletModel(FollowingVorletRecord record, QObject *parent)
    : Store::FollowedVorlet(parent)
    , m_record(std::move(record))
{
}

FollowingVorletModel::~FollowingVorletModel() = default;

QString FollowingVorletModel::followingRootPath()
{
    const QString path = URLUtils::libraryPath() + u"/Following"_s;
    // A failure is only logged and the path is returned all the same, so the trouble shows up
    // again when something is read or written there.
    if (!Vorlet::Model::URLUtils::makeFolder(path))
        qCWarning(lcFollowingVorlet).noquote() << "Could not create the folder" << path;
    return path;
}

QString FollowingVorletModel::idString() const
{
    return JSONCoder::encodeUuid(m_record.id);
}

QString FollowingVorletModel::basePath() const
{
    // While a staging folder is set, the record, articles and avatar paths all lead into it,
    // because they are built from this one on each call.
    if (!m_stagingFolder.isEmpty())
        return m_stagingFolder;
    return followingRootPath() + u'/' + idString();
}

QString FollowingVorletModel::recordPath() const
{
    return basePath() + u"/vorlet.json"_s;
}

QString FollowingVorletModel::articlesPath() const
{
    return basePath() + u"/Articles"_s;
}

QString FollowingVorletModel::avatarPath() const
{
    return basePath() + u"/avatar.png"_s;
}

// Every change wrapped here lets listeners see the old state at aboutToChange() and the new one at
// changed().
void FollowingVorletModel::change(const std::function<void()> &apply)
{
    Q_EMIT aboutToChange();
    apply();
    Q_EMIT changed();
}

// The callback edits a copy, and id, creation date, kind and link are then put back, so no update
// can change which site this is. If the copy ends up equal to the record, no signals are sent.
void FollowingVorletModel::update(const std::function<void(FollowingVorletRecord &)> &change)
{
    FollowingVorletRecord next = m_record;
    change(next);
    next.id = m_record.id;
    next.created = m_record.created;
    next.vorletType = m_record.vorletType;
    next.link = m_record.link;
    if (next == m_record)
        return;
    // The parameter named change hides the method, hence the explicit this.
    this->change([&] { m_record = std::move(next); });
}

// Expects the digits without a prefix: "ab12" is stored as "0xab12". The time is renewed even when
// the address is the same.
void FollowingVorletModel::setWalletAddress(const QString &hex)
{
    update([&](FollowingVorletRecord &record) {
        record.walletAddress = u"0x"_s + hex;
        record.walletAddressResolvedAt = QDateTime::currentDateTimeUtc();
    });
}

void FollowingVorletModel::setUpdating(bool updating)
{
    if (m_isUpdating != updating)
        change([&] { m_isUpdating = updating; });
}

// Replaces the list, takes ownership of its articles and deletes those that dropped out. With A
// and B before and B and C after, C is adopted, B lives on and A is deleted.
void FollowingVorletModel::setArticles(std::optional<QList<FollowingArticleModel *>> articles)
{
    const std::optional<QList<FollowingArticleModel *>> old = m_articles;
    change([&] { m_articles = std::move(articles); });
    const QSet<FollowingArticleModel *> kept =
        m_articles ? QSet<FollowingArticleModel *>(m_articles->begin(), m_articles->end())
                   : QSet<FollowingArticleModel *>();
    if (m_articles) {
        for (FollowingArticleModel *article : *m_articles) {
            article->setParent(this);
            article->setVorlet(this);
        }
    }
    // Deleted only after changed() was sent, so listeners can let go of the old pointers while
    // these are still valid.
    if (old) {
        for (FollowingArticleModel *article : *old) {
            if (!kept.contains(article))
                delete article;
        }
    }
}

void FollowingVorletModel::setAvatar(std::shared_ptr<const QImage> avatar)
{
    // Compares pointers, not pixels: the same picture decoded again counts as a change.
    if (m_avatar != avatar)
        change([&] { m_avatar = std::move(avatar); });
}

Result<> FollowingVorletModel::save() const
{
    Result<> written = JSONCoder::writeObjectFile(recordPath(), toJson(m_record));
    // Only the kind is replaced; the code, message and detail of the failed write are kept.
    if (!written)
        written.error().kind = VorletError::PersistenceError;
    return written;
}

Result<> FollowingVorletModel::saveAvatar(const QByteArray &bytes) const
{
    Result<> written = writeFileAtomically(avatarPath(), bytes);
    if (!written)
        written.error().kind = VorletError::PersistenceError;
    return written;
}

QString FollowingVorletModel::nameInitials() const
{
    return Model::nameInitials(m_record.name);
}

// A list that was never set and an empty one read the same. Five articles of which two are read
// give "3 unread · 5 total".
QString FollowingVorletModel::navigationSubtitle() const
{
    if (!m_articles || m_articles->isEmpty())
        return Tr::tr("0 articles");
    qsizetype unread = 0;
    for (const FollowingArticleModel *article : *m_articles) {
        if (!article->read())
            ++unread;
    }
    return Tr::tr("%1 unread \u00B7 %2 total").arg(unread).arg(m_articles->size());
}

// Compares the cheap parts first and the articles last, one by one and in order, so the same
// articles in another order are not equal. Avatars are equal only if both sites share the same
// image object.
bool FollowingVorletModel::equals(const Store::FollowedVorlet &otherSite) const
{
    if (this == &otherSite)
        return true;
    const auto *followed = qobject_cast<const FollowingVorletModel *>(&otherSite);
    if (!followed)
        return false;
    const FollowingVorletModel &other = *followed;
    // qobject_cast also accepts subclasses; comparing the meta objects demands the very same
    // class.
    if (metaObject() != other.metaObject() || m_record != other.m_record || m_isUpdating != other.m_isUpdating
        || m_avatar != other.m_avatar || m_articles.has_value() != other.m_articles.has_value())
        return false;
    if (!m_articles)
        return true;
    if (m_articles->size() != other.m_articles->size())
        return false;
    for (qsizetype i = 0; i < m_articles->size(); ++i) {
        if (!m_articles->at(i)->equals(*other.m_articles->at(i)))
            return false;
    }
    return true;
}

size_t FollowingVorletModel::hash(size_t seed) const
{
    // Equal sites have equal records and therefore equal ids, so this agrees with equals(). Since
    // update() never changes the id, the hash also holds while the site is refreshed.
    return qHash(id(), seed);
}

size_t qHash(const FollowingVorletModel &site, size_t seed)
{
    return site.hash(seed);
}

std::optional<QList<ArticleModel *>> FollowingVorletModel::articleList() const
{
    // Keeps "no list yet" apart from an empty list for the caller.
    if (!m_articles)
        return std::nullopt;
    return QList<ArticleModel *>(m_articles->begin(), m_articles->end());
}

QString FollowingVorletModel::articleLink(const ArticleModel &article) const
{
    if (const auto *followed = qobject_cast<const FollowingArticleModel *>(&article))
        return followed->link();
    return {};
}

std::optional<QDateTime> FollowingVorletModel::readDate(const ArticleModel &article) const
{
    if (const auto *followed = qobject_cast<const FollowingArticleModel *>(&article))
        return followed->read();
    return std::nullopt;
}

void FollowingVorletModel::markRead(ArticleModel &article)
{
    auto *followed = qobject_cast<FollowingArticleModel *>(&article);
    if (!followed)
        return;
    followed->setRead(QDateTime::currentDateTimeUtc());
    // If the write fails, the mark still holds in memory and the failure is only logged.
    if (const Result<> written = followed->save(); !written)
        qCWarning(lcFollowingVorlet).noquote() << "Could not write the read mark:" << written.error().detail;
    // The article changed, not a member of the site, but navigationSubtitle() counts unread
    // articles, so listeners of the site have to hear of it.
    Q_EMIT changed();
}

Result<Store::FollowedVorlet *> FollowingVorletModel::loadForStore(const QString &folderPath)
{
    Result<std::unique_ptr<FollowingVorletModel>> site = load(folderPath);
    if (!site)
        return fail(site.error());
    // Ownership passes to the caller along with the bare pointer.
    return site->release();
}

// Keeps the first article of each link in the given order. Links are compared exactly as they
// stand, without repair.
QList<PublicArticleModel> uniqueArticlesByLink(const QList<PublicArticleModel> &articles)
{
    QList<PublicArticleModel> unique;
    QSet<QString> seen;
    for (const PublicArticleModel &article : articles) {
        if (seen.contains(article.link))
            continue;
        seen.insert(article.link);
        unique.append(article);
    }
    return unique;
}

// --- loading ---------------------------------------------------------------------------------

static Result<std::unique_ptr<FollowingVorletModel>> persistenceFailure(const QString &folder, const QString &detail)
{
    return fail(VorletError::PersistenceError, ErrorCode::Invalid,
                Tr::tr("The followed site in \"%1\" could not be loaded.").arg(folder), detail);
}

// Moves the user's marks of a dropped duplicate onto the article kept in its place, where that
// one has none of its own. True when the kept article changed.
static bool takeMarks(FollowingArticleModel &kept, const FollowingArticleModel &dropped)
{
    bool changed = false;
    if (!kept.read() && dropped.read()) {
        kept.setRead(dropped.read());
        changed = true;
    }
    // The star and its type move together, so the kept article does not end up with a star of the
    // wrong type.
    if (!kept.article().starred && dropped.article().starred) {
        kept.updateArticle([&](ArticleFields &fields) {
            fields.starred = dropped.article().starred;
            fields.starType = dropped.article().starType;
        });
        changed = true;
    }
    return changed;
}

// The link repairs and the duplicate removal of a loaded site, on its sorted articles.
static QList<FollowingArticleModel *> repairedArticles(const QList<FollowingArticleModel *> &sorted)
{
    // Of several articles with one link the first is kept, which is the newest because the input
    // is sorted that way. Takes over all the pointers: those not returned have been deleted, so
    // the caller must replace its list with the result.
    QList<FollowingArticleModel *> kept;
    QHash<QString, FollowingArticleModel *> byLink;
    for (FollowingArticleModel *article : sorted) {
        // The repair has to come before the lookup, since two links may become equal only through
        // it.
        if (article->repairStoredLink()) {
            if (const Result<> written = article->save(); !written)
                // The repaired link stays in memory; the next load writes it again.
                qCWarning(lcFollowingVorlet).noquote()
                    << "Could not write the repaired article" << written.error().detail;
        }
        if (FollowingArticleModel *first = byLink.value(article->link())) {
            if (takeMarks(*first, *article)) {
                if (const Result<> written = first->save(); !written)
                    qCWarning(lcFollowingVorlet).noquote()
                        << "Could not write the article" << written.error().detail;
            }
            QFile::remove(article->path());
            delete article;
            continue;
        }
        byLink.insert(article->link(), article);
        kept.append(article);
    }
    return kept;
}

Result<std::unique_ptr<FollowingVorletModel>> FollowingVorletModel::load(const QString &folderPath)
{
    const QString folderName = QFileInfo(folderPath).fileName();
    const QUuid folderId = JSONCoder::uuidFromString(folderName);
    if (folderId.isNull()) {
        qCCritical(lcFollowingVorlet, "Unknown directory name %s", qUtf8Printable(folderName));
        return persistenceFailure(folderName, folderPath + u": not named by a UUID"_s);
    }
    const Result<QJsonObject> json = JSONCoder::readObjectFile(folderPath + u"/vorlet.json"_s);
    if (!json)
        return fail(json.error());
    Result<FollowingVorletRecord> record = followingVorletRecordFromJson(*json);
    if (!record)
        return fail(record.error());
    // Paths are built from the id in the record, not from the folder that was read. With a
    // mismatch, later saves would land in another site's folder.
    if (record->id != folderId) {
        qCCritical(lcFollowingVorlet, "Mismatched directory name %s with vorlet info %s", qUtf8Printable(folderName),
                   qUtf8Printable(JSONCoder::encodeUuid(record->id)));
        return persistenceFailure(folderName, folderPath + u": the record holds another id"_s);
    }
    auto site = std::make_unique<FollowingVorletModel>(std::move(*record));

    // A site whose "Articles" folder went missing still has its record: it loads with no
    // articles, and the folder is made again for the next refresh.
    const QString articlesFolder = folderPath + u"/Articles"_s;
    QDir articlesDir(articlesFolder);
    if (!articlesDir.exists())
        Vorlet::Model::URLUtils::makeFolder(articlesFolder);
    // Lists everything, hidden entries and folders included, and lets the article loader decide.
    // An entry it refuses is skipped silently unless it is named like a record, a UUID followed by
    // ".json".
    const QStringList entries =
        articlesDir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                              QDir::NoSort);
    QList<FollowingArticleModel *> articles;
    for (const QString &entry : entries) {
        Result<std::unique_ptr<FollowingArticleModel>> article =
            FollowingArticleModel::load(articlesFolder + u'/' + entry, site.get());
        if (!article) {
            // A record file that does not read is left out; the user hears of it once.
            if (entry.endsWith(u".json"_s) && !JSONCoder::uuidFromString(QFileInfo(entry).completeBaseName()).isNull())
                LoadProblems::report(Tr::tr("the article \"%1\" of the followed site \"%2\" (%3)")
                                         .arg(entry, site->name(), article.error().message));
            continue;
        }
        (*article)->setParent(site.get());
        articles.append(article->release());
    }
    // repairedArticles() keeps the first of each link, so without this order it could drop the
    // newer article.
    sortArticlesNewestFirst(articles);
    if (!articles.isEmpty())
        articles = repairedArticles(articles);
    // Set directly and not through setArticles(): nobody listens to the new site yet, and the
    // dropped duplicates are already deleted.
    site->m_articles = articles;

    QImage avatar;
    // A missing or unreadable picture does not fail the load; the site simply has no avatar in
    // memory.
    if (QFileInfo::exists(folderPath + u"/avatar.png"_s) && avatar.load(folderPath + u"/avatar.png"_s))
        site->m_avatar = std::make_shared<const QImage>(std::move(avatar));
    return site;
}

} // namespace Vorlet::Following
