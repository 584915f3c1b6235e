'use strict';
// The translation table and its lookup, read from the running page.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, open } = require('./harness');

let browser;
let S;
before(async () => {
  browser = await launch();
  const s = await open(browser);
  S = await s.page.evaluate(() => S);
  await s.close();
});
after(() => browser.close());

const KEYS = ['title', 'sub', 'online', 'rec', 'onlineHint', 'offline', 'offlineHint', 'what', 'c_fonts',
  'c_fonts_d', 'c_word', 'c_word_d', 'st_on', 'st_onN', 'st_off', 'st_noWord', 'st_refused', 's_prep', 's_download',
  's_download_off', 's_scan', 's_cleanup', 's_fonts', 's_qpc', 's_fontson', 's_word', 's_wordfonts',
  's_uninstall', 's_start', 's_done', 'wait', 'waitWord', 'done', 'doneNote', 'doneFonts', 'doneNoAddin', 'noAddin',
  'doneNoWord', 'noWord', 'failed',
  'failedNote', 'removed', 'removeFailed', 'removeFailedNote', 'details', 'uninstall', 'ask', 'yes', 'no',
  'pick', 'noDetect', 'newer', 'ver', 'builtOn'];
const LANGS = ['en', 'ru', 'uz', 'uz_latn', 'ar'];
const LTR = ['en', 'ru', 'uz', 'uz_latn'];

test('five records with the same keys in the same order, none empty', () => {
  assert.deepEqual(Object.keys(S), LANGS);
  for (const code of LANGS) {
    assert.deepEqual(Object.keys(S[code]), KEYS, code);
    for (const key of KEYS) assert.ok(S[code][key].trim() !== '', `${code}.${key} is empty`);
  }
});

test('the ribbon rows and arrows', () => {
  const rows = {
    en: ['Home → Ilvex', 'Done. Open Word: Home → Ilvex.'],
    ru: ['Главная → Ilvex', 'Готово. Откройте Word: Главная → Ilvex.'],
    uz: ['Главная (Home) → Ilvex', 'Тайёр. Word\'ни очинг: Главная (Home) → Ilvex.'],
    uz_latn: ['Bosh sahifa (Home) → Ilvex', 'Tayyor. Word\'ni oching: Bosh sahifa (Home) → Ilvex.'],
    ar: ['الصفحة الرئيسية ← Ilvex', 'تمّ التثبيت. افتح Word: الصفحة الرئيسية ← Ilvex.'],
  };
  for (const code of LANGS) {
    assert.deepEqual([S[code].c_word_d, S[code].done], rows[code], code);
    assert.ok(!S[code].doneFonts.includes('Ilvex') && !S[code].doneFonts.includes('Word'), `${code}.doneFonts names no Word path`);
    const all = Object.values(S[code]).join('\n');
    const [right, wrong] = code === 'ar' ? ['←', '→'] : ['→', '←'];
    assert.ok(all.includes(right + ' Ilvex') && !all.includes(wrong), `${code} arrow`);
  }
});

