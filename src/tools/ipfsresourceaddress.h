#pragma once

#include <QString>

namespace Vorlet::Tools {

// What the user typed into "Open IPFS Resource", read as a content path: "ipfs://…",
// "ipns://…", "/ipfs/…", "/ipns/…", an address on a path or subdomain gateway, or a bare CID,
// IPNS key or domain name, each with an optional path after it. Anything else gets a sentence
// that says what is wrong.
struct IPFSResourceAddress
{
    enum class Kind { Invalid, CIDv0, CIDv1, IPNSKey, ENS, DNSLink };

    Kind kind = Kind::Invalid;
    QString namespaceName; // "ipfs" or "ipns"
    QString identifier;    // the CID, key or domain
    QString rest;          // the path after it, from its "/" on (query and fragment kept)
    QString problem;       // why an Invalid text cannot be opened

    [[nodiscard]] static IPFSResourceAddress parse(const QString &text);
    // "/ipfs/<cid><rest>" or "/ipns/<name><rest>".
    [[nodiscard]] QString contentPath() const;
    bool isValid() const { return kind != Kind::Invalid; }
};

} // namespace Vorlet::Tools
