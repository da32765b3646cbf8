/*
 * Points a named pin at a CID through the service's list of pins, and reads a pin request back.
 * Pinning takes two exchanges in a fixed order: a GET by name, whose answer decides where the POST
 * after it goes. A request id that was found becomes part of the POST's path and so replaces that
 * pin, while a readable answer without one sends the POST to the list itself. Failures end the
 * coroutine early with an empty result.
 */
#include "filebaseclient.h"

#include "debugline.h"
#include "httpexchange.h"
#include "serviceendpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

// Qt aborts a transfer when no bytes move for this long (60 seconds). It applies to each request
// separately, so the two exchanges of one pinning do not share it.
static constexpr int requestTimeoutMs = 60'000;
static const QString pinsPath = u"/v1/ipfs/pins"_s;

// The lookup asks for the pin by its exact name, in every state and with the largest page the
// API allows: the default (pinned only, ten results) misses queued and older pins, and each
// miss would leave a duplicate pin behind.
static QString lookupQuery(const QString &pinName)
{
    // A name such as "a&b" goes out as "a%26b"; left as it is, the "&" would end the value and the
    // lookup would ask for "a".
    return u"name="_s + percentEncoded(pinName)
           + u"&match=exact&status=queued,pinning,pinned,failed&limit=1000"_s;
}

// What the lookup of the pin by name found: the request id of the pin of that name, none when
// the service has none, or an unreadable reply. Only a readable "none" may lead to a new pin:
// anything else would leave a duplicate pin behind at every change of the CID.
struct PinLookup
{
    // False unless set, so each early `return {}` in findRequestId() counts as unreadable and
    // stops the pinning.
    bool readable = false;
    std::optional<QString> requestId;
};

