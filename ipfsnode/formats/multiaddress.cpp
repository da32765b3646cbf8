/*
 * Converts multiaddresses between text and binary, takes them apart and judges which hosts are
 * worth using. One protocol table drives both directions: fromText looks names up in it and
 * appends bytes, while components looks codes up and splits the bytes again. The functions that
 * inspect a binary address start from components, so they share its checks on codes, lengths and
 * truncation. The relay functions build on the position of peer ids within the address. The host
 * tests at the end work on plain addresses, and usableFrom joins them with the parser.
 */
#include "multiaddress.h"

#include "multibase.h"
#include "varint.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p::Multiaddress {

namespace {

// How a value is laid out. Fixed values have no length prefix, their size being known from the
// table; Text and PeerId values follow a varint length. Those two differ in text form only: a
// PeerId is written in base58, a Text as it stands.
enum class Kind { Fixed, Text, PeerId };

struct Protocol
{
    std::uint64_t code;
    const char *name;
    Kind kind;
    int size; // value bytes of a fixed-size protocol
};

constexpr std::uint64_t Ip4 = 4, Tcp = 6, Ip6 = 41, IpCidr = 43, P2p = 421;
// The longest value of a variable-size component, in bytes, both forms alike.
constexpr qsizetype MaxValueSize = 1024;
// The widest prefix an "ipcidr" names (an IPv6 one).
constexpr uint MaxPrefixLength = 128;

// A fixed size of 0 marks a protocol without a value. fromText and toText choose their branch by
// code, kind and size, so a new protocol with a fixed size other than 0 or 2 needs a look at both:
// in fromText, one that is not an IP address would be read as a one-byte prefix length.
constexpr std::array protocols = {
    Protocol{Ip4, "ip4", Kind::Fixed, 4},          Protocol{Tcp, "tcp", Kind::Fixed, 2},
    Protocol{273, "udp", Kind::Fixed, 2},          Protocol{33, "dccp", Kind::Fixed, 2},
    Protocol{132, "sctp", Kind::Fixed, 2},         Protocol{Ip6, "ip6", Kind::Fixed, 16},
    Protocol{42, "ip6zone", Kind::Text, 0},        Protocol{43, "ipcidr", Kind::Fixed, 1},
    Protocol{53, "dns", Kind::Text, 0},            Protocol{54, "dns4", Kind::Text, 0},
    Protocol{55, "dns6", Kind::Text, 0},           Protocol{56, "dnsaddr", Kind::Text, 0},
    Protocol{P2p, "p2p", Kind::PeerId, 0},         Protocol{290, "p2p-circuit", Kind::Fixed, 0},
    Protocol{460, "quic", Kind::Fixed, 0},         Protocol{461, "quic-v1", Kind::Fixed, 0},
    Protocol{477, "ws", Kind::Fixed, 0},           Protocol{478, "wss", Kind::Fixed, 0},
    Protocol{448, "tls", Kind::Fixed, 0},          Protocol{449, "sni", Kind::Text, 0},
    Protocol{454, "noise", Kind::Fixed, 0},        Protocol{465, "webtransport", Kind::Fixed, 0},
    Protocol{466, "certhash", Kind::Text, 0},      Protocol{280, "webrtc-direct", Kind::Fixed, 0},
    Protocol{281, "webrtc", Kind::Fixed, 0},
};

const Protocol *byCode(std::uint64_t code)
{
    for (const Protocol &p : protocols)
        if (p.code == code)
            return &p;
    return nullptr;
}

const Protocol *byName(QStringView name)
{
    // "ipfs" is accepted as another name for "p2p". Both give the same code, so toText prints
    // "p2p" whichever was read.
    if (name == u"ipfs")
        return byCode(P2p);
    for (const Protocol &p : protocols)
        if (name == QLatin1StringView(p.name))
            return &p;
    return nullptr;
}

// The protocol pointer refers to the constant table, so it stays valid after the address is gone.
struct Component
{
    const Protocol *protocol;
    QByteArray value;
    qsizetype start; // offset of the component in the address
};

// Splits a binary address into components, or gives nullopt if a part is malformed. Empty input
// yields an empty list and not a failure, which is why callers test for emptiness or size before
// indexing.
std::optional<QList<Component>> components(const QByteArray &binary)
{
    QList<Component> out;
    qsizetype pos = 0;
    while (pos < binary.size()) {
        const qsizetype start = pos;
        const auto code = readVarint(binary, pos);
        const Protocol *protocol = code ? byCode(*code) : nullptr;
        if (!protocol)
            return std::nullopt;
        qsizetype size = protocol->size;
        if (protocol->kind != Kind::Fixed) {
            const auto length = readVarint(binary, pos);
            // An empty value is refused here as in fromText. The upper limit also keeps the cast
            // to qsizetype below in range.
            if (!length || *length == 0 || *length > MaxValueSize)
                return std::nullopt;
            size = qsizetype(*length);
        }
        // Subtracting before comparing avoids adding a size to pos. It also guarantees the byte
        // that the prefix test reads next.
        if (binary.size() - pos < size)
            return std::nullopt;
        if (protocol->code == IpCidr && uchar(binary[pos]) > MaxPrefixLength)
            return std::nullopt;
        out.append({protocol, binary.mid(pos, size), start});
        pos += size;
    }
    return out;
}

quint16 port(const QByteArray &value)
{
    // Ports are big-endian: bytes 0x0f 0xa1 give 15 * 256 + 161 = 4001.
    return quint16(uchar(value[0]) << 8 | uchar(value[1]));
}

// The 4 bytes of an IPv4 host, or else the 16 of an IPv6 one.
void appendHost(QByteArray &out, const QHostAddress &host, bool v4)
{
    if (v4) {
        const quint32 a = host.toIPv4Address();
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((a >> shift) & 0xff));
    } else {
        const Q_IPV6ADDR a = host.toIPv6Address();
        out.append(reinterpret_cast<const char *>(a.c), 16);
    }
}

