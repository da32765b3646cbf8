#include "../command.h"
#include <naming/contentpath.h>
#include <unixfs/unixfsreader.h>

#include <QJsonObject>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

Vorlet::Result<QByteArray> blockOf(const CommandRequest &request)
{
    auto cid = resolveContentPath(*request.repo, request.arguments[0].toUtf8());
    if (!cid)
        return fail(cid.error());
    return request.repo->blocks().get(*cid);
}

Vorlet::Result<QJsonValue> blockStat(CommandRequest &request)
{
    auto cid = resolveContentPath(*request.repo, request.arguments[0].toUtf8());
    if (!cid)
        return fail(cid.error());
    auto block = request.repo->blocks().get(*cid);
    if (!block)
        return fail(block.error());
    return QJsonObject{{u"Key"_s, cid->toString()}, {u"Size"_s, double(block->size())}};
}

QByteArray statText(const QJsonValue &value, const CommandRequest &)
{
    return "Key: " + value[u"Key"_s].toString().toLatin1() + "\nSize: "
           + QByteArray::number(qint64(value[u"Size"_s].toDouble())) + '\n';
}

Vorlet::Result<ByteWriter> blockGet(CommandRequest &request)
{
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
    QList<UnixFsReader::Entry> files;
    const UnixFsReader reader(request.repo->blocks());
    for (const QString &argument : std::as_const(request.arguments)) {
        auto cid = resolveContentPath(*request.repo, argument.toUtf8());
        if (!cid)
            return fail(cid.error());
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
    return ByteWriter([blocks = request.repo->blocks(), files, offset, length](const ByteSink &sink) -> Vorlet::Result<> {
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
    QList<Command> commands;
    commands.append({u"block/stat"_s, {{u"cid"_s}}, {}, blockStat, statText});
    Command get{u"block/get"_s, {{u"cid"_s}}, {}, {}, {}};
    get.open = blockGet;
    commands.append(get);
    Command catCommand{u"cat"_s, {{u"ipfs-path"_s, true, true}},
                       {{u"offset"_s, u'o', false}, {u"length"_s, u'l', false}, {u"progress"_s, u'p', true}}, {}, {}};
    catCommand.open = cat;
    commands.append(catCommand);
    return commands;
}

} // namespace IpfsNode
