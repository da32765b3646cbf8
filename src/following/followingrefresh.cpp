// The refresh of one followed site: its current content by kind, the site document or the
// feed, the merge, the avatar and the save.
#include "followingvorletmodel.h"

#include "contentpath.h"
#include "followingarticlemodel.h"
#include "followingerror.h"
#include "followinglog.h"
#include "followingservices.h"
#include "remotefetch.h"
#include "remoteurl.h"

#include <model/jsoncoder.h>
#include <platform/debugprint.h>

#include <QPointer>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

using namespace Model;

// Every kind except Dns is refreshed through a content identifier and the local gateway.
static bool isCidBacked(VorletType type)
{
    return type != VorletType::Dns;
}

static bool logsFeedSteps(VorletType type)
{
    return type == VorletType::Ens || type == VorletType::Dotbit;
}

// Wraps refresh() so that the busy marks are taken back in one place, whichever way refresh()
// returns. A call made while another is running reports success at once; it does not wait for the
// running one.
QCoro::Task<Result<>> FollowingVorletModel::update()
{
    // One refresh of a site at a time: a second would merge the same records again.
    if (m_refreshing) {
        qCInfo(lcFollowingVorlet, "Vorlet %s is still being updated", qUtf8Printable(name()));
        co_return {};
    }
    m_refreshing = true;
    QPointer<FollowingVorletModel> self(this);
    Result<> result = co_await refresh();
    // The site can be deleted while the refresh is suspended, and then there are no marks left to
    // reset.
    if (self) {
        m_refreshing = false;
        setUpdating(false);
    }
    co_return result;
}

// The bytes are decoded before they are written, so data that is no image never replaces the
// stored picture, and the picture in memory changes only after the file was written. False tells
// the caller that it may try another source.
bool FollowingVorletModel::storeAvatar(const QByteArray &bytes)
{
    QImage image;
    if (bytes.isEmpty() || !image.loadFromData(bytes))
        return false;
    if (!saveAvatar(bytes))
        return false;
    setAvatar(std::make_shared<const QImage>(std::move(image)));
    return true;
}

// False stands for a failed lookup, a missing image, an image that could not be stored and a site
// deleted during the wait. Callers therefore have to check their own pointer to the site before
// going on.
QCoro::Task<bool> FollowingVorletModel::storeNameServiceAvatar(Namewell::ENSResolver ens)
{
    QPointer<FollowingVorletModel> self(this);
    const auto image = co_await ens.getAvatarImage();
    co_return self && image && *image && storeAvatar(**image);
}

// A failed save is logged and not returned, so the refresh still counts as done. m_unsavedRecord
// makes a later refresh write the record even when the content has not changed.
void FollowingVorletModel::saveAfterRefresh()
{
    if (const Result<> saved = save(); !saved) {
        // The new values stay in memory; the next refresh writes the record again.
        qCCritical(lcFollowingVorlet).noquote() << "Could not save the followed site" << name() << ":"
                                               << saved.error().detail;
        m_unsavedRecord = true;
        return;
    }
    m_unsavedRecord = false;
}

// Keeps the detail of the name service's error for the log but gives the failure our own kind, and
// with it our own sentence for the user.
static tl::unexpected<Error> passedOn(VorletError kind, const Namewell::NameError &error)
{
    return followingFailure(kind, error.detail);
}

