/*
 * Reads typed fields out of one record, held either as Qt's JSON object or as a parsed tape, and
 * writes optional fields back into a Qt object. The public reads pass a generic lambda to
 * readRequired or readOptional, which look the key up through withValue and give what they find to
 * a converter such as integerOf. A converter answers a value of the wrong form with an empty
 * optional, and those two templates turn that into an error or into no value. The reads share
 * m_error: once it is set they return before any lookup.
 */
#include "jsonreader.h"

#include "jsoncoder.h"
#include "jsonrecorddata.h"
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

// Keeps a bare pointer to the record's data and leaves m_object empty; withValue picks the source
// by whether this pointer is set.
JsonReader::JsonReader(const JsonRecord &record, QString recordName)
    : m_record(record.m_data.get())
    , m_recordName(std::move(recordName))
{
}

// The callback is compiled once for QJsonValue and once for FastValue, so it must use only names
// both have and return the same type for both. The return type is deduced, so this body has to
// stand before its first use.
template<typename Read>
auto JsonReader::withValue(const QString &key, Read &&read) const
{
    // For a missing key QJsonObject::value gives an undefined value, as find does with a default
    // FastValue, so absent() works on either.
    if (!m_record)
        return read(m_object.value(key));
    return read(m_record->find(key));
}

void JsonReader::fail(const QString &key, const QString &what)
{
    // Later failures often follow from the first, so that one is not overwritten.
    if (m_error)
        return;
    // The detail names the record, the key and the reason: for the record "post" and the key
    // "title" it reads post: "title" is missing.
    m_error = Error{ErrorCode::Parse,
                    Tr::tr("The %1 record could not be read.").arg(m_recordName),
                    m_recordName + u": \""_s + key + u"\" "_s + what};
}

template<typename Value>
static bool absent(const Value &value)
{
    return value.isUndefined() || value.isNull();
}

// Does not look at m_error, so it still answers after a failure, as contains() does. For a key
// holding null both are true.
bool JsonReader::isAbsent(const QString &key) const
{
    return withValue(key, [](const auto &value) { return absent(value); });
}

bool JsonReader::contains(const QString &key) const
{
    return withValue(key, [](const auto &value) { return !value.isUndefined(); });
}

// In Forgiving mode nothing is recorded, so the caller's empty optional is all that shows and
// later reads go on.
bool JsonReader::wrongType(const QString &key, Mode mode, const char *expected)
{
    if (mode == Mode::Strict)
        fail(key, u"is not "_s + QString::fromLatin1(expected));
    return false;
}

// Calls `f` on each item of an array until it gives false; false then.
template<typename F>
static bool eachItem(const QJsonValue &value, F f)
{
    for (const QJsonValue &item : value.toArray()) {
        if (!f(item))
            return false;
    }
    return true;
}

// The value must be an array: simdjson's conversion in array() throws for another type. child()
// passes on the flag that says how the strings of this parse are decoded.
template<typename F>
static bool eachItem(const FastValue &value, F f)
{
    for (simdjson::dom::element item : value.array()) {
        if (!f(value.child(item)))
            return false;
    }
    return true;
}

// Calls `f` with the key and value of each member of an object until it gives false; false then.
template<typename F>
static bool eachMember(const QJsonValue &value, F f)
{
    // Held in a local because both iterators must come from the same object, and it has to live as
    // long as the loop.
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!f(it.key(), it.value()))
            return false;
    }
    return true;
}

// On the tape a repeated key comes once per value: inserting into a map keeps the last, as in
// Qt's object.
template<typename F>
static bool eachMember(const FastValue &value, F f)
{
    for (simdjson::dom::key_value_pair member : value.object()) {
        if (!f(value.text(member.key), value.child(member.value)))
            return false;
    }
    return true;
}

// This pair of overloads lets a template ask for Qt's type without knowing which form it was
// given.
static QJsonValue toJsonValue(const QJsonValue &value)
{
    return value;
}

static QJsonValue toJsonValue(const FastValue &value)
{
    return value.toJsonValue();
}

// The smallest qint64 serves as the default that marks a number toInteger could not give exactly.
// So 12 and 12.0 give 12, while 12.5 and 1e300 give no value.
template<typename Value>
static std::optional<qint64> integerOf(const Value &value)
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

// There is no type check here: decodeDate judges the value, and its own error is dropped because
// the caller reports the expected type with the key.
template<typename Value>
static std::optional<QDateTime> dateOf(const Value &value)
{
    const Result<QDateTime> date = JSONCoder::decodeDate(toJsonValue(value));
    return date ? std::optional<QDateTime>(*date) : std::nullopt;
}

template<typename Value>
static std::optional<QUuid> uuidOf(const Value &value)
{
    if (!value.isString())
        return std::nullopt;
    const Result<QUuid> uuid = JSONCoder::decodeUuid(value.toString());
    return uuid ? std::optional<QUuid>(*uuid) : std::nullopt;
}

