// Losing and finding the phone server again, and the hand-over to the companion app.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { IPHONE_UA, LOCAL, openPage, waitWordOnLine } from './lib/browser.mjs';
import { phoneFixture } from './lib/fixture.mjs';
import { PhoneServer } from './lib/server.mjs';

const f = phoneFixture();

const status = (page) => page.$eval('#off', (e) =>
  getComputedStyle(e).display === 'none' ? null : e.textContent);
async function until(condition, timeoutMs = 10000) {
  for (const end = Date.now() + timeoutMs; !condition();) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 20));
  }
}
const sockets = (page) => page.evaluate(() => window.__sockets.map((s) => s.readyState));

describe('reconnection', () => {
  test('the text stays while the server is gone, one attempt every 1.5 s, and a new server is taken up', async (t) => {
    await f.server.setText('stary\ntekst');
    await f.server.setPos(6);
    const { page } = await f.localPage(t, '/', { clock: true });
    await waitWordOnLine(page, 'tekst');
    assert.equal(await status(page), null);
    await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);

    await f.server.stop();
    await page.waitForFunction(() => window.__sockets[0].readyState === WebSocket.CLOSED);
    assert.equal(await status(page), 'brak połączenia');
    assert.equal(await page.textContent('#text'), 'stary\ntekst');
    await waitWordOnLine(page, 'tekst');

    // "error" and "close" both come for each failed attempt; still one attempt per 1.5 s.
    for (let attempt = 1; attempt <= 3; attempt++) {
      await page.clock.runFor(1499);
      assert.equal((await sockets(page)).length, attempt);
      await page.clock.runFor(1);
      await page.waitForFunction((n) => window.__sockets.length === n &&
        window.__sockets[n - 1].readyState === WebSocket.CLOSED, attempt + 1);
      assert.equal(await status(page), 'brak połączenia');
    }

    f.server = await PhoneServer.start();
    await f.server.setText('nowy\ntekst\nz serwera');
    await page.clock.runFor(1500);
    await f.server.clients(1);
    await page.waitForFunction(() => document.getElementById('text').textContent === 'nowy\ntekst\nz serwera');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('off')).display === 'none');
    assert.deepEqual(await sockets(page), [3, 3, 3, 3, 1]);
  });
});

describe('hand-over to the app', () => {
  const HANDOFF = 'tekstor://polacz?host=127.0.0.1&port=9125';
  const iPadDesktop = () => {
    Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'MacIntel' });
    Object.defineProperty(Navigator.prototype, 'maxTouchPoints', { get: () => 5 });
  };
  const cases = [
    { name: 'iPhone', ua: IPHONE_UA, path: '/', button: true, opens: [] },
    { name: 'iPhone with ?app=1', ua: IPHONE_UA, path: '/?app=1', button: true, opens: [HANDOFF] },
    { name: 'iPad in desktop mode with ?app', ua: undefined, before: iPadDesktop, path: '/?app', button: true, opens: [HANDOFF] },
    { name: 'other browser with ?app=1', ua: undefined, path: '/?app=1', button: false, opens: [] },
  ];
  for (const c of cases) {
    test(c.name, async (t) => {
      const { context, page } = await openPage(f.browser, null, c.ua ? { userAgent: c.ua } : {});
      t.after(async () => { await context.close(); await f.server.clients(0); });
      if (c.before) await page.addInitScript(c.before);
      const cdp = await context.newCDPSession(page);
      await cdp.send('Page.enable');
      const opened = [];
      cdp.on('Page.frameRequestedNavigation', (e) => opened.push(e.url));
      // The hand-over is a navigation that never completes, so only the start of the load is awaited.
      await page.goto(LOCAL + c.path, { waitUntil: 'commit' });
      await f.server.clients(1);
      // A round trip through the same browser connection brings any earlier navigation event.
      assert.equal(await page.isVisible('#appb'), c.button);
      await until(() => opened.length >= c.opens.length);
      assert.deepEqual(opened, c.opens);
      if (c.button) {
        await page.getByRole('button', { name: 'Apka' }).click();
        await until(() => opened.length > c.opens.length);
        assert.deepEqual(opened, [...c.opens, HANDOFF]);
      }
    });
  }
});
