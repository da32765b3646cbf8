/*
 * Negotiates which protocol a stream will carry. Lines travel as length-prefixed messages ending
 * in a newline; the dialer's side sends its header and proposal and then reads two answers, while
 * the listener's side answers the header and then each proposal. One deadline covers the whole
 * exchange, and later data should be read through the same reader, since it may hold bytes past
 * the last line.
 */
#include "multistream.h"

#include "streamreader.h"

namespace IpfsNode::P2p::Multistream {

namespace {

std::optional<QByteArray> readLine(StreamReader &reader, Deadline deadline)
{
    auto message = reader.readMessage(MaxMessage, deadline);
    // A lone newline has size 1 and is refused as an empty line.
    if (!message || message->size() < 2 || !message->endsWith('\n'))
        return std::nullopt;
    message->chop(1);
    return message;
}

} // namespace

QByteArray encode(QByteArrayView line)
{
    QByteArray body = line.toByteArray();
    body.append('\n');
    return LengthPrefix::encode(body);
}

// Does the work of readLine on a plain buffer. For "na" the body is 3 bytes with its newline and
// `consumed` is 4, prefix included.
LengthPrefix::Frame decode(const QByteArray &buffer)
{
    LengthPrefix::Frame frame = LengthPrefix::take(buffer, MaxMessage);
    if (frame.state != LengthPrefix::State::Complete)
        return frame;
    if (frame.body.size() < 2 || !frame.body.endsWith('\n')) {
        frame.state = LengthPrefix::State::Invalid;
        frame.body.clear();
        return frame;
    }
    frame.body.chop(1);
    return frame;
}

Outcome propose(ByteStream &stream, StreamReader &reader, QByteArrayView protocol, Deadline deadline)
{
    // Sending both messages in one write saves a round trip; the answers still come back in order,
    // header first.
    if (!stream.write(QByteArray(encode(Header) + encode(protocol)), deadline))
        return Outcome::NoAnswer;
    const auto header = readLine(reader, deadline);
    if (!header || *header != Header)
        return Outcome::NoAnswer;
    const auto answer = readLine(reader, deadline);
    if (answer && *answer == protocol)
        return Outcome::Agreed;
    return answer && *answer == NotAvailable ? Outcome::NotAvailable : Outcome::NoAnswer;
}

bool select(ByteStream &stream, StreamReader &reader, QByteArrayView protocol, Deadline deadline)
{
    return propose(stream, reader, protocol, deadline) == Outcome::Agreed;
}

std::optional<QByteArray> negotiate(ByteStream &stream, StreamReader &reader,
                                    const QByteArrayList &supported, Deadline deadline)
{
    const auto header = readLine(reader, deadline);
    if (!header || *header != Header || !stream.write(encode(Header), deadline))
        return std::nullopt;
    // A refused dialer may try again, but the 16th refusal ends the negotiation, which bounds the
    // work one stream can cause.
    for (int i = 0; i < MaxProposals; ++i) {
        const auto proposal = readLine(reader, deadline);
        if (!proposal)
            return std::nullopt;
        if (supported.contains(*proposal))
            return stream.write(encode(*proposal), deadline) ? proposal : std::nullopt;
        if (!stream.write(encode(NotAvailable), deadline))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace IpfsNode::P2p::Multistream
