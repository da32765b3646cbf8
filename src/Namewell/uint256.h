#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vorlet::Namewell {

// A 256-bit unsigned integer: four 64-bit words, most significant first. Plain arithmetic wraps.
class UInt256 final
{
public:
    using Words = std::array<std::uint64_t, 4>;
    struct Wide;     // high * 2^256 + low
    struct Division; // quotient and remainder
    struct Reported; // a value with an overflow flag

    constexpr UInt256() = default;
    // From any machine integer: a signed one is sign-extended, so a negative n gives 2^256 + n.
    template<std::integral T>
    constexpr UInt256(T n)
    {
        const bool negative = std::is_signed_v<T> && n < 0;
        const std::uint64_t fill = negative ? ~0ULL : 0;
        m_parts = {fill, fill, fill, static_cast<std::uint64_t>(n)};
    }
    constexpr explicit UInt256(const Words &parts) : m_parts(parts) {}
    // Fewer than four words are padded with zero words in front; more keep the first four.
    static UInt256 fromParts(const std::vector<std::uint64_t> &parts);
    // Decimal text with an optional sign; nothing on any bad input or a value above max.
    static std::optional<UInt256> fromDecimal(const QString &text);
    static std::optional<UInt256> fromDecimal(QByteArrayView utf8);
    // From a floating-point value: truncated; the value must be finite, above -1 and below 2^64.
    static UInt256 fromDouble(double value);
    // Only a whole number in 0 ... 2^256 - 1; else nothing.
    static std::optional<UInt256> exactly(double value);
    // From a signed integer: nothing for a negative value.
    static std::optional<UInt256> exactly(long long value);
    static UInt256 clamping(long long value);
    // Uniformly below a non-zero bound.
    static UInt256 random(const UInt256 &bound);
    static UInt256 fromBigEndianBytes(QByteArrayView bytes); // at most the last 32 bytes count

    static constexpr UInt256 zero() { return UInt256(); }
    static constexpr UInt256 min() { return UInt256(); }
    static constexpr UInt256 max() { return UInt256(Words{~0ULL, ~0ULL, ~0ULL, ~0ULL}); }
    static constexpr int bitWidth = 256;
    static constexpr bool isSigned = false;

    constexpr const Words &parts() const { return m_parts; }
    constexpr UInt256 magnitude() const { return *this; }
    // The four words least significant first.
    Words words() const { return {m_parts[3], m_parts[2], m_parts[1], m_parts[0]}; }
    bool isZero() const { return (m_parts[0] | m_parts[1] | m_parts[2] | m_parts[3]) == 0; }

    // 64 lower-case hexadecimal digits, most significant first.
    QString description() const;
    QString decimalString() const;
    QByteArray toBigEndianBytes() const;

    Reported addingReportingOverflow(const UInt256 &other) const;
    Reported subtractingReportingOverflow(const UInt256 &other) const;
    Reported multipliedReportingOverflow(const UInt256 &other) const;
    Reported dividedReportingOverflow(const UInt256 &other) const;
    Reported remainderReportingOverflow(const UInt256 &other) const;
    Wide multipliedFullWidth(const UInt256 &other) const;
    Division quotientAndRemainder(const UInt256 &divisor) const;
    // Divides high * 2^256 + low by this value; high must be below it.
    Division dividingFullWidth(const Wide &dividend) const;
    // The same, with the reciprocal floor((2^512 - 1) / this) supplied by the caller.
    Division divideWithReciprocal(const Wide &dividend, const Wide &reciprocal) const;

