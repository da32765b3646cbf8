#include "jsonrecord.h"

#include "jsoncoder.h"
#include "jsonrecorddata.h"

#include <platform/plainfile.h>

#include <QJsonArray>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

namespace {

// Below parseJson's own limit, so that anything nested deeper is left to parseJson to judge.
constexpr size_t fastMaximumDepth = 256;
// A thread keeps its parser's buffers and one spare document for the next record; a record
// larger than this is parsed with buffers of its own, so no thread holds on to a large one.
constexpr qsizetype keptCapacity = 256 * 1024;

// This thread's parser; none when its buffers could not be made.
simdjson::dom::parser *threadParser()
{
    thread_local simdjson::dom::parser parser;
    thread_local const bool ready =
        parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, fastMaximumDepth) == simdjson::SUCCESS;
    return ready ? &parser : nullptr;
}

std::optional<simdjson::dom::document> &spareDocument()
{
    thread_local std::optional<simdjson::dom::document> spare;
    return spare;
}

// simdjson reads a number too small for a double ("1e-400") as 0, which parseJson refuses: a
// record holding a zero written with a fraction or an exponent is left to parseJson to judge.
bool holdsFractionalZero(simdjson::dom::element element)
{
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::ARRAY:
        for (simdjson::dom::element item : simdjson::dom::array(element)) {
            if (holdsFractionalZero(item))
                return true;
        }
        return false;
    case Type::OBJECT:
        for (simdjson::dom::key_value_pair member : simdjson::dom::object(element)) {
            if (holdsFractionalZero(member.value))
                return true;
        }
        return false;
    case Type::DOUBLE:
        return element.get_double().value_unsafe() == 0;
    default:
        return false;
    }
}

} // namespace

JsonRecordData::JsonRecordData()
{
    if (std::optional<simdjson::dom::document> &spare = spareDocument()) {
        document = std::move(*spare);
        spare.reset();
    }
}

JsonRecordData::~JsonRecordData()
{
    std::optional<simdjson::dom::document> &spare = spareDocument();
    if (!spare && document.capacity() > 0 && document.capacity() <= size_t(keptCapacity))
        spare = std::move(document);
}

