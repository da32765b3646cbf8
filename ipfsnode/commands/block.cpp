#include "../command.h"
#include <exchange/nodenetwork.h>
#include <naming/contentpath.h>
#include <repo/gclock.h>
#include <unixfs/unixfsreader.h>

#include <QJsonObject>

#include <memory>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// The running daemon's network, unless the request is to stay offline.
NodeNetwork *networkFor(const CommandRequest &request)
{
    return request.flag(u"offline"_s) ? nullptr : request.network;
}

// What a path names, with the names and blocks on the way fetched where this node lacks them
// when it is online.
Vorlet::Result<Cid> resolve(const CommandRequest &request, const QString &path)
{
    if (NodeNetwork *network = networkFor(request))
        return network->resolvePath(path.toUtf8(), NodeNetwork::NameTimeout);
    return resolveContentPath(*request.repo, path.toUtf8());
}

// The block at the path, fetched alone where this node lacks it.
Vorlet::Result<QByteArray> blockOf(const CommandRequest &request, Cid *named = nullptr)
{
    auto cid = resolve(request, request.arguments[0]);
    if (!cid)
        return fail(cid.error());
    if (NodeNetwork *network = networkFor(request)) {
        if (auto fetched = network->fetchBlock(*cid, NodeNetwork::ReadTimeout); !fetched)
            return fail(fetched.error());
    }
    if (named)
        *named = *cid;
    return request.repo->blocks().get(*cid);
}

// The blocks a reader reads stay while it reads: no garbage collection runs meanwhile.
Vorlet::Result<std::shared_ptr<GcLock>> holdBlocks(const CommandRequest &request)
{
    auto lock = GcLock::use(*request.repo);
    if (!lock)
        return fail(lock.error());
    return std::make_shared<GcLock>(std::move(*lock));
}

Vorlet::Result<QJsonValue> blockStat(CommandRequest &request)
{
    const auto held = holdBlocks(request);
    if (!held)
        return fail(held.error());
    Cid cid;
    auto block = blockOf(request, &cid);
    if (!block)
        return fail(block.error());
    return QJsonObject{{u"Key"_s, cid.toString()}, {u"Size"_s, double(block->size())}};
}

QByteArray statText(const QJsonValue &value, const CommandRequest &)
{
    return "Key: " + value[u"Key"_s].toString().toLatin1() + "\nSize: "
           + QByteArray::number(qint64(value[u"Size"_s].toDouble())) + '\n';
}

Vorlet::Result<ByteWriter> blockGet(CommandRequest &request)
{
    const auto held = holdBlocks(request);
    if (!held)
        return fail(held.error());
    auto block = blockOf(request);
    if (!block)
        return fail(block.error());
    return ByteWriter([bytes = *block](const ByteSink &sink) -> Vorlet::Result<> {
        if (!sink(bytes.constData(), bytes.size()))
            return fail(ErrorCode::Cancelled, u"the reader has gone"_s);
        return {};
    });
}

// The bytes of the files at the paths, one after the other, from `offset` for `length` bytes.
Vorlet::Result<ByteWriter> cat(CommandRequest &request)
{
    bool ok = true;
    const qint64 offset = request.option(u"offset"_s, u"0"_s).toLongLong(&ok);
    if (!ok || offset < 0)
        return fail(ErrorCode::Invalid, u"cannot specify negative offset"_s);
    const qint64 length = request.has(u"length"_s) ? request.option(u"length"_s).toLongLong(&ok) : -1;
    if (!ok || (request.has(u"length"_s) && length < 0))
        return fail(ErrorCode::Invalid, u"cannot specify negative length"_s);
    const auto held = holdBlocks(request);
    if (!held)
        return fail(held.error());
    QList<UnixFsReader::Entry> files;
    const UnixFsReader reader(request.repo->blocks());
    for (const QString &argument : std::as_const(request.arguments)) {
        auto cid = resolve(request, argument);
        if (!cid)
            return fail(cid.error());
        // Online, the whole file is fetched before its first byte is sent, as the gateway does.
        if (NodeNetwork *network = networkFor(request)) {
            if (auto fetched = network->fetchDag(*cid, NodeNetwork::ReadTimeout); !fetched)
                return fail(fetched.error());
        }
        auto entry = reader.stat(*cid);
        if (!entry)
            return fail(entry.error());
        if (entry->kind == UnixFsReader::Kind::Directory)
            return fail(ErrorCode::Invalid, u"this dag node is a directory"_s);
        if (entry->kind != UnixFsReader::Kind::File)
            return fail(ErrorCode::Invalid, u"this dag node is not a regular file"_s);
        files.append(*entry);
    }
    // The writer may run after the request has gone (the API streams it): it keeps its own store.
    return ByteWriter([blocks = request.repo->blocks(), held = *held, files, offset, length](
                          const ByteSink &sink) -> Vorlet::Result<> {
        const UnixFsReader reader(blocks);
        std::uint64_t skip = std::uint64_t(offset);
        std::uint64_t left = length < 0 ? UINT64_MAX : std::uint64_t(length);
        for (const UnixFsReader::Entry &file : files) {
            if (skip >= file.size) {
                skip -= file.size;
                continue;
            }
            const std::uint64_t count = std::min(left, file.size - skip);
            if (auto ok = reader.read(file.cid, skip, count, sink); !ok)
                return ok;
            skip = 0;
            left -= count;
            if (left == 0)
                break;
        }
        return {};
    });
}

} // namespace

QList<Command> blockCommands()
{
    // Online, what the node lacks is fetched; "--offline" reads only what it holds.
    const OptionSpec offline{u"offline"_s, {}, true};
    QList<Command> commands;
    commands.append({u"block/stat"_s, {{u"cid"_s}}, {offline}, blockStat, statText});
    Command get{u"block/get"_s, {{u"cid"_s}}, {offline}, {}, {}};
    get.open = blockGet;
    commands.append(get);
    Command catCommand{u"cat"_s, {{u"ipfs-path"_s, true, true}},
                       {{u"offset"_s, u'o', false}, {u"length"_s, u'l', false}, {u"progress"_s, u'p', true}, offline},
                       {}, {}};
    catCommand.open = cat;
    commands.append(catCommand);
    return commands;
}

} // namespace IpfsNode
