#pragma once

#include "bodysource.h"
#include "readyreplies.h"

#include <algorithm>
#include <memory>

namespace Vorlet::Http {

// The rest of a ready reply that its client did not take at once.
class ReadyBody final : public BodySource
{
public:
    ReadyBody(std::shared_ptr<const ReadyReplies::Reply> reply, std::size_t sent) : m_reply(std::move(reply)), m_at(sent) {}

    ssize_t read(char *out, std::size_t max) override
    {
        const std::size_t n = std::min(max, m_reply->bytes.size() - m_at);
        std::copy_n(m_reply->bytes.data() + m_at, n, out);
        m_at += n;
        return ssize_t(n);
    }
    bool unread(std::size_t size) override
    {
        m_at -= size;
        return true;
    }

private:
    const std::shared_ptr<const ReadyReplies::Reply> m_reply;
    std::size_t m_at;
};

} // namespace Vorlet::Http
