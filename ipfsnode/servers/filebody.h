#pragma once

#include <repo/blocksinuse.h>
#include <repo/blockstore.h>
#include <formats/cid.h>

#include <http/bodysource.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace IpfsNode {

class UnixFsReader;

// `length` bytes of a file from `offset`, for the server to send as its client reads. The
// file's blocks are in use until it is destroyed (a collection keeps them, and does not wait
// for it); while the client reads slowly, it holds no block of the file.
class FileBody final : public Vorlet::Http::BodySource
{
public:
    FileBody(BlockStore blocks, std::shared_ptr<const BlocksInUse::Hold> held, const Cid &file, std::uint64_t offset,
             std::uint64_t length);
    ~FileBody() override;
    FileBody(const FileBody &) = delete;
    FileBody &operator=(const FileBody &) = delete;

    ssize_t read(char *out, std::size_t max) override;
    void pause() override;
    bool unread(std::size_t size) override;

private:
    const BlockStore m_blocks;
    const std::shared_ptr<const BlocksInUse::Hold> m_held;
    const Cid m_file;
    const std::uint64_t m_start;
    std::uint64_t m_position;
    const std::uint64_t m_end;
    std::unique_ptr<UnixFsReader> m_reader; // keeps the last block read
};

} // namespace IpfsNode
