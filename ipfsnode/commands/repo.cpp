#include "../command.h"
#include <exchange/garbagecollector.h>
#include <exchange/nodenetwork.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// Reads every block back and checks it against its hash. The damaged ones are named on
// standard output; the command then fails, as the real node's does.
Vorlet::Result<QJsonValue> verify(CommandRequest &request)
{
    const BlockStore &blocks = request.repo->blocks();
    bool intact = true;
    for (const Cid &cid : blocks.all()) {
        if (auto block = blocks.get(cid); !block) {
            request.reports.append(u"block "_s % cid.toString() % u" was corrupt ("_s % block.error().message % u')');
            intact = false;
        }
    }
    if (!intact)
        return fail(ErrorCode::Invalid, u"verify complete, some blocks were corrupt"_s);
    return QJsonObject{{u"Message"_s, u"verify complete, all blocks validated."_s}};
}

// How long an asked-for collection waits for the adds, publishes and fetches under way.
constexpr auto CollectionWait = std::chrono::minutes(1);

// Removes the blocks no pin keeps, and what the node remembers of announcing them.
Vorlet::Result<QJsonValue> gc(CommandRequest &request)
{
    auto outcome = GarbageCollector::collect(*request.repo, CollectionWait);
    if (!outcome)
        return fail(outcome.error());
    if (request.network)
        request.network->forgetProvided(outcome->removed);
    else if (auto forgotten = GarbageCollector::forgetProvided(*request.repo, outcome->removed); !forgotten)
        request.warnings.append(forgotten.error().message);
    QJsonArray removed;
    for (const Cid &cid : std::as_const(outcome->removed))
        removed.append(QJsonObject{{u"Key"_s, QJsonObject{{u"/"_s, cid.toString()}}}});
    return removed;
}

QByteArray gcText(const QJsonValue &value, const CommandRequest &request)
{
    const QByteArray prefix = request.flag(u"quiet"_s) ? QByteArray() : QByteArray("removed ");
    QByteArray out;
    for (const QJsonValue &entry : value.toArray())
        out += prefix + entry[u"Key"_s][u"/"_s].toString().toLatin1() + '\n';
    return out;
}

QByteArray messageText(const QJsonValue &value, const CommandRequest &)
{
    return value[u"Message"_s].toString().toUtf8() + '\n';
}

} // namespace

QList<Command> repoCommands()
{
    QList<Command> commands;
    commands.append({u"repo/verify"_s, {}, {}, verify, messageText, true});
    commands.append({u"repo/gc"_s, {}, {{u"quiet"_s, u'q', true}, {u"stream-errors"_s, {}, true}}, gc, gcText});
    return commands;
}

} // namespace IpfsNode
