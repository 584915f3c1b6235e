// The font reader on the parser fixture fonts: every face record of every file must be exactly
// the one the fixture states (expected.json beside the fonts), member by member and in order.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { loadReader, facesOfFile } = require('./wordfonts-load.js');

const FONTS = process.env.PARSER_FONTS;
const reader = loadReader();

test('face records of the parser fixtures', () => {
  assert.ok(FONTS, 'PARSER_FONTS names the folder of parser fixture fonts');
  const expected = JSON.parse(fs.readFileSync(path.join(FONTS, 'expected.json'), 'utf8'));
  assert.ok(Object.keys(expected).length > 0);
  for (const [file, faces] of Object.entries(expected)) {
    const got = facesOfFile(reader, path.join(FONTS, file));
    // Member order matters too: Word's list is written in this order.
    assert.strictEqual(JSON.stringify(got), JSON.stringify(faces), file);
  }
});

test('only the parts of a file the records need reach the script', () => {
  // padded.ttf is as large as a QPC page font, its name table after 150 KB of padding.
  const file = path.join(FONTS, 'padded.ttf');
  const size = fs.statSync(file).size;
  const before = reader.decoded();
  assert.strictEqual(facesOfFile(reader, file).length, 1);
  const decoded = reader.decoded() - before;
  assert.ok(decoded > 0 && decoded < size / 20, `${decoded} of ${size} bytes decoded`);
  assert.strictEqual(reader.readFont(file).size, size, 'the record keeps the size of the whole file');
});

test('every file handle is closed: more files than a process may hold open are all read', () => {
  const file = path.join(FONTS, 'regular.ttf');
  for (let k = 0; k < 300; k++) assert.strictEqual(facesOfFile(reader, file).length, 1, `read ${k}`);
});

test('a file that cannot be opened or read gives no record', () => {
  assert.strictEqual(reader.readFont(path.join(FONTS, 'missing.ttf')), null);
  const folder = reader.readFont(FONTS);
  assert.ok(folder === null || folder.faces.length === 0, 'a folder');
});

test('paths are quoted for /bin/sh, quotes included', () => {
  const cases = [
    ['/Users/a b/x.json', "'/Users/a b/x.json'"],
    ["/Users/o'neil/x", "'/Users/o'\\''neil/x'"],
    ["''", "''\\'''\\'''"],
  ];
  for (const [p, q] of cases) assert.strictEqual(reader.quote(p), q, p);
});
