#pragma once

#include "bytestream.h"
#include "lengthprefix.h"

#include <QByteArrayList>

namespace IpfsNode::P2p {

class StreamReader;

// multistream-select 1.0: both ends name "/multistream/1.0.0", then the dialer proposes
// protocols one by one and the listener echoes the one it takes or answers "na".
namespace Multistream {

inline constexpr char Header[] = "/multistream/1.0.0";
inline constexpr char NotAvailable[] = "na";
inline constexpr qsizetype MaxMessage = 1024;
inline constexpr int MaxProposals = 16;

QByteArray encode(QByteArrayView line);
// One message of `buffer`, without its line end; Invalid for a message that is too long, empty
// or not ended by "\n".
LengthPrefix::Frame decode(const QByteArray &buffer);

// How a proposal went: taken, answered "na", or no answer the protocol allows (the stream
// ended, the deadline passed or the listener sent something else).
enum class Outcome { Agreed, NotAvailable, NoAnswer };

// As the dialer: proposes `protocol` alone.
Outcome propose(ByteStream &stream, StreamReader &reader, QByteArrayView protocol, Deadline deadline);
// True when the listener takes `protocol`.
bool select(ByteStream &stream, StreamReader &reader, QByteArrayView protocol, Deadline deadline);
// As the listener: the protocol of `supported` the dialer settled on; none when it gave up,
// sent something malformed or proposed too many.
std::optional<QByteArray> negotiate(ByteStream &stream, StreamReader &reader,
                                    const QByteArrayList &supported, Deadline deadline);

} // namespace Multistream

} // namespace IpfsNode::P2p
