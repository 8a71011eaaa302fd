// Screenshots of the phone page against the phone server, for a person to look at:
//   sh Tests/page/netns.sh node Tests/page/screenshots.mjs OUTPUT_DIR
// (with TEKSTOR_PHONE_SERVER naming the harness program).
import fs from 'node:fs';
import path from 'node:path';
import { LOCAL, launch, openPage, settled, waitWordOnLine } from './lib/browser.mjs';
import { PhoneServer } from './lib/server.mjs';

const out = process.argv[2] ?? '.';
fs.mkdirSync(out, { recursive: true });
const TEXT = 'Dzień dobry! Dzisiaj opowiem wam o górach, o rzekach płynących doliną i o ludziach, ' +
  'którzy mieszkają wysoko pod niebem.\n\nZimą śnieg zasypuje drogi, latem turyści wędrują ' +
  'szlakami aż do schroniska. Zażółć gęślą jaźń — źdźbło trawy, 👍🏽 i café.\n\nKoniec.';

const server = await PhoneServer.start();
const browser = await launch();
try {
  const tokens = await server.setText(TEXT);
  await server.toWord(tokens.findIndex((x) => x.t === 'ludziach'));
  const shot = async (name, viewport, prepare) => {
    const { context, page } = await openPage(browser, LOCAL + '/', { viewport });
    await waitWordOnLine(page, 'ludziach,');
    if (prepare) await prepare(page);
    await settled(page);
    await page.screenshot({ path: path.join(out, `${name}.png`) });
    await context.close();
    await server.clients(0);
  };
  await shot('normal', { width: 1024, height: 768 });
  await shot('countdown', { width: 1024, height: 768 }, async (page) => {
    await server.setCountdown(2);
    await page.waitForFunction(() => document.getElementById('cd').textContent === '2');
    await server.setCountdown(0);
  });
  await shot('mirrored', { width: 1024, height: 768 }, async (page) => {
    await page.getByRole('button', { name: 'Lustro' }).click();
  });
  await shot('portrait-390x844', { width: 390, height: 844 });
} finally {
  await browser.close();
  await server.stop();
}
