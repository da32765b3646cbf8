// Following a site: the dispatch by the link's form and the five flows, which share one way from
// a content identifier to a stored site.
#include "followingvorletmodel.h"

#include "contentpath.h"
#include "followingarticlemodel.h"
#include "followingerror.h"
#include "followinglog.h"
#include "followingservices.h"
#include "remotefetch.h"
#include "remoteurl.h"
#include "stagedsite.h"

#include <model/jsoncoder.h>
#include <platform/debugprint.h>

#include <Namewell/basen.h>
#include <Namewell/varuint.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

using namespace Model;

using SiteResult = Result<FollowingVorletModel *>;

// --- the dispatch ---------------------------------------------------------------------------

QCoro::Task<SiteResult> FollowingVorletModel::follow(QString link)
{
    QString cleaned = link.trimmed();
    if (cleaned.startsWith(u"vorlet://"_s))
        cleaned = cleaned.mid(9);
    const FollowingServices &services = FollowingServices::current();
    const QList<FollowingVorletModel *> followed = services.followedSites ? services.followedSites()
                                                                          : QList<FollowingVorletModel *>();
    for (FollowingVorletModel *site : followed) {
        // Links are compared exactly, case included. A match selects the site that is already
        // there and still ends in an error, so nothing new is created.
        if (site->link() == cleaned) {
            if (services.select)
                services.select(site);
            co_return followingFailure(VorletError::VorletExistsError, cleaned);
        }
    }
    if (cleaned.endsWith(u".eth"_s)) {
        SiteResult site = co_await followENS(cleaned);
        co_return site;
    }
    if (cleaned.endsWith(u".bit"_s)) {
        SiteResult site = co_await followDotBit(cleaned);
        co_return site;
    }
    // Only the scheme test ignores case; the address itself goes on as typed, since paths can be
    // case-sensitive.
    const QString lower = cleaned.toLower();
    if (lower.startsWith(u"http://"_s) || lower.startsWith(u"https://"_s)) {
        SiteResult site = co_await followFeed(cleaned);
        co_return site;
    }
    SiteResult site = co_await followIPNSOrDNSLink(cleaned);
    co_return site;
}

// Tells a key from a domain by decoding it, not by its first letter alone, since a domain can
// begin with "k" as well. followIPNSOrDNSLink() uses the answer only to choose the stored type; a
// false one does not stop the follow.
bool FollowingVorletModel::isIPNSKey(const QString &link)
{
    if (!link.startsWith(u'k'))
        return false;
    // The leading "k" is a marker and not one of the digits, which are decoded in upper case.
    const std::optional<QByteArray> bytes = Namewell::Base36.decode(link.mid(1).toUpper());
    if (!bytes || bytes->size() < 4 || !bytes->startsWith(QByteArrayView("\x01\x72\x00", 3)))
        return false;
    const auto length = Namewell::VarUInt::decode(*bytes, 3);
    // The bytes must end exactly where the length says. With a first of 36 and a second of 4 the
    // size has to be 40; a longer or shorter tail is refused.
    return length && length->second + qsizetype(length->first) == bytes->size();
}

// --- writing a new site ------------------------------------------------------------------------

// The new record of a followed site; `now` fills the dates a document does not give.
static FollowingVorletRecord newRecord(const QString &link, VorletType kind, const QDateTime &now)
{
    // Name, about text and CID stay at their defaults for the flow to fill in. A site with its own
    // document replaces created and updated afterwards, but lastRetrieved keeps the time of the
    // follow.
    FollowingVorletRecord record;
    record.id = QUuid::createUuid();
    record.vorletType = kind;
    record.link = link;
    record.created = now;
    record.updated = now;
    record.lastRetrieved = now;
    record.juiceboxEnabled = false;
    return record;
}

// The site's first articles: the newest of the records, their summaries made on a worker.
static QCoro::Task<> setArticlesFrom(FollowingVorletModel *site, QList<PublicArticleModel> records)
{
    // The site must stay alive across the wait below. Each caller sees to that by holding it in a
    // unique_ptr in its own frame while it awaits this.
    const QList<PublicArticleModel> newest = FollowingVorletModel::newestRecords(records);
    const QList<std::optional<QString>> summaries =
        co_await FollowingArticleModel::makeSummaries(newest, site->vorletType());
    QList<FollowingArticleModel *> articles;
    // Summaries are matched to records by index, so there must be one for each record, in the same
    // order. That is why sorting comes only after the loop.
    for (qsizetype i = 0; i < newest.size(); ++i)
        articles.append(FollowingArticleModel::fromPublicArticle(newest.at(i), site, summaries.at(i)).release());
    sortArticlesNewestFirst(articles);
    site->setArticles(articles);
}

