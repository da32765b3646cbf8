/*
 * Builds, encodes, decodes and checks signed name records, and handles the times and durations
 * that go with them. create() writes the fields into a DAG-CBOR map and makes two signatures, one
 * over a few fields joined together and one over the whole map. encode() and decode() carry the
 * record as protobuf, where the fields may stand on their own as well as inside the map. decode()
 * checks neither signatures nor expiry, so a decoded record has to pass verify() before its value
 * is relied on. decode() and verify() share readData for the map.
 */
#include "ipnsrecord.h"

#include <formats/protobuf.h>
#include <keys/publickey.h>

#include <QSet>

#include <ctime>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// Writes the first byte of a CBOR item, major type in the top three bits, and its value in the
// shortest form that fits, big-endian. Major 5 with value 5 is the single byte 0xa5; major 0 with
// 300 is 0x19 0x01 0x2c. DAG-CBOR demands the shortest form, and the bytes are signed, so the
// choice of width must not change.
void cborHead(QByteArray &out, int major, std::uint64_t value)
{
    const char type = char(major << 5);
    if (value < 24) {
        out.append(char(type | char(value)));
    } else if (value <= 0xff) {
        out.append(char(type | 24));
        out.append(char(value));
    } else if (value <= 0xffff) {
        out.append(char(type | 25));
        for (int s = 8; s >= 0; s -= 8)
            out.append(char(value >> s));
    } else if (value <= 0xffffffffULL) {
        out.append(char(type | 26));
        for (int s = 24; s >= 0; s -= 8)
            out.append(char(value >> s));
    } else {
        out.append(char(type | 27));
        for (int s = 56; s >= 0; s -= 8)
            out.append(char(value >> s));
    }
}

void cborText(QByteArray &out, QByteArrayView text)
{
    cborHead(out, 3, std::uint64_t(text.size()));
    out.append(text);
}

void cborBytes(QByteArray &out, QByteArrayView bytes)
{
    cborHead(out, 2, std::uint64_t(bytes.size()));
    out.append(bytes);
}

// What signatureV1 covers. Sequence and TTL are not in it; they are signed only as part of the map
// under signatureV2.
QByteArray signableV1(const IpnsRecord &r)
{
    return r.value + r.validity + "EOL";
}

// Reads the DAG-CBOR items of a record's data; every length is checked against what is left.
class CborReader
{
public:
    // Holds a view, so the bytes must outlive the reader.
    explicit CborReader(QByteArrayView bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_at == m_bytes.size(); }

    // Reads an item's first byte and the number after it. A failed read may already have moved the
    // position, so after false the reader is not to be used further.
    bool head(int &major, std::uint64_t &value)
    {
        if (atEnd())
            return false;
        const auto first = std::uint8_t(m_bytes[m_at++]);
        major = first >> 5;
        const int info = first & 0x1f;
        if (info < 24) {
            value = std::uint64_t(info);
            return true;
        }
        if (info > 27) // indefinite lengths and reserved values have no place in DAG-CBOR
            return false;
        // An info of 24, 25, 26 or 27 means 1, 2, 4 or 8 more bytes: 0x19 has info 25, so 1 << 1 =
        // 2 bytes follow, and 0x01 0x2c reads as 300.
        const qsizetype size = qsizetype(1) << (info - 24);
        if (m_bytes.size() - m_at < size)
            return false;
        value = 0;
        for (qsizetype i = 0; i < size; ++i)
            value = value << 8 | std::uint8_t(m_bytes[m_at++]);
        return true;
    }

    // A byte or text string of the given major type.
    std::optional<QByteArray> string(int wanted)
    {
        int major = 0;
        std::uint64_t size = 0;
        // Compared as unsigned against what is left before the cast, so a huge size cannot turn
        // negative and slip past.
        if (!head(major, size) || major != wanted || size > std::uint64_t(m_bytes.size() - m_at))
            return std::nullopt;
        const QByteArray out = m_bytes.sliced(m_at, qsizetype(size)).toByteArray();
        m_at += qsizetype(size);
        return out;
    }

    std::optional<std::uint64_t> unsignedInteger()
    {
        int major = 0;
        std::uint64_t value = 0;
        if (!head(major, value) || major != 0)
            return std::nullopt;
        return value;
    }

