/*
 * Builds template values and reads them back by kind. Lists, maps and records sit behind shared
 * pointers to const data, so copies of a value share them. The typed readers return a neutral
 * result such as 0, an empty list or nullptr when the kind does not fit, so a caller who must tell
 * 0 from "not a number" has to test the kind first. Truth, text, attributes, counts and equality
 * each switch over the kind, and a new kind needs a decision in all of them.
 */
#include "value.h"

#include "record.h"
#include "valuemap.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

// toList() and toMap() return these by reference for values of another kind, so they have to
// outlive the calls.
static const Value::List emptyList;
static const ValueMap emptyMap;

Value::Value(List list) : m_data(std::make_shared<const List>(std::move(list))) {}

Value::Value(const QStringList &list)
{
    List values;
    values.reserve(list.size());
    for (const QString &item : list)
        values.append(item);
    m_data = std::make_shared<const List>(std::move(values));
}

Value::Value(ValueMap map) : m_data(std::make_shared<const ValueMap>(std::move(map))) {}

Value::Value(std::shared_ptr<const Record> record)
{
    // A null pointer leaves the data at its default, so a value made here with the kind Record has
    // a record that attribute() can call without a check.
    if (record)
        m_data = std::move(record);
}

// The keys of all objects in one JSON document, each text kept once: maps made from a list of
// like objects then share their keys' characters, which keeps lookups in the processor's cache.
using KeyPool = QSet<QString>;

static Value fromJson(const QJsonValue &json, KeyPool &keys);

Value Value::fromJson(const QJsonValue &json)
{
    // One pool serves the whole document, through all levels of the recursion. It can go at the
    // end because the maps hold their own references to the key texts.
    KeyPool keys;
    return Templating::fromJson(json, keys);
}

