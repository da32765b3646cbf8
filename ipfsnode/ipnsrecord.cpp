#include "ipnsrecord.h"

#include "protobuf.h"

#include <ctime>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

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

QByteArray signableV1(const IpnsRecord &r)
{
    return r.value + r.validity + "EOL";
}

} // namespace

QByteArray IpnsRecord::cborData(const QByteArray &value, const QByteArray &validity,
                                std::uint64_t sequence, std::uint64_t ttl)
{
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

QByteArray IpnsRecord::formatTime(std::chrono::system_clock::time_point time)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    std::int64_t seconds = ns / 1000000000;
    std::int64_t fraction = ns % 1000000000;
    if (fraction < 0) {
        fraction += 1000000000;
        --seconds;
    }
    const std::time_t t = std::time_t(seconds);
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

std::optional<std::chrono::system_clock::time_point> IpnsRecord::parseTime(const QByteArray &text)
{
    if (text.size() < 20 || !text.endsWith('Z') || text[4] != '-' || text[7] != '-' || text[10] != 'T'
        || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    std::tm utc{};
    bool ok[6];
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
    const QByteArray rest = text.mid(19, text.size() - 20);
    if (!rest.isEmpty()) {
        if (rest[0] != '.' || rest.size() < 2 || rest.size() > 10)
            return std::nullopt;
        bool fracOk = false;
        nanos = rest.mid(1).leftJustified(9, '0').toLongLong(&fracOk);
        if (!fracOk)
            return std::nullopt;
    }
    const std::time_t seconds = timegm(&utc);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

IpnsRecord IpnsRecord::create(const Ed25519Key &key, const QByteArray &value,
                              std::chrono::system_clock::time_point expiry, std::uint64_t sequence,
                              std::uint64_t ttl)
{
    IpnsRecord r;
    r.value = value;
    r.validity = formatTime(expiry);
    r.sequence = sequence;
    r.ttl = ttl;
    r.data = cborData(r.value, r.validity, sequence, ttl);
    r.signatureV1 = key.sign(signableV1(r));
    r.signatureV2 = key.sign(QByteArray("ipns-signature:" + r.data));
    return r;
}

QByteArray IpnsRecord::encode() const
{
    QByteArray out;
    Protobuf::appendBytes(out, 1, value);
    Protobuf::appendBytes(out, 2, signatureV1);
    Protobuf::appendUint(out, 3, 0);
    Protobuf::appendBytes(out, 4, validity);
    Protobuf::appendUint(out, 5, sequence);
    Protobuf::appendUint(out, 6, ttl);
    Protobuf::appendBytes(out, 8, signatureV2);
    Protobuf::appendBytes(out, 9, data);
    return out;
}

std::optional<IpnsRecord> IpnsRecord::decode(const QByteArray &bytes)
{
    IpnsRecord r;
    std::uint64_t validityType = 0;
    const bool ok = Protobuf::parse(bytes, [&](const Protobuf::Field &f) {
        const bool isBytes = f.wireType == 2;
        switch (f.number) {
        case 1: r.value = f.bytes; return isBytes;
        case 2: r.signatureV1 = f.bytes; return isBytes;
        case 3: validityType = f.value; return !isBytes;
        case 4: r.validity = f.bytes; return isBytes;
        case 5: r.sequence = f.value; return !isBytes;
        case 6: r.ttl = f.value; return !isBytes;
        case 7: return isBytes;
        case 8: r.signatureV2 = f.bytes; return isBytes;
        case 9: r.data = f.bytes; return isBytes;
        default: return true;
        }
    });
    if (!ok || validityType != 0)
        return std::nullopt;
    return r;
}

Vorlet::Result<> IpnsRecord::verify(const QByteArray &peerIdBytes,
                                    std::chrono::system_clock::time_point now) const
{
    const auto publicKey = PeerId::ed25519PublicKey(peerIdBytes);
    if (!publicKey)
        return fail(ErrorCode::Unsupported, u"record key is not an ed25519 key"_s);
    if (data != cborData(value, validity, sequence, ttl))
        return fail(ErrorCode::Invalid, u"record data does not match its fields"_s);
    if (!PeerId::verify(*publicKey, QByteArray("ipns-signature:" + data), signatureV2)
        || !PeerId::verify(*publicKey, signableV1(*this), signatureV1))
        return fail(ErrorCode::Invalid, u"record signature verification failed"_s);
    const auto expiry = parseTime(validity);
    if (!expiry)
        return fail(ErrorCode::Invalid, u"record validity is not a valid time"_s);
    if (*expiry < now)
        return fail(ErrorCode::Invalid, u"record has expired"_s);
    return {};
}

std::optional<std::chrono::nanoseconds> parseDuration(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (text == "0")
        return std::chrono::nanoseconds(0);
    long double total = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype start = pos;
        while (pos < text.size() && (std::isdigit(std::uint8_t(text[pos])) || text[pos] == '.'))
            ++pos;
        if (pos == start)
            return std::nullopt;
        bool ok = false;
        const long double number = text.mid(start, pos - start).toDouble(&ok);
        if (!ok)
            return std::nullopt;
        const qsizetype unitStart = pos;
        while (pos < text.size() && !std::isdigit(std::uint8_t(text[pos])) && text[pos] != '.')
            ++pos;
        const QByteArray unit = text.mid(unitStart, pos - unitStart);
        long double scale;
        if (unit == "ns")
            scale = 1;
        else if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs")
            scale = 1e3;
        else if (unit == "ms")
            scale = 1e6;
        else if (unit == "s")
            scale = 1e9;
        else if (unit == "m")
            scale = 60e9;
        else if (unit == "h")
            scale = 3600e9;
        else
            return std::nullopt;
        total += number * scale;
    }
    if (total > 9.2e18L)
        return std::nullopt;
    return std::chrono::nanoseconds(std::int64_t(total));
}

} // namespace IpfsNode
