/*
 * Builds a followed site and its articles from a folder of JSON records and then answers from
 * memory. load checks the site's record first, creates the site, and adds each article that can be
 * read as its QObject child, so the articles live as long as the site. Marking an article read is
 * the one change made afterwards: the site passes it to the article, which updates its date and
 * its own file, and the site then emits changed.
 */
#include "standinfollowedvorlet.h"

#include "tr.h"

#include <model/jsoncoder.h>
#include <model/jsonreader.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

namespace Vorlet::Store {

using namespace Qt::StringLiterals;

static Q_LOGGING_CATEGORY(lcFollowing, "FollowingVorlet")

StandInFollowedArticle::StandInFollowedArticle(Model::ArticleFields fields, std::optional<QDateTime> read,
                                               QJsonObject record, QString path, QObject *parent)
    : Model::ArticleModel(std::move(fields), parent)
    , m_read(std::move(read))
    , m_record(std::move(record))
    , m_path(std::move(path))
{
}

// The date in memory changes first and stays when the write fails; the file then still holds its
// former value, which the next load reads.
void StandInFollowedArticle::markRead(const QDateTime &when)
{
    notifyChange([&] { m_read = when; });
    m_record.insert(u"read"_s, Model::JSONCoder::encodeDate(when));
    if (Result<> written = Model::JSONCoder::writeObjectFile(m_path, m_record); !written)
        qCWarning(lcFollowing).noquote() << "Read mark not saved:" << written.error().detail;
}

// One article record; nothing for a file that is not one.
static StandInFollowedArticle *loadArticle(const QString &path)
{
    Result<QJsonObject> object = Model::JSONCoder::readObjectFile(path);
    if (!object)
        return nullptr;
    // Fields are read without a check after each one; the single failed() test at the end covers
    // them all, so no article is made before it.
    Model::JsonReader reader(*object, u"article"_s);
    Model::ArticleFields fields;
    fields.id = reader.requiredUuid(u"id"_s);
    // The link's value is not kept; the call is there so that a record without a link is refused.
    reader.requiredString(u"link"_s);
    fields.title = reader.requiredString(u"title"_s);
    fields.content = reader.requiredString(u"content"_s);
    fields.created = reader.requiredDate(u"created"_s);
    fields.starred = reader.optionalDate(u"starred"_s);
    // A number that matches no star type leaves the field at its default, and the article still
    // loads.
    if (const std::optional<qint64> star = reader.optionalInteger(u"starType"_s)) {
        if (const std::optional<Model::ArticleStarType> type = Model::articleStarTypeFromRaw(*star))
            fields.starType = *type;
    }
    fields.videoFilename = reader.optionalString(u"videoFilename"_s);
    fields.audioFilename = reader.optionalString(u"audioFilename"_s);
    fields.attachments = reader.optionalStringList(u"attachments"_s);
    const std::optional<QDateTime> read = reader.optionalDate(u"read"_s);
    // The file must be named after the id inside it, so a record copied to another UUID's file
    // name does not show up as a second article with the same id.
    if (reader.failed() || fields.id != Model::JSONCoder::uuidFromString(QFileInfo(path).completeBaseName()))
        return nullptr;
    return new StandInFollowedArticle(std::move(fields), read, *object, path);
}

Result<FollowedVorlet *> StandInFollowedVorlet::load(const QString &folder)
{
    const QUuid folderId = Model::JSONCoder::uuidFromString(QFileInfo(folder).fileName());
    if (folderId.isNull())
        return fail(ErrorCode::Invalid, Tr::tr("The folder is not a followed site."), folder);
    Result<QJsonObject> object = Model::JSONCoder::readObjectFile(folder + u"/vorlet.json"_s);
    if (!object)
        return fail(object.error());
    Model::JsonReader reader(*object, u"followed site"_s);
    const QUuid id = reader.requiredUuid(u"id"_s);
    const QString name = reader.requiredString(u"name"_s);
    const std::optional<bool> archived = reader.optionalBool(u"archived"_s);
    if (reader.failed())
        return fail(reader.error());
    // A folder copied under a new UUID still holds the old id in its record; accepting it would
    // give two sites with one id.
    if (id != folderId)
        return fail(ErrorCode::Invalid, Tr::tr("The followed site's record does not belong to its folder."), folder);

    // Created only after the last check that can fail, so no error return has a site to free. It
    // has no parent here: the caller takes it over.
    auto *site = new StandInFollowedVorlet(id, name, archived.value_or(false), *object);
    const QDir articles(folder + u"/Articles"_s);
    // A file that gives no article is skipped and does not fail the site; without an Articles
    // folder the site is simply empty. Reading by name gives a fixed order for the sort below.
    for (const QString &file : articles.entryList({u"*.json"_s}, QDir::Files, QDir::Name)) {
        if (StandInFollowedArticle *article = loadArticle(articles.filePath(file))) {
            article->setParent(site);
            site->m_articles.append(article);
        }
    }
    // The site's order: newest first.
    std::stable_sort(site->m_articles.begin(), site->m_articles.end(), [](auto *a, auto *b) {
        // The sort is stable, so articles created at the same moment stay in file name order from
        // one load to the next.
        return a->article().created > b->article().created;
    });
    return site;
}

StandInFollowedVorlet::StandInFollowedVorlet(QUuid id, QString name, bool archived, QJsonObject record)
    : m_id(id)
    , m_name(std::move(name))
    , m_archived(archived)
    , m_record(std::move(record))
{
}

// The articles are loaded with the site, so this gives a list even when there are none, and not
// nullopt.
std::optional<QList<Model::ArticleModel *>> StandInFollowedVorlet::articleList() const
{
    QList<Model::ArticleModel *> list;
    list.reserve(m_articles.size());
    for (StandInFollowedArticle *article : m_articles)
        list.append(article);
    return list;
}

QString StandInFollowedVorlet::navigationSubtitle() const
{
    if (m_articles.isEmpty())
        return u"0 articles"_s;
    // An article without a read date counts as unread: five articles, three of them with a date,
    // give "2 unread · 5 total".
    const auto unread = std::count_if(m_articles.cbegin(), m_articles.cend(),
                                      [](const StandInFollowedArticle *article) { return !article->read(); });
    return QString::number(unread) + u" unread \u00B7 "_s + QString::number(m_articles.size()) + u" total"_s;
}

bool StandInFollowedVorlet::equals(const FollowedVorlet &other) const
{
    if (&other == this)
        return true;
    const auto *site = qobject_cast<const StandInFollowedVorlet *>(&other);
    // The id, name and archived mark all come from the record, so comparing the records covers
    // them. The articles are then compared pair by pair, in their sorted order.
    if (!site || site->m_record != m_record || site->m_articles.size() != m_articles.size())
        return false;
    for (qsizetype i = 0; i < m_articles.size(); ++i) {
        if (!m_articles.at(i)->equals(*site->m_articles.at(i)))
            return false;
    }
    return true;
}

size_t StandInFollowedVorlet::hash(size_t seed) const
{
    // Sites that are equal have equal records and so the same id, which keeps this in step with
    // equals; sites with one id but different content merely share a hash.
    return qHash(m_id, seed);
}

std::optional<QDateTime> StandInFollowedVorlet::readDate(const Model::ArticleModel &article) const
{
    // An empty result means either an unread article or one that is not of this class.
    if (const auto *followed = qobject_cast<const StandInFollowedArticle *>(&article))
        return followed->read();
    return std::nullopt;
}

void StandInFollowedVorlet::markRead(Model::ArticleModel &article)
{
    if (auto *followed = qobject_cast<StandInFollowedArticle *>(&article)) {
        followed->markRead(QDateTime::currentDateTimeUtc());
        // Emitted after the article has its new date, so a listener that asks for the subtitle
        // gets the new unread count.
        Q_EMIT changed();
    }
}

QCoro::Task<Result<>> StandInFollowedVorlet::update()
{
    co_return Result<>{};
}

} // namespace Vorlet::Store
