// JavaScript libp2p peers for the relay tests, driven over standard input: one JSON command per
// line, one JSON answer per line on standard output.
//
//   {"op":"relay","maxReservations":15,"ttl":60000,"limit":{"duration":0,"data":0},"listen":["…"]}
//        -> {"id","addrs"}   a circuit relay v2 server that is also a DHT server (relays[n])
//   {"op":"peer","relay":0,"blockedPort":4001,"listen":["…"],"reserve":false,"refuseDirect":false,"dcutr":false,"dht":true}
//        -> {"id","addrs"}   a helia peer that dials through relays; its dials to any TCP address
//                            with the blocked port (our node's direct ones) are refused by its gater;
//                            with "reserve" it holds a reservation with the relay, with
//                            "refuseDirect" it refuses every connection made to it but those through
//                            the relay, with "dcutr" it punches holes (@libp2p/dcutr); without "dht"
//                            it finds no one by the DHT
//   {"op":"provide","data"}  -> {"cid"}   stores the bytes as a raw block and provides it in the DHT
//   {"op":"hangUp","peer"}   closes the peer's connections to that peer
//   {"op":"providers","cid"} -> {"providers":[{"id","addrs"}]}
//   {"op":"fetch","cid"}     -> {"files":[{"path","size","sha256"}]}
//   {"op":"dial","addr"}     -> {"peer","remote","limited"}
//   {"op":"connections","peer"} -> {"remotes":["…"],"direct":["…"]}   the peer's open connections,
//                                  and those of them neither relayed nor limited
//   {"op":"stopRelay","relay":0}
import { createHash } from 'node:crypto'
import { serveCommands } from './command-loop.mjs'

// Node 20 (Debian's) lacks Promise.withResolvers, which these packages use.
Promise.withResolvers ??= function () {
  let resolve, reject
  const promise = new Promise((res, rej) => { resolve = res; reject = rej })
  return { promise, resolve, reject }
}
const { createLibp2p } = await import('libp2p')
const { tcp } = await import('@libp2p/tcp')
const { noise } = await import('@chainsafe/libp2p-noise')
const { yamux } = await import('@chainsafe/libp2p-yamux')
const { identify } = await import('@libp2p/identify')
const { ping } = await import('@libp2p/ping')
const { kadDHT, passthroughMapper } = await import('@libp2p/kad-dht')
const { circuitRelayServer, circuitRelayTransport } = await import('@libp2p/circuit-relay-v2')
const { dcutr } = await import('@libp2p/dcutr')
const { withBitswap } = await import('@helia/bitswap')
const { withLibp2pLight } = await import('@helia/libp2p')
const { createHeliaLight } = await import('helia')
const { peerIdFromString } = await import('@libp2p/peer-id')
const { multiaddr } = await import('@multiformats/multiaddr')
const { MemoryBlockstore } = await import('blockstore-core')
const { exporter, recursive } = await import('ipfs-unixfs-exporter')
const { CID } = await import('multiformats/cid')
const { sha256 } = await import('multiformats/hashes/sha2')

const Timeout = 30_000
const relays = []
let peer = null

// The relay server's reservations end on a retimeable-signal (1.0.1) that cannot be reset twice:
// each reset leaves the timer of the one before armed, so a reservation renewed more than once
// ends one lifetime after its first renewal, and every circuit through it is cut with it. Each
// new reservation gets a signal that is reset as it should be.
function mendReservationSignals (server) {
  const store = server.reservationStore
  const reserve = store.reserve.bind(store)
  store.reserve = (peer, addr, limit) => {
    const before = store.reservations.get(peer)
    const result = reserve(peer, addr, limit)
    const reservation = store.reservations.get(peer)
    if (reservation != null && reservation !== before) {
      reservation.signal.clear()
      reservation.signal = resettableSignal(store.reservationTtl)
      reservation.signal.addEventListener('abort', () => {
        if (store.reservations.get(peer) === reservation) store.reservations.delete(peer)
      })
    }
    return result
  }
}

function resettableSignal (ms) {
  const controller = new AbortController()
  let timer
  const arm = (after) => {
    clearTimeout(timer)
    timer = setTimeout(() => controller.abort(new Error('the reservation ran out')), after)
    timer.unref()
  }
  controller.signal.reset = (after = ms) => arm(after)
  controller.signal.clear = () => clearTimeout(timer)
  arm(ms)
  return controller.signal
}

const dht = () => kadDHT({ protocol: '/ipfs/kad/1.0.0', clientMode: false, peerInfoMapper: passthroughMapper })
const describe = (node) => ({ id: node.peerId.toString(), addrs: node.getMultiaddrs().map(a => a.toString()) })

async function collect (iterable) {
  const chunks = []
  for await (const chunk of iterable) chunks.push(chunk)
  return Buffer.concat(chunks)
}

