/*
 * Does 256-bit unsigned arithmetic on four 64-bit words with index 0 the most significant, so
 * carries and borrows run from index 3 down to 0. A few word-level routines carry the rest:
 * addition and subtraction with a reported overflow, a full 512-bit product, shifts, and a
 * division made of shifts and subtractions. The plain operators call these and drop the overflow,
 * so they wrap modulo 2^256, and / and % by zero yield zero. Parsing, printing, stepping and the
 * two divisions of 512-bit values build on the same routines.
 */
#include "uint256.h"

#include <QRandomGenerator>

#include <bit>
#include <cmath>

namespace Vorlet::Namewell {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Surplus words are cut from the end, so a longer array loses its least significant ones; {5}
// becomes {0, 0, 0, 5}.
UInt256 UInt256::fromParts(const std::vector<u64> &parts)
{
    Words words{0, 0, 0, 0};
    if (parts.size() >= 4) {
        for (int i = 0; i < 4; ++i)
            words[i] = parts[i];
    } else {
        const size_t pad = 4 - parts.size();
        for (size_t i = 0; i < parts.size(); ++i)
            words[pad + i] = parts[i];
    }
    return UInt256(words);
}

std::optional<UInt256> UInt256::fromDecimal(const QString &text)
{
    return fromDecimal(QByteArrayView(text.toUtf8()));
}

// Builds the value as result * 10 plus the digit and gives up at the first step that leaves the
// range. After a minus sign the digits are subtracted instead, so "-0" gives 0 while "-5" fails at
// 0 - 5.
std::optional<UInt256> UInt256::fromDecimal(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (utf8[0] == '+' || utf8[0] == '-') {
        negative = utf8[0] == '-';
        i = 1;
        if (utf8.size() == 1)
            return std::nullopt;
    }
    UInt256 result;
    for (; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // The product needs its own check before the digit is applied: a wrapped low half would
        // pass for a valid smaller number.
        const Wide times10 = result.multipliedFullWidth(UInt256(10));
        if (!times10.high.isZero())
            return std::nullopt;
        const UInt256 digit(static_cast<u64>(c - '0'));
        const Reported next = negative ? times10.low.subtractingReportingOverflow(digit)
                                       : times10.low.addingReportingOverflow(digit);
        if (next.overflow)
            return std::nullopt;
        result = next.value;
    }
    return result;
}

UInt256 UInt256::fromDouble(double value)
{
    return UInt256(static_cast<u64>(value));
}

std::optional<UInt256> UInt256::exactly(double value)
{
    if (!std::isfinite(value) || value < 0 || std::floor(value) != value || value >= std::ldexp(1.0, 256))
        return std::nullopt;
    if (value == 0)
        return UInt256();
    // frexp splits the value into a mantissa in [0.5, 1) and a power of two; 2^53 times the
    // mantissa is whole, as a double has 53 significant bits. For 5 these are 0.625 and 3, so the
    // significand is 5 * 2^50 and the shift of -50 brings back 5. A right shift drops only zero
    // bits because the value was checked to be whole.
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);
    const UInt256 significand(static_cast<u64>(std::ldexp(mantissa, 53)));
    const int shift = exponent - 53;
    return shift >= 0 ? significand.shiftedLeft(shift) : significand.shiftedRight(-shift);
}

std::optional<UInt256> UInt256::exactly(long long value)
{
    if (value < 0)
        return std::nullopt;
    return UInt256(static_cast<u64>(value));
}

// Negative input becomes 0 instead of wrapping to a huge value as the integer constructor does.
UInt256 UInt256::clamping(long long value)
{
    return UInt256(static_cast<u64>(value < 0 ? 0 : value));
}

// Draws by rejection: words above the bound's first non-zero word stay 0, those after it are fully
// random, and a candidate that is not below the bound is discarded whole, since reducing it would
// favour some values. At least half of the draws are expected to pass. The bound must not be zero,
// because the search for its top word needs one to stop at.
UInt256 UInt256::random(const UInt256 &bound)
{
    Q_ASSERT(!bound.isZero());
    QRandomGenerator *source = QRandomGenerator::system();
    int top = 0;
    while (bound.m_parts[top] == 0)
        ++top;
    for (;;) {
        Words words{0, 0, 0, 0};
        // The top word may equal the bound's top word; the comparison below rejects overshoots.
        const u64 topWord = bound.m_parts[top];
        // bounded() excludes its limit, hence the + 1; for an all-ones word that sum would wrap to
        // 0, so a plain 64-bit draw takes its place.
        words[top] = topWord == ~0ULL ? source->generate64() : source->bounded(quint64(topWord + 1));
        for (int i = top + 1; i < 4; ++i)
            words[i] = source->generate64();
        const UInt256 candidate(words);
        if (candidate < bound)
            return candidate;
    }
}

