/*
 * Publishes a site's public folder to the IPFS node and passes the new CID on to the outside
 * services. publishSite() lets one publish per site run at a time and keeps the publishing flag on
 * while any is pending; publishOnce() does the work: key, folder, name services, pin, then the
 * IPNS name. Only failures of the node's own steps fail the publish, while trouble with an outside
 * service or with saving the record does not. Recording, prewarming and the Stashery pin are
 * started at the end and not waited for.
 */
#include "sitepublisher.h"

#include "debugline.h"
#include "filebaseclient.h"
#include "httpexchange.h"
#include "nodewardclient.h"
#include "stasheryclient.h"

#include <ipfs/actorqueue.h>

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

static Q_LOGGING_CATEGORY(lcMyVorlet, "MyVorlet")

static constexpr int publishTimeoutSeconds = 600;

// The publishes of one site: one runs, the others wait for their turn in arrival order, each
// woken on its own from the event loop when the one before it has ended.
struct SitePublishQueue
{
    Ipfs::ActorQueue turns;
    int pending = 0; // the publish at work and the ones waiting
};

// Keyed by the site's key name; an entry exists only while publishes of that site are pending.
// There is no lock, so it must be used from the main thread alone.
static QHash<QString, std::shared_ptr<SitePublishQueue>> &publishQueues()
{
    static QHash<QString, std::shared_ptr<SitePublishQueue>> queues;
    return queues;
}

static Result<> skippedWhileRebuilding(const PublishingSite &site)
{
    printDebugLine(u"Vorlet "_s + site.name() + u" is being rebuilt, skipping publish"_s);
    return fail(ErrorCode::Cancelled,
                u"The site \"%1\" is being rebuilt and was not published. Publish it again once the rebuild has finished."_s
                    .arg(site.name()));
}

// Acts only on a changed CID: with "A" recorded, publishing "A" again neither moves the date nor
// posts a notice, while "B" does both. An unset CID differs from every text, so a first publish is
// recorded.
static QCoro::Task<> saveLastPublished(std::shared_ptr<PublishingSite> site, QString cid)
{
    if (site->lastPublishedCID() == cid)
        co_return;
    const Result<> saved = site->saveLastPublished(QDateTime::currentDateTimeUtc(), cid);
    if (!saved) {
        // The new values stay in memory and reach the disk with the next save of the site.
        qCWarning(lcMyVorlet).noquote() << "Could not record the publish of" << site->name() << ":"
                                        << saved.error().detail;
        co_return;
    }
    co_await site->sendPublishedNotification(cid);
}

static QCoro::Task<> saveFilebasePin(std::shared_ptr<PublishingSite> site, QString requestId, QString cid)
{
    // A failure is only logged: the pin itself was accepted, and the publish goes on.
    const Result<> saved = site->saveFilebasePin(requestId, cid);
    if (!saved)
        qCWarning(lcMyVorlet).noquote() << "Could not record the Filebase pin of" << site->name()
                                        << ":" << saved.error().detail;
    co_return;
}

