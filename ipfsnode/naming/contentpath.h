#pragma once

#include <formats/cid.h>
#include "namesystem.h"
#include <repo/repo.h>

#include <platform/result.h>

#include <QByteArray>
#include <QList>

namespace IpfsNode {

// A parsed "/ipfs/<cid>/a/b" path (a bare CID counts as "/ipfs/<cid>"); segments are
// percent-decoded names, never joined onto file-system paths.
struct ContentPath
{
    Cid root;
    QList<QByteArray> segments;

    static Vorlet::Result<ContentPath> parse(const QByteArray &text);
};

// "/ipns/..." paths resolved to the "/ipfs/..." path they name (records this node lacks from
// `remote`, kept for their TTL with `remoteCached`), then parsed; "/ipfs/..." paths and bare
// CIDs parsed.
Vorlet::Result<ContentPath> resolveNamePath(const Repo &repo, const QByteArray &text,
                                            const NameSystem::RemoteRecords &remote = {},
                                            bool remoteCached = false);

// Resolves "/ipfs/..." and "/ipns/..." paths (and bare CIDs) to the CID they name.
Vorlet::Result<Cid> resolveContentPath(const Repo &repo, const QByteArray &text);

} // namespace IpfsNode
