'use strict';
// A stand-in for the launcher's HTTP front, for the cases the real launcher
// cannot be brought into on demand (a device that changes its key, a console
// mode, an unexpected device answer, a launcher that stops answering). It
// serves the built page with the launcher's security headers and answers
// /api/* from a table the test fills; every call is recorded. A second
// server plays the device page shown in the frame.

const http = require('node:http');

const CSP = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; " +
  "img-src data:; font-src data:; connect-src 'self' http: https:; frame-src http: https:; " +
  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

function lauschen(server) {
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server.address().port)));
}

function antworten(res, status, body, typ = 'application/json; charset=utf-8', extra = {}) {
  res.writeHead(status, {
    'Content-Type': typ,
    'Content-Length': Buffer.byteLength(body),
    'Cache-Control': 'no-store',
    Connection: 'close',
    'X-Content-Type-Options': 'nosniff',
    'Referrer-Policy': 'no-referrer',
    ...extra,
  });
  res.end(body);
}

class Attrappe {
  constructor(seiteHtml, token) {
    this.seite = seiteHtml;
    this.token = token;
    this.aufrufe = [];   // {befehl, methode, felder}
    // befehl → (felder, {roh, kopf}) => reply object, or {status, body}, or a Promise of either
    this.api = {};
  }

  async starten() {
    this.server = http.createServer((req, res) => this.bedienen(req, res));
    this.port = await lauschen(this.server);
    this.geraet = http.createServer(async (req, res) => {
      const pfad = req.url.split('?')[0];
      if (pfad === '/api/lebt') {
        // geraetLebt: () => reply object, {status, body}, 'schweigen' or a Promise of one.
        const r = this.geraetLebt ? await this.geraetLebt(req.url) : 'schweigen';
        this.lebtAufrufe = (this.lebtAufrufe || 0) + 1;
        if (r === 'schweigen') { req.socket.destroy(); return; }
        const cors = { 'Access-Control-Allow-Origin': req.headers.origin || '*' };
        if (r && r.status) antworten(res, r.status, JSON.stringify(r.body), undefined, cors);
        else antworten(res, 200, JSON.stringify(r), undefined, cors);
        return;
      }
      const html = this.geraetSeite || '<!doctype html><meta charset="utf-8"><title>GX</title>' +
        '<body style="font:16px sans-serif"><h1 id="geraet">Korvalo auf dem GX-Gerät (Attrappe)</h1></body>';
      antworten(res, 200, html, 'text/html; charset=utf-8');
    });
    this.geraetPort = await lauschen(this.geraet);
    return this;
  }

  get url() { return `http://127.0.0.1:${this.port}/`; }
  get geraetUrl() { return `http://127.0.0.1:${this.geraetPort}/#${'ab'.repeat(16)}`; }

  aufrufeVon(befehl) { return this.aufrufe.filter((a) => a.befehl === befehl); }

  bedienen(req, res) {
    const pfad = req.url.split('?')[0];
    if (req.method === 'GET' && (pfad === '/' || pfad === '/index.html')) {
      antworten(res, 200, this.seite, 'text/html; charset=utf-8',
        { 'Content-Security-Policy': CSP, 'X-Frame-Options': 'DENY' });
      return;
    }
    const m = /^\/api\/([a-z-]+)$/.exec(pfad);
    if (!m) { antworten(res, 404, JSON.stringify({ meldung: 'nicht gefunden', ok: false })); return; }
    const teile = [];
    req.on('data', (d) => teile.push(d));
    req.on('end', async () => {
      const roh = Buffer.concat(teile);
      let felder = {};
      if (/json/.test(req.headers['content-type'] || '') || !roh.length) {
        try { felder = roh.length ? JSON.parse(roh.toString('utf8')) : {}; } catch (e) { felder = {}; }
      }
      this.aufrufe.push({ befehl: m[1], methode: req.method, felder });
      if (req.headers['x-token'] !== this.token) {
        antworten(res, 403, JSON.stringify({ meldung: 'Zugang fehlt', ok: false }));
        return;
      }
      const fn = this.api[m[1]];
      if (!fn) { antworten(res, 404, JSON.stringify({ meldung: 'unbekannte Schnittstelle', ok: false })); return; }
      // Handlers of raw bodies (the archive upload) get the bytes and headers too.
      const r = await fn(felder, { roh, kopf: req.headers });
      if (r === 'schweigen') { req.socket.destroy(); return; }
      if (r && r.status) antworten(res, r.status, JSON.stringify(r.body));
      else antworten(res, 200, JSON.stringify(r));
    });
  }

  stoppen() {
    this.server.closeAllConnections();
    this.geraet.closeAllConnections();
    this.server.close();
    this.geraet.close();
  }
}

// A launcher state as `zustand` reports it.
function zustand(mehr = {}) {
  return {
    ok: true, version: '0.85i', ips: [], plattform: 'windows', konsole: false, schluessel: false,
    gemerkt: [], verbunden_url: '', verbunden_ip: '', klassisch: false, rechner: 'pc', archiv_ordner: '',
    ...mehr,
  };
}

module.exports = { Attrappe, zustand, CSP };