// Writes the record and every article into the staging folder, then moves it into "Following".
static Result<> writeNewSite(FollowingVorletModel &site, StagedSite &staged)
{
    // The first failure returns before commit(), so a site that is only partly written does not
    // reach its final place.
    if (Result<> saved = site.save(); !saved)
        return saved;
    for (const FollowingArticleModel *article : site.articles().value_or(QList<FollowingArticleModel *>())) {
        if (Result<> written = article->save(); !written)
            return written;
    }
    return staged.commit();
}

// --- from a content identifier to a site ------------------------------------------------------

namespace {

// How one flow goes from the CID to the site where the flows differ.
struct ResolvedSite
{
    enum class Document {
        PublicVorlet,  // status 200 only, progress lines; any failure goes on to the feed
        AnySuccess,    // 2xx, silent; any failure goes on to the feed
        StrictSuccess, // 2xx, silent; a document that does not decode fails the follow
    };
    QString link;
    VorletType kind = VorletType::Vorlet;
    QString cid;
    Document document = Document::AnySuccess;
    // With these two off, the document's fields stay out of the record even when it has them. The
    // .bit flow sets neither, the IPNS and DNSLink flow only the Juicebox one, ENS both.
    bool copySocials = false;
    bool copyJuicebox = false;
    bool nativeMessages = false;
    // Used as a printf format with the link as its one argument, so it must hold exactly one %s.
    const char *foundFeedMessage = "";
    // Set by the ENS flow alone; its presence switches on the avatar and wallet lookups in
    // followResolvedSite().
    std::optional<Namewell::ENSResolver> ens;
};

} // namespace

// Every failure gives nothing and a progress line that names the step, never an error, so the
// caller can go on to look for a feed.
QCoro::Task<std::optional<PublicVorletModel>> FollowingVorletModel::getPublicVorlet(QString cid)
{
    const QString prefix = u"Get Public Vorlet from CID: "_s;
    const FollowingServices &services = FollowingServices::current();
    const std::optional<QString> checked = ContentPath::checked(cid);
    const QUrl url = checked ? ContentPath::gatewayUrl(services.gateway(), *checked, u"vorlet.json"_s) : QUrl();
    if (!url.isValid()) {
        debugPrint(prefix + u"Invalid URL"_s);
        co_return std::nullopt;
    }
    const Result<RemoteReply> reply = co_await fetchRemote(url, maxDocumentBytes);
    if (!reply) {
        debugPrint(prefix + u"Invalid URLResponse"_s);
        co_return std::nullopt;
    }
    // Stricter than isSuccess(): another 2xx status, such as 206, is turned away too.
    if (reply->status != 200) {
        debugPrint(prefix + u"Invalid HTTPResponse Code "_s + QString::number(reply->status));
        co_return std::nullopt;
    }
    const Result<PublicVorletModel> document = JSONCoder::decodeObject(reply->body).and_then(publicVorletFromJson);
    if (!document) {
        debugPrint(prefix + u"Invalid Vorlet JSON"_s);
        debugPrint(prefix + u"Error: "_s + document.error().detail);
        co_return std::nullopt;
    }
    co_return *document;
}

// The wallet address of an ENS name, as "0x" and its digits; the progress line names it with
// or without the prefix as the step does.
static QCoro::Task<std::optional<QString>> ensWallet(Namewell::ENSResolver ens, QString link, bool printPrefix)
{
    const auto address = co_await ens.addr();
    if (!address || !*address) {
        debugPrint(u"Tipping: Did not get wallet address for "_s + link);
        co_return std::nullopt;
    }
    const QString hex = (*address)->hex();
    debugPrint(u"Tipping: Got wallet address for "_s + link + u": "_s + (printPrefix ? u"0x"_s : QString()) + hex);
    co_return hex;
}

// The name service's avatar of an ENS site, stored when it is an image.
static QCoro::Task<bool> storeEnsAvatar(FollowingVorletModel *site, Namewell::ENSResolver ens)
{
    const bool stored = co_await site->storeNameServiceAvatar(std::move(ens));
    if (stored)
        qCInfo(lcFollowingVorlet, "Follow %s: found avatar from ENS", qUtf8Printable(site->link()));
    co_return stored;
}

