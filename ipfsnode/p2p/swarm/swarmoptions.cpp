/*
 * Turns the node's JSON config into the settings the swarm runs with, and decides which addresses
 * may be announced. Parsing is tolerant: an unusable value is dropped or leaves the default of its
 * field, and problems are reported as text lines when the caller passes a list for them. The
 * announce filters are stored in two forms, exact binary addresses without peer id and subnets,
 * and the announce check consults both.
 */
#include "swarmoptions.h"

#include <formats/multiaddress.h>

#include <keys/ed25519key.h>
#include <naming/ipnsrecord.h>

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

namespace {

// "20s", "1m30s", "500ms": the unsigned duration texts of the node's config, in ms, s, m or h.
std::optional<std::chrono::milliseconds> configDuration(const QString &text)
{
    // The trailing + needs at least one number with a unit, so an empty text gives no duration and
    // the caller keeps its default.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(u"(?:\\d+(?:\\.\\d+)?(?:ms|s|m|h))+"_s));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const auto parsed = parseDuration(text.toLatin1());
    if (!parsed)
        return std::nullopt;
    // The cast truncates, so a fraction of a millisecond is lost.
    return std::chrono::duration_cast<std::chrono::milliseconds>(*parsed);
}

// "512MiB", "1GB", "1.5 GiB", "1048576": a byte size of the node's config; none for another text.
std::optional<qsizetype> configBytes(const QJsonValue &value)
{
    // A plain JSON number is taken as bytes. The upper bound, here and for texts, keeps the double
    // well inside what a 64-bit qsizetype holds before it is converted.
    if (value.isDouble())
        return value.toDouble() >= 1 && value.toDouble() < 1e15 ? std::optional(qsizetype(value.toDouble())) : std::nullopt;
    static const QRegularExpression form(QRegularExpression::anchoredPattern(u"(\\d+(?:\\.\\d+)?) ?(?:([kmgt])(i?))?b?"_s),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = form.match(value.toString().trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // The "i" selects powers of 1024, its absence powers of 1000. For "1.5 GiB", "g" is at index
    // 2, so the power is 3 and the result 1.5 * 1024^3 = 1610612736; "1GB" gives 1000000000.
    // Without a unit letter the power is 0 and the number counts as bytes.
    const double base = match.captured(3).isEmpty() ? 1000 : 1024;
    const int power = match.captured(2).isEmpty() ? 0 : int(u"kmgt"_s.indexOf(match.captured(2).toLower())) + 1;
    const double bytes = match.captured(1).toDouble() * std::pow(base, power);
    return bytes >= 1 && bytes < 1e15 ? std::optional(qsizetype(bytes)) : std::nullopt;
}

QList<QByteArray> configAddresses(const QJsonValue &list, const QString &key, const std::function<void(QString)> &warn)
{
    QList<QByteArray> out;
    for (const QJsonValue &value : list.toArray()) {
        const auto binary = Multiaddress::fromText(value.toString());
        if (binary)
            out.append(Multiaddress::withoutPeerId(*binary));
        else
            warn(u"ignoring the address \""_s + value.toString() + u"\" in "_s + key + u": not a multiaddr"_s);
    }
    return out;
}

} // namespace

bool SwarmOptions::mayAnnounce(const QByteArray &address) const
{
    // Entries are stored without their peer id, so the address must lose its own before the
    // comparison or it would not match.
    if (noAnnounce.contains(Multiaddress::withoutPeerId(address)))
        return false;
    // Ranges are tested against the host of a TCP endpoint; an address without one can be barred
    // by an exact entry alone.
    const auto endpoint = Multiaddress::tcpEndpoint(address);
    if (!endpoint)
        return true;
    return std::none_of(noAnnounceRanges.cbegin(), noAnnounceRanges.cend(),
                        [&](const auto &range) { return endpoint->host.isInSubnet(range); });
}

SwarmOptions SwarmOptions::fromConfig(const QJsonObject &config, QStringList *warnings)
{
    SwarmOptions options;
    const auto warn = [warnings](const QString &line) {
        if (warnings)
            warnings->append(line);
    };
    for (const QJsonValue &value : config[u"Addresses"_s][u"Swarm"_s].toArray()) {
        const QString text = value.toString();
        const auto binary = Multiaddress::fromText(text);
        if (!binary)
            warn(u"ignoring the swarm address \""_s + text + u"\": not a multiaddr"_s);
        else if (Multiaddress::tcpEndpoint(*binary))
            options.listenAddresses.append(*binary);
        else if (!text.contains(u"/udp/"_s))
            warn(u"ignoring the swarm address \""_s + text + u"\": only TCP is served"_s);
    }
    for (const QJsonValue &value : config[u"Peering"_s][u"Peers"_s].toArray()) {
        const QString id = value[u"ID"_s].toString();
        const auto peerId = PeerId::parse(id.toLatin1());
        if (!peerId) {
            warn(u"ignoring the peering peer \""_s + id + u"\": not a peer id"_s);
            continue;
        }
        // A peer stays in the list even when none of its addresses parse; a bad id drops the whole
        // entry.
        PeerInfo peer{*peerId, {}};
        for (const QJsonValue &address : value[u"Addrs"_s].toArray())
            if (const auto binary = Multiaddress::fromText(address.toString()))
                peer.addresses.append(*binary);
        options.peeringPeers.append(peer);
    }
    const QJsonObject addresses = config[u"Addresses"_s].toObject();
    options.announce = configAddresses(addresses[u"Announce"_s], u"Addresses.Announce"_s, warn);
    options.appendAnnounce = configAddresses(addresses[u"AppendAnnounce"_s], u"Addresses.AppendAnnounce"_s, warn);
    static const QRegularExpression range(QRegularExpression::anchoredPattern(u"/(ip4|ip6)/([^/]+)/ipcidr/(\\d+)"_s));
    for (const QJsonValue &value : addresses[u"NoAnnounce"_s].toArray()) {
        const QString text = value.toString();
        if (const auto match = range.match(text); match.hasMatch()) {
            const auto subnet = QHostAddress::parseSubnet(match.captured(2) + u'/' + match.captured(3));
            const bool v4 = match.captured(1) == u"ip4"_s;
            if (subnet.second >= 0 && (subnet.first.protocol() == QAbstractSocket::IPv4Protocol) == v4)
                options.noAnnounceRanges.append(subnet);
            else
                warn(u"ignoring the range \""_s + text + u"\" in Addresses.NoAnnounce: not a network"_s);
        } else if (const auto binary = Multiaddress::fromText(text)) {
            options.noAnnounce.append(Multiaddress::withoutPeerId(*binary));
        } else {
            warn(u"ignoring the address \""_s + text + u"\" in Addresses.NoAnnounce: not a multiaddr"_s);
        }
    }
    const QJsonObject manager = config[u"Swarm"_s][u"ConnMgr"_s].toObject();
    // Zero, negative or missing values keep the default; others are forced into range, so 5
    // becomes 16.
    if (const int high = manager[u"HighWater"_s].toInt(0); high > 0)
        options.highWater = std::clamp(high, 16, 10000);
    // Must follow the high water, which supplies both the default and the ceiling: a high water of
    // 90 gives 60 when no low water is set, and a configured 200 is cut to 90.
    options.lowWater = std::clamp(manager[u"LowWater"_s].toInt(options.highWater * 2 / 3), 0, options.highWater);
    if (const auto grace = configDuration(manager[u"GracePeriod"_s].toString()))
        options.gracePeriod = *grace;
    const QJsonValue maxMemory = config[u"Swarm"_s][u"ResourceMgr"_s][u"MaxMemory"_s];
    if (const auto bytes = configBytes(maxMemory))
        options.resources = ResourceLimits::scaledTo(*bytes);
    else if (!maxMemory.isUndefined() && !maxMemory.isNull() && maxMemory.toString() != QString())
        warn(u"ignoring Swarm.ResourceMgr.MaxMemory: not a size"_s);
    return options;
}

} // namespace IpfsNode::P2p
