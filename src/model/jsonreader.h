#pragma once

#include "jsonrecord.h"

#include <platform/result.h>

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Vorlet::Model {

using StringMap = QMap<QString, QString>;
using StringListMap = QMap<QString, QStringList>;

// Reads the fields of one record by the shared rules. A required key must be present with a
// value of its type; an optional key may be missing or null (no value) but a value of the wrong
// type fails; a forgiving key gives no value for a wrong type and never fails. The first
// failure is kept and later reads give empty values, so a decoder reads every field and checks
// error() once at the end.
class JsonReader final
{
public:
    enum class Mode { Strict, Forgiving };

    JsonReader(const QJsonObject &object, QString recordName);
    // Reads the record's fields where it was parsed; the record must outlive the reader.
    JsonReader(const JsonRecord &record, QString recordName);

    QString requiredString(const QString &key);
    QUuid requiredUuid(const QString &key);
    QDateTime requiredDate(const QString &key);
    qint64 requiredInteger(const QString &key);

    std::optional<QString> optionalString(const QString &key, Mode mode = Mode::Strict);
    std::optional<bool> optionalBool(const QString &key, Mode mode = Mode::Strict);
    std::optional<qint64> optionalInteger(const QString &key, Mode mode = Mode::Strict);
    std::optional<QDateTime> optionalDate(const QString &key, Mode mode = Mode::Strict);
    std::optional<QStringList> optionalStringList(const QString &key, Mode mode = Mode::Strict);
    std::optional<StringMap> optionalStringMap(const QString &key, Mode mode = Mode::Strict);
    std::optional<StringListMap> optionalStringListMap(const QString &key, Mode mode = Mode::Strict);
    std::optional<QJsonArray> optionalArray(const QString &key, Mode mode = Mode::Strict);

    // True when the key is missing or null.
    bool isAbsent(const QString &key) const;
    // True when the key is there, even with null.
    bool contains(const QString &key) const;

    bool failed() const { return m_error.has_value(); }
    const Error &error() const { return *m_error; }
    // Records a failure of the caller's own (an enumeration value outside its cases, ...).
    void fail(const QString &key, const QString &what);

private:
    bool wrongType(const QString &key, Mode mode, const char *expected);
    // Calls `read` with the key's value, a QJsonValue or a FastValue (undefined when missing).
    template<typename Read>
    auto withValue(const QString &key, Read &&read) const;
    template<typename T, typename Convert>
    T readRequired(const QString &key, const char *expected, Convert convert);
    template<typename T, typename Convert>
    std::optional<T> readOptional(const QString &key, Mode mode, const char *expected, Convert convert);

    QJsonObject m_object;
    const JsonRecordData *m_record = nullptr; // when set, the fields are read there, not in m_object
    QString m_recordName;
    std::optional<Error> m_error;
};

// Writers of the shared form: an absent optional writes nothing (no null).
void putString(QJsonObject &object, const QString &key, const std::optional<QString> &value);
void putBool(QJsonObject &object, const QString &key, const std::optional<bool> &value);
void putInteger(QJsonObject &object, const QString &key, const std::optional<qint64> &value);
void putDate(QJsonObject &object, const QString &key, const std::optional<QDateTime> &value);
void putStringList(QJsonObject &object, const QString &key, const std::optional<QStringList> &value);
void putStringMap(QJsonObject &object, const QString &key, const std::optional<StringMap> &value);
void putStringListMap(QJsonObject &object, const QString &key,
                      const std::optional<StringListMap> &value);

} // namespace Vorlet::Model
