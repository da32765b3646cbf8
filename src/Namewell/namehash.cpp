/*
 * Hashes text and ENS names with Keccak-256 and converts between text, hexadecimal, decimal and
 * Base64 forms.
 */
#include "namehash.h"

#include "uint256.h"

#include <QCryptographicHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

QByteArray keccak256(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Keccak_256);
}

QString keccak256Hex(const QString &text)
{
    return QString::fromLatin1(keccak256(text.toUtf8()).toHex());
}

QByteArray namehash(const QString &name)
{
    QByteArray node(32, '\0');
    const QStringList labels = name.split(u'.', Qt::SkipEmptyParts);
    // Works from the last label to the first: "foo.eth" starts from 32 zero bytes, hashes them
    // with the hash of "eth", then hashes that node with the hash of "foo". An empty name keeps
    // the zero node.
    for (auto it = labels.crbegin(); it != labels.crend(); ++it)
        node = keccak256(QByteArray(node + keccak256(it->toLower().toUtf8())));
    return node;
}

QString decimalString(const UInt256 &value)
{
    return value.decimalString();
}

QString base64Encoded(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QByteArray dataFromHex(const QString &hex)
{
    QString digits = hex;
    if (digits.startsWith(u"0x"_s, Qt::CaseInsensitive))
        digits.remove(0, 2);
    // Checked first because fromHex skips bad characters and accepts odd counts: "abc" would
    // become the bytes 0a bc.
    static const QRegularExpression pattern(u"^([0-9a-fA-F]{2})*$"_s);
    if (!pattern.match(digits).hasMatch())
        return {};
    return QByteArray::fromHex(digits.toLatin1());
}

} // namespace Vorlet::Namewell