static QCoro::Task<Result<>> publishOnce(std::shared_ptr<PublishingSite> site,
                                         std::shared_ptr<PublishingNode> node)
{
    const QString key = site->keyName();
    const Result<bool> exists = co_await node->checkKeyExists(key);
    if (!exists)
        co_return fail(exists.error());
    // The name is published with this key further down, so the node must hold it first; the secret
    // store is asked only when the key is missing.
    if (!*exists) {
        const QString ipns = site->ipns();
        const Result<> imported = co_await node->importKeyFromKeychain(key, ipns);
        if (!imported)
            co_return fail(imported.error());
    }
    const QString folder = site->publicFolder();
    const Result<QString> added = co_await node->addDirectory(folder);
    if (!added)
        co_return fail(added.error());
    const QString cid = *added;

    // A snapshot taken once, so settings changed during the awaits below do not mix into this
    // publish.
    const SiteServiceSettings services = site->services();
    // An unset switch counts as off, and a missing domain or key skips the service without an
    // error.
    if (services.nodewardEnabled.value_or(false) && services.nodewardDomain && services.nodewardAPIKey) {
        printDebugLine(u"Nodeward: about to update for "_s + *services.nodewardDomain);
        co_await updateNodewardRecord(cid, *services.nodewardDomain, *services.nodewardAPIKey);
    }
    if (services.filebaseEnabled.value_or(false) && services.filebasePinName && services.filebaseAPIToken) {
        const QString pinName = *services.filebasePinName;
        // With "A" pinned, a new "A" is skipped and "B" is pinned. The emptiness test comes first
        // because it also covers an unset CID, which the comparison could not dereference.
        if (services.filebasePinCID.value_or(QString()).isEmpty() || *services.filebasePinCID != cid) {
            printDebugLine(u"Filebase: about to pin for "_s + pinName);
            const std::optional<QString> requestId =
                co_await pinToFilebase(cid, pinName, *services.filebaseAPIToken);
            if (requestId)
                saveFilebasePin(site, *requestId, cid);
        } else {
            printDebugLine(u"Filebase: no need to pin for "_s + pinName);
        }
    }

    ApiArguments arguments;
    // The lifetime of 7200 hours keeps the name record valid for 300 days, after which it needs a
    // new publish. The key argument selects the site's own key instead of the node's default one.
    arguments << qMakePair(u"arg"_s, cid) << qMakePair(u"allow-offline"_s, u"1"_s)
              << qMakePair(u"key"_s, key) << qMakePair(u"quieter"_s, u"1"_s)
              << qMakePair(u"lifetime"_s, u"7200h"_s);
    const Result<QByteArray> reply =
        co_await node->runAPICommand(u"name/publish"_s, arguments, publishTimeoutSeconds);
    if (!reply)
        co_return fail(reply.error());
    QJsonParseError parseError;
    const QJsonDocument published = QJsonDocument::fromJson(*reply, &parseError);
    // An unparsable reply gives an empty object, so both values are undefined and the check below
    // fails without a special case.
    const QJsonValue name = published.object().value(u"Name"_s);
    const QJsonValue value = published.object().value(u"Value"_s);
    // The node took the publish (its reply said so), so what is known of it is recorded: the
    // content went out under the site's key. Only its confirmation could not be read, and the
    // user is told so rather than shown a publish that did not happen.
    const bool confirmed = published.isObject() && name.isString() && value.isString();
    if (confirmed)
        qCInfo(lcMyVorlet, "Published vorlet %s: %s", qUtf8Printable(name.toString()), qUtf8Printable(cid));
    else
        qCWarning(lcMyVorlet).noquote() << "Published vorlet" << site->name() << cid
                                        << "but the node's reply could not be read:"
                                        << (published.isObject() ? u"Name or Value missing"_s : parseError.errorString());

    // These tasks start at once and run on detached; the shared pointer keeps the site alive for
    // them. Recording comes first, as it sets the last published CID before its first await, and
    // prewarming later reads the URL made from it.
    saveLastPublished(site, cid);
    prewarmSite(site);
    pinSiteToStashery(site);
    if (!confirmed)
        co_return fail(VorletError::IPFSAPIError, ErrorCode::Parse,
                       u"The site was published as %1, but the IPFS node's answer could not be read, so its name "
                       u"is not confirmed."_s.arg(cid),
                       u"name/publish: unreadable reply"_s);
    co_return Result<>{};
}

