// The page as the relay serves it: it follows the relay's socket, and it trusts nothing it gets.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { IPHONE_UA, handled, launch, openPage, waitWordOnLine } from './lib/browser.mjs';
import { RelayStub } from './lib/relay.mjs';
import { pagePath } from './lib/server.mjs';

let relay, browser;
before(async () => { [relay, browser] = await Promise.all([RelayStub.start(pagePath), launch()]); });
after(async () => { await browser?.close(); await relay?.close(); });

const KOD = 'abcdefghjkmn';
const TEXT = 'pierwszy\ndrugi\ntrzeci\nczwarty';
const at = (charIndex, countdown = 0) => ({ type: 'pos', charIndex, countdown });

// A relay page that has its socket open, closed when the test ends; `opened` collects the
// addresses its script navigates to.
async function relayPage(t, url, options = {}) {
  const page = await openPage(browser, null, { ignoreHTTPSErrors: true, ...options });
  t.after(() => page.context.close());
  const cdp = await page.context.newCDPSession(page.page);
  await cdp.send('Page.enable');
  page.opened = [];
  cdp.on('Page.frameRequestedNavigation', (e) => page.opened.push(e.url));
  await page.page.goto(url, { waitUntil: 'commit' });
  await page.page.waitForFunction(() => window.__sockets.some((s) => s.readyState === WebSocket.OPEN));
  return page;
}

describe('relay addresses', () => {
  const cases = [
    { name: 'http', base: () => relay.httpBase(), path: `/p/${KOD}`, scheme: 'ws', ws: `/ws/${KOD}?rola=ekran` },
    { name: 'https', base: () => relay.httpsBase(), path: `/p/${KOD}`, scheme: 'wss', ws: `/ws/${KOD}?rola=ekran` },
    { name: 'code with a query character', base: () => relay.httpBase(), path: '/p/ab%3Fx%3D1', scheme: 'ws', ws: '/ws/ab%3Fx%3D1?rola=ekran' },
    { name: 'code with a Polish letter', base: () => relay.httpBase(), path: '/p/k%C3%B3d', scheme: 'ws', ws: '/ws/k%C3%B3d?rola=ekran' },
    { name: 'further segments', base: () => relay.httpsBase(), path: `/p/${KOD}/x?y=1`, scheme: 'wss', ws: `/ws/${KOD}?rola=ekran` },
  ];
  for (const c of cases) {
    test(c.name, async (t) => {
      const base = c.base();
      const from = relay.upgrades.length;
      await relayPage(t, base + c.path);
      assert.deepEqual(relay.upgrades.slice(from), [{ scheme: c.scheme, host: new URL(base).host, url: c.ws }]);
    });
  }

  test('"/p/" alone is the local page', async (t) => {
    const { context, page, requests } = await openPage(browser, null);
    t.after(() => context.close());
    const from = relay.upgrades.length;
    await page.goto(relay.httpBase() + '/p/');
    await page.waitForFunction(() => window.__sockets.length > 0);
    assert.deepEqual(requests, [relay.httpBase() + '/p/', 'ws://127.0.0.1:9125/']);
    assert.equal(relay.upgrades.length, from);
  });

  test('an iPhone on the relay page is not offered the app', async (t) => {
    const { page, opened } = await relayPage(t, `${relay.httpsBase()}/p/${KOD}?app=1`, { userAgent: IPHONE_UA });
    assert.equal(await page.isVisible('#appb'), false);
    assert.deepEqual(opened, []);
  });
});

describe('messages through the relay', () => {
  test('a position that comes before the text is applied to it', async (t) => {
    const { page } = await relayPage(t, `${relay.httpBase()}/p/${KOD}`);
    relay.send(at(15));
    relay.send({ type: 'init', text: TEXT });
    await waitWordOnLine(page, 'trzeci');
  });

  // Each of these, if it were taken, would move the text, change it or show the countdown.
  const ignored = [
    { name: 'charIndex as text', message: { type: 'pos', charIndex: '24', countdown: 0 } },
    { name: 'fractional charIndex', message: { type: 'pos', charIndex: 24.5, countdown: 0 } },
    { name: 'charIndex null', message: { type: 'pos', charIndex: null, countdown: 0 } },
    { name: 'countdown as text', message: { type: 'pos', charIndex: 24, countdown: '3' } },
    { name: 'fractional countdown', message: { type: 'pos', charIndex: 24, countdown: 2.5 } },
    { name: 'text as a number', message: { type: 'init', text: 42 } },
    { name: 'text null', message: { type: 'init', text: null } },
    { name: 'scripts', message: { type: 'scripts', items: [{ title: 'x', body: 'inny tekst' }] } },
    { name: 'not JSON', message: '{"type":"init","text":' },
    { name: 'an array', message: '[{"type":"init","text":"x"}]' },
  ];

  test('messages with fields of the wrong type are ignored and the socket stays', async (t) => {
    const { page } = await relayPage(t, `${relay.httpBase()}/p/${KOD}`);
    relay.send({ type: 'init', text: TEXT });
    relay.send(at(9));
    await waitWordOnLine(page, 'drugi');
    const look = () => page.evaluate(() => ({
      text: document.getElementById('text').textContent,
      transform: document.getElementById('text').style.transform,
      overlay: getComputedStyle(document.getElementById('cd')).display,
    }));
    const steady = await look();
    for (const c of ignored) {
      await t.test(c.name, async () => {
        const n = await handled(page);
        relay.send(c.message);
        await page.waitForFunction((k) => window.__handled > k, n);
        assert.deepEqual(await look(), steady);
      });
    }
    relay.send(at(24, 2));
    await waitWordOnLine(page, 'czwarty');
    assert.equal(await page.textContent('#cd'), '2');
  });
});