    // Passes over one item of any kind, nested at most a few levels deep.
    bool skip(int depth = 0)
    {
        int major = 0;
        std::uint64_t value = 0;
        // The depth limit keeps nested input from exhausting the stack through recursion.
        if (depth > 8 || !head(major, value))
            return false;
        const auto left = std::uint64_t(m_bytes.size() - m_at);
        switch (major) {
        case 2:
        case 3:
            if (value > left)
                return false;
            m_at += qsizetype(value);
            return true;
        case 4:
        case 5: {
            // Each item takes at least a byte, so a count beyond what is left is a lie.
            if (value > left)
                return false;
            // Map entries are a key and a value each. Doubling cannot overflow, as value is at
            // most the number of bytes left.
            const std::uint64_t items = major == 5 ? value * 2 : value;
            for (std::uint64_t i = 0; i < items; ++i)
                if (!skip(depth + 1))
                    return false;
            return true;
        }
        // A tag is followed by the item it applies to, which has to be passed over as well.
        case 6:
            return skip(depth + 1);
        // Integers, simple values and floats are complete once head() has read them; an eight-byte
        // float, for one, sits in the bytes head() took as the number.
        default:
            return true;
        }
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// What a record's data says: the map of "Value", "Validity", "ValidityType", "Sequence" and
// "TTL", each once; other keys are passed over.
struct RecordData
{
    QByteArray value;
    QByteArray validity;
    std::uint64_t validityType = 0;
    std::uint64_t sequence = 0;
    std::uint64_t ttl = 0;
};

// Strict about the five known keys: a duplicate, a missing one, a wrong type or bytes after the
// map make it return nothing. That leaves one reading of the signed bytes.
std::optional<RecordData> readData(const QByteArray &data)
{
    CborReader reader(data);
    int major = 0;
    std::uint64_t entries = 0;
    // An entry takes at least one byte, so a count above the data's size is refused before the
    // loop starts.
    if (!reader.head(major, entries) || major != 5 || entries > std::uint64_t(data.size()))
        return std::nullopt;
    RecordData out;
    QSet<QByteArray> seen;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const auto key = reader.string(3);
        if (!key || seen.contains(*key))
            return std::nullopt;
        seen.insert(*key);
        std::optional<QByteArray> bytes;
        std::optional<std::uint64_t> number;
        // The read is part of the condition: when a known key has a value of the wrong type, the
        // read fails, no branch here takes it, and the check for known names further down returns
        // nothing. Without that check the half-read value would reach skip().
        if (*key == "Value" && (bytes = reader.string(2)))
            out.value = *bytes;
        else if (*key == "Validity" && (bytes = reader.string(2)))
            out.validity = *bytes;
        else if (*key == "ValidityType" && (number = reader.unsignedInteger()))
            out.validityType = *number;
        else if (*key == "Sequence" && (number = reader.unsignedInteger()))
            out.sequence = *number;
        else if (*key == "TTL" && (number = reader.unsignedInteger()))
            out.ttl = *number;
        else if (*key == "Value" || *key == "Validity" || *key == "ValidityType" || *key == "Sequence" || *key == "TTL")
            return std::nullopt; // a known key with a value of the wrong kind
        else if (!reader.skip())
            return std::nullopt;
    }
    // Needed because a missing key would leave its default in out, and 0 is also a value a record
    // can hold.
    for (const char *required : {"Value", "Validity", "ValidityType", "Sequence", "TTL"})
        if (!seen.contains(required))
            return std::nullopt;
    if (!reader.atEnd())
        return std::nullopt;
    return out;
}

} // namespace

RecordTime RecordTime::now()
{
    return fromClock(std::chrono::system_clock::now());
}

// Splits the time so that nanoseconds lies in 0 to 999999999, for times before 1970 as well: -1 ns
// divides into 0 s and -1 ns, which becomes -1 s and 999999999 ns.
RecordTime RecordTime::fromClock(std::chrono::system_clock::time_point time)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    RecordTime out{ns / 1000000000, ns % 1000000000};
    if (out.nanoseconds < 0) {
        out.nanoseconds += 1000000000;
        --out.seconds;
    }
    return out;
}

// Both parts of the duration carry its sign, so one carry or one borrow brings nanoseconds back
// into range: 10 s 900000000 ns plus 200 ms makes 1100000000 ns, which becomes 11 s 100000000 ns.
// Keeping seconds apart lets a time lie beyond what 64 bits of nanoseconds reach.
RecordTime RecordTime::plus(std::chrono::nanoseconds duration) const
{
    const std::int64_t ns = duration.count();
    RecordTime out{seconds + ns / 1000000000, nanoseconds + ns % 1000000000};
    if (out.nanoseconds >= 1000000000) {
        out.nanoseconds -= 1000000000;
        ++out.seconds;
    } else if (out.nanoseconds < 0) {
        out.nanoseconds += 1000000000;
        --out.seconds;
    }
    return out;
}

