/*
 * Reads or changes one value in the repository's config, named by a dotted key. With one argument
 * the key's parts are followed down through the nested objects and the value found is returned.
 * With two, the text is turned into a JSON value, checked against the types the node expects, and
 * set in a copy of the config, which is then written back whole. Both forms answer the key and
 * value, but only a read prints anything.
 */
#include "../command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// Gives Undefined when a part is missing or its parent is not an object; a stored null is returned
// as null, so the caller can tell the two apart.
QJsonValue valueAt(const QJsonObject &root, const QStringList &path)
{
    QJsonValue current = root;
    for (const QString &part : path) {
        if (!current.isObject() || !current.toObject().contains(part))
            return QJsonValue::Undefined;
        current = current.toObject().value(part);
    }
    return current;
}

// Works on copies: each level changes its own object and hands it back to be set in its parent. A
// missing child, or one that is not an object, is replaced by a new object, so setting "a.b" to 1
// in {"a": 5} gives {"a": {"b": 1}}. The path must not be empty.
QJsonObject withValue(QJsonObject object, const QStringList &path, qsizetype index, const QJsonValue &value)
{
    if (index == path.size() - 1) {
        object[path[index]] = value;
        return object;
    }
    const QJsonValue child = object.value(path[index]);
    object[path[index]] = withValue(child.isObject() ? child.toObject() : QJsonObject(), path, index + 1, value);
    return object;
}

// An empty list passes, so a list setting can be cleared.
bool isStringArray(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue &item : value.toArray())
        if (!item.isString())
            return false;
    return true;
}

// The fields whose type the node itself reads; a wrong type would break the next start.
Vorlet::Result<> checkType(const QString &key, const QJsonValue &value)
{
    static const QStringList addressKeys = {u"Addresses.API"_s, u"Addresses.Gateway"_s};
    static const QStringList listKeys = {u"Addresses.Swarm"_s, u"API.HTTPHeaders.Access-Control-Allow-Origin"_s,
                                         u"API.HTTPHeaders.Access-Control-Allow-Methods"_s};
    if (addressKeys.contains(key) && !value.isString() && !isStringArray(value))
        return fail(ErrorCode::Invalid, u"failed to set config value: "_s % key
                                            % u" must be a string or a list of strings (maybe use --json?)"_s);
    if (listKeys.contains(key) && !isStringArray(value))
        return fail(ErrorCode::Invalid, u"failed to set config value: "_s % key
                                            % u" must be a list of strings (maybe use --json?)"_s);
    // Null is accepted here as well as a list.
    if (key == u"Peering.Peers"_s && !value.isArray() && !value.isNull())
        return fail(ErrorCode::Invalid, u"failed to set config value: Peering.Peers must be a list (maybe use --json?)"_s);
    if (key == u"Swarm.ConnMgr"_s && !value.isObject())
        return fail(ErrorCode::Invalid, u"failed to set config value: Swarm.ConnMgr must be an object (maybe use --json?)"_s);
    return {};
}

Vorlet::Result<QJsonValue> config(CommandRequest &request)
{
    const QString key = request.arguments[0];
    const QStringList path = key.split(u'.');
    // An empty part, as in "a..b", ".a" or an empty key, would name a member with an empty name.
    if (path.contains(QString()))
        return fail(ErrorCode::Invalid, u"invalid config key: "_s + key);
    // Refused before the config is read, for reading and writing alike.
    if (key.startsWith(u"Identity."_s) || key == u"Identity"_s)
        return fail(ErrorCode::Denied, u"cannot show or change the private key through the config command"_s);
    const Repo &repo = *request.repo;
    if (request.arguments.size() == 1) {
        auto cfg = repo.config();
        if (!cfg)
            return fail(cfg.error());
        const QJsonValue value = valueAt(*cfg, path);
        if (value.isUndefined())
            return fail(ErrorCode::NotFound, u"key has no attributes"_s);
        return QJsonObject{{u"Key"_s, key}, {u"Value"_s, value}};
    }
    QJsonValue value = request.arguments[1];
    if (request.flag(u"json"_s)) {
        QJsonParseError error{};
        // The brackets let a bare number, string or bool parse as a document. The size check then
        // turns away empty text and "1,2", while "[1,2]" stays one value, a list.
        const QByteArray wrapped = "[" + request.arguments[1].toUtf8() + "]";
        const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
        if (!doc.isArray() || doc.array().size() != 1)
            return fail(ErrorCode::Invalid, u"failed to unmarshal json. "_s + error.errorString());
        value = doc.array().first();
    } else if (request.flag(u"bool"_s)) {
        // Only the exact text "true" gives true. With both flags set, "json" wins and this is not
        // reached.
        value = request.arguments[1] == u"true"_s;
    }
    if (auto ok = checkType(key, value); !ok)
        return fail(ok.error());
    // The config is read inside the locked call, together with the write, so the change is made to
    // the content current at that point and not to an earlier copy.
    const auto changed = repo.locked([&]() -> Vorlet::Result<> {
        auto cfg = repo.config();
        if (!cfg)
            return fail(cfg.error());
        return repo.writeConfig(withValue(*cfg, path, 0, value));
    });
    if (!changed)
        return fail(changed.error());
    return QJsonObject{{u"Key"_s, key}, {u"Value"_s, value}};
}

QByteArray configText(const QJsonValue &value, const CommandRequest &request)
{
    // Two arguments mean a value was set, which prints nothing.
    if (request.arguments.size() > 1)
        return {};
    return jsonText(value[u"Value"_s]);
}

} // namespace

QList<Command> configCommands()
{
    Command command;
    command.path = u"config"_s;
    command.arguments = {{u"key"_s, true}, {u"value"_s, false}};
    command.options = {{u"json"_s, {}, true}, {u"bool"_s, {}, true}};
    command.run = config;
    command.text = configText;
    // This also makes forwardedToDaemon() false, so the command works on the repository itself
    // even while a daemon runs.
    command.commandLineOnly = true;
    return {command};
}

} // namespace IpfsNode
