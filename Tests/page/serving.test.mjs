// What the phone server hands out on 9124, and what passes between it and the page.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import { describe, test } from 'node:test';
import WebSocket from 'ws';
import { LOCAL, waitWordOnLine } from './lib/browser.mjs';
import { phoneFixture } from './lib/fixture.mjs';
import { pagePath } from './lib/server.mjs';

const f = phoneFixture();
const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

// Sends the request in the given pieces, a moment apart, and reads until the server closes.
function rawRequest(pieces) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const socket = net.connect(9124, '127.0.0.1');
    socket.on('data', (d) => chunks.push(d));
    socket.on('end', () => resolve(Buffer.concat(chunks)));
    socket.on('error', reject);
    socket.setTimeout(15000, () => socket.destroy(new Error('no reply')));
    socket.on('connect', async () => {
      for (const p of pieces) {
        if (socket.destroyed || socket.writableEnded) return;
        socket.write(p);
        await new Promise((r) => setTimeout(r, 100));
      }
    });
  });
}

describe('the page over HTTP', () => {
  const page = fs.readFileSync(pagePath);
  const header = ['HTTP/1.1 200 OK', 'Content-Type: text/html; charset=utf-8',
    `Content-Length: ${page.length}`, 'Connection: close'];
  const get = (target) => `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:9124\r\n\r\n`;
  const cases = [
    { name: 'the root', pieces: [get('/')] },
    { name: 'the app query', pieces: [get('/?app=1')] },
    { name: 'an icon', pieces: [get('/favicon.ico')] },
    { name: 'a relay-looking path', pieces: [get('/p/abcdefghjkmn')] },
    { name: 'another method', pieces: ['POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n'] },
    { name: 'a header line split across packets', pieces: ['GE', 'T / HTTP/1.1\r\n', 'Host: x\r\n\r\n'] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const reply = await rawRequest(c.pieces);
      const end = reply.indexOf('\r\n\r\n');
      assert.ok(end > 0, 'no header end');
      assert.deepEqual(reply.subarray(0, end).toString('latin1').split('\r\n'), header);
      assert.equal(sha256(reply.subarray(end + 4)), sha256(page));
    });
  }
});

describe('traffic', () => {
  test('the page asks for nothing but itself and its socket, and sends nothing back', async (t) => {
    await f.server.setText('jeden\ndwa\ntrzy');
    await f.server.setPos(0);
    const { page, requests } = await f.localPage(t, '/', { hasTouch: true });
    await waitWordOnLine(page, 'jeden');
    await f.server.setPos(6);
    await f.server.setCountdown(2);
    await waitWordOnLine(page, 'dwa');
    await f.server.setCountdown(0);
    for (const name of ['A+', 'A−', 'Lustro', 'Pełny ekran'])
      await page.getByRole('button', { name, exact: true }).click();
    await page.touchscreen.tap(300, 200);
    await page.touchscreen.tap(300, 200);
    await page.reload();
    await waitWordOnLine(page, 'dwa');
    assert.deepEqual(requests, [LOCAL + '/', 'ws://127.0.0.1:9125/', LOCAL + '/', 'ws://127.0.0.1:9125/']);
    assert.deepEqual(await page.evaluate(() => window.__blocked), []);
    assert.deepEqual(f.server.received, []);

    // What a client does send is seen: the silence above is the page's.
    const app = new WebSocket('ws://127.0.0.1:9125');
    await new Promise((resolve, reject) => { app.on('open', resolve); app.on('error', reject); });
    app.send('{"type":"hello","client":"ios","name":"Test"}');
    await f.server.waitLine((l) => l.startsWith('recv '));
    assert.deepEqual(f.server.received, ['{"type":"hello","client":"ios","name":"Test"}']);
    app.close();
  });
});
