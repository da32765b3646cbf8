/*
 * Builds the node's peer-to-peer commands: listing, dialling and dropping connections, showing
 * addresses, and reporting bandwidth. Each handler passes its work to one shared helper, which
 * runs it on the local swarm when the request has one and otherwise asks the running daemon over
 * its API. Both routes give JSON of the same shape, so the text function paired with a handler can
 * print either without knowing where it came from. The pairs are tied together in the command list
 * at the end, where the names must match the paths the handlers pass on.
 */
#include "../command.h"
#include <servers/daemonclient.h>
#include <keys/ed25519key.h>
#include <formats/multibase.h>
#include <p2p/swarm/connection.h>
#include <formats/multiaddress.h>
#include <p2p/swarm/swarm.h>
#include <p2p/transport/yamuxstream.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

using P2p::Connection;
namespace Multiaddress = P2p::Multiaddress;

// Go's time.Duration text, as the node's API shows latencies ("1.234ms", "25µs", "1.5s").
QString durationText(std::chrono::nanoseconds duration)
{
    // The limits below are tested from small to large, so each branch can rely on the value being
    // too big for the unit before it. Zero comes out as "0ns".
    const qint64 ns = duration.count();
    // Prints six decimals, then drops what carries no information: 1500000 ns becomes "1.500000"
    // and then "1.5ms", while 2000000 ns becomes "2.", loses the point and gives "2ms". The zeros
    // of the whole part are kept, because the first loop stops at the point: "10.000000" ends as
    // "10".
    const auto trimmed = [](double value, const char *unit) -> QString {
        QString text = QString::number(value, 'f', 6);
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
        // The micro sign takes more than one byte in UTF-8, so the unit has to be decoded rather
        // than widened byte by byte.
        return text + QString::fromUtf8(unit);
    };
    if (ns < 1000)
        return QString::number(ns) + u"ns"_s;
    if (ns < 1000000)
        return trimmed(double(ns) / 1e3, "µs");
    if (ns < 1000000000)
        return trimmed(double(ns) / 1e6, "ms");
    return trimmed(double(ns) / 1e9, "s");
}

// Byte counts as the node's command line prints them: decimal units.
QString bytesText(double bytes)
{
    static const char *units[] = {"B", "kB", "MB", "GB", "TB", "PB"};
    int unit = 0;
    // Divides until the value is below 1000 or the last unit, index 5, is reached; anything larger
    // stays in PB. 1234567 is divided twice and prints as "1.2 MB".
    while (bytes >= 1000 && unit < 5) {
        bytes /= 1000;
        ++unit;
    }
    // Plain bytes are cut to a whole number, so a rate of 12.7 prints as "12 B"; scaled values
    // keep one decimal.
    return (unit == 0 ? QString::number(qint64(bytes)) : QString::number(bytes, 'f', 1)) + u' '
           + QLatin1StringView(units[unit]);
}

// The command runs in the daemon; from the command line it is asked of the running one.
template<typename Run>
Vorlet::Result<QJsonValue> online(CommandRequest &request, const QString &path, Run run)
{
    // The swarm is tested first, so a request that has one is answered here and doesn't go out
    // over the API, even if it also came from the command line.
    if (request.swarm)
        return run(*request.swarm);
    // The path becomes part of the API address, so it must be the name the command is registered
    // under.
    if (request.fromCommandLine)
        return callDaemon(request, path);
    return fail(ErrorCode::Invalid, u"this command must be run in online mode. Try running 'ipfs daemon' first"_s);
}

