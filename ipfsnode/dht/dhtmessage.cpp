/*
 * Translates DHT messages to protobuf bytes and back. Encoding leaves out optional parts that are
 * empty. Decoding hands each field to a callback that fills in the result and answers false for
 * what must not be accepted, so one bad nested peer or record refuses the whole message. Limits on
 * sizes and counts are applied while the fields are read, before anything is appended.
 */
#include "dhtmessage.h"

#include <formats/protobuf.h>

namespace IpfsNode::Dht {

namespace {

constexpr qsizetype MaxPeerIdSize = 128;
// Longer than any address an honest peer has (a full DNS name with a peer id fits).
constexpr qsizetype MaxAddressSize = 512;

// Whether the address starts with a name to look up ("/dns", "/dns4", "/dns6", "/dnsaddr").
bool isNamed(const QByteArray &address)
{
    // Only the first byte, the code of the leading component, is looked at; a name further inside
    // the address is not counted.
    return !address.isEmpty() && quint8(address.at(0)) >= 0x35 && quint8(address.at(0)) <= 0x38;
}

QByteArray encodePeer(const Peer &peer)
{
    QByteArray out;
    Protobuf::appendBytes(out, 1, peer.info.id);
    for (const QByteArray &address : peer.info.addresses)
        Protobuf::appendBytes(out, 2, address);
    // NotConnected is 0, the proto3 default, and decodePeer starts from the same value, so leaving
    // the field out loses nothing.
    if (peer.connection != Connection::NotConnected)
        Protobuf::appendUint(out, 3, std::uint64_t(peer.connection));
    return out;
}

std::optional<Peer> decodePeer(const QByteArray &bytes)
{
    Peer peer;
    int named = 0;
    const bool ok = Protobuf::parse(bytes, [&](const Protobuf::Field &field) {
        switch (field.number) {
        case 1: peer.info.id = field.bytes; return field.wireType == 2 && field.bytes.size() <= MaxPeerIdSize;
        case 2:
            // Counts the addresses kept so far, not those skipped. Once 32 are kept, one more
            // address field refuses the peer, even one that would have been skipped.
            if (field.wireType != 2 || peer.info.addresses.size() >= MaxAddressesPerPeer)
                return false;
            // Each name may cost DNS queries when the peer is dialled: a few are kept, as are
            // addresses of an honest length only.
            if (field.bytes.isEmpty() || field.bytes.size() > MaxAddressSize
                || (isNamed(field.bytes) && ++named > MaxNamedAddressesPerPeer))
                return true;
            // The name counter goes up only for addresses that passed the length checks. Of six
            // such names the first four arrive here and the last two are skipped, without failing
            // the peer.
            peer.info.addresses.append(field.bytes);
            return true;
        case 3:
            // The range is checked before the cast, so the enum holds only its four named values.
            if (field.wireType != 0 || field.value > 3)
                return false;
            peer.connection = Connection(field.value);
            return true;
        default: return true;
        }
    });
    // A peer without an id is refused, as nothing could dial it or tell it from others.
    if (!ok || peer.info.id.isEmpty())
        return std::nullopt;
    return peer;
}

std::optional<Record> decodeRecord(const QByteArray &bytes)
{
    Record record;
    const bool ok = Protobuf::parse(bytes, [&](const Protobuf::Field &field) {
        // The three fields kept are all byte strings and share one wire type check; other fields
        // are passed over.
        if (field.number == 1 || field.number == 2 || field.number == 5) {
            if (field.wireType != 2)
                return false;
            (field.number == 1 ? record.key : field.number == 2 ? record.value : record.timeReceived) = field.bytes;
        }
        return true;
    });
    if (!ok)
        return std::nullopt;
    return record;
}

} // namespace

bool operator==(const Peer &a, const Peer &b)
{
    return a.info.id == b.info.id && a.info.addresses == b.info.addresses && a.connection == b.connection;
}

bool operator==(const Message &a, const Message &b)
{
    return a.type == b.type && a.key == b.key && a.record == b.record && a.closerPeers == b.closerPeers
        && a.providerPeers == b.providerPeers;
}

QByteArray Message::encode() const
{
    QByteArray out;
    // Written even for PutValue, whose value is 0, so the type is explicit on the wire.
    Protobuf::appendUint(out, 1, std::uint64_t(type));
    if (!key.isEmpty())
        Protobuf::appendBytes(out, 2, key);
    if (record) {
        QByteArray encoded;
        Protobuf::appendBytes(encoded, 1, record->key);
        Protobuf::appendBytes(encoded, 2, record->value);
        if (!record->timeReceived.isEmpty())
            Protobuf::appendBytes(encoded, 5, record->timeReceived);
        Protobuf::appendBytes(out, 3, encoded);
    }
    for (const Peer &peer : closerPeers)
        Protobuf::appendBytes(out, 8, encodePeer(peer));
    for (const Peer &peer : providerPeers)
        Protobuf::appendBytes(out, 9, encodePeer(peer));
    return out;
}

std::optional<Message> Message::decode(const QByteArray &bytes)
{
    // Checked before parsing, so an oversized message costs no work.
    if (bytes.size() > MaxMessageSize)
        return std::nullopt;
    Message message;
    // Message itself starts as Ping; without this line a message lacking its type would be read as
    // one.
    message.type = MessageType::PutValue; // the proto3 default when the field is left out
    const bool ok = Protobuf::parse(bytes, [&](const Protobuf::Field &field) {
        switch (field.number) {
        case 1:
            if (field.wireType != 0 || field.value > 5)
                return false;
            message.type = MessageType(field.value);
            return true;
        case 2: message.key = field.bytes; return field.wireType == 2;
        case 3: {
            if (field.wireType != 2)
                return false;
            // A repeated record field replaces the earlier record as a whole; the two are not
            // merged.
            message.record = decodeRecord(field.bytes);
            return message.record.has_value();
        }
        case 8:
        case 9: {
            QList<Peer> &peers = field.number == 8 ? message.closerPeers : message.providerPeers;
            // The limit holds for each list apart: 64 closer peers and 64 providers may come
            // together, but a 65th in either refuses the message.
            if (field.wireType != 2 || peers.size() >= MaxPeersPerMessage)
                return false;
            const auto peer = decodePeer(field.bytes);
            if (!peer)
                return false;
            peers.append(*peer);
            return true;
        }
        default: return true; // clusterLevelRaw and later fields
        }
    });
    if (!ok)
        return std::nullopt;
    return message;
}

} // namespace IpfsNode::Dht