// The host of an "ip4" or "ip6" component.
QHostAddress hostOf(const Component &ip)
{
    if (ip.protocol->code == Ip4)
        return QHostAddress(quint32(uchar(ip.value[0]) << 24 | uchar(ip.value[1]) << 16 | uchar(ip.value[2]) << 8
                                    | uchar(ip.value[3])));
    return QHostAddress(reinterpret_cast<const quint8 *>(ip.value.constData()));
}

} // namespace

std::optional<QByteArray> fromText(QStringView text)
{
    // "/<protocol>[/<value>]..." with at least one protocol, as the binary form has.
    const QList<QStringView> parts = text.split(u'/');
    if (parts.size() < 2 || !parts[0].isEmpty())
        return std::nullopt;
    QByteArray out;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const Protocol *protocol = byName(parts[i]);
        if (!protocol)
            return std::nullopt;
        appendVarint(out, protocol->code);
        // Nothing follows such a name, as in "/ws" or "/p2p-circuit"; the next part is already
        // another protocol.
        if (protocol->kind == Kind::Fixed && protocol->size == 0)
            continue;
        if (++i >= parts.size() || parts[i].isEmpty())
            return std::nullopt;
        const QStringView value = parts[i];
        if (protocol->code == Ip4 || protocol->code == Ip6) {
            // A scope ("%eth0") has no place in the binary form.
            QHostAddress host;
            // The family must match the name, so "/ip4/::1" fails. Otherwise appendHost would
            // write bytes of the wrong family under this code.
            if (value.contains(u'%') || !host.setAddress(value.toString())
                || (host.protocol() == QAbstractSocket::IPv6Protocol) != (protocol->code == Ip6))
                return std::nullopt;
            appendHost(out, host, protocol->code == Ip4);
        } else if (protocol->kind == Kind::Fixed && protocol->size == 2) {
            bool ok = false;
            const uint number = value.toUInt(&ok);
            if (!ok || number > 65535)
                return std::nullopt;
            out.append(char(number >> 8));
            out.append(char(number & 0xff));
        } else if (protocol->kind == Kind::Fixed) {
            bool ok = false;
            const uint number = value.toUInt(&ok);
            if (!ok || number > MaxPrefixLength)
                return std::nullopt;
            out.append(char(number));
        } else if (protocol->kind == Kind::PeerId) {
            const auto id = base58Decode(value.toLatin1());
            if (!id || id->isEmpty() || id->size() > MaxValueSize)
                return std::nullopt;
            appendVarint(out, std::uint64_t(id->size()));
            out.append(*id);
        } else {
            const QByteArray bytes = value.toUtf8();
            if (bytes.size() > MaxValueSize)
                return std::nullopt;
            appendVarint(out, std::uint64_t(bytes.size()));
            out.append(bytes);
        }
    }
    return out;
}

