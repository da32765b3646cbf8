#include "daemonoutput.h"

#include "ipfscommand.h"
#include "ipfsdaemonlog.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

static const QByteArray readinessMarker = "Daemon is ready"_ba;

void DaemonOutput::clear()
{
    m_outputTail.clear();
    m_errorTail.clear();
}

void DaemonOutput::readOutput(const QByteArray &chunk, const std::function<bool()> &ready)
{
    qCDebug(lcIPFSDaemon).noquote() << u"[IPFS stdout]\n"_s + textOrByteCount(chunk);
    // The marker may arrive split over two chunks: look for it in the end of the previous
    // chunk joined to this one, and keep only what may still begin a marker.
    const QByteArray text = m_outputTail + chunk;
    qsizetype from = 0;
    qsizetype found;
    while ((found = text.indexOf(readinessMarker, from)) >= 0) {
        from = found + readinessMarker.size();
        qCInfo(lcIPFSDaemon) << "Daemon launched";
        if (!ready())
            break;
    }
    m_outputTail = text.mid(qMax(from, text.size() - (readinessMarker.size() - 1)));
}

void DaemonOutput::readError(const QByteArray &chunk)
{
    qCDebug(lcIPFSDaemon).noquote() << u"[IPFS error]\n"_s + textOrByteCount(chunk);
    m_errorTail = QByteArray(m_errorTail + chunk).right(4096);
}

bool DaemonOutput::saysSwarmPortTaken(quint16 swarmPort) const
{
    return m_errorTail.contains(QByteArray("cannot listen on /ip4/0.0.0.0/tcp/" + QByteArray::number(swarmPort) + ": "))
           && m_errorTail.toLower().contains("address already in use");
}

} // namespace Vorlet::Ipfs
