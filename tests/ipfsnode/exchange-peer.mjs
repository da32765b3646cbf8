// JavaScript IPFS peers (helia with libp2p, kad-dht and bitswap from npm) for the exchange tests, driven over
// standard input: one JSON command per line, one JSON answer per line on standard output.
//
//   {"op":"start","count":3,"keyTypes":["RSA"]} -> {"peers":[{"id","addrs"}]}  (each dials the one before;
//                                              identity keys of the types named, else Ed25519)
//   {"op":"dial","node":0,"addr":"/ip4/…/p2p/…"}
//   {"op":"fetch","node":0,"cid":"bafy…"}    -> {"files":[{"path","size","sha256"}]}
//   {"op":"add","node":2,"files":[{"path","base64"}]} -> {"cid"}  (imported and provided)
//   {"op":"generate","node":2,"files":190,"bytes":104857600} -> {"cid","files":[{"path","sha256"}]}
//                                            (random files made here, imported, not provided)
//   {"op":"connections","node":0,"peer":"12D3…"} -> {"ids":["…"]}  (open connections to the peer)
//   {"op":"hangUp","node":0,"peer":"12D3…"}   closes its connections to the peer
//   {"op":"providers","node":1,"cid":"bafy…"} -> {"providers":["12D3…"]}
//   {"op":"stored","node":1,"cid":"bafy…"}    -> {"providers":["12D3…"]}  (the provider records the peer
//                                            holds itself: those ADD_PROVIDER brought it)
//   {"op":"storedName","node":1,"name":"k51…"} -> {"held":true}  (whether PUT_VALUE left the name's
//                                            record with the peer)
//   {"op":"publish","node":0,"cid":"bafy…","v2Only":true,"keyType":"RSA"} -> {"name":"k51…","v1":false}
//   {"op":"resolve","node":1,"name":"k51…"}   -> {"value":"/ipfs/…"}
//   {"op":"hold","node":0,"peer":"12D3…","protocol":"/ipfs/kad/1.0.0","count":140} -> {"held","refused"}
//                                            (streams opened at once and kept open, as a peer
//                                            with that many lookups under way holds them; with
//                                            a list of protocols, each in turn)
import { createHash, randomBytes } from 'node:crypto'
import { serveCommands } from './command-loop.mjs'

// Node 20 (Debian's) lacks Promise.withResolvers, which these packages use; it is added before
// they load.
Promise.withResolvers ??= function () {
  let resolve, reject
  const promise = new Promise((res, rej) => { resolve = res; reject = rej })
  return { promise, resolve, reject }
}
const { tcp } = await import('@libp2p/tcp')
const { noise } = await import('@chainsafe/libp2p-noise')
const { yamux } = await import('@chainsafe/libp2p-yamux')
const { identify } = await import('@libp2p/identify')
const { ping } = await import('@libp2p/ping')
const { kadDHT, passthroughMapper } = await import('@libp2p/kad-dht')
const { withBitswap } = await import('@helia/bitswap')
const { withLibp2pLight } = await import('@helia/libp2p')
const { createHeliaLight } = await import('helia')
const { generateKeyPair } = await import('@libp2p/crypto/keys')
const { peerIdFromPrivateKey, peerIdFromString, peerIdFromCID } = await import('@libp2p/peer-id')
const { multiaddr } = await import('@multiformats/multiaddr')
const mss = await import('@libp2p/multistream-select')
const { MemoryBlockstore } = await import('blockstore-core')
const { importer } = await import('ipfs-unixfs-importer')
const { exporter, recursive } = await import('ipfs-unixfs-exporter')
const { createIPNSRecord, marshalIPNSRecord, unmarshalIPNSRecord, multihashToIPNSRoutingKey } = await import('ipns')
const { ipnsValidator } = await import('ipns/validator')
const { ipnsSelector } = await import('ipns/selector')
const { CID } = await import('multiformats/cid')
const { base36 } = await import('multiformats/bases/base36')
const { Key } = await import('interface-datastore')
const { toString: uint8ArrayToString } = await import('uint8arrays/to-string')

const Timeout = 30_000
const peers = []
const held = []

async function startPeer (keyType = 'Ed25519') {
  // The light helia: bitswap as its only block broker (no HTTP gateways), and libp2p with
  // these options only (no public bootstrap peers): nothing leaves the loopback interface.
  const helia = withBitswap(withLibp2pLight(createHeliaLight({ blockstore: new MemoryBlockstore() }), {
    privateKey: await generateKeyPair(keyType),
    addresses: { listen: ['/ip4/127.0.0.1/tcp/0'] },
    transports: [tcp()],
    connectionEncrypters: [noise()],
    streamMuxers: [yamux()],
    services: {
      identify: identify(),
      // libp2p's connection monitor pings too: room for its ping beside the test's own.
      ping: ping({ maxOutboundStreams: 4 }),
      dht: kadDHT({
        protocol: '/ipfs/kad/1.0.0',
        clientMode: false,
        peerInfoMapper: passthroughMapper, // loopback addresses are what these tests have
        validators: { ipns: ipnsValidator },
        selectors: { ipns: ipnsSelector }
      })
    }
  }))
  await helia.start()
  return { helia, node: helia.libp2p }
}

function describe (peer) {
  return { id: peer.node.peerId.toString(), addrs: peer.node.getMultiaddrs().map(a => a.toString()) }
}

async function collect (iterable) {
  const chunks = []
  for await (const chunk of iterable) chunks.push(chunk)
  return Buffer.concat(chunks)
}