// Every peer entry carries the same six keys whatever was asked for. Fields not asked for keep an
// empty value, which the text function takes as a sign to print nothing for them.
Vorlet::Result<QJsonValue> swarmPeers(CommandRequest &request)
{
    return online(request, u"swarm/peers"_s, [&request](P2p::Swarm &swarm) -> Vorlet::Result<QJsonValue> {
        // The verbose flag turns on the three narrower ones, and is the only one that fills in the
        // muxer.
        const bool verbose = request.flag(u"verbose"_s);
        const bool latency = verbose || request.flag(u"latency"_s);
        const bool streams = verbose || request.flag(u"streams"_s);
        const bool direction = verbose || request.flag(u"direction"_s);
        QList<QJsonObject> peers;
        for (const auto &connection : swarm.connections()) {
            QJsonObject peer{{u"Addr"_s, Multiaddress::toText(connection->remoteAddress()).value_or(QString())},
                             {u"Peer"_s, QString::fromLatin1(base58Encode(connection->peerId()))},
                             {u"Latency"_s, u""_s},
                             {u"Muxer"_s, u""_s},
                             {u"Direction"_s, 0},
                             {u"Streams"_s, QJsonValue::Null}};
            // A latency of zero means there is no measurement to show, so it reads "n/a". That
            // differs from the empty string, which means latency was not asked for.
            if (latency)
                peer[u"Latency"_s] = connection->latency().count() > 0 ? durationText(connection->latency()) : u"n/a"_s;
            if (verbose)
                peer[u"Muxer"_s] = u"/yamux/1.0.0"_s;
            if (direction)
                peer[u"Direction"_s] = int(connection->direction());
            if (streams) {
                QStringList names;
                for (const auto &stream : connection->session().streams()) {
                    const QByteArray protocol = stream->protocol();
                    names.append(protocol.isEmpty() ? u"<no protocol name>"_s : QString::fromUtf8(protocol));
                }
                // Sorted by name, so the order in which the session hands out its streams doesn't
                // show in the output.
                names.sort();
                QJsonArray list;
                for (const QString &name : std::as_const(names))
                    list.append(QJsonObject{{u"Protocol"_s, name}});
                peer[u"Streams"_s] = list;
            }
            peers.append(peer);
        }
        // With no connections the value is null, not an empty array. The text function copes with
        // both, since toArray() on null gives an empty array.
        if (peers.isEmpty())
            return QJsonObject{{u"Peers"_s, QJsonValue::Null}};
        std::sort(peers.begin(), peers.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a[u"Addr"_s].toString() < b[u"Addr"_s].toString();
        });
        QJsonArray list;
        for (const QJsonObject &peer : std::as_const(peers))
            list.append(peer);
        return QJsonObject{{u"Peers"_s, list}};
    });
}

// Prints one line per peer and an indented line per stream. It looks at the values and not at the
// request's flags, so an empty latency, a zero direction and null streams are simply left out.
QByteArray swarmPeersText(const QJsonValue &value, const CommandRequest &)
{
    QByteArray out;
    for (const QJsonValue &peer : value[u"Peers"_s].toArray()) {
        out += (peer[u"Addr"_s].toString() + u"/p2p/"_s + peer[u"Peer"_s].toString()).toUtf8();
        if (!peer[u"Latency"_s].toString().isEmpty())
            out += ' ' + peer[u"Latency"_s].toString().toUtf8();
        // Zero stands for a direction that was not filled in; 1 is inbound and any other value
        // prints as outbound.
        if (peer[u"Direction"_s].toInt() != 0)
            out += peer[u"Direction"_s].toInt() == 1 ? " inbound" : " outbound";
        out += '\n';
        for (const QJsonValue &stream : peer[u"Streams"_s].toArray())
            out += "  " + stream[u"Protocol"_s].toString().toUtf8() + '\n';
    }
    return out;
}

// "/ip4/.../tcp/.../p2p/<id>" into the peer to dial.
Vorlet::Result<P2p::PeerInfo> peerAddress(const QString &text)
{
    const auto binary = Multiaddress::fromText(text);
    if (!binary)
        return fail(ErrorCode::Invalid, u"invalid multiaddr: "_s + text);
    // Without the id there would be nobody to identify at the far end, so an address that only
    // names a host and port is refused.
    const auto id = Multiaddress::peerId(*binary);
    if (!id)
        return fail(ErrorCode::Invalid, u"invalid peer address: "_s + text + u": no /p2p/ peer id"_s);
    P2p::PeerInfo peer{*id, {}};
    // A bare "/p2p/<id>" says who but not where, so the address list stays empty. Otherwise the
    // whole address is kept, with the peer id still in it.
    if (Multiaddress::withoutPeerId(*binary) != QByteArray())
        peer.addresses.append(*binary);
    return peer;
}

