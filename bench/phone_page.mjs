// Figures of the phone page in headless Chromium: handling one "init" of a 10,000-word script
// (split into words, laid out, placed) and one "pos" (the current word put on the line).
// Run after scripts/install-deps.sh:  node bench/phone_page.mjs
import { launch, openPage } from '../Tests/page/lib/browser.mjs';
import { RelayStub } from '../Tests/page/lib/relay.mjs';
import { pagePath } from '../Tests/page/lib/server.mjs';

const WORDS = 10000, INITS = 15, POSITIONS = 300;

function script() {
  const vocabulary = ['Dzisiaj', 'opowiem', 'wam', 'o', 'górach,', 'rzekach', 'płynących', 'doliną',
    'i', 'ludziach,', 'którzy', 'mieszkają', 'wysoko', 'pod', 'niebem.', 'Zimą', 'śnieg', 'zasypuje',
    'drogi,', 'latem', 'turyści', 'wędrują', 'szlakami', 'aż', 'do', 'schroniska.', 'źdźbło', '👍🏽'];
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const parts = [];
  for (let i = 0; i < WORDS; i++) {
    parts.push(vocabulary[next() % vocabulary.length]);
    parts.push(i % 60 === 59 ? '\n\n' : i % 13 === 12 ? '\n' : ' ');
  }
  return parts.join('');
}

// Times every message handler of the page's socket, in the page, with the page's own clock.
function timeHandlers() {
  const Native = window.WebSocket;
  window.__times = [];
  window.WebSocket = function (url) {
    const ws = new Native(url);
    const desc = Object.getOwnPropertyDescriptor(Native.prototype, 'onmessage');
    Object.defineProperty(ws, 'onmessage', {
      set(h) {
        desc.set.call(ws, function (ev) {
          const t0 = performance.now();
          h.call(this, ev);
          window.__times.push([JSON.parse(ev.data).type, performance.now() - t0]);
        });
      },
    });
    return ws;
  };
  window.WebSocket.prototype = Native.prototype;
}

function summary(values) {
  const v = [...values].sort((a, b) => a - b);
  const q = (p) => v[Math.min(v.length - 1, Math.floor(p * v.length))];
  return `median ${q(0.5).toFixed(2)} ms, p95 ${q(0.95).toFixed(2)} ms, max ${v[v.length - 1].toFixed(2)} ms (${v.length} runs)`;
}

const relay = await RelayStub.start(pagePath);
const browser = await launch();
try {
  const { page } = await openPage(browser, null, { viewport: { width: 390, height: 844 } });
  await page.addInitScript(timeHandlers);
  await page.goto(relay.httpBase() + '/p/bench');
  await page.waitForFunction(() => document.readyState === 'complete');
  while (relay.screens.size === 0) await new Promise((r) => setTimeout(r, 10));

  const text = script();
  const handledAfter = async (n) => {
    await page.waitForFunction((k) => window.__times.length >= k, n);
    // Let a frame be drawn before the next message, as between real messages.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  };
  let n = 0;
  for (let i = 0; i < INITS; i++) {
    relay.send({ type: 'init', text: i % 2 ? text : text + ' ' });
    await handledAfter(++n);
  }
  const seg = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  const chars = text.split(/(\s+)/).reduce((sum, piece) => sum + [...seg.segment(piece)].length, 0);
  for (let i = 0; i < POSITIONS; i++) {
    relay.send({ type: 'pos', charIndex: Math.floor(((i * 7919) % POSITIONS) / POSITIONS * chars), countdown: 0 });
    await handledAfter(++n);
  }
  const times = await page.evaluate(() => window.__times);
  const words = await page.$eval('#text', (e) => e.textContent.match(/\S+/g).length);
  console.log(`Chromium ${browser.version()}, viewport 390x844, ${words} words, ${chars} characters`);
  console.log(`init (setText of ${WORDS} words): ${summary(times.filter(([t]) => t === 'init').slice(1).map(([, ms]) => ms))}`);
  console.log(`pos (update): ${summary(times.filter(([t]) => t === 'pos').map(([, ms]) => ms))}`);
} finally {
  await browser.close();
  await relay.close();
}