// The second wallet lookup of an ENS follow, after the site was written: a new address is saved
// again. A failed save is logged, not returned: the site on disk is whole.
static QCoro::Task<> ensWalletAfterWriting(FollowingVorletModel *site, Namewell::ENSResolver ens)
{
    const auto address = co_await ens.addr();
    if (!address || !*address) {
        debugPrint(u"Tipping: no wallet address for "_s + site->link());
        co_return;
    }
    const QString hex = (*address)->hex();
    debugPrint(u"Tipping: got wallet address for "_s + site->link() + u": "_s + hex);
    // Must be worked out before setWalletAddress(), after which the old value is gone. After a
    // feed follow the address may already be stored, and then no second save is needed. After a
    // homepage-only follow there was no earlier lookup, so a found address is written here for the
    // first time.
    const bool isNew = site->record().walletAddress != u"0x"_s + hex;
    site->setWalletAddress(hex);
    if (isNew) {
        if (const Result<> saved = site->save(); !saved)
            qCCritical(lcFollowingVorlet).noquote() << "Follow" << site->link()
                                                   << ": could not save the wallet address:" << saved.error().detail;
    }
}

// The shared road from a CID to a site, tried in three steps: the folder's own vorlet.json, then a
// feed that findFeed() locates there, then the folder's page as a single article. Each branch
// builds the record, fills the articles, looks for an avatar where it has a source and writes
// through writeNewSite(). The site is released to the caller only after that write succeeded; on a
// failure before it, the unique_ptr deletes the site.
static QCoro::Task<SiteResult> followResolvedSite(ResolvedSite follow)
{
    const FollowingServices &services = FollowingServices::current();
    const QString gateway = services.gateway ? services.gateway() : QString();
    qCInfo(lcFollowingVorlet, "Follow %s: CID %s", qUtf8Printable(follow.link), qUtf8Printable(follow.cid));
    if (services.pin)
        services.pin(follow.cid); // in the background: nobody waits for the pin

    std::optional<PublicVorletModel> document;
    if (follow.document == ResolvedSite::Document::PublicVorlet) {
        document = co_await FollowingVorletModel::getPublicVorlet(follow.cid);
    } else {
        // (g++ 12 mishandles a co_await inside a conditional expression: plain statements here.)
        const QUrl url = ContentPath::gatewayUrl(gateway, follow.cid, u"vorlet.json"_s);
        // Stands if the URL is not valid, and then counts like a failed request: no document, so
        // the feed is tried.
        Result<RemoteReply> reply = followingFailure(VorletError::InvalidVorletURLError);
        if (url.isValid())
            reply = co_await fetchRemote(url, maxDocumentBytes);
        // A failed request or a status outside 2xx is passed over even for StrictSuccess; only a
        // body that arrived and does not decode is fatal there.
        if (reply && reply->isSuccess()) {
            Result<PublicVorletModel> decoded = JSONCoder::decodeObject(reply->body).and_then(publicVorletFromJson);
            if (decoded)
                document = std::move(*decoded);
            else if (follow.document == ResolvedSite::Document::StrictSuccess)
                co_return fail(decoded.error());
        }
    }

    if (document) {
        if (follow.nativeMessages)
            qCInfo(lcFollowingVorlet, "Follow %s: found native vorlet %s", qUtf8Printable(follow.link),
                   qUtf8Printable(document->name));
        FollowingVorletRecord record = newRecord(follow.link, follow.kind, QDateTime::currentDateTimeUtc());
        record.name = document->name;
        record.about = document->about;
        record.cid = follow.cid;
        record.created = document->created;
        record.updated = document->updated;
        if (follow.copySocials) {
            record.twitterUsername = document->twitterUsername;
            record.githubUsername = document->githubUsername;
            record.telegramUsername = document->telegramUsername;
            record.mastodonUsername = document->mastodonUsername;
        }
        if (follow.copyJuicebox) {
            record.juiceboxEnabled = document->juiceboxEnabled;
            record.juiceboxProjectID = document->juiceboxProjectID;
            record.juiceboxProjectIDGoerli = document->juiceboxProjectIDGoerli;
        }
        auto site = std::make_unique<FollowingVorletModel>(record);
        // Declared after the site and therefore destroyed before it. prepared() has to succeed
        // before an avatar, an article or the record is stored.
        StagedSite staged(*site);
        if (!staged.prepared())
            co_return fail(staged.prepared().error());
        co_await setArticlesFrom(site.get(), document->articles);
        bool avatarStored = false;
        if (follow.ens)
            avatarStored = co_await storeEnsAvatar(site.get(), *follow.ens);
        // The folder's avatar.png is asked for only when the name service gave none. A missing or
        // unusable picture is no error: the site is followed without one.
        if (!avatarStored) {
            const Result<RemoteReply> avatar =
                co_await fetchRemote(ContentPath::gatewayUrl(gateway, follow.cid, u"avatar.png"_s), maxImageBytes);
            // storeAvatar() stands before nativeMessages, so the picture is stored in either case
            // and only the log line depends on the flag.
            if (avatar && avatar->isSuccess() && site->storeAvatar(avatar->body) && follow.nativeMessages)
                qCInfo(lcFollowingVorlet, "Follow %s: found avatar in native vorlet", qUtf8Printable(follow.link));
        }
        // Done before writeNewSite(), so that the address is saved with the record and this branch
        // needs no second save.
        if (follow.ens) {
            if (const std::optional<QString> hex = co_await ensWallet(*follow.ens, follow.link, true))
                site->setWalletAddress(*hex);
        }
        if (Result<> written = writeNewSite(*site, staged); !written)
            co_return fail(written.error());
        co_return site.release();
    }

    if (follow.ens)
        debugPrint(u"Follow "_s + follow.link + u": did not find native vorlet.json"_s);
    // Serves twice: as the address to search for a feed, and as the base handed to parseFeed() for
    // relative addresses.
    const QUrl folder = ContentPath::gatewayUrl(gateway, follow.cid);
    if (!folder.isValid())
        co_return followingFailure(VorletError::InvalidVorletURLError, gateway);
    const Result<DiscoveredFeed> found = co_await FeedUtils::findFeed(folder);
    if (!found)
        co_return fail(found.error());
    const QDateTime now = QDateTime::currentDateTimeUtc();

    if (found->feed) {
        qCInfo(lcFollowingVorlet, follow.foundFeedMessage, qUtf8Printable(follow.link));
        const Result<ParsedFeed> parsed = co_await FeedUtils::parseFeed(*found->feed, folder);
        if (!parsed)
            co_return fail(parsed.error());
        FollowingVorletRecord record = newRecord(follow.link, follow.kind, now);
        // The link stands in only when the title is absent; an empty title is kept as the name.
        record.name = parsed->title.value_or(follow.link);
        record.about = parsed->description.value_or(QString());
        record.cid = follow.cid;
        auto site = std::make_unique<FollowingVorletModel>(record);
        if (follow.ens) {
            if (const std::optional<QString> hex = co_await ensWallet(*follow.ens, follow.link, false))
                site->setWalletAddress(*hex);
        }
        co_await setArticlesFrom(site.get(), uniqueArticlesByLink(parsed->articles.value_or(QList<PublicArticleModel>())));
        StagedSite staged(*site);
        if (!staged.prepared())
            co_return fail(staged.prepared().error());
        bool avatarStored = false;
        if (follow.ens)
            avatarStored = co_await storeEnsAvatar(site.get(), *follow.ens);
        // The order of the conditions is the ranking: the ENS picture wins, and the feed's own is
        // stored only if there was none.
        if (!avatarStored && parsed->image && site->storeAvatar(*parsed->image))
            qCInfo(lcFollowingVorlet, "Follow %s: found avatar from feed", qUtf8Printable(follow.link));
        if (Result<> written = writeNewSite(*site, staged); !written)
            co_return fail(written.error());
        if (follow.ens)
            co_await ensWalletAfterWriting(site.get(), *follow.ens);
        co_return site.release();
    }

    // Both can be missing, for example when the folder answers with an error status, with a type
    // that is neither HTML nor a feed, or with text that is not UTF-8.
    if (!found->page)
        co_return followingFailure(VorletError::InvalidVorletURLError, folder.toString() + u": no feed and no page"_s);
    // Also reached when the page announces a feed that answers with an error status: findFeed()
    // then returns the page alone.
    qCInfo(lcFollowingVorlet, "Follow %s: no feed, use homepage as the only article", qUtf8Printable(follow.link));
    FollowingVorletRecord record = newRecord(follow.link, follow.kind, now);
    record.name = follow.link;
    record.cid = follow.cid;
    auto site = std::make_unique<FollowingVorletModel>(record);
    // A made-up article for the root of the site. It shares its time with the record, and its
    // title stays empty when the page has none.
    PublicArticleModel home;
    home.id = QUuid::createUuid();
    home.link = u"/"_s;
    home.title = found->page->title().value_or(QString());
    home.created = now;
    home.hasVideo = false;
    home.hasAudio = false;
    QList<PublicArticleModel> homeOnly;
    homeOnly.append(home);
    co_await setArticlesFrom(site.get(), homeOnly);
    StagedSite staged(*site);
    if (!staged.prepared())
        co_return fail(staged.prepared().error());
    if (follow.ens)
        co_await storeEnsAvatar(site.get(), *follow.ens);
    if (Result<> written = writeNewSite(*site, staged); !written)
        co_return fail(written.error());
    if (follow.ens)
        co_await ensWalletAfterWriting(site.get(), *follow.ens);
    co_return site.release();
}