static PinLookup findRequestId(const HttpExchange &list, const QString &pinName)
{
    if (list.status < 200 || list.status > 299) {
        printDebugLine(u"Filebase: error occurred when finding request ID for "_s + pinName
                       + u" http status "_s + QString::number(list.status));
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(list.body, &parseError);
    if (json.isNull()) {
        printDebugLine(u"Filebase: error occurred when finding request ID for "_s + pinName + u' '
                       + parseError.errorString());
        return {};
    }
    printDebugLine(u"Filebase: JSON object for finding existing requestID: "_s + prettyJson(list.body));
    // Valid JSON that is not an object gives an empty object here, and a missing key gives an
    // undefined value, so both end at the isArray() test.
    const QJsonValue results = json.object().value(u"results"_s);
    if (!results.isArray()) {
        printDebugLine(u"Filebase: error occurred when finding request ID for "_s + pinName
                       + u" no results in the reply"_s);
        return {};
    }
    for (const QJsonValue &result : results.toArray()) {
        const QJsonValue name = result.toObject().value(u"pin"_s).toObject().value(u"name"_s);
        // The name is compared again although the query asks for an exact match: taking an entry
        // of another name would replace the wrong pin. The first entry that matches decides.
        if (!name.isString() || name.toString() != pinName)
            continue;
        const QJsonValue requestId = result.toObject().value(u"requestid"_s);
        if (!requestId.isString() || requestId.toString().isEmpty()) {
            // A pin of that name that cannot be replaced: a new one would stand beside it.
            printDebugLine(u"Filebase: request ID for "_s + pinName + u" found: N/A"_s);
            return {};
        }
        printDebugLine(u"Filebase: request ID for "_s + pinName + u" found: "_s + requestId.toString());
        return {true, requestId.toString()};
    }
    printDebugLine(u"Filebase: request ID for "_s + pinName + u" not found"_s);
    // The one result that leads to a new pin: an empty "results" array, for example, skips the
    // loop and arrives here.
    return {true, std::nullopt};
}

// The parameters are taken by value so that the coroutine owns them while it is suspended;
// references could dangle by the time a reply arrives.
QCoro::Task<std::optional<QString>> pinToFilebase(QString cid, QString pinName, QString apiToken,
                                                  QUrl base)
{
    if (base.isEmpty())
        base = currentServiceEndpoints().filebase;
    const QUrl listUrl = serviceUrl(base, pinsPath, lookupQuery(pinName));
    if (listUrl.isEmpty()) {
        printDebugLine(u"Filebase: failed to construct the API URL"_s);
        co_return std::nullopt;
    }
    const QNetworkRequest listRequest = bearerJsonRequest(listUrl, apiToken);
    const HttpExchange list = co_await exchange(listRequest, "GET"_ba, QByteArray(), requestTimeoutMs);
    if (!list.answered) {
        printDebugLine(u"Filebase: request to find existing request ID failed"_s);
        co_return std::nullopt;
    }
    const PinLookup lookup = findRequestId(list, pinName);
    if (!lookup.readable)
        co_return std::nullopt;
    const std::optional<QString> &existing = lookup.requestId;

    const QByteArray pin = QJsonDocument(QJsonObject{{u"name"_s, pinName}, {u"cid"_s, cid}})
                               .toJson(QJsonDocument::Compact);
    // With the existing request id "abc" the path is "/v1/ipfs/pins/abc", which replaces that pin;
    // without one it is "/v1/ipfs/pins", which adds a pin.
    const QUrl postUrl = serviceUrl(base, existing ? pinsPath + u'/' + percentEncoded(*existing)
                                                   : pinsPath);
    if (postUrl.isEmpty())
        co_return std::nullopt;
    const QNetworkRequest postRequest = bearerJsonRequest(postUrl, apiToken);
    const HttpExchange post = co_await exchange(postRequest, "POST"_ba, pin, requestTimeoutMs);
    if (!post.answered) {
        printDebugLine(u"Filebase: failed to send POST request"_s);
        co_return std::nullopt;
    }
    // Any 2xx status passes, 202 as well as 200. A reply that is not HTTP has status 0 and is
    // turned away here.
    if (post.status < 200 || post.status > 299) {
        printDebugLine(u"Filebase: http response is non-200 "_s + QString::number(post.status)
                       + u' ' + post.errorString);
        co_return std::nullopt;
    }
    const QJsonDocument reply = QJsonDocument::fromJson(post.body);
    if (reply.isNull()) {
        printDebugLine(u"Filebase: failed to parse JSON response"_s);
        co_return std::nullopt;
    }
    printDebugLine(u"Filebase: got response: "_s + prettyJson(post.body));
    // Read from this reply even when a pin was replaced, since the replacement may carry another
    // id than the one looked up.
    const QJsonValue requestId = reply.object().value(u"requestid"_s);
    if (!requestId.isString())
        co_return std::nullopt;
    printDebugLine(u"Filebase: the latest request ID for "_s + pinName + u" is "_s
                   + requestId.toString());
    co_return requestId.toString();
}

QCoro::Task<FilebasePinStatus> checkFilebasePinStatus(QString requestId, QString pinName,
                                                      QString apiToken, QUrl base)
{
    if (base.isEmpty())
        base = currentServiceEndpoints().filebase;
    const QUrl url = serviceUrl(base, pinsPath + u'/' + percentEncoded(requestId));
    if (url.isEmpty()) {
        printDebugLine(u"Filebase: failed to construct the API URL"_s);
        co_return FilebasePinStatus{};
    }
    const QNetworkRequest readRequest = bearerJsonRequest(url, apiToken);
    const HttpExchange read = co_await exchange(readRequest, "GET"_ba, QByteArray(), requestTimeoutMs);
    if (!read.answered) {
        printDebugLine(u"Filebase: request to find existing pin failed"_s);
        co_return FilebasePinStatus{};
    }
    // The HTTP status is not tested before parsing: a refusal may carry a JSON body too, and its
    // reason is evaluated below.
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(read.body, &parseError);
    if (json.isNull()) {
        printDebugLine(u"Filebase: error occurred when finding request ID for "_s + pinName + u' '
                       + parseError.errorString());
        co_return FilebasePinStatus{};
    }
    printDebugLine(QString::fromUtf8(json.toJson(QJsonDocument::Compact)));
    const QJsonObject reply = json.object();
    const QJsonValue reason = reply.value(u"error"_s).toObject().value(u"reason"_s);
    if (reason.isString()) {
        printDebugLine(u"Filebase: check pin status error - "_s + reason.toString());
        FilebasePinStatus status;
        // Only this reason gives the user a message. Any other reason is printed and returns a
        // status with every field absent, the same as a failed request.
        if (reason.toString() == u"ERR_INVALID_TOKEN"_s)
            status.message = u"Please check API token"_s;
        co_return status;
    }
    const QJsonValue state = reply.value(u"status"_s);
    const QJsonValue cid = reply.value(u"pin"_s).toObject().value(u"cid"_s);
    // Both fields are required: a reply with a state but no CID gives an empty status, not a
    // half-filled one.
    if (!state.isString() || !cid.isString())
        co_return FilebasePinStatus{};
    co_return FilebasePinStatus{cid.toString(), requestId, state.toString(), std::nullopt};
}

} // namespace Vorlet::Publish
