#pragma once

#include <platform/result.h>

#include <QByteArray>

#include <cstdint>

namespace IpfsNode {

// A libp2p PrivateKey message as key files and the repository's "Identity.PrivKey" hold it:
// the key's type number and its bytes in that type's own form.
struct PrivateKeyMessage
{
    std::uint64_t type = 0;
    QByteArray data;

    // Fails on anything but the two fields, and names the PEM format when given a PEM block.
    static Vorlet::Result<PrivateKeyMessage> parse(const QByteArray &message);
};

} // namespace IpfsNode