// --- the flows -------------------------------------------------------------------------------

QCoro::Task<SiteResult> FollowingVorletModel::followIPNSOrDNSLink(QString link)
{
    const FollowingServices &services = FollowingServices::current();
    const VorletType kind = isIPNSKey(link) ? VorletType::Vorlet : VorletType::Dnslink;
    const Result<QString> resolved = co_await services.resolve(link);
    if (!resolved)
        co_return fail(resolved.error());
    const std::optional<QString> cid = ContentPath::checked(*resolved);
    if (!cid)
        co_return followingFailure(VorletError::InvalidVorletURLError, link + u" resolved to "_s + *resolved);
    ResolvedSite follow;
    follow.link = link;
    follow.kind = kind;
    follow.cid = *cid;
    follow.document = ResolvedSite::Document::StrictSuccess;
    follow.copyJuicebox = true;
    follow.foundFeedMessage = "Follow IPNS or DNSLink %s: found feed";
    SiteResult site = co_await followResolvedSite(follow);
    co_return site;
}

// The type of the record decides the path: an ipfs value is the CID itself, any other is a name
// that resolve() must turn into one. Either result goes through ContentPath::checked() before it
// is used.
QCoro::Task<SiteResult> FollowingVorletModel::followDotBit(QString name)
{
    const FollowingServices &services = FollowingServices::current();
    const std::optional<Names::DWebRecord> record = co_await services.dotBitResolve(name);
    if (!record)
        co_return followingFailure(VorletError::DotBitNoDWebRecordError, name);
    std::optional<QString> cid;
    if (record->type == Names::DWebRecordType::ipfs) {
        cid = ContentPath::checked(record->value);
    } else {
        debugPrint(u"DotBit: resolving DWebRecord(type: ipns, value: "_s + record->value + u')');
        const Result<QString> resolved = co_await services.resolve(record->value);
        if (!resolved)
            co_return followingFailure(VorletError::DotBitIPNSResolveError, resolved.error().detail);
        cid = ContentPath::checked(*resolved);
    }
    if (!cid)
        co_return followingFailure(VorletError::DotBitNoDWebRecordError, name + u": "_s + record->value);
    ResolvedSite follow;
    follow.link = name;
    follow.kind = VorletType::Dotbit;
    follow.cid = *cid;
    follow.document = ResolvedSite::Document::AnySuccess;
    follow.nativeMessages = true;
    follow.foundFeedMessage = "Follow .bit %s: found feed";
    SiteResult site = co_await followResolvedSite(follow);
    co_return site;
}

