'use strict';
// Runs the real launcher binary for a test: its own home folder (with the
// remembered devices the test wants), its own temporary folder and port, no
// browser of its own; the page address with the token comes from its URL file.

const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { WURZEL } = require('./helfer');

// KVL_PROGRAMM names the binary (the build sets it); otherwise the default build.
function programm() {
  const p = process.env.KVL_PROGRAMM || path.join(WURZEL, 'build', 'default', 'korvalo');
  if (!fs.existsSync(p)) throw new Error(`Starter nicht gebaut: ${p} (KVL_PROGRAMM setzen oder bauen)`);
  return p;
}

function freierPort() {
  return new Promise((ok, fehler) => {
    const s = net.createServer();
    s.on('error', fehler);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));

class Starter {
  // letzte: remembered device addresses, most recent first.
  // umgebung: further environment variables.
  // vorwort: heim → the command (argv) the launcher is started under, e.g. a
  // mount namespace with heim as the home folder.
  static async starten({ letzte = [], umgebung = {}, vorwort = null } = {}) {
    const s = new Starter();
    s.ordner = fs.mkdtempSync(path.join(os.tmpdir(), 'kvl-starter-'));
    s.heim = path.join(s.ordner, 'heim');
    const tmp = path.join(s.ordner, 'tmp');
    fs.mkdirSync(tmp);
    fs.mkdirSync(path.join(s.heim, '.ssh'), { recursive: true, mode: 0o700 });
    if (letzte.length) fs.writeFileSync(path.join(s.heim, '.ssh', 'korvalo_letzte'), letzte.join('\n') + '\n');
    const urlDatei = path.join(s.ordner, 'url.txt');
    s.ausgabe = '';
    const env = {
      PATH: process.env.PATH || '/usr/bin:/bin',
      HOME: s.heim,
      TMPDIR: tmp,
      KVL_KEIN_BROWSER: '1',
      KVL_URL_DATEI: urlDatei,
      KVL_PORT: String(await freierPort()),
      KVL_SP: 'de',
      ...umgebung,
    };
    const argv = [...(vorwort ? vorwort(s.heim) : []), programm()];
    s.prozess = spawn(argv[0], argv.slice(1), { env, stdio: ['ignore', 'pipe', 'pipe'] });
    s.ende = new Promise((ok) => s.prozess.on('exit', (code, signal) => ok(code ?? 128 + os.constants.signals[signal])));
    for (const strom of [s.prozess.stdout, s.prozess.stderr]) strom.on('data', (d) => { s.ausgabe += d; });
    for (let i = 0; i < 300; i += 1) {
      const text = fs.existsSync(urlDatei) ? fs.readFileSync(urlDatei, 'utf8') : '';
      if (text.endsWith('\n') && text.includes('#')) {
        s.url = text.trim();
        s.token = s.url.split('#')[1];
        s.basis = s.url.split('#')[0];
        return s;
      }
      if (s.prozess.exitCode !== null) break;
      await pause(50);
    }
    await s.stoppen();
    throw new Error('Starter kam nicht hoch:\n' + s.ausgabe);
  }

  // Calls the API directly, as the page would.
  async api(befehl, daten) {
    const init = { headers: { 'X-Token': this.token } };
    if (daten !== undefined) {
      init.method = 'POST';
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(daten);
    }
    const r = await fetch(this.basis + 'api/' + befehl, init);
    return r.json();
  }

  letzte() {
    const datei = path.join(this.heim, '.ssh', 'korvalo_letzte');
    return fs.existsSync(datei) ? fs.readFileSync(datei, 'utf8').split('\n').filter(Boolean) : [];
  }

  async stoppen() {
    if (this.prozess && this.prozess.exitCode === null && this.prozess.signalCode === null) {
      this.prozess.kill('SIGTERM');
      const zeit = pause(5000).then(() => 'zeit');
      if (await Promise.race([this.ende, zeit]) === 'zeit') {
        this.prozess.kill('SIGKILL');
        await this.ende;
      }
    }
    if (this.ordner) fs.rmSync(this.ordner, { recursive: true, force: true });
  }
}

module.exports = { Starter, programm };
