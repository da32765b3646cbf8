#pragma once

#include <QByteArray>

#include <functional>

namespace Vorlet::Ipfs {

// What the launched node says on its two pipes, for its controller: the readiness line,
// found however the output is split into chunks, and the end of its error output (bounded),
// where a port it could not bind shows. Every chunk is traced in the controller's log.
class DaemonOutput final
{
public:
    // Forgets what an earlier node said (a new one is launched).
    void clear();
    // A chunk of standard output: `ready` is called for each readiness line in it, until it
    // answers false.
    void readOutput(const QByteArray &chunk, const std::function<bool()> &ready);
    // A chunk of the error output.
    void readError(const QByteArray &chunk);

    // The node said it could not listen on its swarm port because another program holds it.
    bool saysSwarmPortTaken(quint16 swarmPort) const;
    // The node said a port it was given is in use.
    bool saysAddressInUse() const { return m_errorTail.contains("address already in use"); }
    const QByteArray &errorTail() const { return m_errorTail; }

private:
    QByteArray m_outputTail; // the end of the output so far, where a marker may begin
    QByteArray m_errorTail;  // the end of what the node said on its error output
};

} // namespace Vorlet::Ipfs
