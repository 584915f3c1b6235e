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

test('paths are quoted for /bin/sh, quotes included', () => {
  const cases = [
    ['/Users/a b/x.json', "'/Users/a b/x.json'"],
    ["/Users/o'neil/x", "'/Users/o'\\''neil/x'"],
    ["''", "''\\'''\\'''"],
  ];
  for (const [p, q] of cases) assert.strictEqual(reader.quote(p), q, p);
});
