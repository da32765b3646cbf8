#pragma once

// A peer of its own, in this process, that takes every bitswap want and never answers: a fetch
// of what nobody has waits on it until its deadline.

#include <bitswap/bitswapmessage.h>
#include <formats/multiaddress.h>
#include <formats/multibase.h>
#include <keys/ed25519key.h>
#include <p2p/swarm/swarm.h>

#include <memory>
#include <optional>

class SilentBitswapPeer
{
public:
    SilentBitswapPeer()
    {
        using namespace IpfsNode;
        P2p::SwarmOptions options;
        options.listenAddresses = {*P2p::Multiaddress::fromText(QStringLiteral("/ip4/127.0.0.1/tcp/0"))};
        m_swarm = std::make_unique<P2p::Swarm>(m_key, options);
        for (const char *protocol : {Bitswap::ProtocolV120, Bitswap::ProtocolV110, Bitswap::ProtocolV100})
            m_swarm->setHandler(QByteArray(protocol), [](const QByteArray &, const QByteArray &) -> std::optional<QByteArray> {
                return std::nullopt;
            });
        if (m_swarm->listen().isEmpty())
            m_swarm->start();
    }

    QString address() const
    {
        using namespace IpfsNode;
        return *P2p::Multiaddress::toText(m_swarm->listenAddresses().value(0)) + QStringLiteral("/p2p/")
               + QString::fromLatin1(base58Encode(m_swarm->localPeerId()));
    }

private:
    IpfsNode::Ed25519Key m_key = IpfsNode::Ed25519Key::generate();
    std::unique_ptr<IpfsNode::P2p::Swarm> m_swarm;
};
