#pragma once

#include <repo/repo.h>

#include <platform/result.h>

namespace IpfsNode {

// The running node: the RPC API and the gateway on loopback, the "api" file while they serve,
// and a clean stop on "shutdown", SIGINT or SIGTERM. One daemon per repository (file lock).
class Daemon
{
public:
    explicit Daemon(Repo repo);

    // Serves until stopped; prints the start-up lines and "Daemon is ready" on stdout.
    Vorlet::Result<> run();

    // The address the CLI reaches a running daemon at, from the "api" file.
    static QString apiFile(const Repo &repo);

private:
    Repo m_repo;
};

} // namespace IpfsNode