template<typename Value>
static std::optional<QString> stringOf(const Value &value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// All or nothing: ["a", 1] gives no value rather than a list holding "a". An empty array gives an
// empty list, which counts as present.
template<typename Value>
static std::optional<QStringList> stringListOf(const Value &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    const bool allStrings = eachItem(value, [&list](const auto &item) {
        if (!item.isString())
            return false;
        list.append(item.toString());
        return true;
    });
    return allStrings ? std::optional<QStringList>(std::move(list)) : std::nullopt;
}

template<typename Value>
static std::optional<StringMap> stringMapOf(const Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    StringMap map;
    const bool allStrings = eachMember(value, [&map](const QString &key, const auto &member) {
        if (!member.isString())
            return false;
        map.insert(key, member.toString());
        return true;
    });
    return allStrings ? std::optional<StringMap>(std::move(map)) : std::nullopt;
}

// Each member goes through stringListOf, so one list with a wrong item, as in {"a": ["x"], "b":
// [1]}, makes the whole map no value.
template<typename Value>
static std::optional<StringListMap> stringListMapOf(const Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    StringListMap map;
    const bool allLists = eachMember(value, [&map](const QString &key, const auto &member) {
        std::optional<QStringList> list = stringListOf(member);
        if (!list)
            return false;
        map.insert(key, std::move(*list));
        return true;
    });
    return allLists ? std::optional<StringListMap>(std::move(map)) : std::nullopt;
}

// Separates two reasons for an empty result: a missing or null key is fine in either mode, while a
// value that convert refuses goes to wrongType. The callback can only return the value, so it
// reports the second reason through `wrong`.
template<typename T, typename Convert>
std::optional<T> JsonReader::readOptional(const QString &key, Mode mode, const char *expected,
                                          Convert convert)
{
    if (failed())
        return std::nullopt;
    bool wrong = false;
    std::optional<T> result = withValue(key, [&](const auto &value) -> std::optional<T> {
        if (absent(value))
            return std::nullopt;
        std::optional<T> converted = convert(value);
        // Asks whether the optional is empty, not what it holds, so a converted false or 0 is not
        // taken for a wrong type.
        wrong = !converted;
        return converted;
    });
    if (wrong)
        wrongType(key, mode, expected);
    return result;
}

// Returns a plain T, so after a failure the caller gets an empty string, a null UUID, an invalid
// date or 0. Those can be real values too; only failed() tells them apart.
template<typename T, typename Convert>
T JsonReader::readRequired(const QString &key, const char *expected, Convert convert)
{
    if (failed())
        return T();
    bool missing = false;
    bool wrong = false;
    std::optional<T> result = withValue(key, [&](const auto &value) -> std::optional<T> {
        // Null counts as missing, so the error for a null key says "is missing" and not that the
        // type is wrong.
        missing = absent(value);
        if (missing)
            return std::nullopt;
        std::optional<T> converted = convert(value);
        wrong = !converted;
        return converted;
    });
    if (missing)
        fail(key, u"is missing"_s);
    else if (wrong)
        wrongType(key, Mode::Strict, expected);
    return result.value_or(T());
}

// An empty string is a value and passes; a caller that needs some text has to check that and call
// fail() itself.
QString JsonReader::requiredString(const QString &key)
{
    return readRequired<QString>(key, "a string", [](const auto &v) { return stringOf(v); });
}

QUuid JsonReader::requiredUuid(const QString &key)
{
    return readRequired<QUuid>(key, "a UUID", [](const auto &v) { return uuidOf(v); });
}

QDateTime JsonReader::requiredDate(const QString &key)
{
    return readRequired<QDateTime>(key, "a date number", [](const auto &v) { return dateOf(v); });
}

qint64 JsonReader::requiredInteger(const QString &key)
{
    return readRequired<qint64>(key, "an integer", [](const auto &v) { return integerOf(v); });
}

std::optional<QString> JsonReader::optionalString(const QString &key, Mode mode)
{
    return readOptional<QString>(key, mode, "a string", [](const auto &v) { return stringOf(v); });
}

std::optional<bool> JsonReader::optionalBool(const QString &key, Mode mode)
{
    return readOptional<bool>(key, mode, "a Boolean", [](const auto &v) {
        return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
    });
}

std::optional<qint64> JsonReader::optionalInteger(const QString &key, Mode mode)
{
    return readOptional<qint64>(key, mode, "an integer", [](const auto &v) { return integerOf(v); });
}

std::optional<QDateTime> JsonReader::optionalDate(const QString &key, Mode mode)
{
    return readOptional<QDateTime>(key, mode, "a date number", [](const auto &v) { return dateOf(v); });
}

std::optional<QStringList> JsonReader::optionalStringList(const QString &key, Mode mode)
{
    return readOptional<QStringList>(key, mode, "a list of strings",
                                     [](const auto &v) { return stringListOf(v); });
}

std::optional<StringMap> JsonReader::optionalStringMap(const QString &key, Mode mode)
{
    return readOptional<StringMap>(key, mode, "a map of strings", [](const auto &v) { return stringMapOf(v); });
}

std::optional<StringListMap> JsonReader::optionalStringListMap(const QString &key, Mode mode)
{
    return readOptional<StringListMap>(key, mode, "a map of string lists",
                                       [](const auto &v) { return stringListMapOf(v); });
}

// Only the outer type is checked: [1, "a"] comes back whole, and the items are for the caller to
// check.
std::optional<QJsonArray> JsonReader::optionalArray(const QString &key, Mode mode)
{
    return readOptional<QJsonArray>(key, mode, "a list", [](const auto &v) {
        return v.isArray() ? std::optional<QJsonArray>(toJsonValue(v).toArray()) : std::nullopt;
    });
}

// With no value the object is left as it was: a key already in it is neither removed nor changed.
// The other writers do the same.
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

// The value goes in as a qint64 and not as a double, so integers beyond 2^53 keep their last
// digits.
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

// An empty list is written as [], which optionalStringList reads back as an empty list and not as
// absent.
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
    // Inserted after it is filled, since the object stores the map as it is at this moment and
    // later changes to the local would not reach it. An empty map is written as {}.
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
