/*
 * Gives every file that includes it the same version strings, and declares systemName.
 */
#pragma once

#include <QString>

namespace IpfsNode {

inline const char *nodeVersion = "0.15.0";
inline const char *repoVersion = "12";
inline const char *agentVersion = "vorlet-ipfsnode/0.15.0";

QString systemName(); // "amd64/linux"

} // namespace IpfsNode
