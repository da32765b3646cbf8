#pragma once

#include <QByteArray>

namespace IpfsNode::P2p {

// Messages framed by a varint length, as multistream-select and the protocols on streams
// send them.
namespace LengthPrefix {

enum class State { Complete, Incomplete, Invalid };

struct Frame
{
    State state = State::Incomplete;
    QByteArray body;
    qsizetype consumed = 0; // bytes of the buffer the frame took, prefix included
};

// The first frame of `buffer`; Invalid for a bad length or one above `maxSize`.
Frame take(const QByteArray &buffer, qsizetype maxSize);
QByteArray encode(QByteArrayView body);

} // namespace LengthPrefix

} // namespace IpfsNode::P2p
