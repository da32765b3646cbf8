/*
 * Parses JSON text with simdjson into a document that holds the tape and the strings, and turns
 * values on it into Qt's types. JsonRecord::parse and parseJson both go through parseDocument,
 * which may rewrite the text and parse it again before it gives the root element. A record keeps
 * its document and an index of the root's members for find(), while parseJson converts the whole
 * value and lets the document go. Elements point into the document they came from, so it must stay
 * alive and in place while they are used. Each thread shares one parser and one spare document
 * among its records.
 */
#include "jsonrecord.h"

#include "jsonrecorddata.h"
#include "jsontext.h"
#include "tr.h"

#include <platform/plainfile.h>

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

namespace {

constexpr size_t maximumDepth = 512;
// A thread keeps its parser's buffers and one spare document for the next record; a record
// larger than this is parsed with buffers of its own, so no thread holds on to a large one.
constexpr qsizetype keptCapacity = 256 * 1024;

// This thread's parser; none when its buffers could not be made.
simdjson::dom::parser *threadParser()
{
    // One per thread, so no lock is needed. The allocation runs once in each thread and sets the
    // depth limit before the first parse; the buffers grow later when a longer text needs it.
    thread_local simdjson::dom::parser parser;
    thread_local const bool ready =
        parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, maximumDepth) == simdjson::SUCCESS;
    return ready ? &parser : nullptr;
}

// Gives a reference, so JsonRecordData can take the document out and put one back. It belongs to
// the calling thread: a record destroyed on another thread leaves its document there.
std::optional<simdjson::dom::document> &spareDocument()
{
    thread_local std::optional<simdjson::dom::document> spare;
    return spare;
}

// simdjson reads a number too small for a double ("1e-400") as 0: only a record holding a zero
// read as a double can hold one.
bool holdsFractionalZero(simdjson::dom::element element)
{
    using Type = simdjson::dom::element_type;
    // A plain 0 is read as INT64 and does not count, but 0.0 does, so a true answer only means
    // that the text has to be looked at. The recursion goes no deeper than the parser's depth
    // limit.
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

// Fills `document` and sets `root` only on success. The document holds its own copy of the
// strings, so `bytes` may go once this returns.
simdjson::error_code parseOnto(QByteArray &bytes, simdjson::dom::document &document,
                               simdjson::dom::element &root)
{
    // simdjson reads a little past the end of the text; reserving keeps the array as it is when
    // that room is there already (as after PlainFile::read with padding).
    const qsizetype size = bytes.size();
    bytes.reserve(size + qsizetype(simdjson::SIMDJSON_PADDING));
    // A text of exactly 262144 bytes still uses the thread's parser. The root refers to the
    // document and not to the parser, so this local one can end here.
    if (size > keptCapacity) {
        simdjson::dom::parser parser;
        if (parser.allocate(size_t(size), maximumDepth) != simdjson::SUCCESS)
            return simdjson::MEMALLOC;
        // The false tells simdjson not to make a padded copy of its own, which is right only
        // because of the reserve above.
        return parser.parse_into_document(document, bytes.constData(), size_t(size), false).get(root);
    }
    if (simdjson::dom::parser *parser = threadParser())
        return parser->parse_into_document(document, bytes.constData(), size_t(size), false).get(root);
    return simdjson::MEMALLOC;
}

tl::unexpected<Error> notJson(const QString &detail)
{
    return fail(ErrorCode::Parse, Tr::tr("The record is not valid JSON."), detail);
}

// The one parse of every record and JSON value, by the rules in jsonrecord.h. Text simdjson
// refuses for a reason the rules allow is rewritten by JsonText and parsed again, once per reason.
Result<simdjson::dom::element> parseDocument(QByteArray bytes, JsonRecordData &data)
{
    simdjson::dom::element root;
    simdjson::error_code error = parseOnto(bytes, data.document, root);
    bool utf8Replaced = false;
    bool integersWidened = false;
    // Each reason has a flag, so there are at most three rewrites and the loop ends. A text with
    // both a bad UTF-8 sequence and the integer 18446744073709551616 (2^64) fails, is rewritten
    // and parsed for the one, then for the other.
    while (error != simdjson::SUCCESS) {
        std::optional<QByteArray> rewritten;
        if (error == simdjson::UTF8_ERROR && !utf8Replaced) {
            utf8Replaced = true;
            rewritten = JsonText::withUtf8Replaced(bytes);
        } else if (error == simdjson::NUMBER_ERROR && !integersWidened) {
            integersWidened = true;
            rewritten = JsonText::withLongIntegersAsDoubles(bytes);
        } else if (error == simdjson::STRING_ERROR && !data.keptSurrogates) {
            rewritten = JsonText::withLoneSurrogatesKept(bytes);
            // Set only when the text really was rewritten, because from then on every string and
            // key of this document must be decoded by JsonText.
            data.keptSurrogates = rewritten.has_value();
        }
        // Empty for a reason not handled above, and for one that comes back after its rewrite.
        if (!rewritten)
            return notJson(QString::fromLatin1(simdjson::error_message(error)));
        // The next rewrite builds on this text, and each parse overwrites the document, so only
        // the last root is valid.
        bytes = std::move(*rewritten);
        error = parseOnto(bytes, data.document, root);
    }
    // The scan of the text runs only if a zero was read as a double. It looks at the text of the
    // last parse, the one `root` came from.
    if (holdsFractionalZero(root) && JsonText::holdsNumberOutOfRange(bytes))
        return notJson(u"number out of range"_s);
    return root;
}

} // namespace