FastValue JsonRecordData::find(QStringView key) const
{
    for (auto member = members.crbegin(); member != members.crend(); ++member) {
        if (member->asciiKey) {
            if (member->key.size() != size_t(key.size()))
                continue;
            bool same = true;
            for (size_t i = 0; same && i < member->key.size(); ++i)
                same = static_cast<unsigned char>(member->key[i]) == key[qsizetype(i)].unicode();
            if (same)
                return FastValue(member->value);
        } else if (fromUtf8(member->key) == key) {
            return FastValue(member->value);
        }
    }
    return FastValue();
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool FastValue::isDouble() const
{
    using Type = simdjson::dom::element_type;
    return is(Type::INT64) || is(Type::UINT64) || is(Type::DOUBLE);
}

bool FastValue::toBool() const
{
    return isBool() && m_element.get_bool().value_unsafe();
}

QString FastValue::toString() const
{
    return isString() ? fromUtf8(m_element.get_string().value_unsafe()) : QString();
}

double FastValue::toDouble() const
{
    using Type = simdjson::dom::element_type;
    if (is(Type::INT64))
        return double(m_element.get_int64().value_unsafe());
    if (is(Type::UINT64))
        return double(m_element.get_uint64().value_unsafe());
    if (is(Type::DOUBLE))
        return m_element.get_double().value_unsafe();
    return 0;
}

qint64 FastValue::toInteger(qint64 defaultValue) const
{
    using Type = simdjson::dom::element_type;
    if (is(Type::INT64))
        return m_element.get_int64().value_unsafe();
    // parseJson keeps an integer beyond qint64 as a double, which is not an integer that fits.
    if (!is(Type::DOUBLE))
        return defaultValue;
    const double number = m_element.get_double().value_unsafe();
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (std::trunc(number) != number || number < -limit || number >= limit)
        return defaultValue;
    return qint64(number);
}

QJsonValue FastValue::toJsonValue() const
{
    using Type = simdjson::dom::element_type;
    if (!m_present)
        return QJsonValue(QJsonValue::Undefined);
    switch (m_element.type()) {
    case Type::ARRAY: {
        QJsonArray list;
        for (simdjson::dom::element item : array())
            list.append(FastValue(item).toJsonValue());
        return list;
    }
    case Type::OBJECT: {
        QJsonObject members;
        for (simdjson::dom::key_value_pair member : object())
            members.insert(fromUtf8(member.key), FastValue(member.value).toJsonValue()); // the last of a repeated key stays
        return members;
    }
    case Type::INT64:
        return QJsonValue(qint64(m_element.get_int64().value_unsafe()));
    case Type::UINT64:
    case Type::DOUBLE:
        return QJsonValue(toDouble());
    case Type::STRING:
        return QJsonValue(toString());
    case Type::BOOL:
        return QJsonValue(toBool());
    case Type::NULL_VALUE:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

JsonRecord::JsonRecord(std::unique_ptr<JsonRecordData> data)
    : m_data(std::move(data))
{
}

JsonRecord::JsonRecord(JsonRecord &&other) noexcept = default;
JsonRecord &JsonRecord::operator=(JsonRecord &&other) noexcept = default;
JsonRecord::~JsonRecord() = default;

Result<JsonRecord> JsonRecord::parse(QByteArray bytes)
{
    auto data = std::make_unique<JsonRecordData>();
    // simdjson reads a little past the end of the text; reserving keeps the array as it is when
    // that room is there already (as after PlainFile::read with padding).
    const qsizetype size = bytes.size();
    bytes.reserve(size + qsizetype(simdjson::SIMDJSON_PADDING));
    simdjson::dom::element root;
    simdjson::error_code error = simdjson::UNINITIALIZED;
    if (size > keptCapacity) {
        simdjson::dom::parser parser;
        if (parser.allocate(size_t(size), fastMaximumDepth) == simdjson::SUCCESS)
            error = parser.parse_into_document(data->document, bytes.constData(), size_t(size), false).get(root);
    } else if (simdjson::dom::parser *parser = threadParser()) {
        error = parser->parse_into_document(data->document, bytes.constData(), size_t(size), false).get(root);
    }
    if (error == simdjson::SUCCESS && root.type() == simdjson::dom::element_type::OBJECT
        && !holdsFractionalZero(root)) {
        data->root = root;
        const simdjson::dom::object object(root);
        data->members.reserve(object.size());
        for (simdjson::dom::key_value_pair member : object) {
            const bool ascii = std::all_of(member.key.begin(), member.key.end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            data->members.push_back({member.key, member.value, ascii});
        }
        return JsonRecord(std::move(data));
    }
    // Whatever the fast parser refuses, the strict one decides on, with its own message.
    Result<QJsonObject> object = JSONCoder::decodeObject(bytes);
    if (!object)
        return fail(object.error());
    data->fallback = std::move(*object);
    return JsonRecord(std::move(data));
}

Result<JsonRecord> JsonRecord::readFile(const QString &path)
{
    // A FIFO or device is never opened.
    Result<QByteArray> bytes = PlainFile::read(path, qsizetype(simdjson::SIMDJSON_PADDING));
    if (!bytes)
        return fail(bytes.error());
    Result<JsonRecord> record = parse(std::move(*bytes));
    if (!record)
        record.error().detail = path + u": "_s + record.error().detail;
    return record;
}

QJsonObject JsonRecord::toObject() const
{
    if (m_data->fallback)
        return *m_data->fallback;
    return FastValue(m_data->root).toJsonValue().toObject();
}

} // namespace Vorlet::Model
