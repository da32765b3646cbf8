#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace Vorlet::Model {

struct JsonRecordData;

// One record file, parsed for a decoder to read through JsonReader. Its fields are read straight
// from the parsed text (simdjson's tape) with no QJsonObject built in between, which is most of
// the cost of loading a library. Text the fast parser refuses (bad UTF-8, numbers beyond 64 bits,
// deep nesting) is parsed again by parseJson, so what is accepted and how a refusal reads are
// the same as for JSONCoder::readObjectFile.
//
// The parsed form is kept behind a pointer so that simdjson's large header stays out of every
// file that includes a record's header.
class JsonRecord final
{
public:
    // The bytes as one JSON object; anything else (or bad JSON) is a Parse error.
    [[nodiscard]] static Result<JsonRecord> parse(QByteArray bytes);
    // Reads a whole file and parses it as one object; anything but a plain file is refused
    // unopened. A failure's detail begins with the path.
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

} // namespace Vorlet::Model
