/*
 * Parses, normalises and prints Ethereum addresses. Parsing puts the digits in checksum case
 * before an Address is built, which is what lets equality compare plain text.
 */
#include "address.h"

#include "namehash.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

tl::expected<Address, AddressError> Address::fromString(const QString &text)
{
    // "$" also matches before a final line break, which is accepted on purpose.
    static const QRegularExpression pattern(u"^(0[xX])?([0-9a-fA-F]{40})$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return tl::unexpected(AddressError::NotHexString);
    const QString digits = match.captured(2);
    const QString normal = checksum(digits);
    bool lower = false, upper = false;
    // The prefix may be scanned too, since "x" lies outside both ranges. Text with letters of one
    // case carries no checksum and is accepted as it is.
    for (QChar c : text) {
        lower = lower || (c >= u'a' && c <= u'f');
        upper = upper || (c >= u'A' && c <= u'F');
    }
    if (lower && upper && digits != normal)
        return tl::unexpected(AddressError::ChecksumError);
    return Address(normal);
}

const Address &Address::zero()
{
    // Forty zeros match the pattern and hold no letters, so the dereference cannot fail.
    static const Address value = *fromString(u"0x"_s + QString(40, u'0'));
    return value;
}

QString Address::checksum(const QString &digits)
{
    const QString lower = digits.toLower();
    const QString hash = keccak256Hex(lower);
    QString out = lower;
    for (int i = 0; i < out.size() && i < hash.size(); ++i) {
        const QChar c = out[i];
        // The hash is taken over the lower-case digits. Its letters sort after "8", so the
        // comparison holds for hash digits 8 to f.
        if (c >= u'a' && c <= u'f' && hash[i] >= u'8')
            out[i] = c.toUpper();
    }
    return out;
}

QString Address::toString(AddressOptions options) const
{
    const QString text = options.contains(AddressOptions::noPrefix) ? m_hex : u"0x"_s + m_hex;
    if (options.contains(AddressOptions::lowercase))
        return text.toLower();
    // The prefix changes case as well, giving "0X".
    if (options.contains(AddressOptions::uppercase))
        return text.toUpper();
    return text;
}

} // namespace Vorlet::Namewell