// Goes from name to CID in four steps: a resolver from one of the configurations, the contenthash
// it holds, the CID behind that, and the check of the CID. A failed resolver or contenthash lookup
// is an EthereumError, while a name that has no contenthash, or one that yields no usable CID, is
// an ENSNoContentHashError.
QCoro::Task<SiteResult> FollowingVorletModel::followENS(QString name)
{
    const FollowingServices &services = FollowingServices::current();
    std::optional<Namewell::ENSResolver> resolver;
    // Configurations are tried in their order and the first that has a resolver for the name wins.
    // Finding none moves on to the next, but an error ends the follow at once, whatever a later
    // configuration might answer.
    for (const Namewell::Namewell &configuration : services.ensFollowConfigurations()) {
        auto found = co_await configuration.resolver(name);
        if (!found)
            co_return followingFailure(VorletError::EthereumError, found.error().detail);
        if (*found) {
            resolver = **found;
            break;
        }
    }
    if (!resolver)
        co_return followingFailure(VorletError::InvalidVorletURLError, name + u": no resolver"_s);
    const auto contenthash = co_await resolver->contenthash();
    if (!contenthash)
        co_return followingFailure(VorletError::EthereumError, contenthash.error().detail);
    qCInfo(lcFollowingVorlet, "Get contenthash from %s: %s", qUtf8Printable(name),
           qUtf8Printable(contenthash->value_or(u"nil"_s)));
    if (!*contenthash)
        co_return followingFailure(VorletError::ENSNoContentHashError, name);
    const Result<std::optional<QString>> contentCid = co_await services.resolveContentCID(**contenthash);
    if (!contentCid)
        co_return fail(contentCid.error());
    const std::optional<QString> cid = *contentCid ? ContentPath::checked(**contentCid) : std::nullopt;
    if (!cid)
        co_return followingFailure(VorletError::ENSNoContentHashError, **contenthash);
    ResolvedSite follow;
    follow.link = name;
    follow.kind = VorletType::Ens;
    follow.cid = *cid;
    follow.document = ResolvedSite::Document::PublicVorlet;
    follow.copySocials = true;
    follow.copyJuicebox = true;
    follow.nativeMessages = true;
    follow.foundFeedMessage = "Follow ENS %s: found feed";
    follow.ens = resolver;
    SiteResult site = co_await followResolvedSite(follow);
    co_return site;
}

