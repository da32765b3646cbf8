/*
 * Keeps one of the user's sites in memory and derives from it what the rest of the program asks
 * for: file paths, links, tag and navigation lists, and the document that is published. The
 * setters and update() pass through change(), which puts the two signals around the edit, so
 * observers can compare old and new state. Template settings are the exception: they live in a
 * file that is read again on each call, and writing them emits nothing. The public document and
 * the lists are built afresh from the record and the loaded articles, with articles not yet loaded
 * counting as none. The comparison and the hash at the end must be kept in step.
 */
#include "myvorletmodel.h"

#include "helpers.h"
#include "ipfsgateway.h"
#include "jsoncoder.h"
#include "myarticlemodel.h"
#include "tr.h"
#include "urlutils.h"

#include <platform/atomicfile.h>
#include <platform/debugprint.h>
#include <platform/plainfile.h>
#include <platform/standardfolders.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

MyVorletModel::MyVorletModel(MyVorletRecord record, QObject *parent)
    : QObject(parent)
    , m_record(std::move(record))
{
}

// Paths that start from a root come through here, so merely asking for one may create "My" or
// "Public" on disk. The site's own folder beneath the root is not created this way.
QString MyVorletModel::libraryFolderPath(const QString &name)
{
    return URLUtils::ensuredLibraryFolder(URLUtils::libraryPath() + u'/' + name);
}

QString MyVorletModel::myRootPath()
{
    return libraryFolderPath(u"My"_s);
}

QString MyVorletModel::publicRootPath()
{
    return libraryFolderPath(u"Public"_s);
}

// The edit runs between the two signals, so a directly connected slot of aboutToChange() still
// reads the old values and one of changed() reads the new ones. Nothing is compared here: a setter
// that should stay silent on an equal value has to test before calling.
void MyVorletModel::change(const std::function<void()> &apply)
{
    Q_EMIT aboutToChange();
    apply();
    Q_EMIT changed();
}

// The edit works on a copy, so the model's getters still give the old values while it runs. It
// must not call update() on the same site itself: the outer copy was taken earlier and would
// overwrite the inner result.
void MyVorletModel::update(const std::function<void(MyVorletRecord &)> &edit)
{
    MyVorletRecord next = m_record;
    edit(next);
    // The fixed fields are put back before the comparison, so an edit that touches only id,
    // created or ipns counts as no change and emits no signal.
    next.id = m_record.id;
    next.created = m_record.created;
    next.ipns = m_record.ipns;
    if (next == m_record)
        return;
    change([&] { m_record = std::move(next); });
}

QString MyVorletModel::idString() const
{
    return JSONCoder::encodeUuid(m_record.id);
}

void MyVorletModel::setPublishing(bool publishing)
{
    if (publishing != m_isPublishing)
        change([&] { m_isPublishing = publishing; });
}

void MyVorletModel::setRebuilding(bool rebuilding)
{
    if (rebuilding != m_isRebuilding)
        change([&] { m_isRebuilding = rebuilding; });
}

void MyVorletModel::setMetrics(std::optional<Metrics> metrics)
{
    if (metrics != m_metrics)
        change([&] { m_metrics = metrics; });
}

// Unlike the flags and metrics, images are not compared first, since QImage would do that pixel by
// pixel; setting the same picture again therefore notifies again. A null image clears the avatar.
void MyVorletModel::setAvatar(const QImage &avatar)
{
    change([&] { m_avatar = avatar; });
}

void MyVorletModel::setPodcastCoverArt(const QImage &image)
{
    change([&] { m_podcastCoverArt = image; });
}

// Deletes the objects of the old list that the new one no longer holds.
template<typename T>
static void releaseDropped(const std::optional<QList<T *>> &old, const std::optional<QList<T *>> &next)
{
    // An absent old list is treated as empty, so the first load releases nothing.
    for (T *object : old.value_or(QList<T *>())) {
        // An absent new list drops all the old objects. deleteLater() waits for the event loop, so
        // slots that run during the current notification can still use a dropped object.
        if (!next || !next->contains(object))
            object->deleteLater();
    }
}