const ops = {
  async start ({ count, keyTypes = [] }) {
    for (let i = 0; i < count; ++i) {
      const peer = await startPeer(keyTypes[i])
      if (peers.length > 0) await peer.node.dial(peers[peers.length - 1].node.getMultiaddrs()[0])
      peers.push(peer)
    }
    return { peers: peers.map(describe) }
  },
  async dial ({ node, addr }) {
    const connection = await peers[node].node.dial(multiaddr(addr), { signal: AbortSignal.timeout(Timeout) })
    const rtt = await peers[node].node.services.ping.ping(connection.remotePeer, { signal: AbortSignal.timeout(Timeout) })
    return { peer: connection.remotePeer.toString(), rtt }
  },
  async fetch ({ node, cid }) {
    const signal = AbortSignal.timeout(Timeout)
    const files = []
    for await (const entry of recursive(CID.parse(cid), peers[node].helia.blockstore, { signal })) {
      const file = await exporter(entry.cid, peers[node].helia.blockstore, { signal })
      if (file.type !== 'file' && file.type !== 'raw') continue
      const bytes = await collect(file.content({ signal }))
      files.push({ path: entry.path.slice(cid.length + 1), size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') })
    }
    return { files }
  },
  async add ({ node, files }) {
    const peer = peers[node]
    const source = files.map(f => ({ path: f.path, content: Buffer.from(f.base64, 'base64') }))
    let root
    for await (const entry of importer(source, peer.helia.blockstore, { wrapWithDirectory: true, cidVersion: 1, rawLeaves: true })) {
      root = entry.cid
    }
    await peer.node.contentRouting.provide(root, { signal: AbortSignal.timeout(Timeout) })
    return { cid: root.toString() }
  },
  async generate ({ node, files, bytes }) {
    const peer = peers[node]
    const size = Math.floor(bytes / files)
    const made = []
    const source = []
    for (let i = 0; i < files; ++i) {
      const content = randomBytes(size)
      const path = `folder/${String(i).padStart(3, '0')}.bin`
      made.push({ path: path.slice('folder/'.length), sha256: createHash('sha256').update(content).digest('hex') })
      source.push({ path, content })
    }
    let root
    for await (const entry of importer(source, peer.helia.blockstore, { cidVersion: 1, rawLeaves: true })) {
      if (entry.path === 'folder') root = entry.cid
    }
    return { cid: root.toString(), files: made }
  },
  async connections ({ node, peer }) {
    return { ids: peers[node].node.getConnections(peerIdFromString(peer)).map(c => c.id) }
  },
  async hangUp ({ node, peer }) {
    await peers[node].node.hangUp(peerIdFromString(peer))
    return {}
  },
  async providers ({ node, cid }) {
    const found = []
    for await (const provider of peers[node].node.contentRouting.findProviders(CID.parse(cid), { signal: AbortSignal.timeout(Timeout) })) {
      found.push(provider.id.toString())
    }
    return { providers: found }
  },
  async stored ({ node, cid }) {
    const held = await peers[node].node.services.dht.providers.getProviders(CID.parse(cid))
    return { providers: held.map(id => id.toString()) }
  },
  async storedName ({ node, name }) {
    const peerId = name.startsWith('k') ? peerIdFromCID(CID.parse(name, base36)) : peerIdFromString(name)
    // Where the DHT keeps the records put to it, in the datastore helia shares with libp2p.
    const key = new Key(`/dht/record/${uint8ArrayToString(multihashToIPNSRoutingKey(peerId.toMultihash()), 'base32')}`, false)
    return { held: await peers[node].helia.datastore.has(key) }
  },
  async publish ({ node, cid, v2Only = false, keyType = 'Ed25519' }) {
    const key = await generateKeyPair(keyType)
    // Without the older signed fields when asked, as current peers publish.
    const record = await createIPNSRecord(key, CID.parse(cid), 0n, 3_600_000, { v1Compatible: !v2Only })
    const peerId = peerIdFromPrivateKey(key)
    await peers[node].node.contentRouting.put(multihashToIPNSRoutingKey(peerId.toMultihash()), marshalIPNSRecord(record),
      { signal: AbortSignal.timeout(Timeout) })
    return { name: peerId.toCID().toString(base36), v1: record.signatureV1 !== undefined }
  },
  async resolve ({ node, name }) {
    const peerId = name.startsWith('k') ? peerIdFromCID(CID.parse(name, base36)) : peerIdFromString(name)
    const bytes = await peers[node].node.contentRouting.get(multihashToIPNSRoutingKey(peerId.toMultihash()),
      { signal: AbortSignal.timeout(Timeout) })
    return { value: unmarshalIPNSRecord(bytes).value }
  },
  async hold ({ node, peer, protocol, count }) {
    const protocols = [protocol].flat()
    const signal = AbortSignal.timeout(Timeout)
    // Every stream opened on the connection before any agrees on its protocol, as a peer whose
    // services all open theirs at once does: the muxer's opens go out ahead of the negotiations.
    const connection = await peers[node].node.dial(peerIdFromString(peer), { signal })
    const muxed = await Promise.all(Array.from({ length: count }, () => connection.muxer.createStream()))
    const opened = await Promise.allSettled(muxed.map(async (stream, i) => {
      stream.protocol = await mss.select(stream, protocols[i % protocols.length], { signal })
      return stream
    }))
    const streams = opened.filter(o => o.status === 'fulfilled').map(o => o.value)
    // A stream the peer refused may show only once something is read from it.
    await new Promise(resolve => setTimeout(resolve, 500))
    const open = streams.filter(s => s.status === 'open' && s.readStatus !== 'closed')
    held.push(...open)
    return { held: open.length, refused: count - open.length }
  },
  async stop () {
    for (const stream of held) stream.abort(new Error('done'))
    for (const peer of peers) await peer.helia.stop()
    return {}
  }
}

await serveCommands(ops)