// Unlike the flows that start from a CID, this one needs a feed: a page without one is refused,
// not turned into an article. The record gets no CID, and the page is used only to look for a
// picture.
QCoro::Task<SiteResult> FollowingVorletModel::followFeed(QString link)
{
    const std::optional<QUrl> url = RemoteUrl::fromText(link);
    if (!url || !RemoteUrl::isFetchable(*url))
        co_return followingFailure(VorletError::InvalidVorletURLError, link + u": not a web address"_s);
    const Result<DiscoveredFeed> found = co_await FeedUtils::findFeed(*url);
    if (!found)
        co_return fail(found.error());
    if (!found->feed)
        co_return followingFailure(VorletError::InvalidVorletURLError, link + u": no feed"_s);
    qCInfo(lcFollowingVorlet, "Follow HTTP feed %s: found feed", qUtf8Printable(link));
    const Result<ParsedFeed> parsed = co_await FeedUtils::parseFeed(*found->feed, *url);
    if (!parsed)
        co_return fail(parsed.error());
    FollowingVorletRecord record = newRecord(link, VorletType::Dns, QDateTime::currentDateTimeUtc());
    record.name = parsed->title.value_or(link);
    record.about = parsed->description.value_or(QString());
    auto site = std::make_unique<FollowingVorletModel>(record);
    StagedSite staged(*site);
    if (!staged.prepared())
        co_return fail(staged.prepared().error());
    co_await setArticlesFrom(site.get(), uniqueArticlesByLink(parsed->articles.value_or(QList<PublicArticleModel>())));

    std::optional<QByteArray> avatar = parsed->image;
    // The page is null when the address itself was the feed, and then only the feed's own picture
    // counts. Otherwise the sources are tried in turn, feed, og:image and link icons, and the
    // first picture found ends the search.
    if (!avatar && found->page) {
        const Result<std::optional<QByteArray>> og = co_await FeedUtils::findAvatarFromOGImage(found->page, *url);
        // An error from the search ends the follow. Finding no picture is a different case: a
        // successful result with an empty value.
        if (!og)
            co_return fail(og.error());
        avatar = *og;
        if (!avatar) {
            const Result<std::optional<QByteArray>> icons =
                co_await FeedUtils::findAvatarFromLinkIcons(found->page, *url);
            if (!icons)
                co_return fail(icons.error());
            avatar = *icons;
        }
    }
    if (avatar && site->storeAvatar(*avatar))
        qCInfo(lcFollowingVorlet, "Follow %s: found avatar from feed", qUtf8Printable(link));
    if (Result<> written = writeNewSite(*site, staged); !written)
        co_return fail(written.error());
    co_return site.release();
}

} // namespace Vorlet::Following