    int leadingZeroBitCount() const;
    int trailingZeroBitCount() const;
    int nonzeroBitCount() const;
    int log2() const { return 255 - leadingZeroBitCount(); } // the value must not be zero
    int signum() const { return isZero() ? 0 : 1; }
    bool isMultiple(const UInt256 &of) const;
    UInt256 byteSwapped() const;
    UInt256 bigEndian() const { return *this; }
    UInt256 littleEndian() const { return byteSwapped(); }
    // other - this, as a signed machine integer; it must fit.
    long long distanceTo(const UInt256 &other) const;
    UInt256 advanced(long long n) const;
    // One step of a range: advanced by n, except that a step past either end stops there (at
    // max going up, at min going down).
    UInt256 stepped(long long n) const;
    // The values from `from` towards `to` in steps of `by` (not zero), `to` itself included when
    // `through`; a step that would pass max or min ends the range.
    static std::vector<UInt256> stride(const UInt256 &from, const UInt256 &to, long long by, bool through);

    UInt256 shiftedLeft(const UInt256 &amount) const;
    UInt256 shiftedRight(const UInt256 &amount) const;
    // Amounts reduced modulo 256.
    UInt256 maskingShiftLeft(unsigned amount) const { return shiftedLeft(amount % 256); }
    UInt256 maskingShiftRight(unsigned amount) const { return shiftedRight(amount % 256); }

    friend UInt256 operator+(const UInt256 &a, const UInt256 &b);
    friend UInt256 operator-(const UInt256 &a, const UInt256 &b);
    friend UInt256 operator*(const UInt256 &a, const UInt256 &b);
    friend UInt256 operator/(const UInt256 &a, const UInt256 &b);
    friend UInt256 operator%(const UInt256 &a, const UInt256 &b);
    friend UInt256 operator&(const UInt256 &a, const UInt256 &b);
    friend UInt256 operator|(const UInt256 &a, const UInt256 &b);
    friend UInt256 operator^(const UInt256 &a, const UInt256 &b);
    UInt256 operator~() const;
    // A negative signed amount is sign-extended first and so shifts everything out.
    friend UInt256 operator<<(const UInt256 &a, const UInt256 &s) { return a.shiftedLeft(s); }
    friend UInt256 operator>>(const UInt256 &a, const UInt256 &s) { return a.shiftedRight(s); }
    UInt256 &operator+=(const UInt256 &b) { return *this = *this + b; }
    UInt256 &operator-=(const UInt256 &b) { return *this = *this - b; }
    UInt256 &operator*=(const UInt256 &b) { return *this = *this * b; }
    UInt256 &operator/=(const UInt256 &b) { return *this = *this / b; }
    UInt256 &operator%=(const UInt256 &b) { return *this = *this % b; }
    UInt256 &operator&=(const UInt256 &b) { return *this = *this & b; }
    UInt256 &operator|=(const UInt256 &b) { return *this = *this | b; }
    UInt256 &operator^=(const UInt256 &b) { return *this = *this ^ b; }
    UInt256 &operator<<=(const UInt256 &s) { return *this = *this << s; }
    UInt256 &operator>>=(const UInt256 &s) { return *this = *this >> s; }

    friend bool operator==(const UInt256 &, const UInt256 &) = default;
    friend auto operator<=>(const UInt256 &a, const UInt256 &b) { return a.m_parts <=> b.m_parts; }

private:
    Words m_parts{0, 0, 0, 0};
};

struct UInt256::Wide
{
    UInt256 high;
    UInt256 low;
    friend bool operator==(const Wide &, const Wide &) = default;
};

struct UInt256::Division
{
    UInt256 quotient;
    UInt256 remainder;
    friend bool operator==(const Division &, const Division &) = default;
};

struct UInt256::Reported
{
    UInt256 value;
    bool overflow = false;
    friend bool operator==(const Reported &, const Reported &) = default;
};

// Helpers over word arrays, most significant word first.
std::pair<std::vector<std::uint64_t>, std::uint64_t> divideWords(const std::vector<std::uint64_t> &a,
                                                                 std::uint64_t d);
std::vector<std::uint64_t> multiplyWords(const std::vector<std::uint64_t> &a, std::uint64_t m);

// Feeds the hash of description(), so equal values hash equally.
size_t qHash(const UInt256 &value, size_t seed = 0);

} // namespace Vorlet::Namewell
