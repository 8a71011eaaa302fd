// A stand-in for the internet relay, as far as the page sees it: it serves the page at
// "/p/<code>" over http and https (a certificate made for the run) and upgrades "/ws/…" to a
// WebSocket, recording each upgrade's path and query, and passes on whatever it is told to send.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { WebSocketServer } from 'ws';

function certificate() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'relay-cert-'));
  const key = path.join(dir, 'key.pem'), cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
    '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const pair = { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
  fs.rmSync(dir, { recursive: true, force: true });
  return pair;
}

export class RelayStub {
  static async start(pageFile) {
    const r = new RelayStub(fs.readFileSync(pageFile));
    await Promise.all([r.http, r.https].map((s) => new Promise((ok) => s.listen(0, '127.0.0.1', ok))));
    return r;
  }

  constructor(page) {
    this.page = page;
    this.upgrades = []; // { scheme, host, url }
    this.screens = new Set();
    this.wss = new WebSocketServer({ noServer: true });
    const serve = (req, res) => {
      if (req.url.startsWith('/p/')) {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': page.length });
        res.end(page);
      } else {
        res.writeHead(404).end();
      }
    };
    this.http = http.createServer(serve);
    this.https = https.createServer(certificate(), serve);
    for (const [server, scheme] of [[this.http, 'ws'], [this.https, 'wss']]) {
      server.on('upgrade', (req, socket, head) => {
        this.upgrades.push({ scheme, host: req.headers.host, url: req.url });
        this.wss.handleUpgrade(req, socket, head, (ws) => {
          this.screens.add(ws);
          ws.on('close', () => this.screens.delete(ws));
        });
      });
    }
  }

  httpBase() { return `http://127.0.0.1:${this.http.address().port}`; }
  httpsBase() { return `https://127.0.0.1:${this.https.address().port}`; }

  // Sends one message (an object as JSON, a string as it is) to every screen.
  send(message) {
    const data = typeof message === 'string' ? message : JSON.stringify(message);
    for (const ws of this.screens) ws.send(data);
  }

  async close() {
    for (const ws of this.screens) ws.terminate();
    await Promise.all([this.http, this.https].map((s) => new Promise((ok) => { s.closeAllConnections(); s.close(ok); })));
  }
}
