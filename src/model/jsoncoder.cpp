/*
 * Converts dates, identifiers, binary data and whole objects between their in-memory and stored
 * JSON forms. A record is read through PlainFile::read() and decodeObject(), and written through
 * encode(), a size check and an atomic replacement. The decode functions report a Parse error for
 * a value of the wrong form instead of substituting one. The two name checks at the end are
 * independent of the JSON code and return an accepted name unchanged.
 */
#include "jsoncoder.h"

#include "jsonrecord.h"
#include "tr.h"

#include <platform/atomicfile.h>
#include <platform/plainfile.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::Model::JSONCoder {

// QJsonObject keeps its keys sorted and QJsonDocument never escapes "/", so the indented form
// of the document is the shared form.
QByteArray encode(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray encode(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

Result<QJsonObject> decodeObject(const QByteArray &bytes)
{
    const Result<JsonRecord> record = JsonRecord::parse(bytes);
    if (!record)
        return fail(record.error());
    return record->toObject();
}

double referenceSeconds(const QDateTime &date)
{
    // The origin is subtracted in whole milliseconds, so the single division is the one place
    // where rounding can occur. 2001-01-01 00:00:01.500 UTC gives 1.5, and earlier dates than the
    // origin give negative numbers.
    return double(date.toMSecsSinceEpoch() - referenceDateUnixSeconds * 1000) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Rounding to whole milliseconds absorbs the small error of a binary fraction, which the cast
    // below would otherwise cut off to the millisecond before. For 1.5 this is 1500 + 978307200000
    // = 978307201500.
    const double msecs = std::round(seconds * 1000.0) + double(referenceDateUnixSeconds) * 1000.0;
    // Milliseconds past what qint64 holds (or not a number) make no date.
    constexpr double limit = 9.0e18;
    // The comparison is negated so that NaN, which compares false with everything, is caught too.
    // The limit lies below the qint64 maximum of about 9.22e18, which keeps the cast below
    // defined.
    if (!(std::abs(msecs) < limit))
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC);
}

QJsonValue encodeDate(const QDateTime &date)
{
    return referenceSeconds(date);
}

Result<QDateTime> decodeDate(const QJsonValue &value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return fail(ErrorCode::Parse, Tr::tr("A date is not a number of seconds."));
    // A finite number can still be too large for a date, for example 1e300; it comes back as an
    // invalid QDateTime and is reported as out of range.
    QDateTime date = dateFromReferenceSeconds(value.toDouble());
    if (!date.isValid())
        return fail(ErrorCode::Parse, Tr::tr("A date is out of range."));
    return date;
}

QString encodeUuid(const QUuid &uuid)
{
    // Written out directly: every article path and link holds the id, so this is on hot paths.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // The 16 bytes come in the order in which they are written, so the dashes fall before bytes 4,
    // 6, 8 and 10. Together 32 digits and 4 dashes fill all 36 characters of the uninitialised
    // text.
    const QByteArray bytes = uuid.toRfc4122();
    QString text(36, Qt::Uninitialized);
    QChar *out = text.data();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = u'-';
        const auto byte = static_cast<uchar>(bytes.at(i));
        *out++ = QChar(digits[byte >> 4]);
        *out++ = QChar(digits[byte & 0x0f]);
    }
    return text;
}

QUuid uuidFromString(const QString &text)
{
    // 8-4-4-4-12 hexadecimal digits, checked by hand: every record and folder name holds one.
    if (text.size() != 36)
        return {};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool valid = (i == 8 || i == 13 || i == 18 || i == 23)
                               ? c == u'-'
                               : (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!valid)
            return {};
    }
    // The check above has already excluded the other spellings that fromString() accepts, such as
    // the form in braces.
    return QUuid::fromString(text);
}

Result<QUuid> decodeUuid(const QString &text)
{
    const QUuid uuid = uuidFromString(text);
    // uuidFromString() reports failure with the null UUID, so the text that really spells the null
    // UUID has to be told apart by comparison; it decodes successfully.
    if (uuid.isNull() && text != u"00000000-0000-0000-0000-000000000000"_s)
        return fail(ErrorCode::Parse, Tr::tr("An identifier is not a UUID."));
    return uuid;
}

Result<QUuid> decodeUuid(const QJsonValue &value)
{
    if (!value.isString())
        return fail(ErrorCode::Parse, Tr::tr("An identifier is not a UUID."));
    return decodeUuid(value.toString());
}

QString encodeData(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64());
}

Result<QByteArray> decodeData(const QJsonValue &value)
{
    if (!value.isString())
        return fail(ErrorCode::Parse, Tr::tr("Binary data is not Base64 text."));
    // Without the abort option the decoder would skip invalid characters and return altered data
    // instead of an error.
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return fail(ErrorCode::Parse, Tr::tr("Binary data is not Base64 text."));
    return *decoded;
}

Result<QJsonObject> readObjectFile(const QString &path)
{
    const Result<QByteArray> bytes = PlainFile::read(path); // a FIFO or device is never opened
    if (!bytes)
        return fail(bytes.error());
    // Not const, because on failure the path is put in front of the detail, so that the message
    // tells which file could not be decoded.
    Result<QJsonObject> object = decodeObject(*bytes);
    if (!object)
        object.error().detail = path + u": "_s + object.error().detail;
    return object;
}

Result<> writeObjectFile(const QString &path, const QJsonObject &object)
{
    // Encoding and the size check come before the file is touched, so a record that is too large
    // leaves the existing file as it was.
    const QByteArray bytes = encode(object);
    // Never a record the reading side would refuse.
    if (bytes.size() > JsonRecord::maxFileBytes)
        return fail(ErrorCode::Invalid, Tr::tr("The record is too large to be stored."),
                    path + u": "_s + QString::number(bytes.size()) + u" bytes"_s);
    return writeFileAtomically(path, bytes);
}

} // namespace Vorlet::Model::JSONCoder

namespace Vorlet::Model {

Result<QString> safeFileName(const QString &name)
{
    // "." and ".." would name directories, "/" would split the name into several components, and a
    // NUL would end it early in C file functions.
    if (name.isEmpty() || name == u"."_s || name == u".."_s || name.contains(u'/') || name.contains(QChar(0)))
        return fail(ErrorCode::Invalid, Tr::tr("\"%1\" cannot be used as a file name.").arg(name));
    return name;
}

Result<QString> safePathComponent(const QString &name)
{
    // Stricter than safeFileName() by the backslash alone; a change to the other conditions
    // belongs in both.
    if (name.isEmpty() || name == u"."_s || name == u".."_s || name.contains(u'/')
        || name.contains(u'\\') || name.contains(QChar(0))) {
        return fail(ErrorCode::Invalid, Tr::tr("\"%1\" cannot be used as a file name.").arg(name));
    }
    return name;
}

} // namespace Vorlet::Model
