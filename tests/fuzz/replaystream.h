#pragma once

// A byte stream that hands out fixed bytes in pieces of the sizes given, then ends, and takes
// whatever is written: the far end of a connection, for the harnesses of stream protocols.

#include <p2p/transport/bytestream.h>

#include <QByteArray>

namespace Fuzzing {

class ReplayStream final : public IpfsNode::P2p::ByteStream
{
public:
    // Pieces are 1 + 16 * piece bytes long, their sizes taken from the bytes of `pieces` in turn
    // (4,096 bytes each when there are none).
    ReplayStream(QByteArray input, QByteArray pieces) : m_input(std::move(input)), m_pieces(std::move(pieces)) {}

    std::optional<QByteArray> readSome(IpfsNode::P2p::Deadline) override
    {
        if (m_at >= m_input.size())
            return std::nullopt;
        const int piece = m_pieces.isEmpty() ? 4096 : 1 + quint8(m_pieces.at(m_next++ % m_pieces.size())) * 16;
        const QByteArray out = m_input.mid(m_at, piece);
        m_at += out.size();
        return out;
    }
    bool write(QByteArrayView, IpfsNode::P2p::Deadline) override { return true; }

private:
    QByteArray m_input;
    QByteArray m_pieces;
    qsizetype m_at = 0;
    qsizetype m_next = 0;
};

// The input split in two: its first byte says how many of the next bytes are piece sizes.
inline std::pair<QByteArray, QByteArray> splitPieces(const QByteArray &input)
{
    if (input.isEmpty())
        return {};
    const qsizetype count = std::min<qsizetype>(quint8(input.at(0)) % 8, input.size() - 1);
    return {input.mid(1 + count), input.mid(1, count)};
}

} // namespace Fuzzing