// Dials the arguments in order and stops at the first that fails. The caller then gets just the
// error: the success lines gathered so far are dropped, but the connections already made are not
// undone.
Vorlet::Result<QJsonValue> swarmConnect(CommandRequest &request)
{
    return online(request, u"swarm/connect"_s, [&request](P2p::Swarm &swarm) -> Vorlet::Result<QJsonValue> {
        QJsonArray lines;
        for (const QString &text : std::as_const(request.arguments)) {
            auto peer = peerAddress(text);
            if (!peer)
                return fail(peer.error());
            const QString id = QString::fromLatin1(base58Encode(peer->id));
            QString error;
            // The deadline is made anew inside the loop, so each peer has its own 30 seconds,
            // whatever the ones before it used.
            if (!swarm.connect(*peer, P2p::deadlineIn(std::chrono::seconds(30)), &error))
                return fail(ErrorCode::Network, u"connect "_s + id + u" failure: "_s + error);
            lines.append(QString(u"connect "_s + id + u" success"_s));
        }
        return QJsonObject{{u"Strings"_s, lines}};
    });
}

// Works through the arguments as the connect command does, ending at the first failure with the
// earlier disconnections left in place.
Vorlet::Result<QJsonValue> swarmDisconnect(CommandRequest &request)
{
    return online(request, u"swarm/disconnect"_s, [&request](P2p::Swarm &swarm) -> Vorlet::Result<QJsonValue> {
        QJsonArray lines;
        for (const QString &text : std::as_const(request.arguments)) {
            // A bare peer id is tried first and a full address second. Either way only the id is
            // used afterwards, so the host and port in an address don't select one connection
            // among several.
            const auto direct = PeerId::parse(text.toLatin1());
            auto peer = direct ? Vorlet::Result<P2p::PeerInfo>(P2p::PeerInfo{*direct, {}}) : peerAddress(text);
            if (!peer)
                return fail(peer.error());
            const QString id = QString::fromLatin1(base58Encode(peer->id));
            // A result of zero means nothing was closed, which is reported as an error rather than
            // as success.
            if (swarm.disconnect(peer->id) == 0)
                return fail(ErrorCode::Invalid, u"disconnect "_s + id + u" failure: not connected"_s);
            lines.append(QString(u"disconnect "_s + id + u" success"_s));
        }
        return QJsonObject{{u"Strings"_s, lines}};
    });
}

// Shared by the commands that answer with a list under "Strings". A missing or null list prints
// nothing.
QByteArray stringsText(const QJsonValue &value, const CommandRequest &)
{
    QByteArray out;
    for (const QJsonValue &line : value[u"Strings"_s].toArray())
        out += line.toString().toUtf8() + '\n';
    return out;
}

// Needs nothing from the request inside the handler, so the lambda captures nothing. The texts are
// sorted to keep the output steady between calls.
Vorlet::Result<QJsonValue> swarmListenAddresses(CommandRequest &request)
{
    return online(request, u"swarm/addrs/listen"_s, [](P2p::Swarm &swarm) -> Vorlet::Result<QJsonValue> {
        QStringList texts;
        for (const QByteArray &address : swarm.listenAddresses())
            texts.append(Multiaddress::toText(address).value_or(QString()));
        texts.sort();
        return QJsonObject{{u"Strings"_s, QJsonArray::fromStringList(texts)}};
    });
}

// The addresses known for each peer, connected or not.
Vorlet::Result<QJsonValue> swarmAddresses(CommandRequest &request)
{
    return online(request, u"swarm/addrs"_s, [](P2p::Swarm &swarm) -> Vorlet::Result<QJsonValue> {
        QJsonObject peers;
        for (const P2p::PeerInfo &peer : swarm.knownPeers()) {
            QStringList texts;
            for (const QByteArray &address : peer.addresses)
                texts.append(Multiaddress::toText(address).value_or(QString()));
            texts.sort();
            // A peer without addresses is still inserted, with an empty array, and is printed with
            // a count of 0.
            peers.insert(QString::fromLatin1(base58Encode(peer.id)), QJsonArray::fromStringList(texts));
        }
        return QJsonObject{{u"Addrs"_s, peers}};
    });
}

