// A JavaScript libp2p peer for the swarm tests: TCP on loopback, Noise, Yamux, identify and
// ping. It prints one JSON line per event and answers commands read line by line:
//   dial <multiaddr>     connect, then report what identify learned of the peer
//   ping <multiaddr>     one ping, its round trip in milliseconds
//   peers                the peers connected now
import { createLibp2p } from 'libp2p'
import { tcp } from '@libp2p/tcp'
import { noise } from '@chainsafe/libp2p-noise'
import { yamux } from '@chainsafe/libp2p-yamux'
import { identify } from '@libp2p/identify'
import { ping } from '@libp2p/ping'
import { multiaddr } from '@multiformats/multiaddr'
import readline from 'node:readline'

// Node 20 lacks Promise.withResolvers, which the current libp2p packages use.
Promise.withResolvers ??= function () {
  let resolve, reject
  const promise = new Promise((yes, no) => { resolve = yes; reject = no })
  return { promise, resolve, reject }
}

const say = (event) => process.stdout.write(JSON.stringify(event) + '\n')

const node = await createLibp2p({
  addresses: { listen: ['/ip4/127.0.0.1/tcp/0'] },
  transports: [tcp()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
  services: { identify: identify(), ping: ping() }
})

node.addEventListener('peer:identify', (event) => {
  const result = event.detail
  say({
    event: 'identified',
    peer: result.peerId.toString(),
    agent: result.agentVersion ?? '',
    protocols: result.protocols ?? [],
    listen: (result.listenAddrs ?? []).map((a) => a.toString())
  })
})
node.addEventListener('peer:connect', (event) => say({ event: 'connected', peer: event.detail.toString() }))
node.addEventListener('peer:disconnect', (event) => say({ event: 'disconnected', peer: event.detail.toString() }))

say({ event: 'ready', peer: node.peerId.toString(), addrs: node.getMultiaddrs().map((a) => a.toString()) })

const lines = readline.createInterface({ input: process.stdin })
for await (const line of lines) {
  const [command, argument] = line.trim().split(/\s+/)
  try {
    if (command === 'dial') {
      const connection = await node.dial(multiaddr(argument), { signal: AbortSignal.timeout(10000) })
      say({ event: 'dialled', peer: connection.remotePeer.toString() })
    } else if (command === 'ping') {
      const rtt = await node.services.ping.ping(multiaddr(argument), { signal: AbortSignal.timeout(10000) })
      say({ event: 'pinged', rtt })
    } else if (command === 'peers') {
      say({ event: 'peers', peers: node.getPeers().map((p) => p.toString()) })
    } else if (command === 'quit') {
      break
    }
  } catch (error) {
    say({ event: 'error', command, message: String(error?.message ?? error) })
  }
}
await node.stop()
process.exit(0)
