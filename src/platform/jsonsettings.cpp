/*
 * Gives QSettings a JSON file format through a reader and a writer. QSettings passes them a map
 * from full key to value, and a pair of recursive converters turns each value into JSON and back.
 * The two converters must mirror each other: a kind of value that JSON lacks needs a case in both.
 */
#include "jsonsettings.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace Vorlet {

static Q_LOGGING_CATEGORY(lcSettings, "VorletSettings")

// Binary data has no JSON form of its own: it is kept as an object {"base64": "..."}.
static QJsonValue toJsonValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QJsonObject{{u"base64"_s, QString::fromLatin1(value.toByteArray().toBase64())}};
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        QJsonArray array;
        for (const QVariant &item : value.toList())
            array.append(toJsonValue(item));
        return array;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJsonValue(it.value()));
        return object;
    }
    return QJsonValue::fromVariant(value);
}

static QVariant fromJsonValue(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // A lone string member of this name marks binary data: the bytes "hi" are stored as
        // {"base64": "aGk="} and come back as bytes. An object with a second member stays a map.
        if (object.size() == 1 && object.value(u"base64"_s).isString())
            return QByteArray::fromBase64(object.value(u"base64"_s).toString().toLatin1());
        QVariantMap map;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            map.insert(it.key(), fromJsonValue(it.value()));
        return map;
    }
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue &item : value.toArray())
            list.append(fromJsonValue(item));
        return list;
    }
    return value.toVariant();
}

static bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    // A blank file counts as a store without settings. Parsing it would fail, and false makes
    // QSettings report a format error.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (!document.isObject()) {
        qCWarning(lcSettings).noquote() << "The settings file is not a JSON object:" << error.errorString();
        return false;
    }
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), fromJsonValue(it.value()));
    return true;
}

// QSettings writes through a temporary file that it renames over the old one, so this only
// has to produce the bytes.
static bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject object;
    // A group stays part of the member name: "window/width" is one member, not an object inside
    // another.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), toJsonValue(it.value()));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A short write, or -1 for an error, differs from the size and reports the failure to
    // QSettings.
    return device.write(bytes) == bytes.size();
}

QSettings::Format jsonSettingsFormat()
{
    // QSettings has a limited number of custom formats, so the static keeps later calls from
    // registering another.
    static const QSettings::Format format = QSettings::registerFormat(u"json"_s, readJson, writeJson);
    return format;
}

void installSettingsFormat()
{
    QSettings::setDefaultFormat(jsonSettingsFormat());
}

} // namespace Vorlet
