/*
 * Produces a CAR archive one piece per call of next(): the header, then the blocks of the path,
 * then the blocks below the target from a stack. Both block stages fetch through unsentBlock(),
 * whose set of sent identifiers keeps a block from going out twice. sentUnchanged() goes through
 * the same set afterwards to ask the store about each block again.
 */
#include "carstream.h"

#include <unixfs/dagpbnode.h>
#include <formats/varint.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

CarStream::CarStream(BlockStore blocks, const Cid &root) : m_blocks(std::move(blocks)), m_root(root)
{
    m_pending.append(root);
}

// `path` has to end before `target`: a block sent from the path counts as sent, so meeting it on
// the stack would skip it together with its links.
CarStream::CarStream(BlockStore blocks, const Cid &root, const QList<Cid> &path, const Cid &target)
    : m_blocks(std::move(blocks)), m_root(root), m_path(path)
{
    m_pending.append(target);
}

QByteArray CarStream::header(const Cid &root)
{
    // A CID in DAG-CBOR is tag 42 over the bytes with a leading 0 (the identity multibase).
    const QByteArray cid = '\0' + root.bytes();
    QByteArray cbor = "\xa2\x65roots\x81\xd8\x2a"_ba;
    if (cid.size() < 24) {
        cbor += char(0x40 + cid.size());
    } else {
        // From 24 bytes on, CBOR puts the length in a byte of its own. A 36-byte CID with its
        // leading 0 makes 37, and the whole header 10 + 2 + 37 + 9 = 58 bytes.
        cbor += '\x58';
        cbor += char(cid.size());
    }
    cbor += cid;
    cbor += "\x67version\x01"_ba;
    return varint(std::uint64_t(cbor.size())) + cbor;
}

// One block of the stream: its length with the CID's, the CID, the block.
static QByteArray section(const Cid &cid, const QByteArray &block)
{
    const QByteArray key = cid.bytes();
    return varint(std::uint64_t(key.size() + block.size())) + key + block;
}

// An error and the end differ: the end is a success holding nothing. A failed block is already off
// its list, so a further call would go on behind it; callers stop at the first error.
Vorlet::Result<std::optional<QByteArray>> CarStream::next()
{
    if (!m_headerSent) {
        m_headerSent = true;
        return header(m_root);
    }
    while (!m_path.isEmpty()) {
        const Cid cid = m_path.takeFirst();
        auto block = unsentBlock(cid);
        if (!block)
            return fail(block.error());
        if (*block)
            return section(cid, **block);
    }
    while (!m_pending.isEmpty()) {
        const Cid cid = m_pending.takeLast();
        auto unsent = unsentBlock(cid);
        if (!unsent)
            return fail(unsent.error());
        // Links are stacked without a look at what was sent, so a block linked from two parents
        // comes up twice and is dropped here the second time.
        if (!*unsent)
            continue;
        const QByteArray &block = **unsent;
        if (cid.codec == Codec::DagPb) {
            const auto node = DagPbNode::decode(block);
            if (!node)
                return fail(ErrorCode::Parse, u"failed to decode dag-pb node "_s + cid.toString());
            // Pushed last to first, so the first link is sent next.
            for (qsizetype i = node->links.size() - 1; i >= 0; --i) {
                const auto child = Cid::fromBytes(node->links[i].hash);
                if (!child)
                    return fail(ErrorCode::Parse, u"bad link in "_s + cid.toString());
                // For links A, B, C the stack ends in C, B, A: A is taken next, and all that is
                // stacked below it goes out before B.
                m_pending.append(*child);
            }
        }
        return section(cid, block);
    }
    return std::optional<QByteArray>();
}

bool CarStream::sentUnchanged() const
{
    for (const QByteArray &key : m_sent) {
        const auto cid = Cid::fromBytes(key);
        if (!cid || !m_blocks.unchanged(*cid))
            return false;
    }
    return true;
}

Vorlet::Result<std::optional<QByteArray>> CarStream::unsentBlock(const Cid &cid)
{
    // The key is the whole identifier, so the same bytes named under another codec are sent as a
    // block of their own.
    const QByteArray key = cid.bytes();
    if (m_sent.contains(key))
        return std::optional<QByteArray>();
    auto block = m_blocks.get(cid);
    if (!block)
        return fail(block.error());
    // Marked only once the read has succeeded, so sentUnchanged() does not ask about a block that
    // was never read.
    m_sent.insert(key);
    return std::optional<QByteArray>(std::move(*block));
}

} // namespace IpfsNode
