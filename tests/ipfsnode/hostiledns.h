#pragma once

// A DNS server on 127.0.0.1 with a thread of its own, so a test may block (run a command, wait
// for a process) while the node asks it: TXT answers come from a function of the name, each
// after the delay the function names, and every query is counted.
//
//     HostileDns dns([](const QByteArray &name) { return QByteArrayList{"dnslink=/ipfs/..."}; });
//     qputenv("VORLET_DNS_RESOLVER", dns.address());

#include "dnswire.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <thread>

class HostileDns
{
public:
    // The TXT records of a name (lower case, no final dot), none for a "no such name" answer,
    // sent after `delay`.
    struct Answer
    {
        Answer(QByteArrayList records = {}, std::chrono::milliseconds after = {}) : texts(std::move(records)), delay(after) {}
        QByteArrayList texts;
        std::chrono::milliseconds delay;
    };
    using Answerer = std::function<Answer(const QByteArray &name)>;

    explicit HostileDns(Answerer answerer) : m_answerer(std::move(answerer))
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~HostileDns()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HostileDns(const HostileDns &) = delete;
    HostileDns &operator=(const HostileDns &) = delete;

    bool isValid() const { return m_port != 0; }
    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(m_port); }
    int queries() const { return m_queries; }

private:
    struct Pending
    {
        std::chrono::steady_clock::time_point due;
        QByteArray reply;
        sockaddr_in to;
    };

    void serve()
    {
        std::list<Pending> pending;
        while (m_running) {
            const auto now = std::chrono::steady_clock::now();
            for (auto it = pending.begin(); it != pending.end();) {
                if (it->due > now) {
                    ++it;
                    continue;
                }
                ::sendto(m_fd, it->reply.constData(), size_t(it->reply.size()), 0,
                         reinterpret_cast<const sockaddr *>(&it->to), sizeof it->to);
                it = pending.erase(it);
            }
            pollfd poller{m_fd, POLLIN, 0};
            if (::poll(&poller, 1, 10) <= 0)
                continue;
            char buffer[1500];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (got <= 0)
                continue;
            ++m_queries;
            std::chrono::milliseconds delay{0};
            const QByteArray reply = answer(QByteArray(buffer, qsizetype(got)), delay);
            if (!reply.isEmpty())
                pending.push_back({std::chrono::steady_clock::now() + delay, reply, from});
        }
    }

    QByteArray answer(const QByteArray &query, std::chrono::milliseconds &delay) const
    {
        const std::optional<DnsWire::Question> asked = DnsWire::question(query);
        if (!asked)
            return {};
        const Answer found = asked->type == 16 ? m_answerer(asked->name) : Answer();
        delay = found.delay;
        return DnsWire::txtReply(query, *asked, found.texts, 0);
    }

    const Answerer m_answerer;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<int> m_queries = 0;
    std::atomic<bool> m_running = true;
    std::thread m_thread;
};
