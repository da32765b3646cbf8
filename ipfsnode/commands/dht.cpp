/*
 * Finds the peers that provide a CID and announces the blocks this node holds. A lookup has two
 * routes: findProviders collects all events into one array, while openFindProviders returns a
 * writer that sends them line by line. Both take their arguments through findRequest and shape
 * their events with providerEvent, so their replies agree. The text printers are shared in the
 * same way, a streamed line being wrapped as an array of one.
 */
#include "../command.h"
#include <servers/daemonclient.h>
#include "../exchange/nodenetwork.h"
#include <formats/multibase.h>
#include <formats/multiaddress.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// The query event type of a provider found, as the node's routing events number them.
constexpr int ProviderEvent = 4;
// Added to the clock's current time when a lookup starts, since findProviders takes a deadline and
// not a duration.
constexpr auto FindTimeout = std::chrono::minutes(1);

// One provider as the event the node's routing reports it with.
QJsonObject providerEvent(const P2p::PeerInfo &provider)
{
    QJsonArray addresses;
    // An address that has no text form is left out; the provider itself is still reported, if need
    // be with an empty list.
    for (const QByteArray &address : provider.addresses) {
        if (const auto text = P2p::Multiaddress::toText(address))
            addresses.append(*text);
    }
    const QJsonObject found{{u"Addrs"_s, addresses}, {u"ID"_s, QString::fromLatin1(base58Encode(provider.id))}};
    // The provider sits inside "Responses" while the outer "ID" stays empty, so readers such as
    // findProvidersText must look one level down for the peer.
    return {{u"Extra"_s, u""_s}, {u"ID"_s, u""_s}, {u"Responses"_s, QJsonArray{found}}, {u"Type"_s, ProviderEvent}};
}

// The CID and the count asked for; the text is the error reply.
Vorlet::Result<std::pair<Cid, int>> findRequest(const CommandRequest &request)
{
    // Both lookup routes use the network pointer right after this check, so it has to come first.
    if (!request.network)
        return fail(ErrorCode::Invalid, u"this command must be run in online mode. Try running 'ipfs daemon' first"_s);
    const auto cid = Cid::parse(request.arguments[0].toLatin1());
    if (!cid)
        return fail(ErrorCode::Invalid, u"invalid cid: "_s + request.arguments[0]);
    bool countOk = true;
    // Without the option the count is 20. Text such as "abc" clears countOk, and "0" or "-3" parse
    // but fall below 1; all three get the same error.
    const int count = request.has(u"num-providers"_s) ? request.option(u"num-providers"_s).toInt(&countOk) : 20;
    if (!countOk || count < 1)
        return fail(ErrorCode::Invalid, u"number of providers must be greater than 0"_s);
    return std::pair{*cid, count};
}

Vorlet::Result<QJsonValue> findProviders(CommandRequest &request)
{
    // A command line call without a network of its own hands the whole request to the daemon. This
    // must come before findRequest, which would refuse it for the missing network.
    if (!request.network && request.fromCommandLine)
        return callDaemon(request, u"dht/findprovs"_s);
    const auto asked = findRequest(request);
    if (!asked)
        return fail(asked.error());
    QJsonArray events;
    const auto providers = request.network->dht().findProviders(asked->first, asked->second,
                                                                 NodeNetwork::Clock::now() + FindTimeout);
    for (const P2p::PeerInfo &provider : providers)
        events.append(providerEvent(provider));
    return events;
}

// The same as events streamed one a line as each provider is found, not once the lookup ends.
Vorlet::Result<ByteWriter> openFindProviders(CommandRequest &request)
{
    // The request is checked before a writer exists, so a bad CID or count comes back as a plain
    // error and not in the middle of a stream.
    const auto asked = findRequest(request);
    if (!asked)
        return fail(asked.error());
    NodeNetwork *network = request.network;
    // The writer runs after this function has returned, so it takes the CID and count by value.
    // The network is held as a bare pointer and must outlive the writer.
    return ByteWriter([network, cid = asked->first, count = asked->second](const ByteSink &sink) -> Vorlet::Result<> {
        bool reading = true;
        network->dht().findProviders(cid, count, NodeNetwork::Clock::now() + FindTimeout,
                                     [&](const P2p::PeerInfo &provider) {
                                         // Compact JSON contains no line breaks of its own, so the
                                         // one added here marks the end of an event. The line
                                         // reader depends on that.
                                         const QByteArray line =
                                             QJsonDocument(providerEvent(provider)).toJson(QJsonDocument::Compact) + '\n';
                                         // Once the sink has refused a line, reading stays false
                                         // and the short circuit keeps the sink from being called
                                         // again, even if the lookup goes on to find more
                                         // providers.
                                         reading = reading && sink(line.constData(), line.size());
                                     });
        if (!reading)
            return fail(ErrorCode::Network, u"the reader has gone"_s);
        return {};
    });
}

// Announces blocks this node holds, and with "recursive" the DAGs below them, at once.
Vorlet::Result<QJsonValue> provide(CommandRequest &request)
{
    if (!request.network)
        return fail(ErrorCode::Invalid, u"this command must be run in online mode. Try running 'ipfs daemon' first"_s);
    QList<Cid> cids;
    // All arguments are checked before the first is announced: with two good CIDs and a third that
    // is not held here, nothing is announced.
    for (const QString &argument : std::as_const(request.arguments)) {
        const auto cid = Cid::parse(argument.toLatin1());
        if (!cid)
            return fail(ErrorCode::Invalid, u"invalid cid: "_s + argument);
        if (!request.repo->blocks().has(*cid))
            return fail(ErrorCode::NotFound, u"block "_s % argument % u" not found locally, cannot provide"_s);
        cids.append(*cid);
    }
    for (const Cid &cid : std::as_const(cids))
        request.network->provideNow(cid, request.flag(u"recursive"_s));
    return QJsonValue();
}

QByteArray findProvidersText(const QJsonValue &value, const CommandRequest &)
{
    QByteArray out;
    // Prints one peer ID a line. A missing or mistyped field reads as an empty array or string in
    // Qt's JSON classes, so an event without responses adds nothing.
    for (const QJsonValue &event : value.toArray()) {
        for (const QJsonValue &provider : event[u"Responses"_s].toArray())
            out += provider[u"ID"_s].toString().toLatin1() + '\n';
    }
    return out;
}

// One streamed event line as the command line prints it.
QByteArray findProvidersLine(const QByteArray &line)
{
    // A line that does not parse becomes an empty object, which has no responses and so prints as
    // nothing.
    return findProvidersText(QJsonArray{QJsonDocument::fromJson(line).object()}, {});
}

} // namespace

QList<Command> dhtCommands()
{
    Command findprovs{u"dht/findprovs"_s, {{u"key"_s}}, {{u"verbose"_s, u'v', true}, {u"num-providers"_s, u'n', false}},
                      findProviders, findProvidersText};
    // These two belong together: open produces the event lines and lineText turns one of them into
    // the text that findProvidersText would print for it.
    findprovs.open = openFindProviders;
    findprovs.lineText = findProvidersLine;
    return {findprovs,
            {u"dht/provide"_s, {{u"key"_s, true, true}}, {{u"verbose"_s, u'v', true}, {u"recursive"_s, u'r', true}},
             provide, [](const QJsonValue &, const CommandRequest &) { return QByteArray(); }}};
}

} // namespace IpfsNode