// The reverse of fromText. Protocols without a value match none of the branches and add just their
// name.
std::optional<QString> toText(const QByteArray &binary)
{
    const auto parts = components(binary);
    if (!parts || parts->isEmpty())
        return std::nullopt;
    QString out;
    for (const Component &c : *parts) {
        out += u'/' + QLatin1StringView(c.protocol->name);
        if (c.protocol->code == Ip4 || c.protocol->code == Ip6) {
            out += u'/' + hostOf(c).toString();
        } else if (c.protocol->kind == Kind::Fixed && c.protocol->size == 2) {
            out += u'/' + QString::number(port(c.value));
        } else if (c.protocol->kind == Kind::Fixed && c.protocol->size == 1) {
            out += u'/' + QString::number(uchar(c.value[0]));
        } else if (c.protocol->kind == Kind::PeerId) {
            out += u'/' + QString::fromLatin1(base58Encode(c.value));
        } else if (c.protocol->kind == Kind::Text) {
            // A value the text form cannot carry as it is: a slash, or bytes that are not UTF-8.
            const QString value = QString::fromUtf8(c.value);
            // Invalid UTF-8 is replaced while decoding, so encoding it again gives different
            // bytes. A slash would be read back as the start of another component.
            if (value.contains(u'/') || value.toUtf8() != c.value)
                return std::nullopt;
            out += u'/' + value;
        }
    }
    return out;
}

std::optional<TcpEndpoint> tcpEndpoint(const QByteArray &binary)
{
    // Exactly an IP host and a TCP port, with at most a peer id after them. Longer addresses, such
    // as those with "/ws" or a relay, are not endpoints.
    const auto parts = components(binary);
    if (!parts || parts->size() < 2 || parts->size() > 3 || (*parts)[1].protocol->code != Tcp
        || (parts->size() == 3 && (*parts)[2].protocol->code != P2p))
        return std::nullopt;
    const Component &ip = (*parts)[0];
    TcpEndpoint endpoint;
    if (ip.protocol->code != Ip4 && ip.protocol->code != Ip6)
        return std::nullopt;
    endpoint.host = hostOf(ip);
    endpoint.port = port((*parts)[1].value);
    return endpoint;
}

QByteArray fromEndpoint(const TcpEndpoint &endpoint)
{
    QByteArray out;
    // A host that is not IPv4 is written as IPv6. An IPv4 address mapped into IPv6 therefore keeps
    // its 16-byte form.
    const bool v4 = endpoint.host.protocol() == QAbstractSocket::IPv4Protocol;
    appendVarint(out, v4 ? Ip4 : Ip6);
    appendHost(out, endpoint.host, v4);
    appendVarint(out, Tcp);
    out.append(char(endpoint.port >> 8));
    out.append(char(endpoint.port & 0xff));
    return out;
}

std::optional<TcpEndpoint> TcpEndpoint::fromText(QStringView text)
{
    // The qualified name is needed because inside this member plain fromText means the member
    // itself.
    const auto binary = Multiaddress::fromText(text);
    const auto endpoint = binary ? tcpEndpoint(*binary) : std::nullopt;
    if (!endpoint || peerId(*binary))
        return std::nullopt;
    return endpoint;
}

std::optional<TcpEndpoint> TcpEndpoint::fromConfig(const QJsonValue &value)
{
    if (value.isString())
        return fromText(value.toString());
    if (value.isArray() && !value.toArray().isEmpty())
        return fromText(value.toArray().first().toString());
    return std::nullopt;
}

TcpEndpoint TcpEndpoint::loopback() const
{
    TcpEndpoint out = *this;
    if (!host.isLoopback())
        out.host = QHostAddress(host.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::LocalHostIPv6
                                                                                : QHostAddress::LocalHost);
    return out;
}

QString TcpEndpoint::toString() const
{
    const bool v6 = host.protocol() == QAbstractSocket::IPv6Protocol;
    return (v6 ? u"/ip6/"_s : u"/ip4/"_s) + host.toString() + u"/tcp/"_s + QString::number(port);
}

std::optional<QByteArray> peerId(const QByteArray &binary)
{
    const auto parts = components(binary);
    // Looks at the last component alone. In a relayed address that names its target this is the
    // target's id, and one ending in "/p2p-circuit" has none, though the relay's id stands before
    // it.
    if (!parts || parts->isEmpty() || parts->last().protocol->code != P2p)
        return std::nullopt;
    return parts->last().value;
}

