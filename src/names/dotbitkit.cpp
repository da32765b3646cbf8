/*
 * Asks the indexer for the records of a .bit account and turns the first usable web record into a
 * DWebRecord. The request goes out as a JSON POST, the reply is checked layer by layer, and the
 * records are then walked in the order received. A problem at any layer ends in the same empty
 * result, so a caller cannot tell a network failure from an account without a record. The reply
 * and the records visited are also printed to standard output.
 */
#include "dotbitkit.h"

#include <Namewell/contentidentifier.h>
#include <Namewell/httpfetch.h>
#include <platform/remotehost.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTextBoundaryFinder>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace Vorlet::Names {

DotBitKit &DotBitKit::shared()
{
    static DotBitKit instance;
    return instance;
}

const QUrl &DotBitKit::recordsURL()
{
    // Built once, so a changed setting takes effect only after a restart. The path is joined on as
    // text and brings its own leading slash.
    static const QUrl url(
        QSettings().value(u"VorletSettingsDotBitIndexerHostKey"_s, u"https://indexer-v1.did.id"_s).toString()
        + u"/v1/account/records"_s);
    return url;
}

// Counts characters as a reader sees them, so an emoji of several UTF-16 units is one. The start
// is not counted and the end is: "abc" has boundaries at 1, 2 and 3, and the next call gives -1
// and stops the loop.
static qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Anything but a string, number or boolean becomes empty text, which as a key fails the "dweb"
// test in resolve().
static QString jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble() || value.isBool())
        return value.toVariant().toString();
    return {};
}

static void printLine(const QString &line)
{
    std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
    // Shows the line at once even when output goes to a pipe or file, where it would otherwise
    // wait in a buffer.
    std::fflush(stdout);
}

// A record's domain that names this machine or its network by address (or as "localhost"),
// where the indexer does not live: such a record is nothing (RemoteHost's rule).
static bool leadsInward(const QString &value)
{
    const std::optional<RemoteHost::Reach> reach = RemoteHost::literalReach(value);
    if (!reach)
        return false;
    // An indexer set by name has no literal reach and counts as public; one set by address is
    // judged by that address.
    const RemoteHost::Reach indexer =
        RemoteHost::literalReach(DotBitKit::recordsURL().host()).value_or(RemoteHost::Reach::Public);
    return !RemoteHost::mayLead(indexer, *reach);
}

// The name is taken by value because the coroutine still uses it after the wait, when a caller's
// string might be gone.
QCoro::Task<std::optional<DWebRecord>> DotBitKit::resolve(QString name) const
{
    // Counts the whole name as given: "abc" ends here without a request, "a.bit" has five and goes
    // on.
    if (graphemeCount(name) < 5)
        co_return std::nullopt;
    QNetworkRequest request(recordsURL());
    // Said outright: without it the network layer would label the JSON body as a form.
    request.setRawHeader("content-type"_ba, "application/json"_ba);
    const QByteArray body = QJsonDocument(QJsonObject{{u"account"_s, name}}).toJson(QJsonDocument::Compact);
    const auto reply = co_await Namewell::httpSend(request, "POST"_ba, body, Namewell::maxMetadataBytes);
    if (!reply || !reply->isHttp || !reply->isSuccess())
        co_return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply->body, &error);
    if (error.error != QJsonParseError::NoError)
        co_return std::nullopt;
    printLine(u".bit account: "_s + name + u" json: "_s + QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
    const QJsonObject json = document.object();
    const QJsonValue errNo = json.value(u"err_no"_s);
    // Accepts the number 0 or the boolean false. A reply without the key is neither, and is
    // refused.
    if (!(errNo.isDouble() && errNo.toDouble() == 0) && !(errNo.isBool() && !errNo.toBool()))
        co_return std::nullopt;
    // A missing or mistyped level turns into an empty object or array, so the loop simply does not
    // run.
    const QJsonArray records = json.value(u"data"_s).toObject().value(u"records"_s).toArray();
    for (const QJsonValue &entry : records) {
        printLine(u".bit account: "_s + name + u" record: "_s
                  + (entry.isObject() ? QString::fromUtf8(QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact))
                                      : u"unknown"_s));
        const QString key = jsonText(entry.toObject().value(u"key"_s));
        const QString value = jsonText(entry.toObject().value(u"value"_s));
        // A key such as "dweb.other" passes this test but neither ending below, and the search
        // moves on.
        if (!key.startsWith(u"dweb"_s))
            continue;
        // The first matching record decides; a value that is no CID or IPNS name is nothing,
        // so it never reaches a gateway address or a pin.
        if (key.endsWith(u"ipns"_s)) {
            if (!Namewell::ContentIdentifier::isIPNSName(value) || leadsInward(value))
                co_return std::nullopt;
            co_return DWebRecord{DWebRecordType::ipns, value};
        }
        if (key.endsWith(u"ipfs"_s)) {
            if (!Namewell::ContentIdentifier::isCID(value))
                co_return std::nullopt;
            co_return DWebRecord{DWebRecordType::ipfs, value};
        }
    }
    co_return std::nullopt;
}

} // namespace Vorlet::Names
