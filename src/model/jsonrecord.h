#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>

namespace Vorlet::Model {

struct JsonRecordData;

// One record file, parsed for a decoder to read through JsonReader. Its fields are read straight
// from the parsed text (simdjson's tape) with no QJsonObject built in between, which is most of
// the cost of loading a library.
//
// What a record may hold is JSON (RFC 8259) as simdjson reads it, with these rules of our own:
// - nesting deeper than 512 arrays and objects is refused;
// - an invalid UTF-8 sequence in a string is read as U+FFFD, as Qt decodes it;
// - an escaped lone surrogate ("\ud800") is kept as that one UTF-16 unit;
// - an integer is exact when it fits a signed 64-bit integer, and a double beyond that;
// - a number outside a double's range is refused, too large ("1e999") or too small ("1e-400");
// - a repeated key keeps its last value.
// A refusal is a Parse error "The record is not valid JSON." with simdjson's reason as detail.
//
// The parsed form is kept behind a pointer so that simdjson's large header stays out of every
// file that includes a record's header.
class JsonRecord final
{
public:
    // The bytes as one JSON object; anything else (or bad JSON) is a Parse error.
    [[nodiscard]] static Result<JsonRecord> parse(QByteArray bytes);
    // The largest record file read: far beyond any post or site this program writes, and a
    // file past it (a damaged or sparse one) is refused before a byte of it is read.
    static constexpr qint64 maxFileBytes = 256LL * 1024 * 1024;
    // Reads a whole file and parses it as one object; anything but a plain file, or a file
    // larger than maxFileBytes, is refused unread. A failure's detail begins with the path.
    [[nodiscard]] static Result<JsonRecord> readFile(const QString &path);

    JsonRecord(JsonRecord &&other) noexcept;
    JsonRecord &operator=(JsonRecord &&other) noexcept;
    ~JsonRecord();

    // The whole record as Qt's JSON object.
    QJsonObject toObject() const;

private:
    friend class JsonReader;

    explicit JsonRecord(std::unique_ptr<JsonRecordData> data);

    std::unique_ptr<JsonRecordData> m_data;
};

// Any JSON value (not only an object) by the same rules, as Qt's type.
[[nodiscard]] Result<QJsonValue> parseJson(QByteArrayView bytes);

} // namespace Vorlet::Model
