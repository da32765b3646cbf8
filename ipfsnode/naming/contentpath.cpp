/*
 * Turns the text of a content path into a root CID and the names below it, and on request into the
 * CID it leads to. A "/ipns/" path is first resolved to the path it names, and the result goes
 * through the same parse as a path given directly. The final walk reads the repository's own
 * blocks.
 */
#include "contentpath.h"

#include "namesystem.h"
#include <unixfs/unixfsreader.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

Vorlet::Result<ContentPath> ContentPath::parse(const QByteArray &text)
{
    QByteArray rest = text;
    if (rest.startsWith("/ipfs/"))
        rest = rest.mid(6);
    else if (rest.startsWith('/'))
        return fail(ErrorCode::Invalid, u"invalid path \""_s % QString::fromUtf8(text) % u"\": unknown namespace"_s);
    QList<QByteArray> parts = rest.split('/');
    const auto cid = Cid::parse(parts.value(0));
    if (!cid)
        return fail(ErrorCode::Invalid, u"invalid path \""_s % QString::fromUtf8(text) % u"\": invalid CID"_s);
    // split() gives at least one part, so there is a first one to remove.
    parts.removeFirst();
    ContentPath path{*cid, {}};
    // Empty parts are dropped: "/a//b/" after the CID gives the segments a and b.
    for (const QByteArray &part : parts)
        if (!part.isEmpty())
            path.segments.append(part);
    return path;
}

Vorlet::Result<ContentPath> resolveNamePath(const Repo &repo, const QByteArray &text,
                                            const NameSystem::RemoteRecords &remote, bool remoteCached)
{
    QByteArray ipfsPath = text;
    if (text.startsWith("/ipns/")) {
        NameSystem names(repo, remote);
        names.setRemoteCached(remoteCached);
        auto resolved = names.resolve(text);
        if (!resolved)
            return fail(resolved.error());
        ipfsPath = *resolved;
    }
    return ContentPath::parse(ipfsPath);
}

Vorlet::Result<Cid> resolveContentPath(const Repo &repo, const QByteArray &text)
{
    auto parsed = resolveNamePath(repo, text);
    if (!parsed)
        return fail(parsed.error());
    return UnixFsReader(repo.blocks()).walk(parsed->root, parsed->segments);
}

} // namespace IpfsNode