UInt256 UInt256::fromBigEndianBytes(QByteArrayView bytes)
{
    Words words{0, 0, 0, 0};
    const qsizetype start = bytes.size() > 32 ? bytes.size() - 32 : 0;
    for (qsizetype i = start; i < bytes.size(); ++i) {
        const qsizetype fromEnd = bytes.size() - 1 - i; // byte index from the least significant
        // In a 9-byte input the first byte has fromEnd 8 and lands unshifted in words[2], the last
        // one in the low byte of words[3]. Words not reached stay 0, so empty input gives 0.
        words[3 - fromEnd / 8] |= u64(static_cast<unsigned char>(bytes[i])) << (8 * (fromEnd % 8));
    }
    return UInt256(words);
}

QString UInt256::description() const
{
    return QString::asprintf("%016llx%016llx%016llx%016llx",
                             static_cast<unsigned long long>(m_parts[0]),
                             static_cast<unsigned long long>(m_parts[1]),
                             static_cast<unsigned long long>(m_parts[2]),
                             static_cast<unsigned long long>(m_parts[3]));
}

// Each division by ten yields the last remaining digit, so 205 produces 5, 0, 2 and every digit is
// prepended. Zero would never enter the loop and needs its own answer.
QString UInt256::decimalString() const
{
    if (isZero())
        return QStringLiteral("0");
    QString digits;
    UInt256 value = *this;
    const UInt256 ten(10);
    while (!value.isZero()) {
        const Division d = value.quotientAndRemainder(ten);
        digits.prepend(QChar(u'0' + static_cast<char16_t>(d.remainder.m_parts[3])));
        value = d.quotient;
    }
    return digits;
}

QByteArray UInt256::toBigEndianBytes() const
{
    QByteArray bytes(32, '\0');
    // Byte 0 takes the top 8 bits of word 0 (shift 56) and byte 31 the lowest 8 bits of word 3
    // (shift 0).
    for (int i = 0; i < 32; ++i)
        bytes[i] = static_cast<char>(m_parts[i / 8] >> (8 * (7 - i % 8)));
    return bytes;
}

UInt256::Reported UInt256::addingReportingOverflow(const UInt256 &other) const
{
    Words out{};
    u64 carry = 0;
    for (int i = 3; i >= 0; --i) {
        const u128 sum = u128(m_parts[i]) + other.m_parts[i] + carry;
        out[i] = static_cast<u64>(sum);
        carry = static_cast<u64>(sum >> 64);
    }
    return {UInt256(out), carry != 0};
}

UInt256::Reported UInt256::subtractingReportingOverflow(const UInt256 &other) const
{
    Words out{};
    u64 borrow = 0;
    for (int i = 3; i >= 0; --i) {
        const u64 a = m_parts[i];
        const u64 b = other.m_parts[i];
        out[i] = a - b - borrow;
        // Equal words still borrow when a borrow comes in: 0 - 0 - 1 leaves all ones and takes one
        // from the next word.
        borrow = (a < b || (a == b && borrow)) ? 1 : 0;
    }
    return {UInt256(out), borrow != 0};
}

UInt256::Reported UInt256::multipliedReportingOverflow(const UInt256 &other) const
{
    const Wide product = multipliedFullWidth(other);
    return {product.low, !product.high.isZero()};
}

// A zero divisor is flagged as overflow and hands back the dividend, whereas operator/ returns 0
// for it.
UInt256::Reported UInt256::dividedReportingOverflow(const UInt256 &other) const
{
    if (other.isZero())
        return {*this, true};
    return {*this / other, false};
}

UInt256::Reported UInt256::remainderReportingOverflow(const UInt256 &other) const
{
    if (other.isZero())
        return {*this, true};
    return {*this % other, false};
}

