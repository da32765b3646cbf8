/*
 * Turns published or stored article records into live articles of a followed site and keeps their
 * text, link, read mark and summary consistent. Articles come in either from a published record,
 * which gets a new id, or from a JSON file, whose name must match the id inside. Both ways attach
 * the site last, and path() and save() depend on that site. Summaries come from one rule that
 * picks Markdown or HTML by site type, and can be made in bulk on a worker before the articles are
 * built or updated. Setters notify observers but write nothing to disk.
 */
#include "followingarticlemodel.h"

#include "followinglog.h"
#include "followingvorletmodel.h"
#include "graphemes.h"
#include "htmldocument.h"
#include "tr.h"

#include <model/jsoncoder.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <platform/poolwork.h>
#include <render/md2html.h>
#include <store/workerresult.h>

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

using namespace Model;

// Summaries longer than this many characters are cut, and "..." is added.
static constexpr qsizetype summaryLength = 280;

// The site is not part of the record, so a new article has none until setVorlet() is called; until
// then path() is empty and save() fails.
FollowingArticleModel::FollowingArticleModel(FollowingArticleRecord record, QObject *parent)
    : ArticleModel(std::move(record.article), parent)
    , m_link(std::move(record.link))
    , m_read(std::move(record.read))
    , m_summary(std::move(record.summary))
{
}

// path() builds the file name from this text and load() parses it back, so both must stay in the
// same UUID format.
QString FollowingArticleModel::idString() const
{
    return JSONCoder::encodeUuid(id());
}

void FollowingArticleModel::setRead(std::optional<QDateTime> read)
{
    // Taken before the assignment below, which overwrites the old mark and moves the new one away.
    // Going from no date to a date posts, as does clearing a date; replacing one date by another
    // changes the field and tells observers but does not post.
    const bool bothDates = m_read.has_value() && read.has_value();
    if (m_read != read)
        notifyChange([&] { m_read = std::move(read); });
    if (!bothDates)
        NotificationCenter::instance().post(NotificationName::followingArticleReadChanged,
                                            QVariant::fromValue<QObject *>(this));
}

void FollowingArticleModel::setSummary(std::optional<QString> summary)
{
    // An equal summary returns early, so observers hear only of real changes.
    if (m_summary == summary)
        return;
    notifyChange([&] { m_summary = std::move(summary); });
}

void FollowingArticleModel::updateFromPublicArticle(const PublicArticleModel &published)
{
    // The new content must be in place first, because the summary below is made from content(). An
    // article without a site has no type to choose Markdown or HTML by, so it keeps its old
    // summary.
    takePublishedFields(published);
    if (m_vorlet)
        setSummary(makeSummary(content(), m_vorlet->vorletType()));
}

void FollowingArticleModel::updateFromPublicArticle(const PublicArticleModel &published, std::optional<QString> summary)
{
    takePublishedFields(published);
    if (m_vorlet)
        setSummary(std::move(summary));
}

void FollowingArticleModel::takePublishedFields(const PublicArticleModel &published)
{
    // All five fields change within one updateArticle() call. The summary is left alone here; both
    // callers set it afterwards.
    updateArticle([&](ArticleFields &fields) {
        fields.title = published.title;
        fields.content = published.content;
        fields.audioFilename = published.audioFilename;
        fields.videoFilename = published.videoFilename;
        fields.attachments = published.attachments;
    });
}

bool FollowingArticleModel::repairStoredLink()
{
    QString repaired = repairLink(m_link);
    if (repaired == m_link)
        return false;
    notifyChange([&] { m_link = std::move(repaired); });
    return true;
}

QString FollowingArticleModel::path() const
{
    // The QPointer becomes null when the site is destroyed, so an article that outlives its site
    // gives an empty path.
    if (!m_vorlet)
        return {};
    return m_vorlet->articlesPath() + u'/' + idString() + u".json"_s;
}

Result<> FollowingArticleModel::save() const
{
    // Checked before path() is used, since that would be empty without a site.
    if (!m_vorlet)
        return fail(VorletError::PersistenceError, ErrorCode::Invalid,
                    Tr::tr("The article \"%1\" belongs to no site.").arg(title()));
    return JSONCoder::writeObjectFile(path(), toJson(record()));
}

QString FollowingArticleModel::repairLink(const QString &link)
{
    // The address of the local gateway of older versions: ports 18100 to 18199.
    static const QRegularExpression oldGateway(u"^http://127\\.0\\.0\\.1:181[0-9][0-9]/"_s);
    QString repaired = link;
    if (oldGateway.match(repaired).hasMatch())
        repaired = repaired.mid(22);
    // "/ipfs/Qm" and 44 more characters make 52. Asking for at least 53 means something is left
    // after the cut: "/ipfs/Qm<44>/post/" becomes "/post/", while a bare 52-character root stays
    // whole instead of becoming empty.
    if (repaired.startsWith(u"/ipfs/Qm"_s) && repaired.size() >= 53)
        repaired = repaired.mid(52);
    return repaired;
}

