#pragma once

// A running node as a peer of the others, reached over its RPC API.

#include "nodefixture.h"
#include "nodehttp.h"

#include <QJsonArray>
#include <QStringList>

// The body of a successful POST, or "HTTP <status>: <body>" so a comparison shows the failure.
inline QByteArray apiPost(const NodeFixture &node, const QByteArray &target, int timeoutSeconds = 60)
{
    const Reply reply = request(node.apiPort(), "POST", target, {}, timeoutSeconds);
    return reply.status == 200 ? reply.body : "HTTP " + QByteArray::number(reply.status) + ": " + reply.body;
}

inline QString peerIdOf(const NodeFixture &node)
{
    return request(node.apiPort(), "POST", "/api/v0/id").json()[QStringLiteral("ID")].toString();
}

// The node's IPv4 loopback swarm address with its "/p2p/<id>" (not one through a relay).
inline QString swarmAddress(const NodeFixture &node)
{
    const QJsonArray addresses = request(node.apiPort(), "POST", "/api/v0/id").json()[QStringLiteral("Addresses")].toArray();
    for (const QJsonValue &address : addresses) {
        if (address.toString().startsWith(QStringLiteral("/ip4/127.0.0.1/"))
            && !address.toString().contains(QStringLiteral("/p2p-circuit")))
            return address.toString();
    }
    return {};
}

// The node's addresses through relays, as `id` lists them while its reservations hold.
inline QStringList circuitAddresses(const NodeFixture &node)
{
    QStringList out;
    const QJsonArray addresses = request(node.apiPort(), "POST", "/api/v0/id").json()[QStringLiteral("Addresses")].toArray();
    for (const QJsonValue &address : addresses)
        if (address.toString().contains(QStringLiteral("/p2p-circuit/")))
            out.append(address.toString());
    return out;
}