static Value fromJson(const QJsonValue &json, KeyPool &keys)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double: {
        const double d = json.toDouble();
        // Whole numbers become integers, so 3.0 in JSON prints as "3" and not "3.0". Below 9.0e15
        // a double still holds each integer exactly; larger ones stay doubles.
        if (std::trunc(d) == d && std::abs(d) < 9.0e15)
            return qint64(d);
        return d;
    }
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Array: {
        const QJsonArray array = json.toArray();
        Value::List list;
        list.reserve(array.size());
        for (const QJsonValue &item : array)
            list.append(fromJson(item, keys));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        ValueMap map;
        for (auto it = object.begin(); it != object.end(); ++it) {
            auto key = keys.constFind(it.key());
            if (key == keys.cend())
                key = keys.insert(it.key());
            map.insert(*key, fromJson(it.value(), keys));
        }
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

bool Value::isTrue() const
{
    switch (kind()) {
    case Kind::Null:
        return false;
    case Kind::Bool:
        return std::get<bool>(m_data);
    case Kind::Int:
        return std::get<qint64>(m_data) != 0;
    case Kind::Double:
        // NaN differs from 0.0 and so counts as true.
        return std::get<double>(m_data) != 0.0;
    case Kind::String:
        return !std::get<QString>(m_data).isEmpty();
    case Kind::List:
        return !toList().isEmpty();
    case Kind::Map:
        return !toMap().isEmpty();
    // These are true whatever they hold, even an invalid date or a record without fields.
    case Kind::Date:
    case Kind::Uuid:
    case Kind::Record:
        return true;
    }
    return false;
}

bool Value::toBool() const
{
    return kind() == Kind::Bool && std::get<bool>(m_data);
}

qint64 Value::toInt() const
{
    if (kind() == Kind::Int)
        return std::get<qint64>(m_data);
    if (kind() == Kind::Double) {
        const double d = std::get<double>(m_data);
        // NaN fails both comparisons below and would reach the cast, which is undefined for it.
        if (std::isnan(d))
            return 0;
        // Casting a double outside the range of qint64 is undefined, so values from 9.2e18 up give
        // the largest integer and those from -9.2e18 down the smallest. The rest are cut toward
        // zero: -2.7 gives -2.
        if (d >= 9.2e18 || d <= -9.2e18)
            return d > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    return 0;
}

double Value::toDouble() const
{
    if (kind() == Kind::Double)
        return std::get<double>(m_data);
    if (kind() == Kind::Int)
        return double(std::get<qint64>(m_data));
    return 0.0;
}

// Shortest text that reads back as the same double, integral values with ".0", exponents
// outside 1e-4 .. 1e16: the way the template languages of this family print numbers.
static QString doubleToString(double d)
{
    if (std::isnan(d))
        return u"nan"_s;
    if (std::isinf(d))
        return d > 0 ? u"inf"_s : u"-inf"_s;
    // The scientific form yields the shortest digits and the exponent apart, and the branches
    // below only place the point: 125 arrives as 1.25e+02, that is digits "125" and exponent 2.
    const QString e = QString::number(d, 'e', QLocale::FloatingPointShortest); // -1.25e+02
    const qsizetype ePos = e.indexOf(u'e');
    const bool negative = e.startsWith(u'-');
    QString digits = e.mid(negative ? 1 : 0, ePos - (negative ? 1 : 0));
    digits.remove(u'.');
    const int exponent = e.mid(ePos + 1).toInt();
    QString result;
    // 1.5e16 has digits "15" and exponent 16 and gives "1.5e+16"; 0.00001 gives "1e-05", its
    // exponent padded to two digits.
    if (exponent < -4 || exponent >= 16) {
        result = digits.left(1);
        if (digits.size() > 1)
            result += u'.' + digits.mid(1);
        result += (exponent < 0 ? u"e-"_s : u"e+"_s)
                  + QString::number(std::abs(exponent)).rightJustified(2, u'0');
    } else if (exponent < 0) {
        // 0.05 has digits "5" and exponent -2, so one zero goes between the point and the digits.
        result = u"0."_s + QString(-exponent - 1, u'0') + digits;
    } else if (digits.size() <= exponent + 1) {
        // 1200 has digits "12" and exponent 3: two zeros fill it up to four places, giving
        // "1200.0".
        result = digits + QString(exponent + 1 - digits.size(), u'0') + u".0"_s;
    } else {
        // 12.5 has digits "125" and exponent 1, so the point goes after the second digit.
        result = digits.left(exponent + 1) + u'.' + digits.mid(exponent + 1);
    }
    return negative ? u'-' + result : result;
}

// Strings inside a list or map are quoted, others print as they are. Single quotes are used unless
// the text has a single and no double quote, as in "it's".
static QString quoted(const Value &value)
{
    if (!value.isString())
        return value.toString();
    const QString s = value.toString();
    const QChar quote = s.contains(u'\'') && !s.contains(u'"') ? u'"' : u'\'';
    return quote + s + quote;
}

QString Value::toString() const
{
    switch (kind()) {
    case Kind::Null:
        return {};
    case Kind::Bool:
        return std::get<bool>(m_data) ? u"true"_s : u"false"_s;
    case Kind::Int:
        return QString::number(std::get<qint64>(m_data));
    case Kind::Double:
        return doubleToString(std::get<double>(m_data));
    case Kind::String:
        return std::get<QString>(m_data);
    case Kind::Date:
        return std::get<QDateTime>(m_data).toString(Qt::ISODate);
    case Kind::Uuid:
        return std::get<QUuid>(m_data).toString(QUuid::WithoutBraces).toUpper();
    case Kind::List: {
        QString text = u"["_s;
        const List &list = toList();
        for (qsizetype i = 0; i < list.size(); ++i)
            text += (i ? u", "_s : QString()) + quoted(list.at(i));
        return text + u']';
    }
    case Kind::Map: {
        QString text = u"{"_s;
        bool first = true;
        // Keys are quoted like string values, so a map of a to 1 prints as {'a': 1}. Nested lists
        // and maps come back here through quoted().
        for (const auto &[key, value] : toMap().entries()) {
            text += (first ? QString() : u", "_s) + quoted(Value(key)) + u": "_s + quoted(value);
            first = false;
        }
        return text + u'}';
    }
    case Kind::Record:
        return {};
    }
    return {};
}

QDateTime Value::toDate() const
{
    return kind() == Kind::Date ? std::get<QDateTime>(m_data) : QDateTime();
}

QUuid Value::toUuid() const
{
    return kind() == Kind::Uuid ? std::get<QUuid>(m_data) : QUuid();
}

const Value::List &Value::toList() const
{
    return kind() == Kind::List ? *std::get<std::shared_ptr<const List>>(m_data) : emptyList;
}

const ValueMap &Value::toMap() const
{
    return kind() == Kind::Map ? *std::get<std::shared_ptr<const ValueMap>>(m_data) : emptyMap;
}

// The pointer is borrowed and valid only while some owner keeps the record; recordPointer() shares
// the ownership for longer use.
const Record *Value::toRecord() const
{
    return kind() == Kind::Record ? std::get<std::shared_ptr<const Record>>(m_data).get()
                                  : nullptr;
}

std::shared_ptr<const Record> Value::recordPointer() const
{
    return kind() == Kind::Record ? std::get<std::shared_ptr<const Record>>(m_data) : nullptr;
}

Value Value::attribute(const QString &name) const
{
    switch (kind()) {
    case Kind::Map:
        // A missing key gives null, so the caller cannot tell it from a key stored with a null
        // value.
        if (const Value *found = toMap().find(name))
            return *found;
        return {};
    case Kind::Record:
        return toRecord()->field(name);
    case Kind::List: {
        bool ok = false;
        const qsizetype index = name.toLongLong(&ok);
        const List &list = toList();
        // `items.0` reads the first item. The number conversion also accepts a sign or leading
        // space, so the digit test turns away "+1" and " 1". An empty name has already failed the
        // conversion, which keeps at(0) within bounds.
        if (ok && index >= 0 && index < list.size() && name.at(0).isDigit())
            return list.at(index);
        return {};
    }
    default:
        return {};
    }
}

qsizetype Value::count() const
{
    switch (kind()) {
    case Kind::List:
        return toList().size();
    case Kind::Map:
        return toMap().size();
    case Kind::String: {
        const QString &text = std::get<QString>(m_data);
        qsizetype count = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // The second half of a surrogate pair is not counted: a letter and an emoji of one
            // pair take three units but count as 2. A lone surrogate counts as one, which agrees
            // with how codePoints() splits.
            if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
                ++count;
        }
        return count;
    }
    default:
        return 0;
    }
}

QStringList codePoints(const QString &text)
{
    QStringList points;
    points.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size()
                          && text.at(i + 1).isLowSurrogate();
        points.append(text.mid(i, pair ? 2 : 1));
        if (pair)
            ++i;
    }
    return points;
}

bool operator==(const Value &a, const Value &b)
{
    using Kind = Value::Kind;
    // Numbers come before the kind test so that 1 equals 1.0. Two integers are compared as
    // integers, since as doubles 9007199254740993 and 9007199254740992 would be equal.
    if (a.isNumber() && b.isNumber()) {
        if (a.kind() == Kind::Int && b.kind() == Kind::Int)
            return a.toInt() == b.toInt();
        return a.toDouble() == b.toDouble();
    }
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Kind::Null:
        return true;
    case Kind::Bool:
        return a.toBool() == b.toBool();
    case Kind::String:
        return std::get<QString>(a.m_data) == std::get<QString>(b.m_data);
    case Kind::Date:
        return a.toDate() == b.toDate();
    case Kind::Uuid:
        return a.toUuid() == b.toUuid();
    case Kind::List:
        return a.toList() == b.toList();
    case Kind::Map:
        return a.toMap() == b.toMap();
    // Records are equal only when they are the same object; their fields are not compared.
    case Kind::Record:
        return a.toRecord() == b.toRecord();
    default:
        return false;
    }
}

} // namespace Vorlet::Templating
