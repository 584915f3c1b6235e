// The font reader against damaged input: truncated and mutated copies of the fixture fonts and
// headers that claim huge counts. It must return face records or nothing, never throw, and
// never loop on a count it has not bounded (CTest's timeout catches a hang).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { loadReader } = require('./wordfonts-load.js');

const reader = loadReader();
const FONTS = process.env.PARSER_FONTS;

function seedFonts() {
  assert.ok(FONTS, 'PARSER_FONTS names the folder of parser fixture fonts');
  return fs
    .readdirSync(FONTS)
    .filter((n) => /\.(ttf|otf|ttc|otc)$/i.test(n))
    .sort()
    .map((n) => ({ name: n, bytes: new Uint8Array(fs.readFileSync(path.join(FONTS, n))) }));
}

// A small fixed-seed generator, so that a failure can be replayed.
function random(seed) {
  let s = seed >>> 0 || 1;
  return (n) => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s % n;
  };
}

const PAIR = (v) => Array.isArray(v) && v.length === 2 && v[0] === 'en-US' && typeof v[1] === 'string';

function assertSound(faces, what) {
  assert.ok(Array.isArray(faces), what);
  for (const f of faces) {
    assert.deepStrictEqual(Object.keys(f), ['fi', 'fa', 'pf', 'f', 'pa', 'fu', 'g', 'ps', 't', 'w', 'st', 'sy'], what);
    for (const k of ['fa', 'pf', 'f', 'pa', 'fu', 'g', 'ps', 't']) assert.ok(PAIR(f[k]), `${what}: ${k}`);
    assert.ok(f.fa[1] !== '', `${what}: a face without a family is left out`);
    for (const k of ['fi', 'w', 'st']) assert.ok(Number.isInteger(f[k]) && f[k] >= 0, `${what}: ${k}`);
    assert.ok(f.sy === 0 || f.sy === 2, what);
  }
}

function read(bytes, what) {
  let faces;
  assert.doesNotThrow(() => {
    faces = reader.readFaces(bytes);
  }, what);
  assertSound(faces, what);
  return JSON.parse(JSON.stringify(faces));
}

test('every truncation of every fixture font is read or skipped', () => {
  for (const { name, bytes } of seedFonts()) {
    const step = Math.max(1, Math.floor(bytes.length / 400));
    for (let len = 0; len < bytes.length; len += step) read(bytes.slice(0, len), `${name} cut at ${len}`);
  }
});

test('mutated fixture fonts are read or skipped', () => {
  const next = random(20261215);
  for (const { name, bytes } of seedFonts()) {
    for (let round = 0; round < 300; round++) {
      const copy = bytes.slice();
      const edits = 1 + next(8);
      for (let k = 0; k < edits; k++) {
        // Most damage is aimed at the headers and directories, where the counts and offsets live.
        const at = next(4) ? next(Math.min(copy.length, 512)) : next(copy.length);
        copy[at] = next(3) ? next(256) : [0, 0xff, 0x7f][next(3)];
      }
      read(copy, `${name} round ${round}`);
    }
  }
});

function be(bytes, at, value, size) {
  for (let k = size - 1; k >= 0; k--) {
    bytes[at + k] = value & 0xff;
    value = Math.floor(value / 256);
  }
}

test('headers that claim more than the file holds', () => {
  const collection = new Uint8Array(64);
  collection.set([0x74, 0x74, 0x63, 0x66]); // "ttcf"
  be(collection, 8, 0xffffffff, 4);
  assert.deepStrictEqual(read(collection, 'collection of 2^32-1 faces'), []);

  be(collection, 8, 3, 4);
  be(collection, 12, 0xfffffff0, 4);
  be(collection, 16, 40, 4);
  be(collection, 20, 64, 4);
  assert.deepStrictEqual(read(collection, 'faces outside the file'), []);

  const face = new Uint8Array(48);
  be(face, 4, 0xffff, 2);
  assert.deepStrictEqual(read(face, 'a table count of 65535'), []);

  // One table "name" at 28 claiming 65535 records.
  const names = new Uint8Array(40);
  be(names, 4, 1, 2);
  names.set([0x6e, 0x61, 0x6d, 0x65], 12);
  be(names, 20, 28, 4);
  be(names, 30, 0xffff, 2);
  assert.deepStrictEqual(read(names, 'a name record count of 65535'), []);

  be(names, 20, 0xffffffff, 4);
  assert.deepStrictEqual(read(names, 'a name table past the end'), []);
});

test('base64 decoding gives exactly the bytes', () => {
  const next = random(7);
  for (let len = 0; len < 70; len++) {
    const bytes = Buffer.from(Array.from({ length: len }, () => next(256)));
    assert.deepStrictEqual(Buffer.from(reader.decodeBase64(bytes.toString('base64'))), bytes, `length ${len}`);
  }
  assert.strictEqual(reader.decodeBase64('@@@@'), null);
});
