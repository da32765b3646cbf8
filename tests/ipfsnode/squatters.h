#pragma once

// Connections from 127.0.0.1 to a loopback port that never say anything, held on a thread of
// their own: each one the server closes is opened again at once, so the squatters always hold
// as many places as they can. Stopped and closed on destruction.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

class Squatters
{
public:
    Squatters(int port, int count)
        : m_port(port), m_thread([this, count] { squat(count); })
    {
    }
    ~Squatters()
    {
        m_squatting = false;
        m_thread.join();
    }
    Squatters(const Squatters &) = delete;
    Squatters &operator=(const Squatters &) = delete;

private:
    int open() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(m_port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0)
            qFatal("a squatter could not connect");
        return fd;
    }
    void squat(int count)
    {
        std::vector<pollfd> held;
        for (int i = 0; i < count; ++i)
            held.push_back({open(), POLLIN, 0});
        while (m_squatting) {
            if (::poll(held.data(), nfds_t(held.size()), 10) <= 0)
                continue;
            for (pollfd &p : held) {
                char byte;
                if (p.revents != 0 && ::recv(p.fd, &byte, 1, MSG_DONTWAIT) <= 0) {
                    ::close(p.fd);
                    p.fd = open();
                }
                p.revents = 0;
            }
        }
        for (const pollfd &p : held)
            ::close(p.fd);
    }

    const int m_port;
    std::atomic<bool> m_squatting = true;
    std::thread m_thread; // last: started once the rest is set
};