// Becoming a child of the site is what transfers ownership, so entries must not be null.
void MyVorletModel::setDrafts(std::optional<QList<QObject *>> drafts)
{
    change([&] {
        if (drafts) {
            for (QObject *draft : *drafts)
                draft->setParent(this);
        }
        // Both lists are needed here, so this comes before the move. Going from {A, B} to {B, C}
        // releases A, keeps B as the same object and adds C.
        releaseDropped(m_drafts, drafts);
        m_drafts = std::move(drafts);
    });
}

void MyVorletModel::setArticles(std::optional<QList<MyArticleModel *>> articles)
{
    change([&] {
        if (articles) {
            for (MyArticleModel *article : *articles) {
                article->setParent(this);
                article->setVorlet(this);
            }
        }
        // As with the drafts, the old list has to be compared before it is overwritten; afterwards
        // the dropped articles could no longer be found.
        releaseDropped(m_articles, articles);
        m_articles = std::move(articles);
    });
}

// --- paths -------------------------------------------------------------------------------------

QString MyVorletModel::basePath() const
{
    return myRootPath() + u'/' + idString();
}

QString MyVorletModel::recordPath() const
{
    return basePath() + u"/vorlet.json"_s;
}

QString MyVorletModel::articlesPath() const
{
    return basePath() + u"/Articles"_s;
}

QString MyVorletModel::avatarPath() const
{
    return basePath() + u"/avatar.png"_s;
}

QString MyVorletModel::podcastCoverArtPath() const
{
    return basePath() + u"/podcastCoverArt.png"_s;
}

QString MyVorletModel::draftsPath() const
{
    return basePath() + u"/Drafts"_s;
}

QString MyVorletModel::articleDraftsPath() const
{
    return articlesPath() + u"/Drafts"_s;
}

QString MyVorletModel::templateSettingsPath() const
{
    return basePath() + u"/templateSettings.json"_s;
}

QString MyVorletModel::publicBasePath() const
{
    return publicRootPath() + u'/' + idString();
}

QString MyVorletModel::publicAvatarPath() const
{
    return publicBasePath() + u"/avatar.png"_s;
}

QString MyVorletModel::publicPodcastCoverArtPath() const
{
    return publicBasePath() + u"/podcastCoverArt.png"_s;
}

QString MyVorletModel::publicIndexPath() const
{
    return publicBasePath() + u"/index.html"_s;
}

QString MyVorletModel::publicIndexPagePath(int page) const
{
    return publicBasePath() + u"/page"_s + QString::number(page) + u".html"_s;
}

Result<QString> MyVorletModel::publicTagPagePath(const QString &tag) const
{
    const Result<QString> name = safePathComponent(tag + u".html"_s);
    // The helper sees the name with its suffix, so an empty tag, "." and ".." would reach it as
    // ".html", "..html" and "...html", which are ordinary file names. They are therefore refused
    // by looking at the tag itself.
    if (!name || tag.isEmpty() || tag == u"."_s || tag == u".."_s)
        return fail(ErrorCode::Invalid, Tr::tr("The tag \"%1\" cannot be used as a page name.").arg(tag));
    return publicBasePath() + u'/' + *name;
}

QString MyVorletModel::publicAssetsPath() const
{
    return publicBasePath() + u"/assets"_s;
}

QString MyVorletModel::publicTemplateSettingsPath() const
{
    return publicBasePath() + u"/templateSettings.json"_s;
}

// --- template settings -------------------------------------------------------------------------

