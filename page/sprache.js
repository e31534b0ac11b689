'use strict';
// Language overlay. The page is written in German; with English chosen every
// visible German text (text nodes and a few attributes) is looked up in the
// catalogue KVL_EN and replaced in place, and put back when German returns.

const KvlSprache = (() => {
  const ABLAGE = 'kvl-sprache';
  const ATTRIBUTE = ['title', 'aria-label', 'data-tipp', 'placeholder', 'alt'];
  const NIE = '[translate="no"],code,kbd,pre,textarea,script,style';
  const MAX_TIEFE = 5;
  const MAX_UNBEKANNT = 500;
  const MAX_MERK = 20000;
  const MONATE = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  // {0z}: a number, time, size or version such as "28,4 GB", "17:22", "v0.77b.30".
  const ZAHL = '(v?\\d[\\d.,:]*(?:[b-z]\\.?\\d*)?(?: ?(?:KB|MB|GB|TB|B|%))?)';

  const norm = (s) => s.replace(/\s+/g, ' ').trim();
  const reEsc = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

  // Built once: exact entries in a hash map, patterns compiled and sorted by
  // their number of fixed characters, most specific first.
  const fest = new Map();
  for (const [de, en] of Object.entries(KVL_EN.fest)) fest.set(norm(de), en);
  const muster = KVL_EN.muster.map(([de, en]) => {
    let quelle = '^';
    let fix = 0;
    let rest = 0;
    const nummern = [];
    const deN = norm(de);
    for (const m of deN.matchAll(/\{(\d)([zw]?)\}/g)) {
      const teil = deN.slice(rest, m.index);
      quelle += reEsc(teil);
      fix += teil.length;
      quelle += m[2] === 'z' ? ZAHL : m[2] === 'w' ? '(\\S+)' : '(.+?)';
      nummern.push(m[1]);
      rest = m.index + m[0].length;
    }
    quelle += reEsc(deN.slice(rest)) + '$';
    fix += deN.length - rest;
    return { re: new RegExp(quelle), nummern, en, fix };
  }).sort((a, b) => b.fix - a.fix);

  let sprache = 'de';
  const unbekannt = new Set();
  const merk = new Map();   // normalised text → English or null, for the redraws

  // Number rule: decimal commas, German dates and quotation marks.
  function zahlen(text) {
    return text
      .replace(/(\d),(?=\d)/g, '$1.')
      .replace(/\b(\d{1,2})\.(\d{1,2})\.(\d{4})\b/g, (alles, t, m, j) =>
        (+m >= 1 && +m <= 12 && +t >= 1 && +t <= 31) ? `${+t} ${MONATE[m - 1]} ${j}` : alles)
      .replace(/„([^“„]*)“/g, '“$1”')
      .replace(/‚([^‘‚]*)‘/g, '‘$1’');
  }

  function fuellen(m, treffer, tiefe) {
    const werte = {};
    m.nummern.forEach((n, i) => {
      const wert = treffer[i + 1];
      const en = finden(wert, tiefe + 1);
      werte[n] = en !== null ? en : zahlen(wert);
    });
    return m.en.replace(/\{(\d)\}/g, (alles, n) => (n in werte ? werte[n] : alles));
  }

  // Parts joined by trenner; a result only if at least one part translates.
  function teile(stuecke, trenner, tiefe) {
    let eins = false;
    const en = stuecke.map((s) => {
      const t = finden(s, tiefe + 1);
      if (t !== null) { eins = true; return t; }
      return zahlen(s);
    });
    return eins ? en.join(trenner) : null;
  }

  // English for one text, or null.
  function finden(roh, tiefe) {
    if (tiefe > MAX_TIEFE) return null;
    const text = norm(roh);
    if (!text) return null;
    const f = fest.get(text);
    if (f !== undefined) return f;
    for (const m of muster) {
      const treffer = m.re.exec(text);
      if (treffer) return fuellen(m, treffer, tiefe);
    }
    const rand = /^((?:[·–] )?)(.*?)((?: [·–])?)$/.exec(text);
    if ((rand[1] || rand[3]) && rand[2]) {
      const kern = finden(rand[2], tiefe + 1);
      if (kern !== null) return rand[1] + kern + rand[3];
    }
    const saetze = text.split(/(?<=[.!?…]) (?=[A-ZÄÖÜ0-9„“"‚'(])/);
    if (saetze.length > 1) {
      const en = teile(saetze, ' ', tiefe);
      if (en !== null) return en;
    }
    for (const trenner of [' · ', ' – ']) {
      const stuecke = text.split(trenner);
      if (stuecke.length > 1) {
        const en = teile(stuecke, trenner, tiefe);
        if (en !== null) return en;
      }
    }
    const z = zahlen(text);
    return z !== text ? z : null;
  }

  // Top level: remembers results and records texts without a translation.
  function uebersetzen(roh) {
    const text = norm(String(roh ?? ''));
    if (!text) return null;
    if (merk.has(text)) return merk.get(text);
    const en = finden(text, 0);
    if (en === null && unbekannt.size < MAX_UNBEKANNT && /\p{L}{3}/u.test(text)) unbekannt.add(text);
    if (merk.size >= MAX_MERK) merk.clear();
    merk.set(text, en);
    return en;
  }

  function hatEintrag(zeile) {
    const t = norm(zeile);
    return fest.has(t) || muster.some((m) => m.re.test(t));
  }

  // A multi-line tooltip without an entry as a whole goes line by line when
  // every non-empty line has an entry.
  function tippUebersetzen(text) {
    const zeilen = text.split('\n');
    if (zeilen.length > 1 && !hatEintrag(text) && zeilen.every((z) => !norm(z) || hatEintrag(z))) {
      return zeilen.map((z) => (norm(z) ? uebersetzen(z) : z)).join('\n');
    }
    return uebersetzen(text);
  }

  // Keeps the whitespace around the German text, but puts no space before a
  // translation that starts with punctuation.
  function mitRand(de, en) {
    const vor = /^\s*/.exec(de)[0];
    const nach = /\s*$/.exec(de)[0];
    return (/^[.,;:!?…)]/.test(en) ? '' : vor) + en + nach;
  }

  // Each node or attribute remembers its German text and its English form.
  const texte = new WeakMap();       // Text → {de, en}
  const attribute = new WeakMap();   // Element → Map(name → {de, en})

  function textSetzen(knoten) {
    const jetzt = knoten.nodeValue;
    let r = texte.get(knoten);
    if (r && jetzt === r.en) return;
    if (!r || jetzt !== r.de) {
      if (!/\S/.test(jetzt)) return;
      const en = uebersetzen(jetzt);
      r = { de: jetzt, en: en === null ? jetzt : mitRand(jetzt, en) };
      texte.set(knoten, r);
    }
    if (knoten.nodeValue !== r.en) knoten.nodeValue = r.en;
  }

  function attributSetzen(el, name) {
    const jetzt = el.getAttribute(name);
    if (jetzt === null || !/\S/.test(jetzt)) return;
    let karte = attribute.get(el);
    let r = karte && karte.get(name);
    if (r && jetzt === r.en) return;
    if (!r || jetzt !== r.de) {
      const en = name === 'data-tipp' ? tippUebersetzen(jetzt) : uebersetzen(jetzt);
      r = { de: jetzt, en: en === null ? jetzt : en };
      if (!karte) attribute.set(el, (karte = new Map()));
      karte.set(name, r);
    }
    if (jetzt !== r.en) el.setAttribute(name, r.en);
  }

  function ausgenommen(el) {
    return !el || el.closest(NIE) !== null;
  }

  // Visits the texts and attributes under wurzel that may be translated.
  function durchlaufen(wurzel, textFn, attrFn) {
    if (wurzel.nodeType === Node.TEXT_NODE) {
      if (!ausgenommen(wurzel.parentElement)) textFn(wurzel);
      return;
    }
    if (wurzel.nodeType === Node.DOCUMENT_NODE) wurzel = wurzel.documentElement;
    if (!wurzel || wurzel.nodeType !== Node.ELEMENT_NODE || ausgenommen(wurzel)) return;
    const gang = document.createTreeWalker(wurzel, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode: (n) => (n.nodeType === Node.ELEMENT_NODE && n.matches(NIE)
        ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
    });
    for (let n = wurzel; n; n = gang.nextNode()) {
      if (n.nodeType === Node.TEXT_NODE) textFn(n);
      else for (const a of ATTRIBUTE) if (n.hasAttribute(a)) attrFn(n, a);
    }
  }

  const englisch = (wurzel) => durchlaufen(wurzel, textSetzen, attributSetzen);

  function deutsch(wurzel) {
    durchlaufen(wurzel, (n) => {
      const r = texte.get(n);
      if (r && n.nodeValue === r.en && r.en !== r.de) n.nodeValue = r.de;
    }, (el, name) => {
      const r = attribute.get(el)?.get(name);
      if (r && el.getAttribute(name) === r.en && r.en !== r.de) el.setAttribute(name, r.de);
    });
  }

  // While English is active every redraw is translated as it happens.
  const beobachter = new MutationObserver((liste) => {
    if (sprache !== 'en') return;
    for (const m of liste) {
      if (m.type === 'childList') m.addedNodes.forEach(englisch);
      else if (m.type === 'characterData') englisch(m.target);
      else if (!ausgenommen(m.target)) attributSetzen(m.target, m.attributeName);
    }
  });

  function setzen(neu) {
    sprache = neu === 'en' ? 'en' : 'de';
    document.documentElement.lang = sprache;
    if (sprache === 'en') {
      beobachter.observe(document, {
        childList: true, subtree: true, characterData: true,
        attributes: true, attributeFilter: ATTRIBUTE,
      });
      englisch(document);
    } else {
      beobachter.disconnect();
      deutsch(document);
    }
  }

  // Start language: ?sp=, else the stored choice, else the browser's first
  // preferred language (German only for "de…").
  function erkennen() {
    const sp = new URLSearchParams(location.search).get('sp');
    if (sp === 'de' || sp === 'en') return sp;
    const g = gemerkt();
    if (g) return g;
    const erste = (navigator.languages && navigator.languages[0]) || navigator.language || '';
    return /^de\b/i.test(erste) ? 'de' : 'en';
  }

  function gemerkt() {
    const g = ablage.lesen(ABLAGE);
    return g === 'de' || g === 'en' ? g : '';
  }

  // The page's own texts are walked once more when the document is complete.
  document.addEventListener('DOMContentLoaded', () => { if (sprache === 'en') englisch(document); });

  return {
    setzen,
    erkennen,
    gemerkt,
    merken: (sp) => ablage.schreiben(ABLAGE, sp === 'en' ? 'en' : 'de'),
    // For text that never enters the document (clipboard, document title).
    T: (text) => {
      if (sprache !== 'en') return text;
      const en = uebersetzen(text);
      return en === null ? text : mitRand(text, en);
    },
    uebersetzen,
    wahl: () => sprache,
    zahlen,
    unbekannt: () => [...unbekannt],
    katalog: () => ({ fest: fest.size, muster: muster.length }),
  };
})();

// The start language is in force before the body is parsed, so the page's
// own texts are translated as they arrive.
KvlSprache.setzen(KvlSprache.erkennen());
