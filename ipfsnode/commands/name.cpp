/*
 * Publishes signed name records that point at content paths, and resolves names back to paths.
 * Publishing checks the path and the times first, writes the record through NameSystem, and then
 * offers it to the network if there is one. Resolving runs through NameSystem too, which is given
 * a source of remote records when the node is online. Both read their times with parseDuration, so
 * a malformed one ends the command before a record is written or looked up.
 */
#include "../command.h"
#include <naming/contentpath.h>
#include "../exchange/nodenetwork.h"
#include <naming/namesystem.h>
#include <repo/gclock.h>

#include <QJsonObject>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

constexpr auto PutTimeout = std::chrono::seconds(30);

Vorlet::Result<QJsonValue> publish(CommandRequest &request)
{
    const Repo &repo = *request.repo;
    QByteArray value = request.arguments[0].toUtf8();
    // A bare CID is taken as an IPFS path: "abc" becomes "/ipfs/abc". Text that starts with a
    // slash must already name one of the two namespaces, so "/abc" is refused.
    if (!value.startsWith('/'))
        value = "/ipfs/" + value;
    if (!value.startsWith("/ipfs/") && !value.startsWith("/ipns/"))
        return fail(ErrorCode::Invalid, u"invalid path \""_s % request.arguments[0] % u"\""_s);
    // This check of the form runs even when "resolve" is turned off, so a malformed IPFS path is
    // not published. A path under /ipns/ is not parsed here.
    if (value.startsWith("/ipfs/")) {
        if (auto parsed = ContentPath::parse(value); !parsed)
            return fail(parsed.error());
    }
    // What the name points at stays while it is published: no garbage collection runs meanwhile.
    const auto inUse = GcLock::use(repo);
    if (!inUse)
        return fail(inUse.error());
    // On unless turned off. The path is resolved from the local repository even when a network is
    // there, and the block it ends at must be held here; the blocks below it are not checked.
    if (request.flag(u"resolve"_s, true)) {
        auto resolved = resolveContentPath(repo, value);
        if (!resolved)
            return fail(resolved.error());
        if (!repo.blocks().has(*resolved))
            return fail(ErrorCode::NotFound, u"block was not found locally (offline): "_s + resolved->toString());
    }
    const auto lifetime = parseDuration(request.option(u"lifetime"_s, u"24h"_s).toUtf8());
    if (!lifetime)
        return fail(ErrorCode::Invalid, u"error parsing lifetime option: time: invalid duration \""_s
                                            % request.option(u"lifetime"_s) % u"\""_s);
    // Anything Go can say is a lifetime, from one second on: a shorter one is gone before a
    // reader sees it.
    if (*lifetime < std::chrono::seconds(1))
        return fail(ErrorCode::Invalid, u"the lifetime must be at least 1s, not \""_s % request.option(u"lifetime"_s)
                                            % u"\""_s);
    // Zero is what publish receives when no "ttl" is given.
    std::chrono::nanoseconds ttl{0};
    if (request.has(u"ttl"_s)) {
        const auto parsed = parseDuration(request.option(u"ttl"_s).toUtf8());
        if (!parsed)
            return fail(ErrorCode::Invalid, u"error parsing ttl option: time: invalid duration \""_s
                                                % request.option(u"ttl"_s) % u"\""_s);
        ttl = *parsed;
    }
    const NameSystem names(repo);
    // Without "key" the record is made under "self". The key is looked up after all checks of the
    // options, and its peer ID becomes the published name.
    auto key = names.key(request.option(u"key"_s, u"self"_s));
    if (!key)
        return fail(key.error());
    auto record = names.publish(*key, value, *lifetime, ttl);
    if (!record)
        return fail(record.error());
    // The local record is written by this point, so a failed put adds a warning and the command
    // still succeeds. It is given PutTimeout, 30 seconds.
    if (request.network) {
        // Published here in any case; the network copy is for other peers and may lag.
        if (auto put = request.network->publishRecord(key->peerIdBytes(), *record, PutTimeout); !put)
            request.warnings.append(u"could not put the record into the DHT: "_s + put.error().message);
    }
    // "b58mh" selects base58, and any other value gives the base36 form.
    const QString base = request.option(u"ipns-base"_s, u"base36"_s);
    const QByteArray name = base == u"b58mh"_s ? key->peerIdBase58() : key->peerIdBase36();
    // The value is taken from the record and not from the argument, so the reply shows what was
    // published, with the "/ipfs/" prefix that may have been added above.
    return QJsonObject{{u"Name"_s, QString::fromLatin1(name)}, {u"Value"_s, QString::fromUtf8(record->value)}};
}

