/*
 * Pins and unpins content by path, both through pinChange. Adding makes sure that the whole DAG is
 * here before the pin is recorded, by fetching it when online and by checking the local blocks
 * when not. Removing works on the local repository alone. The two commands differ in the flag they
 * pass and in the words pinText puts around each CID.
 */
#include "../command.h"
#include <naming/contentpath.h>
#include "../exchange/nodenetwork.h"
#include <repo/gclock.h>
#include <repo/pinstore.h>
#include <unixfs/unixfsreader.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// How long a pin may take to fetch what it lacks.
constexpr auto FetchTimeout = std::chrono::minutes(10);

Vorlet::Result<QJsonValue> pinChange(CommandRequest &request, bool adding)
{
    const Repo &repo = *request.repo;
    // Left null when removing, so an unpin resolves its path locally and neither fetches nor
    // announces, even on an online node.
    NodeNetwork *network = adding ? request.network : nullptr;
    // What is fetched stays until it is pinned: no garbage collection runs meanwhile.
    const auto inUse = GcLock::use(repo);
    if (!inUse)
        return fail(inUse.error());
    QJsonArray pins;
    // Arguments are finished one at a time. An error at the second leaves the first pinned or
    // unpinned, and the reply is then the error without a list.
    for (const QString &argument : request.arguments) {
        // The time limit is passed to the resolving and again to the fetch below, so a single
        // argument may take longer than ten minutes in all.
        auto cid = network ? network->resolvePath(argument.toUtf8(), FetchTimeout)
                           : resolveContentPath(repo, argument.toUtf8());
        if (!cid)
            return fail(cid.error());
        if (network) {
            // The fetch reads every block of the DAG, so what it leaves is complete.
            if (auto fetched = network->fetchDag(*cid, FetchTimeout); !fetched)
                return fail(fetched.error());
        } else if (adding) {
            // Offline nothing can be fetched, so a DAG with missing blocks is refused here and
            // does not become a pin.
            if (auto complete = UnixFsReader(repo.blocks()).checkComplete(*cid); !complete)
                return fail(complete.error());
        }
        auto changed = adding ? PinStore(repo).add(*cid) : PinStore(repo).remove(*cid);
        if (!changed)
            return fail(changed.error());
        // Comes after the pin is recorded, so content that failed to be fetched or pinned is not
        // announced.
        if (network)
            network->provide(*cid, true);
        pins.append(cid->toString());
    }
    return QJsonObject{{u"Pins"_s, pins}};
}

// Puts a verb before each CID and a suffix after it, giving lines such as "pinned <cid>
// recursively" or "unpinned <cid>". The suffix brings its own leading space.
QByteArray pinText(const QJsonValue &value, const CommandRequest &, const QByteArray &verb,
                   const QByteArray &suffix)
{
    QByteArray out;
    for (const QJsonValue &pin : value[u"Pins"_s].toArray())
        out += verb + ' ' + pin.toString().toLatin1() + suffix + '\n';
    return out;
}

} // namespace

QList<Command> pinCommands()
{
    QList<Command> commands;
    commands.append({u"pin/add"_s, {{u"ipfs-path"_s, true, true}},
                     {{u"recursive"_s, u'r', true}, {u"progress"_s, {}, true}},
                     [](CommandRequest &r) { return pinChange(r, true); },
                     [](const QJsonValue &v, const CommandRequest &r) { return pinText(v, r, "pinned", " recursively"); }});
    commands.append({u"pin/rm"_s, {{u"ipfs-path"_s, true, true}}, {{u"recursive"_s, u'r', true}},
                     [](CommandRequest &r) { return pinChange(r, false); },
                     [](const QJsonValue &v, const CommandRequest &r) { return pinText(v, r, "unpinned", ""); }});
    return commands;
}

} // namespace IpfsNode