UInt256::Wide UInt256::multipliedFullWidth(const UInt256 &other) const
{
    // Words least significant first for the school method.
    u64 a[4], b[4], r[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        a[i] = m_parts[3 - i];
        b[i] = other.m_parts[3 - i];
    }
    for (int i = 0; i < 4; ++i) {
        u64 carry = 0;
        for (int j = 0; j < 4; ++j) {
            // The largest possible sum, (2^64 - 1)^2 + 2 * (2^64 - 1), is exactly 2^128 - 1, so t
            // cannot overflow.
            const u128 t = u128(a[i]) * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        // Earlier rows reach only r[i + 3], so the final carry can be stored here rather than
        // added.
        r[i + 4] = carry;
    }
    return {UInt256(Words{r[7], r[6], r[5], r[4]}), UInt256(Words{r[3], r[2], r[1], r[0]})};
}

UInt256::Division UInt256::quotientAndRemainder(const UInt256 &divisor) const
{
    if (isZero() || divisor.isZero())
        return {};
    if (*this < divisor)
        return {UInt256(), *this};
    // Doubling table of (multiple, multiple * divisor) up to the dividend, then subtract back.
    std::vector<std::pair<UInt256, UInt256>> table{{UInt256(1), divisor}};
    // Tests whether the doubled multiple still fits without forming it, as d << 1 could lose its
    // top bit. The last entry never exceeds the dividend, so the subtraction cannot wrap.
    while (*this - table.back().second >= table.back().second) {
        const auto &[m, d] = table.back();
        table.emplace_back(m << 1, d << 1);
    }
    UInt256 quotient;
    UInt256 remainder = *this;
    // For 100 / 7 the table holds 7, 14, 28 and 56. Going back, 56, 28 and 14 are subtracted,
    // which leaves 2 and adds up 8 + 4 + 2 = 14. Each entry is needed at most once because the
    // next larger one is its double.
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (remainder >= it->second) {
            remainder -= it->second;
            quotient += it->first;
        }
    }
    return {quotient, remainder};
}

UInt256::Division UInt256::dividingFullWidth(const Wide &dividend) const
{
    // A high half below the divisor is what keeps the quotient within 256 bits.
    Q_ASSERT(dividend.high < *this);
    if (dividend.high.isZero())
        return dividend.low.quotientAndRemainder(*this);
    // Bit-wise long division of the 512-bit dividend; the remainder stays below the divisor.
    UInt256 remainder = dividend.high;
    UInt256 quotient;
    for (int bit = 255; bit >= 0; --bit) {
        // Doubling can push the remainder past 2^256, so the bit about to be shifted out is kept.
        // When it is set the true remainder exceeds any divisor, and the wrapping subtraction
        // below still gives the right difference.
        const bool top = remainder.m_parts[0] >> 63;
        remainder = remainder << 1;
        if ((dividend.low.m_parts[3 - bit / 64] >> (bit % 64)) & 1)
            remainder.m_parts[3] |= 1;
        quotient = quotient << 1;
        if (top || remainder >= *this) {
            remainder -= *this;
            quotient.m_parts[3] |= 1;
        }
    }
    return {quotient, remainder};
}

// Subtracts the low halves first and passes their borrow on to the high halves.
static UInt256::Wide wideSubtract(const UInt256::Wide &a, const UInt256::Wide &b)
{
    const UInt256::Reported low = a.low.subtractingReportingOverflow(b.low);
    return {a.high - b.high - UInt256(low.overflow ? 1 : 0), low.value};
}

// Replaces the bit loop by an estimate from the reciprocal. The divisor is shifted left by s until
// its top bit is set, the quotient by that shifted divisor dn is estimated and corrected, and the
// shift is undone at the end. The divisor must not be zero, since the correction loop relies on dn
// being positive.
UInt256::Division UInt256::divideWithReciprocal(const Wide &dividend, const Wide &reciprocal) const
{
    const int s = leadingZeroBitCount();
    const UInt256 dn = *this << s;
    // The low 256 bits of the reciprocal shifted right by s.
    const UInt256 v = s == 0 ? reciprocal.low
                             : (reciprocal.low >> s) | (reciprocal.high << (256 - s));
    const UInt256 &u1 = dividend.high;
    // For a normalised dn the shifted reciprocal lies between 2^256 and 2^257, and v lacks its
    // leading 2^256. Adding u1 to the high half of v * u1 puts that part back.
    const Reported estimate = u1.addingReportingOverflow(v.multipliedFullWidth(u1).high);
    UInt256 q = estimate.value;
    Wide product = q.multipliedFullWidth(dn);
    // An overflowing estimate stands for q + 2^256, so the missing 2^256 * dn goes into the high
    // half of the product.
    if (estimate.overflow)
        product.high += dn;
    Wide r = wideSubtract(dividend, product);
    // The estimate is never too high and falls short by only a few, so r is not negative and
    // single steps are enough.
    while (!r.high.isZero() || r.low >= dn) {
        q += UInt256(1);
        r = wideSubtract(r, Wide{UInt256(), dn});
    }
    // r is below dn = divisor * 2^s, so this quotient is below 2^s and exactly fills the s low
    // bits that q << s leaves empty.
    const Division last = r.low.quotientAndRemainder(*this);
    return {(q << s) + last.quotient, last.remainder};
}