JsonRecordData::JsonRecordData()
{
    if (std::optional<simdjson::dom::document> &spare = spareDocument()) {
        document = std::move(*spare);
        // A moved-from optional still counts as holding a value; without the reset the destructor
        // would find the place taken and never give a document back.
        spare.reset();
    }
}

JsonRecordData::~JsonRecordData()
{
    std::optional<simdjson::dom::document> &spare = spareDocument();
    // Skips a document that never got buffers and one above the kept size, and does not replace a
    // spare left by another record.
    if (!spare && document.capacity() > 0 && document.capacity() <= size_t(keptCapacity))
        spare = std::move(document);
}

FastValue JsonRecordData::find(QStringView key) const
{
    // Goes from the end, so the last of a repeated key is met first.
    for (auto member = members.crbegin(); member != members.crend(); ++member) {
        if (member->asciiKey) {
            // For ASCII one byte is one UTF-16 unit, so lengths and units can be compared without
            // making a QString. Other keys are decoded first: "ü" is two bytes but one unit.
            if (member->key.size() != size_t(key.size()))
                continue;
            bool same = true;
            for (size_t i = 0; same && i < member->key.size(); ++i)
                same = static_cast<unsigned char>(member->key[i]) == key[qsizetype(i)].unicode();
            if (same)
                return FastValue(member->value, keptSurrogates);
        } else if (FastValue(member->value, keptSurrogates).text(member->key) == key) {
            return FastValue(member->value, keptSurrogates);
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
    // The type check must come first, since value_unsafe() does not look whether the read
    // succeeded.
    return isBool() && m_element.get_bool().value_unsafe();
}

QString FastValue::text(std::string_view parsed) const
{
    return m_keptSurrogates ? JsonText::textOfKeptSurrogates(parsed) : fromUtf8(parsed);
}

QString FastValue::toString() const
{
    return isString() ? text(m_element.get_string().value_unsafe()) : QString();
}

// Integers beyond 2^53 may be rounded: 9007199254740993 gives 9007199254740992. A value that is no
// number gives 0.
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
    // An integer beyond qint64 is read as a double, which is not an integer that fits.
    if (!is(Type::DOUBLE))
        return defaultValue;
    const double number = m_element.get_double().value_unsafe();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The range is checked before the cast, which is undefined for a double that does not fit. The
    // bounds differ because -2^63 is a qint64 and 2^63 is not: 12.0 gives 12, while 12.5 and 2^63
    // give the default.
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
            list.append(child(item).toJsonValue());
        return list;
    }
    case Type::OBJECT: {
        QJsonObject members;
        for (simdjson::dom::key_value_pair member : object())
            members.insert(text(member.key), child(member.value).toJsonValue()); // the last of a repeated key stays
        return members;
    }
    case Type::INT64:
        return QJsonValue(qint64(m_element.get_int64().value_unsafe()));
    // UINT64 holds integers above the qint64 range, for which QJsonValue has no exact form, so
    // they become doubles.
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

// Defaulted here, where JsonRecordData is a complete type, as unique_ptr needs to delete it. A
// move passes on only the pointer, so the document keeps its address and the elements stay valid.
JsonRecord::JsonRecord(JsonRecord &&other) noexcept = default;
JsonRecord &JsonRecord::operator=(JsonRecord &&other) noexcept = default;
JsonRecord::~JsonRecord() = default;

Result<JsonRecord> JsonRecord::parse(QByteArray bytes)
{
    // Made on the heap before the parse, because the elements will point at the document inside
    // it. On a failure its destructor can keep the buffers for the next record.
    auto data = std::make_unique<JsonRecordData>();
    const Result<simdjson::dom::element> root = parseDocument(std::move(bytes), *data);
    if (!root)
        return fail(root.error());
    if (root->type() != simdjson::dom::element_type::OBJECT)
        return fail(ErrorCode::Parse, Tr::tr("The record is not a JSON object."));
    data->root = *root;
    const simdjson::dom::object object(*root);
    data->members.reserve(object.size());
    for (simdjson::dom::key_value_pair member : object) {
        // With kept surrogates the bytes of a key are not its plain text, so no key is marked
        // ASCII and find() decodes them all.
        const bool ascii = !data->keptSurrogates
                           && std::all_of(member.key.begin(), member.key.end(),
                                          [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        data->members.push_back({member.key, member.value, ascii});
    }
    return JsonRecord(std::move(data));
}

Result<JsonRecord> JsonRecord::readFile(const QString &path)
{
    // A FIFO or device is never opened.
    Result<QByteArray> bytes = PlainFile::read(path, qsizetype(simdjson::SIMDJSON_PADDING), maxFileBytes);
    if (!bytes)
        return fail(bytes.error());
    Result<JsonRecord> record = parse(std::move(*bytes));
    if (!record)
        record.error().detail = path + u": "_s + record.error().detail;
    return record;
}

// Builds the whole tree anew on each call. The record must not have been moved from, as its data
// pointer is then null.
QJsonObject JsonRecord::toObject() const
{
    return FastValue(m_data->root, m_data->keptSurrogates).toJsonValue().toObject();
}

Result<QJsonValue> parseJson(QByteArrayView bytes)
{
    JsonRecordData data;
    const Result<simdjson::dom::element> root = parseDocument(bytes.toByteArray(), data);
    if (!root)
        return fail(root.error());
    // The result is a full copy in Qt's types, so the document can go with `data`. The root may be
    // of any type: the text 12 gives the number 12.
    return FastValue(*root, data.keptSurrogates).toJsonValue();
}

} // namespace Vorlet::Model
