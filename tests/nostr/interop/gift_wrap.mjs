// Gift wraps through nostr-tools, for the interop test of our own sealing.
//   node gift_wrap.mjs unwrap RECEIVER_SECRET_HEX WRAP_FILE
//     prints the rumor inside WRAP_FILE's gift wrap as JSON
//   node gift_wrap.mjs wrap SENDER_SECRET_HEX RECEIVER_PUBKEY_HEX CONTENT
//     prints a gift wrap of a kind-14 rumor tagged ["report-id","r1"]
import { readFileSync } from 'node:fs';
import { webcrypto } from 'node:crypto';

// Debian 12's Node 18 has no global Web Crypto, which the library's random
// nonces need; it must exist before the library loads.
if (!globalThis.crypto) globalThis.crypto = webcrypto;
const { unwrapEvent, wrapEvent } = await import('nostr-tools/nip59');

const bytes = (hex) => Uint8Array.from(Buffer.from(hex, 'hex'));
const [mode, ...args] = process.argv.slice(2);

if (mode === 'unwrap') {
  const wrap = JSON.parse(readFileSync(args[1], 'utf8'));
  process.stdout.write(JSON.stringify(unwrapEvent(wrap, bytes(args[0]))) + '\n');
} else if (mode === 'wrap') {
  const rumor = { kind: 14, content: args[2], tags: [['report-id', 'r1']], created_at: Math.floor(Date.now() / 1000) };
  process.stdout.write(JSON.stringify(wrapEvent(rumor, bytes(args[0]), args[1])) + '\n');
} else {
  process.stderr.write('usage: gift_wrap.mjs unwrap|wrap ...\n');
  process.exit(2);
}
