/*
 * Points a name record at a new CID with two GET requests: the first finds the record's uid by
 * domain, the second publishes the CID under that uid. Each reply must have arrived, parse as JSON
 * and carry the status "ok", in that order. The first check that fails ends the update with its
 * own outcome, so nothing is published without a uid.
 */
#include "nodewardclient.h"

#include "debugline.h"
#include "httpexchange.h"
#include "serviceendpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

// Applies to each request on its own, so a slow lookup and a slow publish together can take about
// two minutes.
static constexpr int requestTimeoutMs = 60'000;

QCoro::Task<NodewardOutcome> updateNodewardRecord(QString cid, QString domain, QString apiKey,
                                                  QUrl base)
{
    if (base.isEmpty())
        base = currentServiceEndpoints().nodeward;
    // The domain is percent-encoded so that no character of it can add to the query.
    const QUrl lookupUrl = serviceUrl(base, u"/api/eth-names-ipns/"_s,
                                      u"name="_s + percentEncoded(domain));
    if (lookupUrl.isEmpty()) {
        printDebugLine(u"Nodeward: failed to construct the initial URL"_s);
        co_return NodewardOutcome::BadUrl;
    }
    const QNetworkRequest lookupRequest = bearerJsonRequest(lookupUrl, apiKey);
    const HttpExchange lookup = co_await exchange(lookupRequest, "GET"_ba, QByteArray(), requestTimeoutMs);
    if (!lookup.answered) {
        printDebugLine(u"Nodeward: request to find UID failed"_s);
        co_return NodewardOutcome::LookupFailed;
    }
    QJsonParseError parseError;
    const QJsonDocument lookupJson = QJsonDocument::fromJson(lookup.body, &parseError);
    if (lookupJson.isNull()) {
        printDebugLine(u"Nodeward: error occurred when updating vorlet "_s + parseError.errorString());
        co_return NodewardOutcome::LookupNotJson;
    }
    // JSON that is not an object yields an empty object here, so its status is undefined and it
    // counts as refused.
    if (lookupJson.object().value(u"status"_s) != u"ok"_s)
        co_return NodewardOutcome::LookupRefused;
    // Only the first entry counts. Missing parts turn into undefined or empty values along the
    // chain: with "data":[] the uid is undefined, which ends as RecordNotFound.
    const QJsonValue uid = lookupJson.object().value(u"data"_s).toArray().at(0).toObject().value(u"uid"_s);
    if (!uid.isString()) {
        printDebugLine(u"Nodeward: uid for "_s + domain + u" not found"_s);
        co_return NodewardOutcome::RecordNotFound;
    }
    printDebugLine(u"Nodeward: uid for "_s + domain + u" found: "_s + uid.toString());

    // The uid and the CID are encoded like the domain, so that a slash in either cannot add a path
    // segment.
    const QUrl publishUrl = serviceUrl(base, u"/api/eth-names-ipns/"_s + percentEncoded(uid.toString())
                                                 + u"/publish/"_s + percentEncoded(cid) + u'/');
    if (publishUrl.isEmpty())
        co_return NodewardOutcome::BadUrl;
    const QNetworkRequest publishRequest = bearerJsonRequest(publishUrl, apiKey);
    const HttpExchange publish = co_await exchange(publishRequest, "GET"_ba, QByteArray(), requestTimeoutMs);
    if (!publish.answered)
        co_return NodewardOutcome::PublishFailed;
    const QJsonDocument publishJson = QJsonDocument::fromJson(publish.body, &parseError);
    if (publishJson.isNull()) {
        printDebugLine(u"Nodeward: error occurred when publishing vorlet "_s + parseError.errorString());
        co_return NodewardOutcome::PublishNotJson;
    }
    // Logged before the status is judged, so the text of a refusal is in the log too.
    printDebugLine(u"Nodeward: "_s + prettyJson(publish.body));
    if (publishJson.object().value(u"status"_s) != u"ok"_s)
        co_return NodewardOutcome::PublishRefused;
    printDebugLine(u"Nodeward: vorlet published successfully"_s);
    co_return NodewardOutcome::Published;
}

} // namespace Vorlet::Publish
