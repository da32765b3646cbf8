// JSON records: the bytes of a record file read as any JSON value, as a record and as Qt's object,
// and the object decoded as the records of sites and posts, other people's (vorlet.json) and our own.
#include "fuzzing.h"

#include <model/jsoncoder.h>
#include <model/jsonreader.h>
#include <model/jsonrecord.h>
#include <model/myarticlerecord.h>
#include <model/myvorletrecord.h>
#include <model/publicarticlemodel.h>
#include <model/publicvorletmodel.h>

#include <QJsonArray>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

// Every kind of field a decoder reads, from the fast reader's parse of a record.
static void readFields(const JsonRecord &record)
{
    JsonReader reader(record, u"record"_s);
    const auto forgiving = JsonReader::Mode::Forgiving;
    for (const QString &key : {u"id"_s, u"title"_s, u"created"_s, u"tags"_s, u"attachments"_s}) {
        (void)reader.optionalString(key, forgiving);
        (void)reader.optionalBool(key, forgiving);
        (void)reader.optionalInteger(key, forgiving);
        (void)reader.optionalDate(key, forgiving);
        (void)reader.optionalStringList(key, forgiving);
        (void)reader.optionalStringMap(key, forgiving);
        (void)reader.optionalStringListMap(key, forgiving);
        (void)reader.optionalArray(key, forgiving);
    }
    (void)reader.requiredUuid(u"id"_s);
    (void)reader.requiredInteger(u"version"_s);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Fuzzing::bytes(data, size);
    (void)parseJson(input);
    if (const auto record = JsonRecord::parse(input))
        readFields(*record);
    if (const auto object = JSONCoder::decodeObject(input)) {
        (void)publicVorletFromJson(*object);
        (void)publicArticleFromJson(*object);
        (void)myVorletRecordFromJson(*object);
        (void)myArticleRecordFromJson(*object);
    }
    return 0;
}
