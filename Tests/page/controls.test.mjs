// The page's own controls: font size, mirror, full screen by double tap, the calm bar.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { LOCAL, settled, waitWordOnLine } from './lib/browser.mjs';
import { phoneFixture } from './lib/fixture.mjs';

const f = phoneFixture();
const TEXT = 'jeden\ndwa\ntrzy\ncztery\npięć';

const fontPx = (page) => page.$eval('#text', (e) => parseFloat(getComputedStyle(e).fontSize));
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const withStored = (entries) => ({
  storageState: { cookies: [], origins: [{ origin: LOCAL, localStorage: entries }] },
});

describe('font size', () => {
  const cases = [
    { name: 'nothing stored', stored: null, start: 42 },
    { name: 'not a number', stored: 'duży', start: 42 },
    { name: 'empty', stored: '', start: 42 },
    { name: 'infinite', stored: '1e999', start: 42 },
    { name: 'above the bound', stored: '500', start: 130 },
    { name: 'below the bound', stored: '5', start: 18 },
    { name: 'at the top, A+', stored: '130', start: 130, press: 'A+', after: 130 },
    { name: 'at the bottom, A−', stored: '18', start: 18, press: 'A−', after: 18 },
    { name: 'in between, A+', stored: '60', start: 60, press: 'A+', after: 64 },
    { name: 'in between, A−', stored: '60', start: 60, press: 'A−', after: 56 },
  ];
  for (const c of cases) {
    test(c.name, async (t) => {
      const entries = c.stored === null ? [] : [{ name: 'fpx', value: c.stored }];
      const { page } = await f.localPage(t, '/', withStored(entries));
      assert.equal(await fontPx(page), c.start);
      if (!c.press) return;
      await page.getByRole('button', { name: c.press, exact: true }).click();
      assert.equal(await fontPx(page), c.after);
      assert.equal(await stored(page, 'fpx'), String(c.after));
    });
  }

  test('a new size keeps the current word on the line and survives a reload', async (t) => {
    const tokens = await f.server.setText(TEXT);
    await f.server.toWord(tokens.findIndex((x) => x.t === 'cztery'));
    const { page } = await f.localPage(t);
    await waitWordOnLine(page, 'cztery');
    await page.getByRole('button', { name: 'A+', exact: true }).click();
    assert.equal(await fontPx(page), 46);
    await waitWordOnLine(page, 'cztery');
    await page.reload();
    assert.equal(await fontPx(page), 46);
    await waitWordOnLine(page, 'cztery');
  });
});

describe('mirror', () => {
  test('"Lustro" flips the stage only, and the choice survives a reload', async (t) => {
    await f.server.setText(TEXT);
    const { page } = await f.localPage(t);
    const look = () => page.evaluate(() => ({
      mir: document.body.classList.contains('mir'),
      stage: getComputedStyle(document.getElementById('stage')).transform,
      bar: getComputedStyle(document.getElementById('bar')).transform,
      overlay: getComputedStyle(document.getElementById('cd')).transform,
      stored: localStorage.getItem('mir'),
    }));
    const lustro = page.getByRole('button', { name: 'Lustro' });
    assert.deepEqual(await look(), { mir: false, stage: 'none', bar: 'none', overlay: 'none', stored: null });
    const on = { mir: true, stage: 'matrix(-1, 0, 0, 1, 0, 0)', bar: 'none', overlay: 'none', stored: '1' };
    const off = { mir: false, stage: 'none', bar: 'none', overlay: 'none', stored: '0' };
    await lustro.click();
    assert.deepEqual(await look(), on);
    await page.reload();
    assert.deepEqual(await look(), on);
    await lustro.click();
    assert.deepEqual(await look(), off);
    await page.reload();
    assert.deepEqual(await look(), off);
  });
});

// The page's timers run on Playwright's clock, paused right after the page is up.
async function pausedPage(t, options = {}) {
  const opened = await f.localPage(t, '/', { clock: true, hasTouch: true, ...options });
  const now = await opened.page.evaluate(() => Date.now());
  await opened.page.clock.pauseAt(now + 1000);
  return opened;
}

describe('full screen', () => {
  const cases = [
    { gapMs: 300, requests: 1 },
    { gapMs: 349, requests: 1 },
    { gapMs: 400, requests: 0 },
  ];
  for (const c of cases) {
    test(`two taps ${c.gapMs} ms apart ask for full screen ${c.requests} time(s)`, async (t) => {
      const { page } = await pausedPage(t);
      await page.touchscreen.tap(400, 250);
      await page.clock.runFor(c.gapMs);
      await page.touchscreen.tap(400, 250);
      assert.equal(await page.evaluate(() => window.__fullCalls), c.requests);
    });
  }

  test('"Pełny ekran" asks for full screen', async (t) => {
    const { page } = await f.localPage(t);
    await page.getByRole('button', { name: 'Pełny ekran' }).click();
    assert.equal(await page.evaluate(() => window.__fullCalls), 1);
  });
});

describe('idle bar', () => {
  test('calm 4 s after the last activity, back at the next touch', async (t) => {
    const { page } = await pausedPage(t);
    const bar = () => page.$eval('#bar', (e) => ({
      calm: e.classList.contains('calm'), touches: getComputedStyle(e).pointerEvents !== 'none' }));
    await page.touchscreen.tap(400, 100);
    await page.clock.runFor(3900);
    assert.deepEqual(await bar(), { calm: false, touches: true });
    await page.clock.runFor(100);
    assert.deepEqual(await bar(), { calm: true, touches: false });
    await settled(page);
    assert.equal(await page.$eval('#bar', (e) => getComputedStyle(e).opacity), '0');
    await page.touchscreen.tap(400, 100);
    assert.deepEqual(await bar(), { calm: false, touches: true });
    await page.clock.runFor(3900);
    assert.deepEqual(await bar(), { calm: false, touches: true });
  });
});

describe('screen wake lock', () => {
  // A wake lock the test holds the strings of: it counts requests and can take a lock back.
  function fakeWakeLock() {
    const w = { requests: 0, locks: [], refuse: false };
    window.__wake = w;
    const wakeLock = {
      request() {
        w.requests++;
        if (w.refuse) return Promise.reject(new DOMException('refused', 'NotAllowedError'));
        const lock = new EventTarget();
        lock.release = () => { lock.dispatchEvent(new Event('release')); return Promise.resolve(); };
        w.locks.push(lock);
        return Promise.resolve(lock);
      },
    };
    Object.defineProperty(Navigator.prototype, 'wakeLock', { get: () => wakeLock });
  }
  const requests = (page) => page.evaluate(() => window.__wake.requests);

  test('held from the start, asked for again 500 ms after the system takes it back', async (t) => {
    const { page } = await pausedPage(t, { init: fakeWakeLock });
    await page.waitForFunction(() => window.__wake.locks.length === 1);
    await page.touchscreen.tap(400, 100);
    assert.equal(await requests(page), 1, 'no second lock while one is held');

    await page.evaluate(() => window.__wake.locks[0].release());
    await page.clock.runFor(499);
    assert.equal(await requests(page), 1);
    await page.clock.runFor(1);
    await page.waitForFunction(() => window.__wake.locks.length === 2);
  });

  test('a refusal is ignored and asked again at the next touch', async (t) => {
    const { page } = await pausedPage(t, { init: `(${fakeWakeLock})(); window.__wake.refuse = true;` });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.waitForFunction(() => window.__wake.requests === 1);
    await page.touchscreen.tap(400, 100);
    await page.waitForFunction(() => window.__wake.requests === 2);
    assert.deepEqual(errors, []);
  });
});
