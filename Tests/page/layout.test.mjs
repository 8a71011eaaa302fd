// Where the text stands: the word at the reading position sits on the red line.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { settled, waitWordOnLine } from './lib/browser.mjs';
import { phoneFixture } from './lib/fixture.mjs';

const f = phoneFixture();
const localPage = (t) => f.localPage(t);

describe('reading position', () => {
  // Offsets:     0 ' ', 1 '\n', 2 '\t', 3 pierwsze, 12 drugie, 18 '\n\n', 20 trzecie, 28 ostatnie, 36 end
  const TEXT = ' \n\tpierwsze\ndrugie\n\ntrzecie\nostatnie';
  // Consecutive rows expect different words, so each row waits for a real move.
  const cases = [
    { name: 'before the first word', charIndex: 0, word: 'pierwsze' },
    { name: 'inside a word', charIndex: 15, word: 'drugie' },
    { name: 'inside the leading white space', charIndex: 2, word: 'pierwsze' },
    { name: 'in the white space after a word', charIndex: 19, word: 'drugie' },
    { name: 'at the end', charIndex: 36, word: 'ostatnie' },
    { name: 'at a word start', charIndex: 20, word: 'trzecie' },
    { name: 'far past the end', charIndex: 5000, word: 'ostatnie' },
  ];

  test('the word holding the position sits on the line', async (t) => {
    await f.server.setText(TEXT);
    const { page } = await localPage(t);
    for (const c of cases) {
      await t.test(c.name, async () => {
        await f.server.setPos(c.charIndex);
        await waitWordOnLine(page, c.word);
      });
    }
  });

  test('the word the matcher places stays on the line when the window changes size', async (t) => {
    const tokens = await f.server.setText(TEXT);
    const { page } = await localPage(t);
    await f.server.toWord(tokens.findIndex((x) => x.t === 'trzecie'));
    await waitWordOnLine(page, 'trzecie');
    await page.setViewportSize({ width: 390, height: 844 });
    await waitWordOnLine(page, 'trzecie');
  });

  test('words far into a long text land on the line', async (t) => {
    // 60 lines of an emoji and four numbered words: 300 words, so several stretches of text.
    const lines = [];
    for (let l = 0; l < 60; l++) lines.push(['👍🏽', 0, 1, 2, 3].map((k) => (k === '👍🏽' ? k : `w${4 * l + k}`)).join(' '));
    const tokens = await f.server.setText(lines.join('\n'));
    const { page } = await localPage(t);
    for (const word of ['w0', 'w51', 'w52', 'w160', 'w239', 'w1']) {
      await t.test(word, async () => {
        const i = tokens.findIndex((x) => x.t === word);
        assert.ok(i >= 0, `no token ${word}`);
        await f.server.toWord(i);
        await waitWordOnLine(page, word);
      });
    }
  });

  test('an empty text puts the top of the text on the line', async (t) => {
    await f.server.setText('');
    const { page } = await localPage(t);
    await settled(page);
    const [textTop, line] = await page.evaluate(() => [
      document.getElementById('text').getBoundingClientRect().top,
      document.getElementById('line').getBoundingClientRect().top]);
    assert.ok(Math.abs(textTop - line) <= 1, `text top ${textTop}, line ${line}`);
  });
});

describe('characters made of several code points', () => {
  // With code points or UTF-16 units instead of user-perceived characters, the first line
  // pushes every later offset and the word before the target lands on the line.
  const cases = [
    { name: 'letter with a combining accent', text: 'e\u0301 e\u0301 e\u0301 e\u0301\nraz\ndwa\ntrzy', word: 'dwa' },
    { name: 'emoji with a skin tone', text: '👍🏽 👍🏽 👍🏽 👍🏽\nraz\ndwa\ntrzy', word: 'dwa' },
    { name: 'Polish letters', text: 'zażółć gęślą jaźń\nżółw\nźdźbło\nkoniec', word: 'źdźbło' },
  ];

  test("the matcher's offset of a word puts that word on the line", async (t) => {
    const { page } = await localPage(t);
    for (const c of cases) {
      await t.test(c.name, async () => {
        const tokens = await f.server.setText(c.text);
        await f.server.setPos(0);
        await waitWordOnLine(page, 0);
        const i = tokens.findIndex((x) => x.t === c.word);
        assert.ok(i >= 0, `no token ${c.word} in ${JSON.stringify(tokens)}`);
        await f.server.toWord(i);
        await waitWordOnLine(page, c.word);
      });
    }
  });

  test('without a segmenter a character beyond 16 bits counts once', async (t) => {
    await f.server.setText('👍🏽 👍🏽\nraz\ndwa');
    await f.server.setPos(0);
    const { page } = await localPage(t);
    await page.addInitScript(() => { delete Intl.Segmenter; });
    await page.reload();
    // Code points: 👍 🏽 ' ' 👍 🏽 '\n' → raz at 6, dwa at 10 (UTF-16 units would give 14).
    await f.server.setPos(10);
    await waitWordOnLine(page, 'dwa');
    await f.server.setPos(6);
    await waitWordOnLine(page, 'raz');
  });
});

describe('countdown', () => {
  test('3, 2, 1 show in the overlay and 0 hides it', async (t) => {
    await f.server.setText('raz dwa trzy');
    const { page } = await localPage(t);
    const overlay = () => page.$eval('#cd', (e) => getComputedStyle(e).display === 'none' ? null : e.textContent);
    assert.equal(await overlay(), null);
    for (const n of [3, 2, 1]) {
      await f.server.setCountdown(n);
      await page.waitForFunction((want) => {
        const e = document.getElementById('cd');
        return getComputedStyle(e).display !== 'none' && e.textContent === want;
      }, String(n));
    }
    await f.server.setCountdown(0);
    await page.waitForFunction(() => getComputedStyle(document.getElementById('cd')).display === 'none');
  });
});

describe('text from outside is plain text', () => {
  test('markup in a script shows literally and runs nothing', async (t) => {
    const markup = '<img src=x onerror="window.__ran=1"> <b>gruby</b>\n<script>window.__ran=2</script> &amp;';
    await f.server.setText(markup);
    const { page } = await localPage(t);
    await page.waitForFunction((s) => document.getElementById('text').textContent === s, markup);
    const seen = await page.evaluate(() => ({
      elements: [...document.querySelectorAll('#text *')].map((e) => e.tagName),
      shown: document.getElementById('text').innerText,
      ran: window.__ran,
    }));
    assert.deepEqual(seen.elements, []);
    assert.equal(seen.shown, markup);
    assert.equal(seen.ran, undefined);
  });
});

describe('a text without break opportunities', () => {
  // Breaking only inside overlong words, the browser takes minutes to lay out a megabyte of one
  // word; broken anywhere, it takes time in proportion to the length and stays in the column.
  test('a megabyte of one word breaks anywhere and stays within the column', { timeout: 120000 }, async (t) => {
    await f.server.setText('Dzień ' + 'ż'.repeat(1 << 20) + ' koniec');
    const { page } = await localPage(t);
    await page.waitForFunction(() => document.getElementById('text').classList.contains('anywhere'), null,
      { timeout: 60000 });
    const [scrollWidth, column] = await page.evaluate(() => [
      document.getElementById('text').scrollWidth,
      document.getElementById('col').getBoundingClientRect().width]);
    assert.ok(scrollWidth <= column + 1, `text ${scrollWidth} px wide in a column of ${column}`);
    // An ordinary text breaks between words again.
    await f.server.setText('Ala ma kota');
    await page.waitForFunction(() => !document.getElementById('text').classList.contains('anywhere'));
  });
});