// Works in three stages: the switch finds the current CID by the kind of site, the CID is compared
// with the recorded one, and new content is read from the site document or, failing that, from a
// feed. Dns sites leave the switch early and go straight to the feed. Must be run through
// update(), which clears the updating mark set here.
QCoro::Task<Result<>> FollowingVorletModel::refresh()
{
    QPointer<FollowingVorletModel> self(this);
    // The services live in a static object, so this reference stays valid across the waits below.
    const FollowingServices &services = FollowingServices::current();
    qCInfo(lcFollowingVorlet, "Updating vorlet %s, link: %s, id: %s", qUtf8Printable(name()), qUtf8Printable(link()),
           qUtf8Printable(idString()));
    setUpdating(true);
    // A site known by its web address needs no gateway (and so no node).
    const QString gateway = services.gateway && isCidBacked(vorletType()) ? services.gateway() : QString();
    std::optional<QString> cid;
    std::optional<Namewell::ENSResolver> ens;

    switch (vorletType()) {
    case VorletType::Vorlet:
    case VorletType::Dnslink: {
        const Result<QString> resolved = co_await services.resolve(link());
        if (!resolved)
            co_return fail(resolved.error());
        // checked() may yield nothing, and then the refresh fails here: the code after the switch
        // dereferences cid without another test.
        cid = ContentPath::checked(*resolved);
        if (!cid)
            co_return followingFailure(VorletError::InvalidVorletURLError, u"resolved to "_s + *resolved);
        break;
    }
    case VorletType::Ens: {
        const Namewell::Namewell configuration = services.ensRefreshConfiguration();
        auto found = co_await configuration.resolver(link());
        if (!found)
            co_return passedOn(VorletError::EthereumError, found.error());
        if (!*found)
            co_return followingFailure(VorletError::InvalidVorletURLError, link() + u": no resolver"_s);
        ens = **found;
        const auto address = co_await ens->addr();
        if (!self)
            co_return fail(ErrorCode::Cancelled, {});
        // The wallet address is a side result: when there is none, or its lookup fails, the
        // refresh goes on to the content hash.
        if (!address || !*address) {
            debugPrint(u"Tipping: no wallet address for "_s + link());
        } else {
            const QString hex = (*address)->hex();
            debugPrint(u"Tipping: got wallet address for "_s + link() + u": "_s + hex);
            // Compared before setWalletAddress() overwrites the old value. The record holds the
            // address with "0x" and hex comes without it, so the prefix is added for the
            // comparison.
            const bool changed = m_record.walletAddress != u"0x"_s + hex;
            setWalletAddress(hex);
            // Saved right away, because the refresh may still fail or find no new content and
            // would then not write the record. If only the time of the lookup changed, nothing is
            // written here.
            if (changed)
                saveAfterRefresh();
        }
        const auto contenthash = co_await ens->contenthash();
        if (!contenthash)
            co_return passedOn(VorletError::EthereumError, contenthash.error());
        qCInfo(lcFollowingVorlet, "Get contenthash from %s: %s", qUtf8Printable(link()),
               qUtf8Printable(contenthash->value_or(u"nil"_s)));
        if (!*contenthash)
            co_return followingFailure(VorletError::ENSNoContentHashError, link());
        const Result<std::optional<QString>> contentCid = co_await services.resolveContentCID(**contenthash);
        if (!contentCid)
            co_return fail(contentCid.error());
        // A content hash that resolves to nothing leaves cid empty and is reported below like a
        // missing one, with the hash itself as the detail.
        if (*contentCid)
            cid = ContentPath::checked(**contentCid);
        if (!cid)
            co_return followingFailure(VorletError::ENSNoContentHashError, **contenthash);
        break;
    }
    case VorletType::Dotbit: {
        const std::optional<Names::DWebRecord> record = co_await services.dotBitResolve(link());
        if (!record)
            co_return followingFailure(VorletError::DotBitNoDWebRecordError, link());
        // A record of type ipfs already holds the content identifier; any other type holds a name
        // that the node must resolve first.
        if (record->type == Names::DWebRecordType::ipfs) {
            cid = ContentPath::checked(record->value);
        } else {
            const Result<QString> resolved = co_await services.resolve(record->value);
            if (!resolved)
                co_return followingFailure(VorletError::DotBitIPNSResolveError, resolved.error().detail);
            cid = ContentPath::checked(*resolved);
        }
        if (!cid)
            co_return followingFailure(VorletError::DotBitNoDWebRecordError, link() + u": "_s + record->value);
        break;
    }
    case VorletType::Dns: {
        const std::optional<QUrl> url = RemoteUrl::fromText(link());
        if (!url || !RemoteUrl::isFetchable(*url))
            co_return followingFailure(VorletError::VorletFeedError, link() + u": not a web address"_s);
        // There is no CID to compare for a web address, so the feed is fetched on each refresh.
        Result<> fed = co_await refreshFromFeed(*url, std::nullopt, std::nullopt);
        co_return fed;
    }
    }
    if (!self)
        co_return fail(ErrorCode::Cancelled, {});

    // Each case that leaves the switch by break has made sure that cid holds a value. A site
    // without a recorded CID never compares equal, so its first refresh always goes on.
    if (m_record.cid == *cid) {
        qCInfo(lcFollowingVorlet, "Vorlet %s has no update", qUtf8Printable(name()));
        // The content is the same, but an earlier save failed, so the record in memory is newer
        // than the file.
        if (m_unsavedRecord)
            saveAfterRefresh();
        co_return {};
    }
    if (logsFeedSteps(vorletType()))
        qCInfo(lcFollowingVorlet, "Vorlet %s has update", qUtf8Printable(name()));
    if (services.pin)
        services.pin(*cid); // in the background: nobody waits for the pin

    // Stays false when the document was merged, and also when the refresh failed on the way; only
    // a missing or unreadable document sets it and lets the feed be tried.
    bool handedOver = false;
    Result<> fromDocument = co_await refreshFromDocument(gateway, *cid, ens, &handedOver);
    if (!handedOver || !self)
        co_return fromDocument;
    Result<> fromFeed = co_await refreshFromFeed(ContentPath::gatewayUrl(gateway, *cid), cid, ens);
    co_return fromFeed;
}

