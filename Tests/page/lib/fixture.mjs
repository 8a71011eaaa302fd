// One phone server and one browser per test file; pages that close with their test.
import { after, before } from 'node:test';
import { LOCAL, launch, openPage } from './browser.mjs';
import { PhoneServer } from './server.mjs';

export function phoneFixture() {
  const f = {
    server: null,
    browser: null,
    // A page on the local server, connected before it is handed out, closed (and gone from the
    // server) when the test ends.
    async localPage(t, path = '/', options = {}) {
      const opened = await openPage(f.browser, LOCAL + path, options);
      t.after(async () => { await opened.context.close(); await f.server.clients(0); });
      await f.server.clients(1);
      return opened;
    },
  };
  before(async () => { [f.server, f.browser] = await Promise.all([PhoneServer.start(), launch()]); });
  after(async () => { await f.browser?.close(); await f.server?.stop(); });
  return f;
}
