// JavaScript libp2p peers with AutoNAT (@libp2p/autonat) for the reachability tests, driven over
// standard input: one JSON command per line, one JSON answer per line on standard output.
//
//   {"op":"start","count":2,"listen":["/ip4/127.0.0.1/tcp/0"],"refuse":["/ip4/127.0.0.1/tcp/4001"]}
//        -> {"peers":[{"id","addrs"}]}     (each refuses to dial the addresses named)
//   {"op":"dial","node":0,"addr":"/ip4/…/p2p/…"}  -> {"peer"}
//   {"op":"ask","node":0,"addr":"/ip4/…/p2p/…","addrs":["/ip4/…"]}
//        -> {"status","statusText","addr"}  (one DIAL request with these addresses as ours)
//
// The AutoNAT server of the package dials only public addresses that are not on its own host,
// which on one machine leaves nothing to dial. The test peers load it with those two checks
// taken out, and with dial-backs on a new connection (the package would answer with a
// connection already open to the asking peer, which proves nothing). The rest is the package's
// own code. Nothing here dials beyond the addresses the test gives.
import { register } from 'node:module'
import { serveCommands } from './command-loop.mjs'

Promise.withResolvers ??= function () {
  let resolve, reject
  const promise = new Promise((res, rej) => { resolve = res; reject = rej })
  return { promise, resolve, reject }
}

const hooks = `
const edits = [
  ['if (isPrivate(ma)) {', 'if (false) {'],
  ['if (ourHosts.includes(options.host)) {', 'if (false) {'],
  ['openConnection(multiaddr, options)', 'openConnection(multiaddr, { ...options, force: true })']
]
export async function load (url, context, nextLoad) {
  const result = await nextLoad(url, context)
  if (!url.endsWith('/@libp2p/autonat/dist/src/autonat.js')) return result
  let source = String(result.source)
  for (const [from, to] of edits) {
    if (!source.includes(from)) throw new Error('@libp2p/autonat changed: no "' + from + '"')
    source = source.replace(from, to)
  }
  return { ...result, source }
}`
register('data:text/javascript,' + encodeURIComponent(hooks))

const { createLibp2p } = await import('libp2p')
const { tcp } = await import('@libp2p/tcp')
const { noise } = await import('@chainsafe/libp2p-noise')
const { yamux } = await import('@chainsafe/libp2p-yamux')
const { identify } = await import('@libp2p/identify')
const { autoNAT } = await import('@libp2p/autonat')
const { pbStream } = await import('@libp2p/utils')
const { multiaddr } = await import('@multiformats/multiaddr')
const { Message } = await import(new URL('./node_modules/@libp2p/autonat/dist/src/pb/index.js', import.meta.url))

const Timeout = 30_000
const peers = []

// Whether the address is one of `refused` ("/ip4/…/tcp/…"), with or without a peer id after it.
function isRefused (ma, refused) {
  const text = ma.toString()
  return refused.some(r => text === r || text.startsWith(r + '/'))
}

async function startPeer (listen, refuse) {
  const node = await createLibp2p({
    addresses: { listen },
    transports: [tcp()],
    connectionEncrypters: [noise()],
    streamMuxers: [yamux()],
    connectionGater: {
      denyDialMultiaddr: async (ma) => isRefused(ma, refuse)
    },
    services: { identify: identify(), autonat: autoNAT() }
  })
  await node.start()
  return node
}

const ops = {
  async start ({ count, listen = ['/ip4/127.0.0.1/tcp/0'], refuse = [] }) {
    for (let i = 0; i < count; ++i) peers.push(await startPeer(listen, refuse))
    return { peers: peers.map(node => ({ id: node.peerId.toString(), addrs: node.getMultiaddrs().map(a => a.toString()) })) }
  },
  async dial ({ node, addr }) {
    const connection = await peers[node].dial(multiaddr(addr), { signal: AbortSignal.timeout(Timeout) })
    return { peer: connection.remotePeer.toString() }
  },
  async ask ({ node, addr, addrs }) {
    const signal = AbortSignal.timeout(Timeout)
    const stream = await peers[node].dialProtocol(multiaddr(addr), '/libp2p/autonat/1.0.0', { signal })
    const messages = pbStream(stream, { maxDataLength: 8192 }).pb(Message)
    await messages.write({
      type: Message.MessageType.DIAL,
      dial: { peer: { id: peers[node].peerId.toMultihash().bytes, addrs: addrs.map(a => multiaddr(a).bytes) } }
    }, { signal })
    const reply = await messages.read({ signal })
    await stream.close({ signal }).catch(() => {})
    const response = reply.dialResponse ?? {}
    return {
      status: Message.ResponseStatus[response.status] ?? String(response.status),
      statusText: response.statusText ?? '',
      addr: response.addr ? multiaddr(response.addr).toString() : ''
    }
  },
  async stop () {
    for (const node of peers) await node.stop()
    return {}
  }
}

await serveCommands(ops)
