#include "../command.h"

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

QByteArray messageText(const QJsonValue &value, const CommandRequest &)
{
    return value[u"Message"_s].toString().toUtf8() + '\n';
}

} // namespace

QList<Command> repoCommands()
{
    QList<Command> commands;
    commands.append({u"repo/verify"_s, {}, {}, verify, messageText, true});
    return commands;
}

} // namespace IpfsNode
