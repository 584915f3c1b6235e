// The font reader against damaged input: truncated and mutated copies of the fixture fonts,
// headers that claim huge counts and a collection made to cost as much as the format allows.
// Each case is a file read through the stand-in's file handles. The reader must return face
// records or nothing, never throw, and never loop on a count it has not bounded (CTest's
// timeout catches a hang).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { loadReader } = require('./wordfonts-load.js');

const reader = loadReader();
const CASE = path.join(reader.scratch, 'case.ttf');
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
  fs.writeFileSync(CASE, bytes);
  let font;
  assert.doesNotThrow(() => {
    font = reader.readFont(CASE);
  }, what);
  assert.ok(font !== null && font.size === bytes.length, `${what}: the file opens and has its size`);
  assertSound(font.faces, what);
  return JSON.parse(JSON.stringify(font.faces));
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

// A collection of 4096 faces (the most the reader takes) that all point at one face with
// `tables` table records, each naming one name table of `names` records of name 1. Read in
// full, every face would give a record.
function sameFaceCollection(tables, names) {
  const faces = 4096;
  const face = 12 + faces * 4;
  const nameAt = face + 12 + tables * 16;
  const bytes = new Uint8Array(nameAt + 6 + names * 12 + 2);
  bytes.set([0x74, 0x74, 0x63, 0x66]); // "ttcf"
  be(bytes, 4, 0x00010000, 4);
  be(bytes, 8, faces, 4);
  for (let k = 0; k < faces; k++) be(bytes, 12 + k * 4, face, 4);
  be(bytes, face, 0x00010000, 4);
  be(bytes, face + 4, tables, 2);
  for (let k = 0; k < tables; k++) {
    bytes.set([0x6e, 0x61, 0x6d, 0x65], face + 12 + k * 16); // "name"
    be(bytes, face + 12 + k * 16 + 8, nameAt, 4);
  }
  be(bytes, nameAt + 2, names, 2);
  be(bytes, nameAt + 4, 0, 2); // the storage at the table's start: each text is its first 2 bytes
  for (let k = 0; k < names; k++) {
    const rec = nameAt + 6 + k * 12;
    be(bytes, rec, 3, 2);
    be(bytes, rec + 2, 1, 2);
    be(bytes, rec + 4, 0x409, 2);
    be(bytes, rec + 6, 1, 2);
    be(bytes, rec + 8, 2, 2);
  }
  return bytes;
}

test('a collection made to cost the most is dropped after little work', () => {
  const cases = [
    ['65,535 tables and 65,535 name records', 65535, 65535],
    ['8 tables and 4,000 name records, served again for every face', 8, 4000],
  ];
  for (const [what, tables, names] of cases) {
    const before = reader.decoded();
    assert.deepStrictEqual(read(sameFaceCollection(tables, names), what), [], what);
    const decoded = reader.decoded() - before;
    assert.ok(decoded < 128 * 1024, `${what}: ${decoded} bytes decoded`);
  }
  // Below the budget the same shape is read in full: one record per face.
  assert.strictEqual(read(sameFaceCollection(1, 1), 'one table, one name record').length, 4096);
});

test('base64 decoding gives exactly the bytes', () => {
  const next = random(7);
  for (let len = 0; len < 70; len++) {
    const bytes = Buffer.from(Array.from({ length: len }, () => next(256)));
    assert.deepStrictEqual(Buffer.from(reader.decodeBase64(bytes.toString('base64'))), bytes, `length ${len}`);
  }
  assert.strictEqual(reader.decodeBase64('@@@@'), null);
});