const ops = {
  async relay ({ maxReservations = 15, ttl = 3_600_000, limit = null, listen = ['/ip4/127.0.0.1/tcp/0'] }) {
    const node = await createLibp2p({
      addresses: { listen },
      transports: [tcp()],
      connectionEncrypters: [noise()],
      streamMuxers: [yamux()],
      services: {
        identify: identify(),
        ping: ping(),
        dht: dht(),
        relay: circuitRelayServer({
          reservations: {
            maxReservations,
            reservationTtl: ttl,
            // Without a limit the relayed connection is a full one, as bitswap needs.
            applyDefaultLimit: limit !== null,
            defaultDurationLimit: limit?.duration ?? 0,
            defaultDataLimit: BigInt(limit?.data ?? 0)
          }
        })
      }
    })
    mendReservationSignals(node.services.relay)
    relays.push(node)
    return describe(node)
  },
  async peer ({ relay = 0, blockedPort = null, listen = ['/ip4/127.0.0.1/tcp/0'], reserve = false, refuseDirect = false, dcutr: punch = false, dht: routing = true }) {
    const blocked = `/tcp/${blockedPort}`
    const relayAddress = relays[relay].getMultiaddrs()[0]
    const services = { identify: identify(), ping: ping() }
    if (routing) services.dht = dht()
    if (punch) services.dcutr = dcutr()
    const helia = withBitswap(withLibp2pLight(createHeliaLight({ blockstore: new MemoryBlockstore() }), {
      addresses: { listen: reserve ? [...listen, `${relayAddress}/p2p-circuit`] : listen },
      transports: [tcp(), circuitRelayTransport()],
      connectionEncrypters: [noise()],
      streamMuxers: [yamux()],
      connectionGater: {
        // Our node is out of reach but through a relay.
        denyDialMultiaddr: (ma) => {
          if (blockedPort == null) return false
          const text = ma.toString()
          return (text.includes(blocked + '/') || text.endsWith(blocked)) && !text.includes('/p2p-circuit')
        },
        // Reachable through the relay alone.
        denyInboundConnection: (maConn) => refuseDirect && !maConn.remoteAddr.toString().includes('/p2p-circuit')
      },
      services
    }))
    await helia.start()
    peer = { helia, node: helia.libp2p }
    if (punch) {
      // Every address of these tests is private (loopback, the NAT fixture's 10.231/16), which
      // the service would not dial: here they stand for public ones. Relayed ones it still skips.
      peer.node.services.dcutr.getDialableMultiaddrs = (addrs) => addrs.flatMap(bytes => {
        try {
          const ma = multiaddr(bytes)
          return ma.toString().includes('/p2p-circuit') ? [] : [ma]
        } catch { return [] }
      })
    }
    await peer.node.dial(relayAddress, { signal: AbortSignal.timeout(Timeout) })
    if (reserve) {
      const deadline = Date.now() + Timeout
      while (!peer.node.getMultiaddrs().some(a => a.toString().includes('/p2p-circuit'))) {
        if (Date.now() > deadline) throw new Error('no reservation with the relay')
        await new Promise(resolve => setTimeout(resolve, 100))
      }
    }
    return describe(peer.node)
  },
  async providers ({ cid }) {
    const found = []
    for await (const provider of peer.node.contentRouting.findProviders(CID.parse(cid), { signal: AbortSignal.timeout(Timeout) })) {
      found.push({ id: provider.id.toString(), addrs: provider.multiaddrs.map(a => a.toString()) })
    }
    return { providers: found }
  },
  async fetch ({ cid }) {
    const signal = AbortSignal.timeout(Timeout)
    const files = []
    for await (const entry of recursive(CID.parse(cid), peer.helia.blockstore, { signal })) {
      const file = await exporter(entry.cid, peer.helia.blockstore, { signal })
      if (file.type !== 'file' && file.type !== 'raw') continue
      const bytes = await collect(file.content({ signal }))
      files.push({ path: entry.path.slice(cid.length + 1), size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') })
    }
    return { files }
  },
  async provide ({ data }) {
    const bytes = Buffer.from(data)
    const cid = CID.createV1(0x55, await sha256.digest(bytes))
    await peer.helia.blockstore.put(cid, bytes)
    await peer.node.contentRouting.provide(cid, { signal: AbortSignal.timeout(Timeout) })
    return { cid: cid.toString() }
  },
  async hangUp ({ peer: id }) {
    await peer.node.hangUp(peerIdFromString(id))
    return {}
  },
  async dial ({ addr }) {
    const connection = await peer.node.dial(multiaddr(addr), { signal: AbortSignal.timeout(Timeout) })
    return { peer: connection.remotePeer.toString(), remote: connection.remoteAddr.toString(), limited: connection.limits != null }
  },
  async connections ({ peer: id }) {
    const open = peer.node.getConnections(peerIdFromString(id)).filter(c => c.status === 'open')
    const direct = open.filter(c => c.limits == null && !c.remoteAddr.toString().includes('/p2p-circuit'))
    return { remotes: open.map(c => c.remoteAddr.toString()), direct: direct.map(c => c.remoteAddr.toString()) }
  },
  async stopRelay ({ relay = 0 }) {
    await relays[relay].stop()
    return {}
  },
  async stop () {
    if (peer) await peer.helia.stop()
    for (const node of relays) await node.stop()
    return {}
  }
}

await serveCommands(ops)