QByteArray IpnsRecord::cborData(const QByteArray &value, const QByteArray &validity,
                                std::uint64_t sequence, std::uint64_t ttl)
{
    // Keys stand in DAG-CBOR order, shorter ones first and equal lengths by their bytes, hence
    // "Sequence" before "Validity". The signature covers this exact layout, so reordering the
    // calls changes what is signed.
    QByteArray out;
    cborHead(out, 5, 5);
    cborText(out, "TTL");
    cborHead(out, 0, ttl);
    cborText(out, "Value");
    cborBytes(out, value);
    cborText(out, "Sequence");
    cborHead(out, 0, sequence);
    cborText(out, "Validity");
    cborBytes(out, validity);
    cborText(out, "ValidityType");
    cborHead(out, 0, 0);
    return out;
}

QByteArray IpnsRecord::formatTime(RecordTime time)
{
    // The fraction is written without trailing zeros and left out when it is 0. 500000000 ns gives
    // ".5"; 5000 ns is padded to "000005000" first, so its leading zeros survive, and gives
    // ".000005".
    const std::int64_t fraction = time.nanoseconds;
    const std::time_t t = std::time_t(time.seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
    QByteArray out(buffer);
    if (fraction) {
        QByteArray digits = QByteArray::number(qlonglong(fraction)).rightJustified(9, '0');
        while (digits.endsWith('0'))
            digits.chop(1);
        out += '.' + digits;
    }
    return out + 'Z';
}

std::optional<RecordTime> IpnsRecord::parseTime(const QByteArray &text)
{
    // 20 characters is the shortest form, "2024-01-02T03:04:05Z". Testing the size first makes the
    // fixed positions below valid to read.
    if (text.size() < 20 || !text.endsWith('Z') || text[4] != '-' || text[7] != '-' || text[10] != 'T'
        || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    std::tm utc{};
    bool ok[6];
    // std::tm counts years from 1900 and months from 0.
    utc.tm_year = text.mid(0, 4).toInt(&ok[0]) - 1900;
    utc.tm_mon = text.mid(5, 2).toInt(&ok[1]) - 1;
    utc.tm_mday = text.mid(8, 2).toInt(&ok[2]);
    utc.tm_hour = text.mid(11, 2).toInt(&ok[3]);
    utc.tm_min = text.mid(14, 2).toInt(&ok[4]);
    utc.tm_sec = text.mid(17, 2).toInt(&ok[5]);
    for (bool b : ok)
        if (!b)
            return std::nullopt;
    std::int64_t nanos = 0;
    // What stands between the seconds and the "Z": empty, or a dot and one to nine digits, hence
    // the limit of 10.
    const QByteArray rest = text.mid(19, text.size() - 20);
    if (!rest.isEmpty()) {
        if (rest[0] != '.' || rest.size() < 2 || rest.size() > 10)
            return std::nullopt;
        bool fracOk = false;
        // Padded on the right to nine digits, so "5" reads as 500000000 ns and not as 5.
        nanos = rest.mid(1).leftJustified(9, '0').toLongLong(&fracOk);
        if (!fracOk)
            return std::nullopt;
    }
    // timegm reads the fields as UTC; mktime would shift them by the local time zone.
    return RecordTime{std::int64_t(timegm(&utc)), nanos};
}

IpnsRecord IpnsRecord::create(const IdentityKey &key, const QByteArray &value, RecordTime expiry,
                              std::uint64_t sequence, std::uint64_t ttl)
{
    // The order matters: the map is built from the finished value and validity, and the signatures
    // are made last because they cover those bytes.
    IpnsRecord r;
    r.value = value;
    r.validity = formatTime(expiry);
    r.sequence = sequence;
    r.ttl = ttl;
    r.data = cborData(r.value, r.validity, sequence, ttl);
    r.signatureV1 = key.sign(signableV1(r));
    r.signatureV2 = key.sign(QByteArray("ipns-signature:" + r.data));
    // A name that is a hash of its key (RSA) cannot give the key to whoever resolves it.
    if (!PublicKey::fromPeerId(key.peerIdBytes()))
        r.publicKey = key.publicProtobuf();
    return r;
}

QByteArray IpnsRecord::encode() const
{
    QByteArray out;
    // Without a V1 signature the separate fields are left out to save space, and decode() takes
    // them from the map again.
    if (!signatureV1.isEmpty()) {
        Protobuf::appendBytes(out, 1, value);
        Protobuf::appendBytes(out, 2, signatureV1);
        Protobuf::appendUint(out, 3, 0);
        Protobuf::appendBytes(out, 4, validity);
        Protobuf::appendUint(out, 5, sequence);
        Protobuf::appendUint(out, 6, ttl);
    }
    if (!publicKey.isEmpty())
        Protobuf::appendBytes(out, 7, publicKey);
    Protobuf::appendBytes(out, 8, signatureV2);
    Protobuf::appendBytes(out, 9, data);
    return out;
}

std::optional<IpnsRecord> IpnsRecord::decode(const QByteArray &bytes)
{
    IpnsRecord r;
    std::uint64_t validityType = 0;
    // Flags tell a missing field from one that is present but empty or 0, which is a valid
    // sequence.
    bool hasValue = false, hasValidity = false, hasSequence = false, hasTtl = false;
    const bool ok = Protobuf::parse(bytes, [&](const Protobuf::Field &f) {
        // Wire type 2 is length-delimited. Returning false for a field of the wrong wire type
        // makes the record invalid, while unknown field numbers are let through.
        const bool isBytes = f.wireType == 2;
        switch (f.number) {
        case 1: r.value = f.bytes; hasValue = true; return isBytes;
        case 2: r.signatureV1 = f.bytes; return isBytes;
        case 3: validityType = f.value; return !isBytes;
        case 4: r.validity = f.bytes; hasValidity = true; return isBytes;
        case 5: r.sequence = f.value; hasSequence = true; return !isBytes;
        case 6: r.ttl = f.value; hasTtl = true; return !isBytes;
        case 7: r.publicKey = f.bytes; return isBytes;
        case 8: r.signatureV2 = f.bytes; return isBytes;
        case 9: r.data = f.bytes; return isBytes;
        default: return true;
        }
    });
    if (!ok || validityType != 0)
        return std::nullopt;
    // With the four fields given, the map is not read here, so a record with a broken one still
    // decodes and fails in verify().
    if (hasValue && hasValidity && hasSequence && hasTtl)
        return r;
    // The fields left out are what the data says; verify() checks the ones given against it.
    const auto fields = readData(r.data);
    if (!fields)
        return std::nullopt;
    if (!hasValue)
        r.value = fields->value;
    if (!hasValidity)
        r.validity = fields->validity;
    if (!hasSequence)
        r.sequence = fields->sequence;
    if (!hasTtl)
        r.ttl = fields->ttl;
    return r;
}

// Checks the record for the name peerIdBytes as of now: the key, the map, its match with the
// fields, the signatures, then the expiry. The first failure ends it.
Vorlet::Result<> IpnsRecord::verify(const QByteArray &peerIdBytes, RecordTime now) const
{
    // Some peer IDs contain the public key itself; for those that are a hash of it the record has
    // to bring the key.
    std::optional<PublicKey> inlined = PublicKey::fromPeerId(peerIdBytes);
    std::optional<PublicKey> carried;
    if (!publicKey.isEmpty()) {
        auto key = PublicKey::fromProtobuf(publicKey);
        if (!key)
            return fail(ErrorCode::Invalid, u"record public key is invalid: "_s + key.error().message);
        // Ties a carried key to the name. Without this a record signed with an unrelated key would
        // pass for it.
        if (key->peerIdBytes() != peerIdBytes)
            return fail(ErrorCode::Invalid, u"record public key does not match the name"_s);
        carried = *key;
    }
    // The key from the name is preferred, but a carried one has been checked even when it is not
    // used.
    const std::optional<PublicKey> signer = inlined ? inlined : carried;
    if (!signer)
        return fail(ErrorCode::Invalid, u"record has no public key for its name"_s);
    if (signatureV2.isEmpty() || data.isEmpty())
        return fail(ErrorCode::Invalid, u"record has no signature over its data"_s);
    const auto fields = readData(data);
    if (!fields)
        return fail(ErrorCode::Invalid, u"record data is not a valid name record map"_s);
    // Callers read the plain fields, while signatureV2 covers the map, so the two must agree or a
    // changed sequence or TTL would go unnoticed.
    if (fields->value != value || fields->validity != validity || fields->sequence != sequence || fields->ttl != ttl)
        return fail(ErrorCode::Invalid, u"record data does not match its fields"_s);
    if (fields->validityType != 0)
        return fail(ErrorCode::Unsupported, u"record validity type is not supported"_s);
    // The prefix must be the one create() puts in front. signatureV1 may be absent, but when
    // present it has to be right too.
    if (!signer->verify(QByteArray("ipns-signature:" + data), signatureV2)
        || (!signatureV1.isEmpty() && !signer->verify(signableV1(*this), signatureV1)))
        return fail(ErrorCode::Invalid, u"record signature verification failed"_s);
    const auto expiry = parseTime(validity);
    if (!expiry)
        return fail(ErrorCode::Invalid, u"record validity is not a valid time"_s);
    // A record is still good at the very instant of its expiry.
    if (*expiry < now)
        return fail(ErrorCode::Invalid, u"record has expired"_s);
    return {};
}

// As Go's time.ParseDuration: an optional sign, then numbers with an optional fraction, each
// with its unit; a total beyond what 64 bits of nanoseconds hold is invalid.
std::optional<std::chrono::nanoseconds> parseDuration(const QByteArray &text)
{
    // 2^63, one more than the largest positive count. Sums up to it are let through until the sign
    // is applied, since the most negative count has just this size.
    constexpr std::uint64_t limit = std::uint64_t(1) << 63;
    QByteArrayView rest(text);
    bool negative = false;
    if (!rest.isEmpty() && (rest[0] == '-' || rest[0] == '+')) {
        negative = rest[0] == '-';
        rest = rest.sliced(1);
    }
    // Zero is the one number allowed without a unit; "5" fails below because its unit is empty.
    if (rest == "0")
        return std::chrono::nanoseconds(0);
    if (rest.isEmpty())
        return std::nullopt;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::uint64_t total = 0;
    while (!rest.isEmpty()) {
        if (rest[0] != '.' && !isDigit(rest[0]))
            return std::nullopt;
        std::uint64_t whole = 0;
        qsizetype used = 0;
        for (; used < rest.size() && isDigit(rest[used]); ++used) {
            // Tested before multiplying, so that whole * 10 stays within 64 unsigned bits.
            if (whole > limit / 10)
                return std::nullopt;
            whole = whole * 10 + std::uint64_t(rest[used] - '0');
            if (whole > limit)
                return std::nullopt;
        }
        const bool hasWhole = used > 0;
        rest = rest.sliced(used);
        std::uint64_t fraction = 0;
        // Ten to the number of fraction digits kept: ".25" gives fraction 25 and scale 100.
        double scale = 1;
        bool hasFraction = false;
        if (!rest.isEmpty() && rest[0] == '.') {
            rest = rest.sliced(1);
            bool overflow = false;
            for (used = 0; used < rest.size() && isDigit(rest[used]); ++used) {
                // Digits beyond what the fraction can hold are dropped, as Go does.
                if (overflow || fraction > (limit - 1) / 10) {
                    overflow = true;
                    continue;
                }
                const std::uint64_t next = fraction * 10 + std::uint64_t(rest[used] - '0');
                if (next > limit) {
                    overflow = true;
                    continue;
                }
                fraction = next;
                scale *= 10;
            }
            hasFraction = used > 0;
            rest = rest.sliced(used);
        }
        if (!hasWhole && !hasFraction)
            return std::nullopt;
        qsizetype unitLength = 0;
        // The unit runs to the next digit or dot, so "1h30m" is read as 1 with "h", then 30 with
        // "m".
        while (unitLength < rest.size() && rest[unitLength] != '.' && !isDigit(rest[unitLength]))
            ++unitLength;
        const QByteArrayView unit = rest.first(unitLength);
        rest = rest.sliced(unitLength);
        std::uint64_t scaleOfUnit;
        // Microseconds may be written with a plain u, the micro sign or the Greek letter mu, the
        // last two matched as UTF-8 bytes.
        if (unit == "ns")
            scaleOfUnit = 1;
        else if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs")
            scaleOfUnit = 1000;
        else if (unit == "ms")
            scaleOfUnit = 1000000;
        else if (unit == "s")
            scaleOfUnit = 1000000000;
        else if (unit == "m")
            scaleOfUnit = 60000000000;
        else if (unit == "h")
            scaleOfUnit = 3600000000000;
        else
            return std::nullopt;
        // Dividing the limit avoids the overflow that testing the product would meet.
        if (whole > limit / scaleOfUnit)
            return std::nullopt;
        whole *= scaleOfUnit;
        if (fraction > 0) {
            // For "1.5h" whole is 3600000000000 and the fraction adds 5 * (3600000000000 / 10) =
            // 1800000000000, which makes 5400000000000 ns. The cast drops parts of a nanosecond.
            whole += std::uint64_t(double(fraction) * (double(scaleOfUnit) / scale));
            if (whole > limit)
                return std::nullopt;
        }
        total += whole;
        if (total > limit)
            return std::nullopt;
    }
    if (negative)
        return std::chrono::nanoseconds(total == limit ? INT64_MIN : -std::int64_t(total));
    // Without a minus sign 2^63 is one too many.
    if (total > limit - 1)
        return std::nullopt;
    return std::chrono::nanoseconds(std::int64_t(total));
}

} // namespace IpfsNode
