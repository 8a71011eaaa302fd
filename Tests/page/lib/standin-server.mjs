// Temporary stand-in for the phone server until the C++ harness can run the real one: the
// same ports, replies, messages and stdin/stdout lines.
import net from 'node:net';
import fs from 'node:fs';
import readline from 'node:readline';
import { WebSocketServer } from 'ws';

const page = fs.readFileSync(process.env.TEKSTOR_PAGE);
const reply = Buffer.concat([Buffer.from('HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n' +
  `Content-Length: ${page.length}\r\nConnection: close\r\n\r\n`), page]);

let text = '', charIndex = 0, countdown = 0, last = null;
const clients = new Set();
const out = (s) => process.stdout.write(s + '\n');

const http = net.createServer((c) => { c.once('data', () => c.end(reply)); c.on('error', () => {}); });
const wss = new WebSocketServer({ port: 9125, host: '127.0.0.1' });
wss.on('connection', (ws) => {
  clients.add(ws);
  out(`clients ${clients.size}`);
  ws.send(JSON.stringify({ type: 'init', text }));
  ws.send(JSON.stringify({ type: 'pos', charIndex, countdown }));
  ws.on('message', (d) => out(`recv ${d}`));
  ws.on('close', () => { clients.delete(ws); out(`clients ${clients.size}`); });
});
setInterval(() => {
  if (clients.size === 0) return;
  const p = `${charIndex},${countdown}`;
  if (p === last) return;
  last = p;
  for (const c of clients) c.send(JSON.stringify({ type: 'pos', charIndex, countdown }));
}, 100);

const seg = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
function tokens(s) {
  const res = []; let c = 0, start = -1, word = '';
  for (const { segment } of seg.segment(s + ' ')) {
    if (/^\s+$/u.test(segment)) { if (start >= 0 && /[\p{L}\p{N}]/u.test(word)) res.push({ t: word.toLowerCase().normalize('NFC').replace(/[^\p{L}\p{M}\p{N}]/gu, ''), c: start }); start = -1; word = ''; }
    else { if (start < 0) start = c; word += segment; }
    c++;
  }
  return res;
}

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const sp = line.indexOf(' ');
  const cmd = sp < 0 ? line : line.slice(0, sp), arg = sp < 0 ? '' : line.slice(sp + 1);
  if (cmd === 'text') {
    const t = JSON.parse(arg);
    if (t !== text) {
      text = t;
      for (const c of clients) { c.send(JSON.stringify({ type: 'init', text })); c.send(JSON.stringify({ type: 'pos', charIndex, countdown })); }
    }
    out(`tokens ${JSON.stringify(tokens(text))}`);
  } else if (cmd === 'pos') { charIndex = Number(arg); out('ok pos'); }
  else if (cmd === 'word') { charIndex = tokens(text)[Number(arg)].c; out(`ok pos ${charIndex}`); }
  else if (cmd === 'countdown') { countdown = Number(arg); out('ok countdown'); }
  else if (cmd === 'quit') process.exit(0);
});

await Promise.all([new Promise((r) => http.listen(9124, '127.0.0.1', r)), new Promise((r) => wss.on('listening', r))]);
out('ready');
