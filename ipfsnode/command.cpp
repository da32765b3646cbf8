/*
 * Joins the command groups into one table, finds a command in it by its path, and checks a
 * request's options and arguments against that command's specs. The check and
 * CommandRequest::flag() read booleans through the same parser, so a flag value that passes means
 * the same to the command later. jsonText() turns an answer into plain output, with a form for
 * each kind of JSON value.
 */
#include "command.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// Empty text counts as true, so a flag given without a value is on. Case is ignored; other text,
// such as "yes", gives nullopt.
std::optional<bool> parseBool(const QString &text)
{
    const QString t = text.toLower();
    if (t.isEmpty() || t == u"true"_s || t == u"1"_s)
        return true;
    if (t == u"false"_s || t == u"0"_s)
        return false;
    return std::nullopt;
}

} // namespace

// The fallback covers an absent option and an unreadable value alike.
bool CommandRequest::flag(const QString &name, bool fallback) const
{
    const auto it = options.constFind(name);
    if (it == options.constEnd())
        return fallback;
    return parseBool(*it).value_or(fallback);
}

QString CommandRequest::option(const QString &name, const QString &fallback) const
{
    return options.value(name, fallback);
}

const QList<Command> &commandTable()
{
    // Built once, on the first call, and constant after that, so the pointers findCommand() gives
    // stay valid while the program runs.
    static const QList<Command> table = [] {
        QList<Command> all;
        for (auto group : {addCommands, blockCommands, configCommands, daemonCommands, dhtCommands, infoCommands, keyCommands, swarmCommands,
                           nameCommands, pinCommands, repoCommands})
            all += group();
        return all;
    }();
    return table;
}

const Command *findCommand(const QString &path)
{
    for (const Command &command : commandTable())
        if (command.path == path)
            return &command;
    return nullptr;
}

Vorlet::Result<> validateRequest(const Command &command, const CommandRequest &request)
{
    for (auto it = request.options.begin(); it != request.options.end(); ++it) {
        for (const OptionSpec &spec : command.options) {
            if (spec.name == it.key() && spec.isFlag && !parseBool(it.value()))
                return fail(ErrorCode::Invalid, u"could not convert value \""_s % it.value()
                                                    % u"\" to type bool (for option \"-"_s % it.key() % u"\")"_s);
        }
    }
    qsizetype required = 0;
    bool variadic = false;
    for (const ArgumentSpec &spec : command.arguments) {
        if (spec.required)
            ++required;
        variadic = variadic || spec.variadic;
    }
    if (request.arguments.size() < required) {
        // The number of arguments given is the index of the first one missing, provided required
        // arguments come before optional ones: "config" with none has required = 1 and names
        // "key".
        const ArgumentSpec &missing = command.arguments[request.arguments.size()];
        return fail(ErrorCode::Invalid, u"argument \""_s % missing.name % u"\" is required"_s);
    }
    if (!variadic && request.arguments.size() > command.arguments.size())
        return fail(ErrorCode::Invalid, u"expected "_s % QString::number(command.arguments.size())
                                            % u" argument(s), got "_s % QString::number(request.arguments.size()));
    return {};
}

QByteArray jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toUtf8() + '\n';
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    if (value.isNull() || value.isUndefined())
        return {};
    // QJsonDocument holds only an object or a list at its top, so a number or bool is wrapped and
    // the brackets cut off: true becomes [true], then true.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + '\n';
}

} // namespace IpfsNode