std::optional<QString> FollowingArticleModel::extractSummary(const std::optional<QString> &html)
{
    if (!html)
        return std::nullopt;
    const HtmlPage document = HtmlDocument::parse(*html);
    if (!document) // markup the parser refuses gives no summary
        return std::nullopt;
    const QString text = document->text();
    // Length is counted in graphemes, not UTF-16 units, so an emoji or accented letter is never
    // split. A text of 280 stays whole; one of 281 becomes 280 plus three dots, 283 in all.
    if (Graphemes::count(text) > summaryLength)
        return Graphemes::prefix(text, summaryLength) + u"..."_s;
    return text;
}

std::optional<QString> FollowingArticleModel::makeSummary(const QString &content, VorletType type)
{
    if (content.isEmpty())
        return std::nullopt;
    switch (type) {
    case VorletType::Vorlet:
    case VorletType::Ens:
    case VorletType::Dotbit: {
        // Only the text of the rendering is kept, so the own-writing form (which turns video
        // links into players) is safe here: nothing of it is ever shown as HTML.
        const std::optional<QString> html = Render::md2html(content);
        if (!html)
            return std::nullopt;
        return extractSummary(*html);
    }
    // The content of these sites is already HTML, so it goes to the extraction without rendering.
    case VorletType::Dnslink:
    case VorletType::Dns:
        return extractSummary(content);
    }
    return std::nullopt;
}

std::unique_ptr<FollowingArticleModel> FollowingArticleModel::fromPublicArticle(const PublicArticleModel &published,
                                                                                FollowingVorletModel *site)
{
    // Without a site there is no type to go by, and the content is read as HTML.
    return fromPublicArticle(published, site,
                             site ? makeSummary(published.content, site->vorletType()) : extractSummary(published.content));
}

QCoro::Task<QList<std::optional<QString>>> FollowingArticleModel::makeSummaries(QList<PublicArticleModel> records,
                                                                                VorletType type)
{
    // The lambda holds its own copies of the records and the type, so the worker does not reach
    // into this coroutine's variables.
    Store::WorkerResult summaries(PoolWork::run([records, type] {
        QList<std::optional<QString>> made;
        made.reserve(records.size());
        // A record without a summary still adds an empty entry, so result i belongs to record i.
        for (const PublicArticleModel &record : records)
            made.append(makeSummary(record.content, type));
        return made;
    }));
    QList<std::optional<QString>> made = co_await summaries;
    co_return made;
}

std::unique_ptr<FollowingArticleModel> FollowingArticleModel::fromPublicArticle(const PublicArticleModel &published,
                                                                                FollowingVorletModel *site,
                                                                                std::optional<QString> summary)
{
    FollowingArticleRecord record;
    // Each call makes a fresh id, so converting the same published record twice gives two separate
    // articles.
    record.article.id = QUuid::createUuid();
    record.article.title = published.title;
    record.article.content = published.content;
    record.article.created = published.created;
    record.article.starType = ArticleStarType::Star;
    record.article.videoFilename = published.videoFilename;
    record.article.audioFilename = published.audioFilename;
    record.article.attachments = published.attachments;
    record.link = repairLink(published.link);
    record.summary = std::move(summary);
    auto article = std::make_unique<FollowingArticleModel>(std::move(record));
    article->setVorlet(site);
    return article;
}

Result<std::unique_ptr<FollowingArticleModel>> FollowingArticleModel::load(const QString &path,
                                                                           FollowingVorletModel *site)
{
    const QFileInfo info(path);
    // A name that is no UUID gives a null id and is refused before the file is read.
    const QUuid fileId = JSONCoder::uuidFromString(info.completeBaseName());
    if (fileId.isNull())
        return fail(VorletError::PersistenceError, ErrorCode::Invalid,
                    Tr::tr("\"%1\" is not the record of an article.").arg(info.fileName()));
    const Result<QJsonObject> json = JSONCoder::readObjectFile(path);
    if (!json)
        return fail(json.error());
    Result<FollowingArticleRecord> record = followingArticleRecordFromJson(*json);
    if (!record)
        return fail(record.error());
    // save() writes to the path built from the id, so a record under another name would be saved
    // to a different file than it was loaded from.
    if (record->article.id != fileId)
        return fail(VorletError::PersistenceError, ErrorCode::Invalid,
                    Tr::tr("The article record \"%1\" holds another id.").arg(info.fileName()));
    auto article = std::make_unique<FollowingArticleModel>(std::move(*record));
    article->setVorlet(site);
    const std::optional<QString> &summary = article->summary();
    // The 3 allows for the added dots: a cut summary of 283 passes, one of 284 is made again.
    // Without it, every cut summary would be remade and rewritten at each load.
    if (site && (!summary || Graphemes::count(*summary) > summaryLength + 3)) {
        // Set directly and not through setSummary(), so loading sends no change notification. If
        // the write fails, the article is still returned with the new summary in memory.
        article->m_summary = makeSummary(article->content(), site->vorletType());
        if (const Result<> written = article->save(); !written)
            qCInfo(lcFollowingVorlet).noquote() << "Could not write the new summary:" << written.error().detail;
    }
    return article;
}

void sortArticlesNewestFirst(QList<FollowingArticleModel *> &articles)
{
    std::stable_sort(articles.begin(), articles.end(),
                     [](const FollowingArticleModel *a, const FollowingArticleModel *b) {
                         // The comparison must stay strict, since std::stable_sort needs equal
                         // dates to compare as false both ways.
                         return a->article().created > b->article().created;
                     });
}

} // namespace Vorlet::Following