// Zero counts as 256, which is why log2() excludes it; 1 gives 255.
int UInt256::leadingZeroBitCount() const
{
    int count = 0;
    for (u64 w : m_parts) {
        if (w != 0)
            return count + std::countl_zero(w);
        count += 64;
    }
    return count;
}

int UInt256::trailingZeroBitCount() const
{
    int count = 0;
    for (int i = 3; i >= 0; --i) {
        if (m_parts[i] != 0)
            return count + std::countr_zero(m_parts[i]);
        count += 64;
    }
    return count;
}

int UInt256::nonzeroBitCount() const
{
    int count = 0;
    for (u64 w : m_parts)
        count += std::popcount(w);
    return count;
}

bool UInt256::isMultiple(const UInt256 &of) const
{
    // Only zero is a multiple of zero. Without this case every value would pass, because % by zero
    // returns 0.
    if (of.isZero())
        return isZero();
    return (*this % of).isZero();
}

// Reversing the word order and the bytes inside each word reverses all 32 bytes: 1 becomes 2^248.
UInt256 UInt256::byteSwapped() const
{
    Words out{};
    for (int i = 0; i < 4; ++i)
        out[i] = __builtin_bswap64(m_parts[3 - i]);
    return UInt256(out);
}

long long UInt256::distanceTo(const UInt256 &other) const
{
    // The low word of the wrapped difference is read as two's complement: from 5 to 3 it is 2^64 -
    // 2, which reads as -2.
    return static_cast<long long>((other - *this).m_parts[3]);
}

UInt256 UInt256::advanced(long long n) const
{
    return n >= 0 ? *this + UInt256(static_cast<u64>(n)) : *this - UInt256(static_cast<u64>(-n));
}

// |n| as a word, also for the most negative machine integer.
static std::uint64_t magnitudeOf(long long n)
{
    // Negating -2^63 directly would overflow; n + 1 negates to 2^63 - 1, and the last 1 is added
    // unsigned.
    return n >= 0 ? static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(-(n + 1)) + 1;
}

UInt256 UInt256::stepped(long long n) const
{
    const UInt256 step(magnitudeOf(n));
    const Reported next = n >= 0 ? addingReportingOverflow(step) : subtractingReportingOverflow(step);
    if (next.overflow)
        return n >= 0 ? max() : min();
    return next.value;
}

// From 0 to 10 by 3 this gives 0, 3, 6, 9. A start already beyond the end in the direction of
// travel gives an empty list.
std::vector<UInt256> UInt256::stride(const UInt256 &from, const UInt256 &to, long long by, bool through)
{
    std::vector<UInt256> values;
    // A zero step would never leave the range, so it returns no values.
    if (by == 0)
        return values;
    const bool up = by > 0;
    const UInt256 step(magnitudeOf(by));
    const auto inRange = [&](const UInt256 &v) {
        if (up)
            return through ? v <= to : v < to;
        return through ? v >= to : v > to;
    };
    for (UInt256 current = from; inRange(current);) {
        values.push_back(current);
        const Reported next = up ? current.addingReportingOverflow(step) : current.subtractingReportingOverflow(step);
        if (next.overflow) {
            // The step stops at the end; the range ends with it.
            const UInt256 end = up ? max() : min();
            // The last gap may thus be shorter than the step: from max - 1 by 4 through max gives
            // max - 1 and max. The comparison with current keeps an end already listed from
            // appearing twice.
            if (end != current && inRange(end))
                values.push_back(end);
            break;
        }
        current = next.value;
    }
    return values;
}

