'use strict';
// Font names and classes, read from the files' own tables ('name', 'OS/2', 'head') as fontTools
// reads them, cached per file path, size and modification time, so that a run over thousands
// of fonts reads each file once. Read in this process: a Python start with fontTools costs a
// quarter of a second per call, and every run of the installer makes several calls.
const process = require('process');
const { Buffer } = require('buffer');
const fs = require('fs');
const path = require('path');

const FONT_NAME = /\.(ttf|otf|ttc|otc)$/i;
const NAME_IDS = [1, 2, 4, 6, 16, 17];
const SFNT_VERSIONS = new Set([0x00010000, 0x4f54544f /* OTTO */, 0x74727565 /* true */]);
// The size of the 'OS/2' table of each version; a shorter one, or another version, cannot be read.
const OS2_SIZES = [78, 86, 96, 96, 96, 100];
const HEAD_SIZE = 54;
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

function isFontName(name) {
  return FONT_NAME.test(name);
}

class Damaged extends Error {}

function need(ok) {
  if (!ok) throw new Damaged();
}

// The table directory of the font at OFFSET: tag -> [offset, length]. A directory cut short or
// of another kind of file is damaged.
function directory(buf, offset) {
  need(offset + 12 <= buf.length && SFNT_VERSIONS.has(buf.readUInt32BE(offset)));
  const count = buf.readUInt16BE(offset + 4);
  need(offset + 12 + count * 16 <= buf.length);
  const tables = new Map();
  for (let i = 0; i < count; i++) {
    const at = offset + 12 + i * 16;
    tables.set(buf.toString('latin1', at, at + 4), [buf.readUInt32BE(at + 8), buf.readUInt32BE(at + 12)]);
  }
  return tables;
}

// A table's bytes; one that runs past the end of the file is damaged.
function table(buf, tables, tag) {
  const entry = tables.get(tag);
  if (!entry) return null;
  need(entry[0] + entry[1] <= buf.length);
  return buf.subarray(entry[0], entry[0] + entry[1]);
}

// UTF-16 text; a lone surrogate or a last odd byte becomes U+FFFD.
function utf16be(bytes) {
  const even = bytes.length & ~1;
  const swapped = Buffer.from(bytes.subarray(0, even)).swap16();
  const text = swapped.toString('utf16le').replace(LONE_SURROGATE, '\ufffd');
  return text + (even < bytes.length ? '\ufffd' : '');
}

// Windows text wins over Macintosh text; among Windows records US English wins and any other
// language only fills an empty place, as the system's own font lists read them. A record whose
// text runs past the table is skipped.
function pickNames(data) {
  need(data.length >= 6);
  const count = data.readUInt16BE(2);
  const strings = data.subarray(Math.min(data.readUInt16BE(4), data.length));
  const win = new Map();
  const mac = new Map();
  for (let i = 0; i < count && 6 + (i + 1) * 12 <= data.length; i++) {
    const at = 6 + i * 12;
    const [platform, encoding, language, id, length, offset] =
      [0, 2, 4, 6, 8, 10].map((d) => data.readUInt16BE(at + d));
    if (!NAME_IDS.includes(id) || offset + length > strings.length) continue;
    const bytes = strings.subarray(offset, offset + length);
    if (platform === 3 && [0, 1, 10].includes(encoding)) {
      if (language === 0x409 || !win.has(id)) win.set(id, utf16be(bytes));
    } else if (platform === 1 && encoding === 0 && language === 0 && !mac.has(id)) {
      mac.set(id, bytes.toString('latin1'));
    }
  }
  const names = {};
  for (const id of NAME_IDS) names[id] = win.has(id) ? win.get(id) : mac.get(id);
  return names;
}

function faceInfo(buf, tables, index) {
  const name = table(buf, tables, 'name');
  if (!name) return null;
  const n = pickNames(name);
  const family = n[1] || n[16] || n[4];
  if (!family) return null;
  const sub = n[2] || 'Regular';
  const os2 = table(buf, tables, 'OS/2');
  const head = table(buf, tables, 'head');
  if (os2) need(os2.length >= 2 && os2.length >= OS2_SIZES[os2.readUInt16BE(0)]);
  // Two bytes of zeros past the end of 'head' are a known quirk; anything else is damage.
  if (head) need(head.length === HEAD_SIZE || (head.length === HEAD_SIZE + 2 && !head.readUInt16BE(HEAD_SIZE)));
  const italic = Boolean((os2 && os2.readUInt16BE(62) & 1) || (head && head.readUInt16BE(44) & 2));
  return {
    fi: index,
    ps: n[6] || '',
    family,
    sub,
    full: n[4] || family + ' ' + sub,
    tf: n[16] || family,
    tsf: n[17] || sub,
    weight: (os2 ? os2.readUInt16BE(4) : 0) || 400,
    width: (os2 ? os2.readUInt16BE(6) : 0) || 5,
    italic,
  };
}

// The faces of one file (null for a face that cannot be read); a file that cannot be read at
// all, or a collection with a face whose directory cannot be, gives no face.
function fileInfo(file) {
  let buf;
  let directories;
  try {
    buf = fs.readFileSync(file);
    if (buf.length >= 4 && buf.toString('latin1', 0, 4) === 'ttcf') {
      need(buf.length >= 12);
      const count = buf.readUInt32BE(8);
      need(12 + count * 4 <= buf.length);
      directories = [];
      for (let i = 0; i < count; i++) directories.push(directory(buf, buf.readUInt32BE(12 + i * 4)));
    } else {
      directories = [directory(buf, 0)];
    }
  } catch (e) {
    return [];
  }
  return directories.map((tables, i) => {
    try {
      return faceInfo(buf, tables, i);
    } catch (e) {
      if (e instanceof Damaged || e instanceof RangeError) return null;
      throw e;
    }
  });
}

function keyOf(st) {
  return st.size + ':' + Math.floor(st.mtimeMs);
}

function loadCache(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    return {};
  }
}

function saveCache(file, cache) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const tmp = file + '.' + process.pid + '.tmp';
  fs.writeFileSync(tmp, JSON.stringify(cache));
  fs.renameSync(tmp, file);
}

// faces(sb, realPaths) -> Map realPath -> list of faces (null entries for unreadable faces);
// a missing file maps to [].
function faces(sb, realPaths) {
  const cacheFile = sb.statePath('fonts', 'cache.json');
  const cache = loadCache(cacheFile);
  const result = new Map();
  let read = false;
  for (const p of realPaths) {
    let st;
    try {
      st = fs.statSync(p);
    } catch (e) {
      result.set(p, []);
      continue;
    }
    const key = keyOf(st);
    if (!cache[p] || cache[p].key !== key) {
      cache[p] = { key, faces: fileInfo(p) };
      read = true;
    }
    result.set(p, cache[p].faces);
  }
  if (read) saveCache(cacheFile, cache);
  return result;
}

module.exports = { faces, fileInfo, isFontName };
