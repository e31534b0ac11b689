'use strict';
// Shared pieces of the browser tests: building the page, Debian's Chromium
// through playwright-core, and a watch on script errors and CSP violations.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const WURZEL = path.resolve(__dirname, '..', '..');
const SHOTS = path.join(__dirname, 'shots');
const TOKEN = '0123456789abcdef0123456789abcdef';

// KVL_SEITE names an already built page (e.g. the build's copy); otherwise
// the page is built from page/ into a temporary folder.
function seiteBauen() {
  if (process.env.KVL_SEITE) return fs.readFileSync(process.env.KVL_SEITE, 'utf8');
  const ordner = fs.mkdtempSync(path.join(os.tmpdir(), 'kvl-seite-'));
  const ziel = path.join(ordner, 'seite.html');
  try {
    execFileSync('python3', [path.join(WURZEL, 'page', 'bauen.py'), ziel], { stdio: 'inherit' });
    return fs.readFileSync(ziel, 'utf8');
  } finally {
    fs.rmSync(ordner, { recursive: true, force: true });
  }
}

async function browserStarten() {
  return chromium.launch({
    executablePath: process.env.KVL_CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Opens url in a fresh context. Collects script errors, console errors and
// CSP violations in page.probleme; page.anfragen lists every request the
// page made to the launcher's origin.
// zeiten: replacements for the page's waiting times (window.KVL_ZEITEN).
async function oeffnen(browser, url, { locale = 'de-DE', farben = 'light', speicher = null, zeiten = null,
  breite = 1100 } = {}) {
  const kontext = await browser.newContext({ locale, colorScheme: farben, viewport: { width: breite, height: 900 } });
  const page = await kontext.newPage();
  page.probleme = [];
  page.anfragen = [];
  const herkunft = new URL(url).origin;
  page.on('pageerror', (e) => page.probleme.push('Skriptfehler: ' + e.message));
  // A refused API call is logged by the browser as a failed load; that is
  // the launcher's answer, not a fault of the page. What the device page in
  // the frame logs is the device program's business: kept apart in
  // page.geraetProbleme.
  page.geraetProbleme = [];
  page.on('console', (m) => {
    if (m.type() !== 'error' || m.text().startsWith('Failed to load resource')) return;
    const ort = m.location().url || '';
    if (ort && !ort.startsWith(herkunft + '/')) page.geraetProbleme.push(ort + ': ' + m.text());
    else page.probleme.push('Konsole: ' + m.text());
  });
  page.on('request', (r) => { if (r.url().startsWith(herkunft + '/api/')) page.anfragen.push(r.url()); });
  await page.addInitScript((vorab) => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error('CSP: ' + e.violatedDirective + ' ' + e.blockedURI);
    });
    // Only the launcher page: frames (also the browser's error page of a
    // device that is away) keep their own storage.
    if (window.top !== window) return;
    if (vorab.speicher) for (const [k, v] of Object.entries(vorab.speicher)) localStorage.setItem(k, v);
    if (vorab.zeiten) window.KVL_ZEITEN = vorab.zeiten;
  }, { speicher, zeiten });
  await page.goto(url);
  return page;
}

async function schliessen(page) {
  const probleme = page.probleme;
  for (const p of new Set(page.geraetProbleme)) console.log('# Hinweis (Geräteseite): ' + p);
  await page.context().close();
  return probleme;
}

function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  return page.screenshot({ path: path.join(SHOTS, name + '.png'), fullPage: true });
}

// Texts and translatable attributes that a person sees or hears in el.
async function sichtbareTexte(page, selektor = 'body') {
  return page.$eval(selektor, (wurzel) => {
    const raus = [];
    const gang = document.createTreeWalker(wurzel, NodeFilter.SHOW_TEXT);
    for (let n = gang.nextNode(); n; n = gang.nextNode()) {
      const el = n.parentElement;
      if (!el || el.closest('script,style,[hidden]')) continue;
      if (n.nodeValue.trim()) raus.push(n.nodeValue.trim());
    }
    for (const el of wurzel.querySelectorAll('[title],[aria-label],[data-tipp],[placeholder],[alt]')) {
      for (const a of ['title', 'aria-label', 'data-tipp', 'placeholder', 'alt']) {
        if (el.hasAttribute(a)) raus.push(el.getAttribute(a));
      }
    }
    return raus;
  });
}

// Every settings save the page has started has reached the launcher: the
// page changes its settings at once and saves them one after the other.
async function gesichert(page) {
  await page.evaluate(() => EIN.kette);
}

module.exports = { WURZEL, SHOTS, TOKEN, seiteBauen, browserStarten, oeffnen, schliessen, shot, sichtbareTexte, gesichert };
