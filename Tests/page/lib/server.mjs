// Drives the real phone server, through the harness program's stdin and stdout lines:
//   in:  "text <JSON string>", "pos <n>", "word <token index>", "countdown <n>", "quit"
//   out: "ready", "tokens <JSON>", "ok …", "clients <n>", "recv <JSON string>", "error …"
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const pagePath = process.env.TEKSTOR_PAGE ??
  path.resolve(here, '../../../Resources/phone/index.html');

// The harness program (Tests/page/PhonePageHarness.cpp), as CTest names it or as built in build/.
const harness = process.env.TEKSTOR_PHONE_SERVER ??
  path.resolve(here, '../../../build/Tests/page/phone_page_harness');

const WAIT_MS = 20000;

export class PhoneServer {
  static async start() {
    const s = new PhoneServer();
    await s.waitLine((l) => l === 'ready');
    return s;
  }

  constructor() {
    // Settings, log and notebook of a run of its own.
    this.home = fs.mkdtempSync(path.join(os.tmpdir(), 'phone-server-'));
    const xdg = Object.fromEntries(['CONFIG', 'DATA', 'STATE', 'CACHE', 'RUNTIME'].map((k) => {
      const dir = path.join(this.home, k.toLowerCase());
      fs.mkdirSync(dir, { mode: 0o700 });
      return [`XDG_${k}_${k === 'RUNTIME' ? 'DIR' : 'HOME'}`, dir];
    }));
    this.lines = [];
    this.received = [];
    this.clientCount = 0;
    this.waiters = [];
    this.proc = spawn(harness, [], {
      stdio: ['pipe', 'pipe', 'inherit'],
      env: { ...process.env, ...xdg, HOME: this.home, TEKSTOR_PAGE: pagePath, QT_QPA_PLATFORM: 'offscreen' },
    });
    this.exited = new Promise((resolve) => this.proc.on('exit', resolve));
    readline.createInterface({ input: this.proc.stdout }).on('line', (line) => {
      this.lines.push(line);
      if (line.startsWith('recv ')) this.received.push(JSON.parse(line.slice(5)));
      if (line.startsWith('clients ')) this.clientCount = Number(line.slice(8));
      this.waiters = this.waiters.filter((w) => !w(line));
    });
  }

  // Resolves with the first line (from now on, or already seen after `from`) that matches.
  waitLine(match, from = this.lines.length) {
    const seen = this.lines.slice(from).find(match);
    if (seen !== undefined) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('phone server: no matching line; last: ' +
        this.lines.slice(-5).join(' | '))), WAIT_MS);
      this.waiters.push((line) => {
        if (!match(line)) return false;
        clearTimeout(timer);
        resolve(line);
        return true;
      });
    });
  }

  ask(line, answer) {
    const from = this.lines.length;
    this.proc.stdin.write(line + '\n');
    return this.waitLine((l) => l.startsWith(answer), from);
  }

  // The text on the phones; resolves with the matcher's tokens [{t, c}] of that text.
  async setText(text) {
    const line = await this.ask('text ' + JSON.stringify(text), 'tokens ');
    return JSON.parse(line.slice('tokens '.length));
  }
  async setPos(charIndex) { await this.ask(`pos ${charIndex}`, 'ok pos'); }
  // Moves the reading position to token i of the text; resolves with its charIndex.
  async toWord(i) { return Number((await this.ask(`word ${i}`, 'ok pos ')).split(' ')[2]); }
  async setCountdown(n) { await this.ask(`countdown ${n}`, 'ok countdown'); }
  // Resolves once exactly n sockets are connected.
  async clients(n) {
    if (this.clientCount === n) return;
    await this.waitLine(() => this.clientCount === n);
  }

  async stop() {
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) {
      fs.rmSync(this.home, { recursive: true, force: true });
      return;
    }
    this.proc.stdin.end('quit\n');
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(timer);
    fs.rmSync(this.home, { recursive: true, force: true });
  }
}