// Reads the site's own document and, once it decodes, does the whole refresh from it. Articles
// that are not in the document are removed, which refreshFromFeed() does not do. handedOver points
// into the frame of refresh(), which waits for this coroutine and so keeps it alive.
QCoro::Task<Result<>> FollowingVorletModel::refreshFromDocument(QString gateway, QString cid,
                                                                std::optional<Namewell::ENSResolver> ens,
                                                                bool *handedOver)
{
    QPointer<FollowingVorletModel> self(this);
    const QUrl documentUrl = ContentPath::gatewayUrl(gateway, cid, u"vorlet.json"_s);
    if (!documentUrl.isValid())
        co_return followingFailure(VorletError::InvalidVorletURLError, gateway);
    const Result<RemoteReply> reply = co_await fetchRemote(documentUrl, maxDocumentBytes);
    if (!self)
        co_return fail(ErrorCode::Cancelled, {});
    // Any failed fetch leads to the feed, whether the file is missing or the gateway did not
    // answer.
    if (!reply || !reply->isSuccess()) {
        if (reply && logsFeedSteps(vorletType()))
            qCInfo(lcFollowingVorlet, "Vorlet %s does not have vorlet.json", qUtf8Printable(name()));
        *handedOver = true;
        co_return {};
    }
    const Result<PublicVorletModel> document =
        JSONCoder::decodeObject(reply->body).and_then(publicVorletFromJson);
    if (!document) {
        *handedOver = true;
        co_return {};
    }
    // For Dotbit sites the stored Juicebox values are left as they are.
    const bool withJuicebox = vorletType() != VorletType::Dotbit;
    update([&](FollowingVorletRecord &record) {
        record.name = document->name;
        record.about = document->about;
        record.updated = document->updated;
        record.twitterUsername = document->twitterUsername;
        record.githubUsername = document->githubUsername;
        record.telegramUsername = document->telegramUsername;
        record.mastodonUsername = document->mastodonUsername;
        if (withJuicebox) {
            record.juiceboxEnabled = document->juiceboxEnabled;
            record.juiceboxProjectID = document->juiceboxProjectID;
            record.juiceboxProjectIDGoerli = document->juiceboxProjectIDGoerli;
        }
    });
    // A local write failure ends the refresh: merging the feed as well would add the same posts
    // again under their web addresses. The CID is not recorded, so the next refresh retries.
    const Result<> merged = co_await mergeArticles(document->articles, true);
    if (!self)
        co_return fail(ErrorCode::Cancelled, {});
    if (!merged)
        co_return merged;

    // The avatar of the ENS name comes first, and avatar.png from the site's folder is fetched
    // only when that gave no picture. If neither works the old picture stays, and the refresh
    // still succeeds.
    bool avatarStored = false;
    if (ens) {
        avatarStored = co_await storeNameServiceAvatar(*ens);
        if (!self)
            co_return fail(ErrorCode::Cancelled, {});
    }
    if (!avatarStored) {
        const Result<RemoteReply> avatar =
            co_await fetchRemote(ContentPath::gatewayUrl(gateway, cid, u"avatar.png"_s), maxImageBytes);
        if (!self)
            co_return fail(ErrorCode::Cancelled, {});
        if (avatar && avatar->isSuccess())
            storeAvatar(avatar->body);
    }

    // The CID is recorded last because it marks this content as done. Recorded before the merge,
    // it would make the next refresh report "no update" after a merge that had failed.
    update([&](FollowingVorletRecord &record) {
        record.cid = cid;
        record.lastRetrieved = QDateTime::currentDateTimeUtc();
    });
    saveAfterRefresh();
    // m_unsavedRecord was set just now by saveAfterRefresh() and so tells how the save went.
    if (logsFeedSteps(vorletType()))
        debugPrint(u"Vorlet "_s + name() + (m_unsavedRecord ? u" failed to save during update"_s : u" updated and saved"_s));
    co_return {};
}

