#pragma once

#include <QString>

#include <tl/expected.hpp>

namespace Vorlet::Namewell {

enum class AddressError { NotHexString, ChecksumError };

// Formatting options of Address::toString, as bits of an 8-bit raw value.
struct AddressOptions
{
    quint8 rawValue = 0;
    static constexpr quint8 noPrefix = 1;
    static constexpr quint8 lowercase = 2;
    static constexpr quint8 uppercase = 4; // ignored together with lowercase
    constexpr bool contains(quint8 member) const { return (rawValue & member) == member; }
    friend constexpr AddressOptions operator|(AddressOptions a, AddressOptions b) { return {quint8(a.rawValue | b.rawValue)}; }
    friend constexpr AddressOptions operator&(AddressOptions a, AddressOptions b) { return {quint8(a.rawValue & b.rawValue)}; }
    friend constexpr AddressOptions operator^(AddressOptions a, AddressOptions b) { return {quint8(a.rawValue ^ b.rawValue)}; }
    constexpr bool isSubset(AddressOptions of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isSuperset(AddressOptions of) const { return of.isSubset(*this); }
    constexpr bool isDisjoint(AddressOptions with) const { return (rawValue & with.rawValue) == 0; }
    friend bool operator==(const AddressOptions &, const AddressOptions &) = default;
};

// A 20-byte Ethereum address, kept as 40 hexadecimal digits in EIP-55 checksum case without a
// prefix, so that two addresses are equal exactly when their text is.
class Address final
{
public:
    // Accepts an optional 0x/0X prefix and 40 digits; mixed case must match the checksum.
    static tl::expected<Address, AddressError> fromString(const QString &text);
    static const Address &zero();
    // The digits (any case) in EIP-55 case.
    static QString checksum(const QString &digits);

    const QString &hex() const { return m_hex; }
    QString toString(AddressOptions options = {}) const;
    friend bool operator==(const Address &, const Address &) = default;

private:
    explicit Address(QString hex) : m_hex(std::move(hex)) {}
    QString m_hex;
};

} // namespace Vorlet::Namewell
