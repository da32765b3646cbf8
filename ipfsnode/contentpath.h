#pragma once

#include "cid.h"
#include "repo.h"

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

// Resolves "/ipfs/..." and "/ipns/..." paths (and bare CIDs) to the CID they name.
Vorlet::Result<Cid> resolveContentPath(const Repo &repo, const QByteArray &text);

} // namespace IpfsNode
