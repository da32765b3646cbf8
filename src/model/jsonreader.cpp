#include "jsonreader.h"

#include "jsoncoder.h"
#include "tr.h"

#include <QJsonArray>

#include <limits>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

JsonReader::JsonReader(const QJsonObject &object, QString recordName)
    : m_object(object)
    , m_recordName(std::move(recordName))
{
}

void JsonReader::fail(const QString &key, const QString &what)
{
    if (m_error)
        return;
    m_error = Error{ErrorCode::Parse,
                    Tr::tr("The %1 record could not be read.").arg(m_recordName),
                    m_recordName + u": \""_s + key + u"\" "_s + what};
}

bool JsonReader::isAbsent(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    return value.isUndefined() || value.isNull();
}

bool JsonReader::require(const QString &key)
{
    if (m_error)
        return false;
    if (isAbsent(key)) {
        fail(key, u"is missing"_s);
        return false;
    }
    return true;
}

bool JsonReader::wrongType(const QString &key, Mode mode, const char *expected)
{
    if (mode == Mode::Strict)
        fail(key, u"is not "_s + QString::fromLatin1(expected));
    return false;
}

static std::optional<qint64> integerOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // An integer read exactly, or a number with no fraction (12.0); 12.5 is not an integer.
    constexpr qint64 notIntegral = std::numeric_limits<qint64>::min();
    const qint64 integer = value.toInteger(notIntegral);
    if (integer == notIntegral)
        return std::nullopt;
    return integer;
}

static std::optional<QDateTime> dateOf(const QJsonValue &value)
{
    const Result<QDateTime> date = JSONCoder::decodeDate(value);
    return date ? std::optional<QDateTime>(*date) : std::nullopt;
}

static std::optional<QStringList> stringListOf(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

static std::optional<StringMap> stringMapOf(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    StringMap map;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

static std::optional<StringListMap> stringListMapOf(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    StringListMap map;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const std::optional<QStringList> list = stringListOf(it.value());
        if (!list)
            return std::nullopt;
        map.insert(it.key(), *list);
    }
    return map;
}

QString JsonReader::requiredString(const QString &key)
{
    if (!require(key))
        return {};
    const QJsonValue value = m_object.value(key);
    if (!value.isString())
        return wrongType(key, Mode::Strict, "a string"), QString();
    return value.toString();
}

QUuid JsonReader::requiredUuid(const QString &key)
{
    if (!require(key))
        return {};
    const Result<QUuid> uuid = JSONCoder::decodeUuid(m_object.value(key));
    if (!uuid)
        return wrongType(key, Mode::Strict, "a UUID"), QUuid();
    return *uuid;
}

QDateTime JsonReader::requiredDate(const QString &key)
{
    if (!require(key))
        return {};
    const std::optional<QDateTime> date = dateOf(m_object.value(key));
    if (!date)
        return wrongType(key, Mode::Strict, "a date number"), QDateTime();
    return *date;
}

qint64 JsonReader::requiredInteger(const QString &key)
{
    if (!require(key))
        return 0;
    const std::optional<qint64> number = integerOf(m_object.value(key));
    if (!number)
        return wrongType(key, Mode::Strict, "an integer"), 0;
    return *number;
}

template<typename T, typename Convert>
static std::optional<T> readOptional(JsonReader &reader, const QJsonObject &object, const QString &key,
                                     JsonReader::Mode mode, const char *expected, Convert convert)
{
    if (reader.failed() || reader.isAbsent(key))
        return std::nullopt;
    std::optional<T> value = convert(object.value(key));
    if (!value && mode == JsonReader::Mode::Strict)
        reader.fail(key, u"is not "_s + QString::fromLatin1(expected));
    return value;
}

std::optional<QString> JsonReader::optionalString(const QString &key, Mode mode)
{
    return readOptional<QString>(*this, m_object, key, mode, "a string", [](const QJsonValue &v) {
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    });
}

std::optional<bool> JsonReader::optionalBool(const QString &key, Mode mode)
{
    return readOptional<bool>(*this, m_object, key, mode, "a Boolean", [](const QJsonValue &v) {
        return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
    });
}

std::optional<qint64> JsonReader::optionalInteger(const QString &key, Mode mode)
{
    return readOptional<qint64>(*this, m_object, key, mode, "an integer", integerOf);
}

std::optional<QDateTime> JsonReader::optionalDate(const QString &key, Mode mode)
{
    return readOptional<QDateTime>(*this, m_object, key, mode, "a date number", dateOf);
}

std::optional<QStringList> JsonReader::optionalStringList(const QString &key, Mode mode)
{
    return readOptional<QStringList>(*this, m_object, key, mode, "a list of strings", stringListOf);
}

std::optional<StringMap> JsonReader::optionalStringMap(const QString &key, Mode mode)
{
    return readOptional<StringMap>(*this, m_object, key, mode, "a map of strings", stringMapOf);
}

std::optional<StringListMap> JsonReader::optionalStringListMap(const QString &key, Mode mode)
{
    return readOptional<StringListMap>(*this, m_object, key, mode, "a map of string lists",
                                       stringListMapOf);
}

std::optional<QJsonArray> JsonReader::optionalArray(const QString &key, Mode mode)
{
    return readOptional<QJsonArray>(*this, m_object, key, mode, "a list", [](const QJsonValue &v) {
        return v.isArray() ? std::optional<QJsonArray>(v.toArray()) : std::nullopt;
    });
}

void putString(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

void putBool(QJsonObject &object, const QString &key, const std::optional<bool> &value)
{
    if (value)
        object.insert(key, *value);
}

void putInteger(QJsonObject &object, const QString &key, const std::optional<qint64> &value)
{
    if (value)
        object.insert(key, *value);
}

void putDate(QJsonObject &object, const QString &key, const std::optional<QDateTime> &value)
{
    if (value)
        object.insert(key, JSONCoder::encodeDate(*value));
}

void putStringList(QJsonObject &object, const QString &key, const std::optional<QStringList> &value)
{
    if (value)
        object.insert(key, QJsonArray::fromStringList(*value));
}

void putStringMap(QJsonObject &object, const QString &key, const std::optional<StringMap> &value)
{
    if (!value)
        return;
    QJsonObject map;
    for (auto it = value->cbegin(); it != value->cend(); ++it)
        map.insert(it.key(), it.value());
    object.insert(key, map);
}

void putStringListMap(QJsonObject &object, const QString &key,
                      const std::optional<StringListMap> &value)
{
    if (!value)
        return;
    QJsonObject map;
    for (auto it = value->cbegin(); it != value->cend(); ++it)
        map.insert(it.key(), QJsonArray::fromStringList(it.value()));
    object.insert(key, map);
}

} // namespace Vorlet::Model