// The picture of a site known by its web address: the feed's own, else the square og:image of
// its page, else the page's widest icon.
static QCoro::Task<Result<std::optional<QByteArray>>> feedSiteAvatar(HtmlPage page, std::optional<QString> declared,
                                                                     std::optional<QByteArray> feedImage, QUrl link)
{
    if (feedImage)
        co_return feedImage;
    // Feed discovery may have ended without a page. One is then fetched from the home link the
    // feed declares or, if that is missing or not fetchable, from the root of the feed's host: a
    // feed at /blog/feed.xml leads to "/" on the same host, always over https and without the
    // port.
    if (!page) {
        QUrl home;
        if (const std::optional<QUrl> url = declared ? RemoteUrl::fromText(*declared) : std::nullopt;
            url && RemoteUrl::isFetchable(*url))
            home = *url;
        else if (!link.host().isEmpty())
            home = QUrl(u"https://"_s + link.host(QUrl::FullyEncoded) + u'/');
        if (home.isEmpty())
            co_return std::nullopt;
        page = co_await FeedUtils::fetchPage(home);
        if (!page)
            co_return std::nullopt;
    }
    debugPrint(u"FeedAvatar: Trying to fetch og:image as feed avatar"_s);
    const Result<std::optional<QByteArray>> og = co_await FeedUtils::findAvatarFromOGImage(page, link);
    // An error is passed on and ends the refresh, whereas a page that simply has no such picture
    // leads on to the icons.
    if (!og)
        co_return fail(og.error());
    if (*og) {
        // An avatar should be square: a 400 by 400 picture is taken, one of 1200 by 630 is passed
        // over for the icons.
        QImage image;
        if (!image.loadFromData(**og) || image.width() == image.height())
            co_return og;
    }
    debugPrint(u"FeedAvatar: Trying to fetch icons from links as feed avatar"_s);
    Result<std::optional<QByteArray>> icons = co_await FeedUtils::findAvatarFromLinkIcons(page, link);
    co_return icons;
}

// Serves two callers: Dns sites with their own address and no CID, and CID-backed sites with a
// gateway address. Finding and parsing the feed, and choosing the picture of a Dns site, come
// before the record is touched, so a failure there leaves the site as it was.
QCoro::Task<Result<>> FollowingVorletModel::refreshFromFeed(QUrl location, std::optional<QString> cid,
                                                            std::optional<Namewell::ENSResolver> ens)
{
    QPointer<FollowingVorletModel> self(this);
    const VorletType type = vorletType();
    // The same lack of a feed gets a different message by kind: for a CID-backed site it means
    // that no site was found, for a web address that the feed could not be read.
    const VorletError noFeed = isCidBacked(type) ? VorletError::InvalidVorletURLError : VorletError::VorletFeedError;
    if (!location.isValid())
        co_return followingFailure(noFeed, location.toString());
    if (logsFeedSteps(type))
        qCInfo(lcFollowingVorlet, "Vorlet %s is finding feed at %s", qUtf8Printable(name()),
               qUtf8Printable(location.toString(QUrl::FullyEncoded)));
    const Result<DiscoveredFeed> found = co_await FeedUtils::findFeed(location);
    if (!self)
        co_return fail(ErrorCode::Cancelled, {});
    if (!found)
        co_return fail(found.error());
    if (!found->feed)
        co_return followingFailure(noFeed, location.toString() + u": no feed"_s);
    if (logsFeedSteps(type))
        qCInfo(lcFollowingVorlet, "Vorlet %s feed data fetched: %lld bytes", qUtf8Printable(name()),
               qlonglong(found->feed->size()));
    const Result<ParsedFeed> parsed = co_await FeedUtils::parseFeed(*found->feed, location);
    if (!self)
        co_return fail(ErrorCode::Cancelled, {});
    if (!parsed)
        co_return fail(parsed.error());
    std::optional<QByteArray> siteAvatar;
    // Only Dns sites search their pages for a picture; the others make do with the one named in
    // the feed.
    if (type == VorletType::Dns) {
        const Result<std::optional<QByteArray>> chosen =
            co_await feedSiteAvatar(found->page, parsed->homeLink, parsed->image, location);
        if (!self)
            co_return fail(ErrorCode::Cancelled, {});
        if (!chosen)
            co_return fail(chosen.error());
        siteAvatar = *chosen;
    } else {
        siteAvatar = parsed->image;
    }

    // Taken once, so that `updated` and `lastRetrieved` carry exactly the same time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    update([&](FollowingVorletRecord &record) {
        if (cid)
            record.cid = cid;
        // A feed without a title shows the site under its link; a missing description clears the
        // old text.
        record.name = parsed->title.value_or(record.link);
        record.about = parsed->description.value_or(QString());
        record.updated = now;
        record.lastRetrieved = now;
    });
    // A feed often lists only its latest posts, so stored articles missing from it are kept.
    if (parsed->articles) {
        const Result<> merged = co_await mergeArticles(*parsed->articles, false);
        if (!self)
            co_return fail(ErrorCode::Cancelled, {});
        if (!merged)
            co_return merged;
    }
    bool avatarStored = false;
    if (ens) {
        avatarStored = co_await storeNameServiceAvatar(*ens);
        if (!self)
            co_return fail(ErrorCode::Cancelled, {});
    }
    // The picture found earlier is used only when the ENS name gave none. A picture that does not
    // decode leaves the old one in place.
    if (!avatarStored && siteAvatar)
        storeAvatar(*siteAvatar);
    saveAfterRefresh();
    co_return {};
}

} // namespace Vorlet::Following
