// The texts that macOS shows from the bundle's Info.plist, in the five interface languages:
// one InfoPlist.strings per .lproj folder (apple.cmake copies them into the bundle), each a
// valid strings file with the reason for reaching Word's data, the English one the Info.plist's.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const app = path.join(__dirname, '../../tools/installers/app');
const KEY = 'NSAppDataUsageDescription';

// A strings file as macOS reads it: /* */ comments and "key" = "value"; entries, nothing else.
function parseStrings(text) {
  const entries = {};
  let rest = text.replace(/\/\*[\s\S]*?\*\//g, '').trim();
  while (rest) {
    const m = rest.match(/^"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*;\s*/);
    assert.ok(m, `not a strings entry: ${rest.slice(0, 60)}`);
    assert.ok(!(m[1] in entries), `key ${m[1]} twice`);
    entries[m[1]] = JSON.parse(`"${m[2]}"`);
    rest = rest.slice(m[0].length);
  }
  return entries;
}

function infoPlistValue(key) {
  const plist = fs.readFileSync(path.join(app, 'Info.plist.in'), 'utf8');
  const m = plist.match(new RegExp(`<key>${key}</key>\\s*<string>([^<]*)</string>`));
  return m && m[1].replace(/&apos;/g, "'").replace(/&amp;/g, '&');
}

const strings = Object.fromEntries(fs.readdirSync(path.join(app, 'lproj')).map((dir) =>
  [dir, parseStrings(fs.readFileSync(path.join(app, 'lproj', dir, 'InfoPlist.strings'), 'utf8'))]));

test('one strings file for each interface language, under Apple\'s language IDs', () => {
  // uz: Uzbek in Latin letters, where a bare "uz" and "uz-Latn" fall back; uz-Cyrl: in Cyrillic.
  assert.deepEqual(Object.keys(strings).sort(),
    ['ar.lproj', 'en.lproj', 'ru.lproj', 'uz-Cyrl.lproj', 'uz.lproj']);
});

test('each holds the reason for reaching Word\'s data, and the English one is the Info.plist\'s', () => {
  for (const [dir, entries] of Object.entries(strings)) {
    assert.deepEqual(Object.keys(entries), [KEY], dir);
    assert.match(entries[KEY], /Ilvex/, dir);
    assert.match(entries[KEY], /Word/, dir);
  }
  assert.equal(strings['en.lproj'][KEY], infoPlistValue(KEY));
  assert.equal(new Set(Object.values(strings).map((e) => e[KEY])).size, 5, 'five different texts');
});

test('each text is in its own script', () => {
  assert.match(strings['ru.lproj'][KEY], /[А-Яа-я]/);
  assert.match(strings['uz-Cyrl.lproj'][KEY], /[ўқғҳ]/);
  assert.match(strings['ar.lproj'][KEY], /[\u0600-\u06FF]/);
  // Latin Uzbek writes oʻ and gʻ with U+02BB, never with the plain apostrophe.
  assert.match(strings['uz.lproj'][KEY], /oʻ/);
  assert.doesNotMatch(strings['uz.lproj'][KEY], /[og]['‘’`]/);
  assert.doesNotMatch(strings['uz.lproj'][KEY], /[А-Яа-я]/);
});
