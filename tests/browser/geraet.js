'use strict';
// Simulated GX devices (sim/gx) for the connect flows: a real sshd behind its
// own network namespace, ended with the test process at the latest.

const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { WURZEL } = require('./helfer');

const GX = path.join(WURZEL, 'sim', 'gx');
const PC = path.join(WURZEL, 'sim', 'pc');

// Starts a device; returns {NAME, ADRESSE, PASSWORT, …} as sim/gx prints them.
function geraetStarten(...varianten) {
  const aus = execFileSync(GX, ['start', '--besitzer', String(process.pid), ...varianten], { encoding: 'utf8' });
  const daten = {};
  for (const zeile of aus.trim().split('\n')) {
    const i = zeile.indexOf('=');
    if (i > 0) daten[zeile.slice(0, i)] = zeile.slice(i + 1);
  }
  if (!daten.NAME || !daten.ADRESSE) throw new Error('sim/gx start: ' + aus);
  return daten;
}

function geraetStoppen(gx) {
  if (gx) execFileSync(GX, ['stop', gx.NAME]);
}

function neuerHostschluessel(gx) {
  execFileSync(GX, ['neuer-hostschluessel', gx.NAME]);
}

// The launcher as a PC of its own: ssh's ~ is then a private home folder
// (ssh takes ~ from the password database, so HOME alone would not do).
const alsPc = (heim) => [PC, '--heim', heim, '--'];

module.exports = { geraetStarten, geraetStoppen, neuerHostschluessel, alsPc };
