// Adds a folder the way a JavaScript IPFS user does: every file under it through
// ipfs-unixfs-importer (CID version 1, raw leaves) into a block store held in memory. Prints the
// root's CID.
//
//     node jsadd.mjs FOLDER
import { importer } from 'ipfs-unixfs-importer'
import { MemoryBlockstore } from 'blockstore-core'
import fs from 'node:fs/promises'
import path from 'node:path'

const root = process.argv[2]

async function * files (folder) {
  for (const entry of await fs.readdir(path.join(root, folder), { withFileTypes: true })) {
    const relative = folder === '' ? entry.name : `${folder}/${entry.name}`
    if (entry.isDirectory()) {
      yield * files(relative)
    } else if (entry.isFile()) {
      yield { path: `site/${relative}`, content: await fs.readFile(path.join(root, relative)) }
    }
  }
}

let last
for await (const entry of importer(files(''), new MemoryBlockstore(), { cidVersion: 1, rawLeaves: true })) {
  last = entry
}
console.log(last.cid.toString())
