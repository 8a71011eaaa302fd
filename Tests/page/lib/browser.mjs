// Debian's Chromium under playwright-core, and what the page tests look at in the page.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

function chromiumPath() {
  if (process.env.TEKSTOR_CHROMIUM) return process.env.TEKSTOR_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try { return execFileSync('which', [name], { encoding: 'utf8' }).trim(); } catch { /* next */ }
  }
  return '/usr/bin/chromium';
}

export function launch() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

export const LOCAL = 'http://127.0.0.1:9124';
export const IPHONE_UA = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 ' +
  '(KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1';

// Recorded in the page before its own script runs: every socket it opens, every message its
// handler has finished with, every full-screen request and every blocked load.
function recorder() {
  const Native = window.WebSocket;
  window.__sockets = [];
  window.__handled = 0;
  window.__fullCalls = 0;
  window.__blocked = [];
  window.WebSocket = function (url, protocols) {
    const ws = protocols === undefined ? new Native(url) : new Native(url, protocols);
    window.__sockets.push(ws);
    const desc = Object.getOwnPropertyDescriptor(Native.prototype, 'onmessage');
    Object.defineProperty(ws, 'onmessage', {
      configurable: true,
      get() { return desc.get.call(ws); },
      set(h) { desc.set.call(ws, function (ev) { try { return h.call(this, ev); } finally { window.__handled++; } }); },
    });
    return ws;
  };
  window.WebSocket.prototype = Native.prototype;
  Object.assign(window.WebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
  Element.prototype.requestFullscreen = function () { window.__fullCalls++; return Promise.resolve(); };
  document.addEventListener('securitypolicyviolation', (e) => window.__blocked.push(e.blockedURI));
  // Top edge on screen of a word of the shown text (its text, or its index among the words),
  // found in the text as shown, whatever nodes hold it; null when there is no such word.
  window.__wordTop = (word) => {
    const root = document.getElementById('text');
    const nodes = [];
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n; (n = walk.nextNode());) nodes.push(n);
    const all = nodes.map((n) => n.data).join('');
    const found = [...all.matchAll(/\S+/g)];
    const m = typeof word === 'number' ? found[word] : found.find((x) => x[0] === word);
    if (!m) return null;
    const at = (i) => {
      for (const n of nodes) {
        if (i <= n.data.length) return [n, i];
        i -= n.data.length;
      }
      return null;
    };
    const range = document.createRange();
    range.setStart(...at(m.index));
    range.setEnd(...at(m.index + m[0].length));
    return range.getBoundingClientRect().top;
  };
}

// A fresh context and page; `requests` collects every URL the page asks for (sockets included).
// `init`: a further script run in the page before its own.
export async function openPage(browser, url, options = {}) {
  const { clock = false, init, ...contextOptions } = options;
  const context = await browser.newContext({ viewport: { width: 800, height: 600 }, ...contextOptions });
  const page = await context.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('websocket', (ws) => requests.push(ws.url()));
  await page.addInitScript(recorder);
  if (init) await page.addInitScript(init);
  if (clock) await page.clock.install();
  if (url) await page.goto(url);
  return { context, page, requests };
}

// Where things are, once the text has finished gliding.
export async function settled(page) {
  await page.waitForFunction(() => document.getAnimations().length === 0);
}

export function lineTop(page) {
  return page.$eval('#line', (e) => e.getBoundingClientRect().top);
}

// Waits until the word `word` (its text, or its index among the words) sits on the line, at rest.
export async function waitWordOnLine(page, word, timeout = 20000) {
  await page.waitForFunction((w) => {
    const top = window.__wordTop(w);
    if (top === null || document.getAnimations().length) return false;
    return Math.abs(top - document.getElementById('line').getBoundingClientRect().top) <= 1;
  }, word, { timeout });
}

export function handled(page) { return page.evaluate(() => window.__handled); }