test('each language quotes the names of its own fold-out, Online button and Uninstall link', () => {
  for (const code of LANGS) {
    const [open, close] = code === 'en' ? ['“', '”'] : ['«', '»'];
    const r = S[code];
    assert.ok(r.failedNote.includes(open + r.details + close), `${code}.failedNote: ${r.failedNote}`);
    assert.ok(r.removeFailedNote.includes(open + r.details + close) && r.removeFailedNote.includes(open + r.uninstall + close),
      `${code}.removeFailedNote: ${r.removeFailedNote}`);
    assert.ok(r.newer.includes(open + r.online + close), `${code}.newer: ${r.newer}`);
    const all = Object.values(r).join('\n');
    assert.doesNotMatch(all, /"/, `${code} has a straight double quote`);
    const others = code === 'en' ? /[«»]/ : /[“”„]/;
    assert.doesNotMatch(all, others, `${code} mixes quotation marks`);
  }
});

test('Word, QPC and the size stay in Latin digits and letters; megabytes in each language', () => {
  const mb = { en: 'MB', ru: 'МБ', uz: 'МБ', uz_latn: 'MB', ar: 'ميغابايت' };
  for (const code of LANGS) {
    const r = S[code];
    assert.ok(r.onlineHint.includes('260 ' + mb[code]), `${code}.onlineHint: ${r.onlineHint}`);
    for (const key of KEYS) {
      if (S.en[key].includes('Word')) assert.ok(r[key].includes('Word'), `${code}.${key} lost "Word"`);
      if (S.en[key].includes('QPC')) assert.ok(r[key].includes('QPC'), `${code}.${key} lost "QPC"`);
    }
    const versions = code === 'ar' ? 'QPC V1، V2، V4' : 'QPC V1, V2, V4';
    assert.ok(r.c_fonts_d.includes(versions), `${code}.c_fonts_d`);
  }
  assert.doesNotMatch(Object.values(S.ar).join('\n'), /,/, 'Arabic uses the Arabic comma');
});

test('Uzbek apostrophes: turned comma in oʻ and gʻ, modifier apostrophe in Qurʼon, plain after Word', () => {
  const latn = Object.values(S.uz_latn).join('\n');
  assert.ok(latn.includes('Qurʼon'), 'Qurʼon with U+02BC');
  assert.ok(latn.includes('oʻ') && latn.includes('gʻ'), 'oʻ and gʻ with U+02BB');
  // Every apostrophe-like mark: U+02BB only after o or g, U+02BC elsewhere, ' only after Word.
  for (const m of latn.matchAll(/['ʻʼ‘’`´]/g)) {
    const before = latn.slice(Math.max(0, m.index - 4), m.index);
    const at = latn.slice(Math.max(0, m.index - 8), m.index + 4);
    if (m[0] === "'") assert.equal(before, 'Word', `plain apostrophe in "${at}"`);
    else if (m[0] === 'ʻ') assert.match(before, /[OoGg]$/, `turned comma in "${at}"`);
    else assert.equal(m[0], 'ʼ', `"${m[0]}" in "${at}"`);
  }
  const cyrl = Object.values(S.uz).join('\n');
  assert.ok(latn.includes('Word\'ni') && cyrl.includes('Word\'ни'));
  for (const m of cyrl.matchAll(/['ʻʼ‘’`´]/g)) {
    assert.equal(cyrl.slice(m.index - 4, m.index + 1), 'Word\'', 'the only apostrophe joins a suffix to Word');
  }
});

test('placeholders stand only where they belong; Russian and Arabic counts come last after a colon', () => {
  const where = { st_onN: '{n}', ver: '{v}', builtOn: '{d}' };
  for (const code of LANGS) {
    for (const key of KEYS) {
      const found = S[code][key].match(/\{[^}]*\}/g) || [];
      assert.deepEqual(found, where[key] ? [where[key]] : [], `${code}.${key}`);
    }
  }
  for (const code of ['ru', 'ar']) assert.match(S[code].st_onN, /: \{n\}$/, code);
});

test('scripts: Cyrillic records and the Arabic record are written in their own letters', () => {
  // macOS has no Uzbek: the settings are named as the Mac shows them there, in English.
  const names = /Ilvex|Word|QPC|V[124]|Home|MB|macOS|System Settings|Privacy & Security/g;
  const letters = (code) => Object.values(S[code]).join(' ').replace(names, '').replace(/\{[nvd]\}/g, '');
  assert.doesNotMatch(letters('ru'), /[A-Za-z]/);
  assert.doesNotMatch(letters('uz'), /[A-Za-z]/);
  assert.doesNotMatch(letters('ar'), /[A-Za-z]/);
  assert.doesNotMatch(letters('uz_latn'), /[\u0400-\u04ff]/);
  for (const code of LTR) assert.doesNotMatch(letters(code), /[\u0600-\u06ff]/, code);
});

test('the lookup falls back to English, then to the key, and fills values as plain text', async () => {
  const s = await open(browser, { info: { lang: 'ru' } });
  try {
    const got = await s.page.evaluate(() => {
      S.ru.title = '';
      delete S.ru.sub;
      const out = [t('title'), t('sub'), t('c_nothing'), t('st_onN', { n: 1234567 }),
        t('ver', { v: '$&$1' }), t('builtOn', {}), t('pick', { n: 5 })];
      L = 'xx';
      out.push(t('online'));
      return out;
    });
    assert.deepEqual(got, ['Ilvex', 'Quran fonts and the Word add-in', 'c_nothing', 'установлено шрифтов: 1234567',
      'Версия $&$1', 'сборка {d}', 'Выберите хотя бы один пункт.', 'Online']);
  } finally {
    await s.close();
  }
});

test('in Arabic every key comes from the Arabic record', async () => {
  const s = await open(browser, { info: { lang: 'ar' } });
  try {
    const got = await s.page.evaluate((keys) => keys.filter((k) => t(k) !== S.ar[k]), KEYS);
    assert.deepEqual(got, []);
    assert.equal(await s.page.$eval('#comps label:nth-child(2) small', (e) => e.textContent), 'الصفحة الرئيسية ← Ilvex');
  } finally {
    await s.close();
  }
});