// Cuts at the offset where the last component starts. An address that is malformed or has no
// trailing peer id comes back unchanged.
QByteArray withoutPeerId(const QByteArray &binary)
{
    const auto parts = components(binary);
    if (!parts || parts->isEmpty() || parts->last().protocol->code != P2p)
        return binary;
    return binary.left(parts->last().start);
}

QByteArray withPeerId(const QByteArray &binary, const QByteArray &peerId)
{
    // Removing an existing id first makes this a replacement, so two peer ids never end up side by
    // side through repeated calls.
    QByteArray out = withoutPeerId(binary);
    appendVarint(out, P2p);
    appendVarint(out, std::uint64_t(peerId.size()));
    out.append(peerId);
    return out;
}

// Must equal the code of "p2p-circuit" in the protocol table, through which components recognises
// it.
constexpr std::uint64_t P2pCircuit = 290;

// Splits a relayed address at its first "p2p-circuit". With components ip4, tcp, p2p, p2p-circuit,
// p2p, the circuit is at index 3: the relay's id is at 2, its address is what precedes that, and
// the target is at 4.
std::optional<Circuit> circuit(const QByteArray &binary)
{
    const auto parts = components(binary);
    if (!parts)
        return std::nullopt;
    for (qsizetype i = 0; i < parts->size(); ++i) {
        if ((*parts)[i].protocol->code != P2pCircuit)
            continue;
        // The relay named just before, and at most the target after.
        if (i < 2 || (*parts)[i - 1].protocol->code != P2p)
            return std::nullopt;
        const qsizetype rest = parts->size() - i - 1;
        // At most one component may follow, and it must be a peer id, so a second relay hop is
        // refused.
        if (rest > 1 || (rest == 1 && (*parts)[i + 1].protocol->code != P2p))
            return std::nullopt;
        Circuit out;
        out.relayAddress = binary.left((*parts)[i - 1].start);
        out.relayId = (*parts)[i - 1].value;
        if (rest == 1)
            out.targetId = (*parts)[i + 1].value;
        return out;
    }
    return std::nullopt;
}

// Without a relay id at the end of the input, circuit would refuse the result.
QByteArray circuitThrough(const QByteArray &relayAddress)
{
    QByteArray out = relayAddress;
    appendVarint(out, P2pCircuit);
    return out;
}

bool isUnroutable(const QHostAddress &host)
{
    static const QList<QPair<QHostAddress, int>> ranges = {
        QHostAddress::parseSubnet(u"0.0.0.0/8"_s),       QHostAddress::parseSubnet(u"192.0.2.0/24"_s),
        QHostAddress::parseSubnet(u"198.51.100.0/24"_s), QHostAddress::parseSubnet(u"203.0.113.0/24"_s),
        QHostAddress::parseSubnet(u"224.0.0.0/3"_s),     QHostAddress::parseSubnet(u"2001:db8::/32"_s),
        QHostAddress::parseSubnet(u"ff00::/8"_s),        QHostAddress::parseSubnet(u"::/128"_s),
    };
    for (const auto &range : ranges)
        if (host.isInSubnet(range))
            return true;
    return false;
}

bool isLocal(const QHostAddress &host)
{
    static const QList<QPair<QHostAddress, int>> ranges = {
        QHostAddress::parseSubnet(u"10.0.0.0/8"_s),     QHostAddress::parseSubnet(u"172.16.0.0/12"_s),
        QHostAddress::parseSubnet(u"192.168.0.0/16"_s), QHostAddress::parseSubnet(u"100.64.0.0/10"_s),
        QHostAddress::parseSubnet(u"fc00::/7"_s),
    };
    if (host.isLoopback() || host.isLinkLocal())
        return true;
    bool v4 = false;
    const quint32 ip4 = host.toIPv4Address(&v4); // IPv4 mapped into IPv6 too
    const QHostAddress plain = v4 ? QHostAddress(ip4) : host;
    if (plain.isLoopback() || plain.isLinkLocal())
        return true;
    return std::any_of(ranges.cbegin(), ranges.cend(), [&](const auto &range) { return plain.isInSubnet(range); });
}

bool usableFrom(const QByteArray &address, const QHostAddress &peerHost)
{
    if (peerHost.isNull() || isLocal(peerHost))
        return true;
    const auto endpoint = tcpEndpoint(address);
    return !endpoint || !isLocal(endpoint->host);
}

} // namespace IpfsNode::P2p::Multiaddress