QByteArray publishText(const QJsonValue &value, const CommandRequest &request)
{
    const QByteArray name = value[u"Name"_s].toString().toUtf8();
    if (request.flag(u"quieter"_s))
        return name + '\n';
    return "Published to " + name + ": " + value[u"Value"_s].toString().toUtf8() + '\n';
}

Vorlet::Result<QJsonValue> resolve(CommandRequest &request)
{
    const Repo &repo = *request.repo;
    QByteArray name;
    // Without an argument the node resolves its own name, made from the repository's identity.
    if (request.arguments.isEmpty()) {
        auto self = repo.identity();
        if (!self)
            return fail(self.error());
        name = self->peerIdBase36();
    } else {
        name = request.arguments[0].toUtf8();
    }
    // Stays empty without a network, which leaves the resolver with the records in the repository.
    NameSystem::RemoteRecords remote;
    if (request.network) {
        std::chrono::nanoseconds timeout = std::chrono::minutes(1);
        if (request.has(u"dht-timeout"_s)) {
            const auto parsed = parseDuration(request.option(u"dht-timeout"_s).toUtf8());
            if (!parsed)
                return fail(ErrorCode::Invalid, u"error parsing dht-timeout option: time: invalid duration \""_s
                                                    % request.option(u"dht-timeout"_s) % u"\""_s);
            // A zero or negative duration leaves the default in place: "0s" still waits up to one
            // minute, while "5s" shortens it to five seconds.
            if (*parsed > std::chrono::nanoseconds::zero())
                timeout = *parsed;
        }
        // The cast is needed because the network's clock may count in coarser units than
        // nanoseconds, and chrono does not convert to those implicitly.
        remote = request.network->recordSource(std::chrono::duration_cast<NodeNetwork::Clock::duration>(timeout));
    }
    // Recursive unless turned off, so a name that points at another name is followed further by
    // default.
    auto path = NameSystem(repo, remote).resolve(name, request.flag(u"recursive"_s, true));
    if (!path)
        return fail(path.error());
    return QJsonObject{{u"Path"_s, QString::fromUtf8(*path)}};
}

QByteArray resolveText(const QJsonValue &value, const CommandRequest &)
{
    return value[u"Path"_s].toString().toUtf8() + '\n';
}

} // namespace

QList<Command> nameCommands()
{
    QList<Command> commands;
    commands.append({u"name/publish"_s,
                     {{u"ipfs-path"_s}},
                     {{u"resolve"_s, {}, true}, {u"lifetime"_s, u't', false}, {u"allow-offline"_s, {}, true},
                      {u"ttl"_s, {}, false}, {u"key"_s, u'k', false}, {u"quieter"_s, u'Q', true},
                      {u"ipns-base"_s, {}, false}},
                     publish, publishText});
    commands.append({u"name/resolve"_s,
                     {{u"name"_s, false}},
                     {{u"recursive"_s, u'r', true}, {u"nocache"_s, u'n', true},
                      {u"dht-record-count"_s, {}, false}, {u"dht-timeout"_s, {}, false}, {u"stream"_s, {}, true}},
                     resolve, resolveText});
    return commands;
}

} // namespace IpfsNode
