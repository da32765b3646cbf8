// The command loop of the tests' JavaScript peers: one JSON command a line on standard input,
// `{"op": NAME, ...}`, answered by `ops[NAME]` with one JSON line on standard output; the
// process ends after a "stop" that succeeded, or when its input closes.
import readline from 'node:readline'

export async function serveCommands (ops) {
  const lines = readline.createInterface({ input: process.stdin })
  for await (const line of lines) {
    if (!line.trim()) continue
    let answer
    try {
      const command = JSON.parse(line)
      answer = { ok: true, ...(await ops[command.op](command)) }
    } catch (error) {
      answer = { ok: false, error: String(error?.stack ?? error) }
    }
    process.stdout.write(JSON.stringify(answer) + '\n')
    if (answer.ok && line.includes('"stop"')) break
  }
  process.exit(0)
}
