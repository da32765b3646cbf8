/*
 * Gives out one span of a file piece by piece: reads move a position towards the end, unread()
 * moves it back, and the reader that pause() drops is made again by the next read().
 */
#include "filebody.h"

#include <unixfs/unixfsreader.h>

#include <cstring>

namespace IpfsNode {

FileBody::FileBody(BlockStore blocks, std::shared_ptr<const BlocksInUse::Hold> held, const Cid &file, std::uint64_t offset,
                   std::uint64_t length)
    : m_blocks(std::move(blocks)), m_held(std::move(held)), m_file(file), m_start(offset), m_position(offset),
      m_end(offset + length)
{
}

FileBody::~FileBody() = default;

ssize_t FileBody::read(char *out, std::size_t max)
{
    if (m_position >= m_end)
        return 0;
    if (!m_reader)
        m_reader = std::make_unique<UnixFsReader>(m_blocks);
    std::size_t got = 0;
    // With 300 bytes of the span left and room for 4096, 300 are asked for.
    const auto ok = m_reader->read(m_file, m_position, std::min<std::uint64_t>(max, m_end - m_position),
                                   [&](const char *data, qsizetype size) {
                                       std::memcpy(out + got, data, std::size_t(size));
                                       got += std::size_t(size);
                                       return true;
                                   });
    // A file whose blocks hold less than its size says cannot give the length announced.
    if (!ok || got == 0)
        return -1;
    // Moved only on success: a failed read may have written to `out`, but leaves the position.
    m_position += got;
    return ssize_t(got);
}

void FileBody::pause()
{
    m_reader.reset();
}

// From start 100 and position 150, 50 bytes can go back; 51 are refused with nothing changed.
bool FileBody::unread(std::size_t size)
{
    if (size > m_position - m_start)
        return false;
    m_position -= size;
    return true;
}

} // namespace IpfsNode