StringMap MyVorletModel::templateSettings() const
{
    const Result<QByteArray> bytes = PlainFile::read(templateSettingsPath());
    if (!bytes)
        return {};
    // Text that is not valid JSON gives a null document, and its object() is empty, as it is for a
    // top-level array. The loop then adds nothing and the caller gets an empty map.
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    StringMap settings;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue value = it.value();
        // Numbers are written with 17 significant digits, enough to get the same double back: 5
        // becomes "5" and 0.1 becomes "0.10000000000000001".
        if (value.isString())
            settings.insert(it.key(), value.toString());
        else if (value.isBool())
            settings.insert(it.key(), value.toBool() ? u"true"_s : u"false"_s);
        else if (value.isDouble())
            settings.insert(it.key(), QString::number(value.toDouble(), 'g', 17));
        else if (value.isObject())
            settings.insert(it.key(), QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
        else if (value.isArray())
            settings.insert(it.key(), QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    }
    return settings;
}

// The whole file is read, merged and rewritten with string values. With {"a":5,"b":"x"} on disk,
// an update of b to "y" writes {"a":"5","b":"y"}; templateSettings() gives the text "5" for a both
// before and after.
Result<> MyVorletModel::updateTemplateSettings(const StringMap &settings) const
{
    StringMap merged = templateSettings();
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        merged.insert(it.key(), it.value());
    QJsonObject object;
    for (auto it = merged.cbegin(); it != merged.cend(); ++it)
        object.insert(it.key(), it.value());
    // basePath() only builds the name, so the folder must exist before the file can be written
    // into it.
    Vorlet::Model::URLUtils::makeFolder(basePath());
    Result<> written = writeFileAtomically(templateSettingsPath(),
                                           QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!written)
        debugPrint(u"Error writing template settings: "_s + written.error().detail);
    return written;
}

// --- names and links ---------------------------------------------------------------------------

QString MyVorletModel::nameInitials() const
{
    return Model::nameInitials(m_record.name);
}

// The stored domain is trimmed only for use here. " example.com " gives "example.com" unchanged
// otherwise, while a .eth name becomes a host on the preferred gateway. A domain of blanks counts
// as none, which sends callers to their IPNS link.
std::optional<QString> MyVorletModel::publicDomainHost() const
{
    if (!m_record.domain)
        return std::nullopt;
    const QString name = m_record.domain->trimmed();
    if (name.endsWith(u".eth"_s))
        return IPFSGateways::ensHost(name, IPFSGateways::preferredGateway());
    if (name.endsWith(u".bit"_s))
        return IPFSGateways::bitHost(name);
    if (!name.isEmpty())
        return name;
    return std::nullopt;
}

// Without a domain the link uses one fixed gateway, so it does not follow the user's preferred
// gateway as browserURL() does. Whether an avatar exists is not checked.
QString MyVorletModel::publicAvatarURL() const
{
    if (const std::optional<QString> host = publicDomainHost())
        return u"https://"_s + *host + u"/avatar.png"_s;
    return u"https://"_s + m_record.ipns + u'.' + IPFSGateways::domain(IPFSGateway::Sucks)
           + u"/avatar.png"_s;
}

// Strict mode refuses text that QUrl would otherwise repair. The host is tested as well because a
// URL can be valid without one.
static std::optional<QUrl> validUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// A domain takes precedence over the IPNS name. If its host makes no valid URL the result is
// empty; there is no second try with the IPNS name.
std::optional<QUrl> MyVorletModel::browserURL() const
{
    if (const std::optional<QString> host = publicDomainHost())
        return validUrl(u"https://"_s + *host + u'/');
    return validUrl(u"https://"_s + IPFSGateways::ipnsHost(m_record.ipns, IPFSGateways::preferredGateway())
                    + u'/');
}

// A CID names fixed content, so this link stays with that one publish, whereas browserURL() leads
// to whatever the site's name currently serves.
std::optional<QUrl> MyVorletModel::lastPublishedCIDURL() const
{
    if (!m_record.lastPublishedCID)
        return std::nullopt;
    return validUrl(u"https://"_s + IPFSGateways::ipnsHost(*m_record.lastPublishedCID, IPFSGateway::Limo)
                    + u'/');
}

// --- tags and navigation -----------------------------------------------------------------------

const QStringList &MyVorletModel::reservedTagNames()
{
    // A tag's page is named after the tag, so "index" would land on the same file as
    // publicIndexPath().
    static const QStringList names{u"index"_s, u"tags"_s, u"archive"_s, u"archives"_s};
    return names;
}

StringMap MyVorletModel::tagsWithoutReservedNames() const
{
    StringMap tags = m_record.tags.value_or(StringMap());
    for (const QString &name : reservedTagNames())
        tags.remove(name);
    return tags;
}

StringMap MyVorletModel::allTags() const
{
    StringMap tags;
    for (const MyArticleModel *article : m_articles.value_or(QList<MyArticleModel *>())) {
        const std::optional<StringMap> own = article->tags();
        if (!own)
            continue;
        // When articles share a key, the value from the one later in the list replaces the earlier
        // one. Reserved names are not filtered out here.
        for (auto it = own->cbegin(); it != own->cend(); ++it)
            tags.insert(it.key(), it.value());
    }
    return tags;
}

QMap<QString, qint64> MyVorletModel::tagCounts() const
{
    QMap<QString, qint64> counts;
    for (const MyArticleModel *article : m_articles.value_or(QList<MyArticleModel *>())) {
        const std::optional<StringMap> own = article->tags();
        if (!own)
            continue;
        for (auto it = own->cbegin(); it != own->cend(); ++it) {
            // The reserved check looks at the key but the count is kept by value, so different
            // keys with the same value add up. Articles tagged {news: News} and {news: News,
            // index: Home} give {News: 2}.
            if (!reservedTagNames().contains(it.key()))
                ++counts[it.value()];
        }
    }
    return counts;
}

QList<NavigationItem> MyVorletModel::siteNavigation() const
{
    QList<NavigationItem> items;
    for (const MyArticleModel *article : m_articles.value_or(QList<MyArticleModel *>())) {
        if (!article->isIncludedInNavigation().value_or(false))
            continue;
        const QString id = JSONCoder::encodeUuid(article->id());
        // An article without a slug is addressed by its id, and one without a weight gets 1.
        items.append(NavigationItem{id, article->title(), article->slug().value_or(id), article->externalLink(),
                                    article->navigationWeight().value_or(1)});
    }
    // The sort must be stable so that articles of equal weight keep the site's order. Weights of
    // 2, none and 1 come out as the second article, the third, then the first.
    std::stable_sort(items.begin(), items.end(),
                     [](const NavigationItem &a, const NavigationItem &b) { return a.weight < b.weight; });
    return items;
}

QString MyVorletModel::articleCountText() const
{
    const qsizetype count = m_articles ? m_articles->size() : 0;
    if (count == 0)
        return Tr::tr("No articles");
    if (count == 1)
        return Tr::tr("1 article");
    return Tr::tr("%1 articles").arg(count);
}

// --- public document ---------------------------------------------------------------------------

PublicVorletModel MyVorletModel::publicVorlet() const
{
    PublicVorletModel site = publicVorletFields();
    for (const MyArticleModel *article : m_articles.value_or(QList<MyArticleModel *>())) {
        if (article->articleType() == ArticleType::Blog)
            site.articles.append(article->publicArticle());
    }
    return site;
}

// A record field becomes public only by being copied here, so a new one stays private until a line
// is added. The credentials plausibleAPIKey, nodewardAPIKey and filebaseAPIToken are left out and
// must remain so.
PublicVorletModel MyVorletModel::publicVorletFields() const
{
    const MyVorletRecord &r = m_record;
    PublicVorletModel site;
    site.id = r.id;
    site.name = r.name;
    site.about = r.about;
    site.ipns = r.ipns;
    site.created = r.created;
    site.updated = r.updated;
    site.plausibleEnabled = r.plausibleEnabled;
    site.plausibleDomain = r.plausibleDomain;
    site.plausibleAPIServer = r.plausibleAPIServer;
    site.juiceboxEnabled = r.juiceboxEnabled;
    site.juiceboxProjectID = r.juiceboxProjectID;
    site.juiceboxProjectIDGoerli = r.juiceboxProjectIDGoerli;
    site.twitterUsername = r.twitterUsername;
    site.githubUsername = r.githubUsername;
    site.telegramUsername = r.telegramUsername;
    site.mastodonUsername = r.mastodonUsername;
    site.discordLink = r.discordLink;
    site.podcastCategories = r.podcastCategories;
    site.podcastLanguage = r.podcastLanguage;
    site.podcastExplicit = r.podcastExplicit;
    site.tags = r.tags;
    return site;
}

// A draft or an article is the same entry of the list when it is the same object, or an
// object of the same class with the same id.
static QVariant entryId(const QObject *entry)
{
    // Articles give their id through the typed getter. Other objects are asked for a Qt property
    // named "id", and a null entry gives an invalid QVariant.
    if (const auto *article = qobject_cast<const ArticleModel *>(entry))
        return article->id();
    return entry ? entry->property("id") : QVariant();
}

template<typename T>
static bool sameEntries(const std::optional<QList<T *>> &a, const std::optional<QList<T *>> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    if (a->size() != b->size())
        return false;
    // Entries are compared position by position, so the same articles in another order make the
    // lists differ.
    for (qsizetype i = 0; i < a->size(); ++i) {
        const QObject *x = a->at(i);
        const QObject *y = b->at(i);
        if (x == y)
            continue;
        // One null entry against an object is a difference; two nulls already matched as equal
        // pointers. Comparing meta-objects demands exactly the same class, not a related one.
        if (!x || !y || x->metaObject() != y->metaObject() || entryId(x) != entryId(y))
            return false;
    }
    return true;
}

// The class that sameEntries() checks is left out of the hash. That can only make unequal lists
// collide; equal lists still hash alike.
template<typename T>
static size_t hashEntries(const std::optional<QList<T *>> &entries, size_t seed)
{
    seed = qHashMulti(seed, entries.has_value());
    if (!entries)
        return seed;
    seed = qHashMulti(seed, entries->size());
    for (const T *entry : *entries)
        seed = qHashMulti(seed, entryId(entry).toString());
    return seed;
}

// Pixel-equal images have the same size and format.
static size_t hashImage(const QImage &image, size_t seed)
{
    // The pixels are left out to keep hashing cheap. Two different pictures of 144 x 144 pixels in
    // one format collide, and equals() tells them apart.
    return qHashMulti(seed, image.isNull(), image.width(), image.height(), int(image.format()));
}

// Whatever qHash() mixes in must also be compared here, or equal sites could hash differently. The
// reverse is harmless: a field compared here but not hashed only adds collisions.
bool MyVorletModel::equals(const MyVorletModel &other) const
{
    if (this == &other)
        return true;
    // metrics and ops take no part.
    return m_record == other.m_record && m_isPublishing == other.m_isPublishing
           && m_isRebuilding == other.m_isRebuilding && m_avatar == other.m_avatar
           && m_podcastCoverArt == other.m_podcastCoverArt && sameEntries(m_drafts, other.m_drafts)
           && sameEntries(m_articles, other.m_articles);
}

size_t qHash(const MyVorletModel &site, size_t seed)
{
    const MyVorletRecord &r = site.record();
    // The stored form holds every field but the credentials, with maps in key order, so equal
    // records give the same bytes.
    seed = qHashMulti(seed, JSONCoder::encode(toJson(r)));
    // Hashing has_value() beside the text keeps an absent credential distinct from an empty one,
    // as the comparison of the records does.
    for (const std::optional<QString> *credential : {&r.plausibleAPIKey, &r.nodewardAPIKey, &r.filebaseAPIToken})
        seed = qHashMulti(seed, credential->has_value(), credential->value_or(QString()));
    seed = qHashMulti(seed, site.isPublishing(), site.isRebuilding());
    seed = hashImage(site.avatar(), seed);
    seed = hashImage(site.podcastCoverArt(), seed);
    seed = hashEntries(site.drafts(), seed);
    return hashEntries(site.articles(), seed);
}

} // namespace Vorlet::Model
