#include "stasheryclient.h"

#include "debugline.h"
#include "httpexchange.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

QCoro::Task<StasheryOutcome> requestStasheryPin(QString endpoint)
{
    const QUrl url = userServiceUrl(endpoint);
    if (url.isEmpty()) {
        printDebugLine(u"Call Stashery API: Incorrect URL"_s);
        co_return StasheryOutcome::BadUrl;
    }
    const HttpExchange reply = co_await exchange(QNetworkRequest(url), "GET"_ba);
    if (!reply.answered) {
        printDebugLine(u"Call Stashery API: Unexpected URLResponse"_s);
        co_return StasheryOutcome::NoReply;
    }
    if (reply.status == 0) {
        printDebugLine(u"Call Stashery API: Invalid HTTPResponse"_s);
        co_return StasheryOutcome::NotHttp;
    }
    if (reply.status == 202)
        co_return StasheryOutcome::Accepted;
    printDebugLine(u"Call Stashery API: Unexpected HTTP Status Code "_s + QString::number(reply.status));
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
    const HttpExchange reply = co_await exchange(QNetworkRequest(url), "GET"_ba);
    if (!reply.answered) {
        printDebugLine(u"Check Stashery Pin Status: Unexpected URLResponse"_s);
        co_return std::nullopt;
    }
    if (reply.status == 0) {
        printDebugLine(u"Check Stashery Pin Status: Invalid HTTPResponse"_s);
        co_return std::nullopt;
    }
    Result<StasheryPinStatus> status = stasheryPinStatusFromJson(reply.body);
    if (!status) {
        printDebugLine(u"Check Stashery Pin Status: Failed to decode JSON"_s);
        co_return std::nullopt;
    }
    co_return *status;
}

} // namespace Vorlet::Publish
