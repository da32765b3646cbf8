/*
 * Holds the protocol names used when streams and connections are negotiated; they must match the
 * peer's byte for byte, or no agreement is reached.
 */
#pragma once

namespace IpfsNode::P2p::Protocol {

inline constexpr char Identify[] = "/ipfs/id/1.0.0";
inline constexpr char IdentifyPush[] = "/ipfs/id/push/1.0.0";
inline constexpr char Ping[] = "/ipfs/ping/1.0.0";
inline constexpr char Yamux[] = "/yamux/1.0.0";
inline constexpr char Noise[] = "/noise";
inline constexpr char Autonat[] = "/libp2p/autonat/1.0.0";
inline constexpr char Dcutr[] = "/libp2p/dcutr";

} // namespace IpfsNode::P2p::Protocol
