/*
 * Sends GET requests to the pinning service and turns each way they can end into a value instead
 * of an error. Both public calls build their URL from the site's endpoint, go through one shared
 * request helper and print a debug line on failure. A pin request is judged by its status code
 * alone, a status request by its body alone.
 */
#include "stasheryclient.h"

#include "debugline.h"
#include "httpexchange.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

// One plain GET to the service; the lines of a failure start with `prefix`. Nothing when there
// was no HTTP reply.
static QCoro::Task<std::optional<HttpExchange>> stasheryGet(QUrl url, QString prefix, StasheryOutcome *failure)
{
    const QNetworkRequest request(url);
    const HttpExchange reply = co_await exchange(request, "GET"_ba);
    if (!reply.answered) {
        printDebugLine(prefix + u"Unexpected URLResponse"_s);
        *failure = StasheryOutcome::NoReply;
        co_return std::nullopt;
    }
    // An answered reply with status 0 is taken as not being HTTP, so a reply that is handed back
    // has a non-zero status.
    if (reply.status == 0) {
        printDebugLine(prefix + u"Invalid HTTPResponse"_s);
        *failure = StasheryOutcome::NotHttp;
        co_return std::nullopt;
    }
    co_return reply;
}

QCoro::Task<StasheryOutcome> requestStasheryPin(QString endpoint)
{
    const QUrl url = userServiceUrl(endpoint);
    if (url.isEmpty()) {
        printDebugLine(u"Call Stashery API: Incorrect URL"_s);
        co_return StasheryOutcome::BadUrl;
    }
    // Read only when the helper returns nothing, and the helper sets it on both of those paths, so
    // this first value is not what the caller gets.
    StasheryOutcome failure = StasheryOutcome::NoReply;
    const std::optional<HttpExchange> reply = co_await stasheryGet(url, u"Call Stashery API: "_s, &failure);
    if (!reply)
        co_return failure;
    if (reply->status == 202)
        co_return StasheryOutcome::Accepted;
    printDebugLine(u"Call Stashery API: Unexpected HTTP Status Code "_s + QString::number(reply->status));
    co_return StasheryOutcome::UnexpectedStatus;
}

QCoro::Task<std::optional<StasheryPinStatus>> fetchStasheryPinStatus(QString endpoint)
{
    const QUrl url = userServiceUrl(endpoint + u"/status"_s);
    if (url.isEmpty()) {
        printDebugLine(u"Check Stashery Pin Status: Incorrect API URL for checking status"_s);
        co_return std::nullopt;
    }
    printDebugLine(u"Check Stashery Pin Status: "_s + url.toString());
    StasheryOutcome failure = StasheryOutcome::NoReply;
    const std::optional<HttpExchange> reply = co_await stasheryGet(url, u"Check Stashery Pin Status: "_s, &failure);
    if (!reply)
        co_return std::nullopt;
    // The HTTP status is not looked at: an error reply ends as a decoding failure unless its body
    // is a valid status object.
    Result<StasheryPinStatus> status = stasheryPinStatusFromJson(reply->body);
    if (!status) {
        printDebugLine(u"Check Stashery Pin Status: Failed to decode JSON"_s);
        co_return std::nullopt;
    }
    co_return *status;
}

} // namespace Vorlet::Publish