UInt256 UInt256::shiftedLeft(const UInt256 &amount) const
{
    // Compared at full width, so a huge amount cannot slip through the narrowing to int below.
    if (amount >= UInt256(256))
        return UInt256();
    const int shift = static_cast<int>(amount.m_parts[3]);
    const int w = shift / 64, k = shift % 64;
    Words out{0, 0, 0, 0};
    for (int i = w; i < 4; ++i) {
        // A shift by 68 means w = 1 and k = 4: out[0] is word 1 moved up by 4 with the top 4 bits
        // of word 2 filled in. With k = 0 the fill is skipped, as shifting a 64-bit word by 64 is
        // undefined.
        u64 word = m_parts[i] << k;
        if (k > 0 && i < 3)
            word |= m_parts[i + 1] >> (64 - k);
        out[i - w] = word;
    }
    return UInt256(out);
}

UInt256 UInt256::shiftedRight(const UInt256 &amount) const
{
    if (amount >= UInt256(256))
        return UInt256();
    const int shift = static_cast<int>(amount.m_parts[3]);
    const int w = shift / 64, k = shift % 64;
    Words out{0, 0, 0, 0};
    for (int i = 0; i + w < 4; ++i) {
        u64 word = m_parts[i] >> k;
        // Here the freed upper bits come from the more significant neighbour, at index i - 1.
        if (k > 0 && i > 0)
            word |= m_parts[i - 1] << (64 - k);
        out[i + w] = word;
    }
    return UInt256(out);
}

UInt256 operator+(const UInt256 &a, const UInt256 &b)
{
    return a.addingReportingOverflow(b).value;
}

UInt256 operator-(const UInt256 &a, const UInt256 &b)
{
    return a.subtractingReportingOverflow(b).value;
}

UInt256 operator*(const UInt256 &a, const UInt256 &b)
{
    return a.multipliedFullWidth(b).low;
}

UInt256 operator/(const UInt256 &a, const UInt256 &b)
{
    return a.quotientAndRemainder(b).quotient;
}

UInt256 operator%(const UInt256 &a, const UInt256 &b)
{
    return a.quotientAndRemainder(b).remainder;
}

UInt256 operator&(const UInt256 &a, const UInt256 &b)
{
    UInt256 r;
    for (int i = 0; i < 4; ++i)
        r.m_parts[i] = a.m_parts[i] & b.m_parts[i];
    return r;
}

UInt256 operator|(const UInt256 &a, const UInt256 &b)
{
    UInt256 r;
    for (int i = 0; i < 4; ++i)
        r.m_parts[i] = a.m_parts[i] | b.m_parts[i];
    return r;
}

UInt256 operator^(const UInt256 &a, const UInt256 &b)
{
    UInt256 r;
    for (int i = 0; i < 4; ++i)
        r.m_parts[i] = a.m_parts[i] ^ b.m_parts[i];
    return r;
}

UInt256 UInt256::operator~() const
{
    return UInt256(Words{~m_parts[0], ~m_parts[1], ~m_parts[2], ~m_parts[3]});
}

// Long division with one word as a digit; d must not be zero. The remainder stays below d, so each
// partial quotient fits one word. {1, 0} / 2 gives the digits 0 and 2^63, and leading zero words
// are then removed down to a single word.
std::pair<std::vector<u64>, u64> divideWords(const std::vector<u64> &a, u64 d)
{
    if (a.empty())
        return {{}, 0};
    if (a.size() == 1)
        return {{a[0] / d}, a[0] % d};
    std::vector<u64> quotient;
    u64 remainder = 0;
    for (u64 word : a) {
        const u128 value = (u128(remainder) << 64) | word;
        quotient.push_back(static_cast<u64>(value / d));
        remainder = static_cast<u64>(value % d);
    }
    while (quotient.size() > 1 && quotient.front() == 0)
        quotient.erase(quotient.begin());
    return {quotient, remainder};
}

std::vector<u64> multiplyWords(const std::vector<u64> &a, u64 m)
{
    if (a.empty())
        return {};
    // The product needs at most one extra word, which takes the final carry: {2^63} * 2 gives {1,
    // 0}. If it stays 0 it is stripped again, with one word kept for a zero product.
    std::vector<u64> out(a.size() + 1, 0);
    u64 carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        const u128 t = u128(a[i]) * m + carry;
        out[i + 1] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
    }
    out[0] = carry;
    while (out.size() > 1 && out.front() == 0)
        out.erase(out.begin());
    return out;
}

size_t qHash(const UInt256 &value, size_t seed)
{
    // The argument is a QString, so this picks Qt's overload and does not recurse.
    return qHash(value.description(), seed);
}

} // namespace Vorlet::Namewell
