#pragma once

#include <ipfs/ipfsdaemon.h>

#include <QTcpServer>

#include <memory>
#include <optional>
#include <vector>

// A range of consecutive ports that the test holds itself, each one listened on all IPv4
// addresses as the node binds them. The system picks where it lies, so no port of another
// program (the application's own node among them) is in it; letting a server go frees its port.
struct HeldPorts
{
    Vorlet::Ipfs::PortRange range;
    std::vector<std::unique_ptr<QTcpServer>> servers;
};

inline std::optional<HeldPorts> holdPortRange(int count)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        HeldPorts held;
        auto first = std::make_unique<QTcpServer>();
        if (!first->listen(QHostAddress::AnyIPv4, 0))
            return std::nullopt;
        const int base = first->serverPort();
        if (base + count - 1 > 65535)
            continue;
        held.servers.push_back(std::move(first));
        for (int port = base + 1; port < base + count; ++port) {
            auto next = std::make_unique<QTcpServer>();
            if (!next->listen(QHostAddress::AnyIPv4, quint16(port)))
                break; // someone else's port: start over elsewhere
            held.servers.push_back(std::move(next));
        }
        if (int(held.servers.size()) == count) {
            held.range = {quint16(base), quint16(base + count - 1)};
            return held;
        }
    }
    return std::nullopt;
}

// Every port of `range` taken, by the test where it can listen on it (the others another
// program holds already): a node whose port lies there finds none free to choose anew.
inline HeldPorts holdWholeRange(Vorlet::Ipfs::PortRange range)
{
    HeldPorts held;
    held.range = range;
    for (int port = range.first; port <= range.last; ++port) {
        auto server = std::make_unique<QTcpServer>();
        if (server->listen(QHostAddress::LocalHost, quint16(port)))
            held.servers.push_back(std::move(server));
    }
    return held;
}