QCoro::Task<Result<>> publishSite(std::shared_ptr<PublishingSite> site,
                                  std::shared_ptr<PublishingNode> node)
{
    // Refused before joining the queue, so neither the pending count nor the publishing flag
    // changes.
    if (site->isRebuilding())
        co_return skippedWhileRebuilding(*site);

    const QString key = site->keyName();
    std::shared_ptr<SitePublishQueue> &slot = publishQueues()[key];
    if (!slot)
        slot = std::make_shared<SitePublishQueue>();
    // An own copy, because the slot refers into the hash and another site's publish may insert or
    // remove entries during the awaits.
    const std::shared_ptr<SitePublishQueue> queue = slot;
    // The flag follows the count, not the single publish. Two overlapping publishes count 1, 2, 1,
    // 0: the flag goes on at the first 1 and off at 0, without flickering in between.
    if (++queue->pending == 1)
        site->setPublishing(true);
    // Sampled before entering, since afterwards it would no longer tell whether this call had to
    // wait.
    const bool waits = queue->turns.busy();
    Ipfs::ActorQueue::Turn turn = co_await queue->turns.enter();

    // Kept in a variable instead of returned directly, so that the release and the count below run
    // on either path. A rebuild may have begun during the wait, hence the second check.
    Result<> result;
    if (waits && site->isRebuilding())
        result = skippedWhileRebuilding(*site);
    else
        result = co_await publishOnce(site, node);

    turn.release(); // the next publish resumes from the event loop, not inside this one
    if (--queue->pending == 0) {
        // Removes the entry only if it is still this queue, so that a different one stored under
        // the same key stays.
        if (publishQueues().value(key) == queue)
            publishQueues().remove(key);
        site->setPublishing(false);
    }
    co_return result;
}

// One plain GET whose body is counted and dropped; the lines name the site and what is fetched.
// False when the program quits, and nothing more should be fetched.
static QCoro::Task<bool> prewarmFetch(QString siteName, QUrl url, QString kind)
{
    printDebugLine(u"About to prewarm "_s + siteName + kind + u": "_s + url.toString());
    // Named first: g++ 12 may destroy a temporary inside a co_await expression twice.
    const QNetworkRequest request = prewarmRequest(url);
    const HttpExchange reply = co_await fetchUntilQuit(request);
    if (reply.endedByQuit)
        printDebugLine(u"Stopped prewarming "_s + siteName + u": the program quits"_s);
    else if (reply.answered)
        printDebugLine(u"Prewarmed "_s + siteName + kind + u": "_s + QString::number(reply.body.size())
                       + u" bytes"_s);
    else
        printDebugLine(u"Failed to prewarm "_s + siteName + u' ' + url.toString() + kind + u": "_s
                       + reply.errorString);
    // A failed fetch still returns true, so the next URL is tried; only quitting stops the
    // sequence.
    co_return !reply.endedByQuit;
}

// Fetches the site's page, then its vorlet.json, then the page of the last published CID, one
// after the other.
QCoro::Task<> prewarmSite(std::shared_ptr<PublishingSite> site)
{
    const QUrl browser = site->browserURL();
    if (browser.isEmpty())
        co_return;
    const QString name = site->name();
    if (!co_await prewarmFetch(name, browser, QString()))
        co_return;
    QUrl document = browser;
    // Avoids a doubled or missing slash: "/site" and "/site/" both become "/site/vorlet.json", and
    // an empty path becomes "/vorlet.json".
    document.setPath(browser.path().endsWith(u'/') ? browser.path() + u"vorlet.json"_s
                                                   : browser.path() + u"/vorlet.json"_s);
    if (!co_await prewarmFetch(name, document, QString()))
        co_return;
    // Asked for only now, after the earlier fetches, so it reflects the CID recorded by this time.
    const QUrl cidUrl = site->lastPublishedCIDURL();
    if (cidUrl.isEmpty())
        co_return;
    co_await prewarmFetch(name, cidUrl, u" CID"_s);
}

QCoro::Task<> pinSiteToStashery(std::shared_ptr<PublishingSite> site)
{
    const SiteServiceSettings services = site->services();
    // The endpoint is tested separately because it is dereferenced below; without one nothing is
    // requested.
    if (!usesStashery(services.stasheryEnabled) || !services.stasheryAPIEndpoint)
        co_return;
    co_await requestStasheryPin(*services.stasheryAPIEndpoint);
}

} // namespace Vorlet::Publish