QByteArray swarmAddressesText(const QJsonValue &value, const CommandRequest &)
{
    QByteArray out;
    // The object is held in a local because begin() and end() must come from the same object; two
    // calls of toObject() would give iterators into different temporaries.
    const QJsonObject peers = value[u"Addrs"_s].toObject();
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        const QJsonArray addresses = it.value().toArray();
        // The count comes before the addresses, so a peer with two gets a line ending in "(2)"
        // followed by two lines that start with a tab.
        out += it.key().toLatin1() + " (" + QByteArray::number(addresses.size()) + ")\n";
        for (const QJsonValue &address : addresses)
            out += '\t' + address.toString().toUtf8() + '\n';
    }
    return out;
}

// Reports one of three views: one peer's traffic, one protocol's, or the total when neither is
// named. Naming both is refused, as the swarm is asked for one view at a time.
Vorlet::Result<QJsonValue> statsBw(CommandRequest &request)
{
    return online(request, u"stats/bw"_s, [&request](P2p::Swarm &swarm) -> Vorlet::Result<QJsonValue> {
        const QString peer = request.option(u"peer"_s);
        const QString protocol = request.option(u"proto"_s);
        if (!peer.isEmpty() && !protocol.isEmpty())
            return fail(ErrorCode::Invalid, u"please only specify peer OR protocol"_s);
        P2p::Swarm::Traffic traffic;
        if (!peer.isEmpty()) {
            const auto id = PeerId::parse(peer.toLatin1());
            if (!id)
                return fail(ErrorCode::Invalid, u"invalid peer id: "_s + peer);
            traffic = swarm.peerTraffic(*id);
        } else if (!protocol.isEmpty()) {
            traffic = swarm.protocolTraffic(protocol.toUtf8());
        } else {
            traffic = swarm.traffic();
        }
        return QJsonObject{{u"TotalIn"_s, qint64(traffic.totalIn)}, {u"TotalOut"_s, qint64(traffic.totalOut)},
                           {u"RateIn"_s, traffic.rateIn}, {u"RateOut"_s, traffic.rateOut}};
    });
}

// The totals are read back as doubles, which are exact up to 2^53; bytesText rounds to one decimal
// anyway.
QByteArray statsBwText(const QJsonValue &value, const CommandRequest &)
{
    return "Bandwidth\nTotalIn: " + bytesText(value[u"TotalIn"_s].toDouble()).toUtf8() + "\nTotalOut: "
           + bytesText(value[u"TotalOut"_s].toDouble()).toUtf8() + "\nRateIn: "
           + bytesText(value[u"RateIn"_s].toDouble()).toUtf8() + "/s\nRateOut: "
           + bytesText(value[u"RateOut"_s].toDouble()).toUtf8() + "/s\n";
}

} // namespace

// Each entry joins a name, its arguments and options, the handler and the text function. Options
// the handlers read with flag() are declared with true, those read with option() with false. A new
// text function must read the same JSON keys its handler writes.
QList<Command> swarmCommands()
{
    QList<Command> commands;
    commands.append({u"swarm/peers"_s, {}, {{u"verbose"_s, u'v', true}, {u"streams"_s, {}, true},
                                            {u"latency"_s, {}, true}, {u"direction"_s, {}, true}},
                     swarmPeers, swarmPeersText});
    commands.append({u"swarm/connect"_s, {{u"address"_s, true, true}}, {}, swarmConnect, stringsText});
    commands.append({u"swarm/disconnect"_s, {{u"address"_s, true, true}}, {}, swarmDisconnect, stringsText});
    commands.append({u"swarm/addrs/listen"_s, {}, {}, swarmListenAddresses, stringsText});
    commands.append({u"swarm/addrs"_s, {}, {}, swarmAddresses, swarmAddressesText});
    commands.append({u"stats/bw"_s, {}, {{u"peer"_s, {}, false}, {u"proto"_s, {}, false},
                                         {u"poll"_s, {}, true}, {u"interval"_s, {}, false}},
                     statsBw, statsBwText});
    return commands;
}

} // namespace IpfsNode
