// Completes Word's own font list (systemfontmetadata.json) with every font of ~/Library/Fonts
// and /Library/Fonts that it lacks, drops records of deleted files, and protects the list with
// the uchg flag so that Word's next rebuild cannot cut it at ~2200 faces again.
// Run: osascript -l JavaScript word-fonts.js          merge run
//      osascript -l JavaScript word-fonts.js remove   reset run
// The result is one line: the script's final value, which osascript prints.
ObjC.import('Foundation');

// ---- Bytes and the checked reader -------------------------------------------------------

const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

// Standard base64 (no line breaks) to exactly the encoded bytes; trailing "=" add nothing.
function decodeBase64(text) {
  const value = new Int16Array(128).fill(-1);
  for (let k = 0; k < 64; k++) value[B64.charCodeAt(k)] = k;
  let end = text.length;
  while (end > 0 && text.charCodeAt(end - 1) === 61) end--;
  const out = new Uint8Array(Math.floor((end * 6) / 8));
  let acc = 0;
  let bits = 0;
  let n = 0;
  for (let k = 0; k < end; k++) {
    const c = text.charCodeAt(k);
    const v = c < 128 ? value[c] : -1;
    if (v < 0) return null;
    acc = ((acc << 6) | v) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = (acc >> bits) & 0xff;
    }
  }
  return out;
}

// Every read is tested with "offset > length - size", which cannot overflow; a read past the
// end throws, and the caller decides whether that drops a record, a face or the file.
function reader(bytes) {
  const len = bytes.length;
  const check = (off, size) => {
    if (!Number.isInteger(off) || off < 0 || off > len - size) throw new RangeError('past the end');
  };
  return {
    len,
    u16(off) {
      check(off, 2);
      return (bytes[off] << 8) | bytes[off + 1];
    },
    u32(off) {
      check(off, 4);
      return bytes[off] * 0x1000000 + ((bytes[off + 1] << 16) | (bytes[off + 2] << 8) | bytes[off + 3]);
    },
    tag(off) {
      check(off, 4);
      return String.fromCharCode(bytes[off], bytes[off + 1], bytes[off + 2], bytes[off + 3]);
    },
    fits(off, size) {
      return Number.isInteger(off) && off >= 0 && size >= 0 && off <= len - size;
    },
    utf16be(off, size) {
      check(off, size);
      const units = [];
      for (let k = 0; k + 1 < size; k += 2) units.push((bytes[off + k] << 8) | bytes[off + k + 1]);
      return fromCodes(units);
    },
    latin(off, size) {
      check(off, size);
      const codes = [];
      for (let k = 0; k < size; k++) codes.push(bytes[off + k]);
      return fromCodes(codes);
    },
  };
}

function fromCodes(codes) {
  let s = '';
  for (let k = 0; k < codes.length; k += 4096) s += String.fromCharCode.apply(null, codes.slice(k, k + 4096));
  return s;
}

// ---- The font reader --------------------------------------------------------------------

// A collection header can claim up to 2^32-1 faces. Only the offsets that lie inside the file
// are read, and no more than this many: a damaged header costs little, and the faces that do
// exist are still found.
const MAX_FACES = 4096;
const WINDOWS_ENCODINGS = [0, 1, 10];

// The face offsets of a file, or null when the file is dropped.
function faceOffsets(r) {
  if (r.len < 12) return null;
  if (r.tag(0) !== 'ttcf') return [0];
  const count = Math.min(r.u32(8), Math.floor((r.len - 12) / 4), MAX_FACES);
  const offsets = [];
  for (let k = 0; k < count; k++) offsets.push(r.u32(12 + k * 4));
  return offsets;
}

// Table tag -> offset from the start of the file; a later record of a tag replaces an earlier one.
function tableOffsets(r, face) {
  const count = r.u16(face + 4);
  if (!r.fits(face + 12, count * 16)) throw new RangeError('table directory past the end');
  const tables = {};
  for (let k = 0; k < count; k++) {
    const rec = face + 12 + k * 16;
    tables[r.tag(rec)] = r.u32(rec + 8);
  }
  return tables;
}

// Name id -> text by the platform rules. A record whose text lies outside the file is skipped;
// a record list that does not fit drops the face.
function readNames(r, table) {
  const count = r.u16(table + 2);
  const storage = table + r.u16(table + 4);
  if (!r.fits(table + 6, count * 12)) throw new RangeError('name records past the end');
  const win = {};
  const mac = {};
  for (let k = 0; k < count; k++) {
    const rec = table + 6 + k * 12;
    const platform = r.u16(rec);
    const encoding = r.u16(rec + 2);
    const language = r.u16(rec + 4);
    const id = r.u16(rec + 6);
    const size = r.u16(rec + 8);
    const at = storage + r.u16(rec + 10);
    if (!r.fits(at, size)) continue;
    if (platform === 3 && WINDOWS_ENCODINGS.includes(encoding)) {
      if (language === 0x409 || !(id in win)) win[id] = r.utf16be(at, size);
    } else if (platform === 1 && encoding === 0 && language === 0) {
      if (!(id in mac)) mac[id] = r.latin(at, size);
    }
  }
  return (id) => (id in win ? win[id] : mac[id]);
}

// The first of the texts that is present and not empty.
function firstText(...texts) {
  return texts.find((t) => typeof t === 'string' && t !== '');
}

// Reads one field of OS/2 or head; a table too short for it counts as not having the field.
function field(r, table, at) {
  return table !== undefined && r.fits(table + at, 2) ? r.u16(table + at) : undefined;
}

function readFace(r, face, index) {
  const tables = tableOffsets(r, face);
  if (tables.name === undefined) return null;
  const name = readNames(r, tables.name);
  const family = firstText(name(1), name(16), name(4));
  if (family === undefined) return null;
  const sub = firstText(name(2)) || 'Regular';
  const typoSub = firstText(name(17)) || sub;
  const os2 = tables['OS/2'];
  const weight = field(r, os2, 4);
  const width = field(r, os2, 6);
  const selection = field(r, os2, 62) || 0;
  const macStyle = field(r, tables.head, 44) || 0;
  const en = (text) => ['en-US', text];
  return {
    fi: index,
    fa: en(family),
    pf: en(firstText(name(16)) || family),
    f: en(sub),
    pa: en(typoSub),
    fu: en(firstText(name(4)) || family + ' ' + sub),
    g: en(family),
    ps: en(firstText(name(6)) || ''),
    t: en(typoSub),
    w: weight || 400,
    st: width || 5,
    sy: selection & 1 || macStyle & 2 ? 2 : 0,
  };
}

// The face records of a font file's bytes; an empty list means the file gives no record.
function readFaces(bytes) {
  const r = reader(bytes);
  let offsets;
  try {
    offsets = faceOffsets(r);
  } catch (e) {
    return [];
  }
  if (offsets === null) return [];
  const faces = [];
  offsets.forEach((offset, index) => {
    try {
      const face = readFace(r, offset, index);
      if (face) faces.push(face);
    } catch (e) {
      // A damaged face is left out; the collection's other faces stay.
    }
  });
  return faces;
}

// ---- The system around the script -------------------------------------------------------

const fm = $.NSFileManager.defaultManager;

function exists(path) {
  return fm.fileExistsAtPath(path);
}

function readText(path) {
  const s = $.NSString.stringWithContentsOfFileEncodingError(path, $.NSUTF8StringEncoding, null);
  return s.isNil() ? null : s.js;
}

function writeText(path, text) {
  return $(text).writeToFileAtomicallyEncodingError(path, true, $.NSUTF8StringEncoding, null);
}

function remove(path) {
  fm.removeItemAtPathError(path, null);
}

function readBytes(path) {
  const data = $.NSData.dataWithContentsOfFile(path);
  if (data.isNil()) return null;
  return decodeBase64(data.base64EncodedStringWithOptions(0).js);
}

function listFolder(path) {
  const names = fm.contentsOfDirectoryAtPathError(path, null);
  return names.isNil() ? [] : ObjC.deepUnwrap(names);
}

function quote(path) {
  return "'" + path.split("'").join("'\\''") + "'";
}

// Runs one command under /bin/sh -c; its standard output, trimmed; its errors discarded.
function sh(command) {
  const task = $.NSTask.alloc.init;
  const pipe = $.NSPipe.pipe;
  task.launchPath = '/bin/sh';
  task.arguments = $(['-c', command]);
  task.standardOutput = pipe;
  task.standardError = $.NSFileHandle.fileHandleWithNullDevice;
  try {
    task.launch;
  } catch (e) {
    return '';
  }
  const data = pipe.fileHandleForReading.readDataToEndOfFile;
  task.waitUntilExit;
  const text = $.NSString.alloc.initWithDataEncoding(data, $.NSUTF8StringEncoding);
  return text.isNil() ? '' : text.js.trim();
}

function lastArgument() {
  const args = $.NSProcessInfo.processInfo.arguments.js;
  return args.length ? args[args.length - 1].js : '';
}

// ---- The runs ---------------------------------------------------------------------------

function paths() {
  const home = $.NSHomeDirectory().js;
  const cache = home + '/Library/Containers/com.microsoft.Word/Data/Library/Application Support/Microsoft/FontCache';
  const support = home + '/Library/Application Support/Ornavel';
  return {
    cache,
    list: cache + '/systemfontmetadata.json',
    stamp: support + '/word-fonts.stamp',
    folders: [home + '/Library/Fonts', '/Library/Fonts'],
  };
}

// Word cannot replace or delete a flagged list, and neither can we: clear it before each write.
function clearFlag(list) {
  if (exists(list)) sh('chflags nouchg ' + quote(list));
}

function flagged(list) {
  return sh('ls -lO ' + quote(list)).includes('uchg');
}

const STAMP_COMMAND =
  "defaults read '/Applications/Microsoft Word.app/Contents/Info' CFBundleVersion 2>/dev/null; sw_vers -buildVersion";

function resetRun(p) {
  clearFlag(p.list);
  remove(p.list);
  remove(p.stamp);
  return 'Word font list reset';
}

// A test of whether a path exists that lists each folder once. Word's list names thousands of
// files in a few folders, and one bridge call per file would cost a run that finds nothing to
// do more than all the rest of it. A name missing from its folder's listing is asked about on
// its own, so a listing only ever confirms a file.
function existence() {
  const folders = new Map();
  return (path) => {
    const cut = path.lastIndexOf('/');
    if (cut <= 0) return exists(path);
    const folder = path.slice(0, cut);
    if (!folders.has(folder)) folders.set(folder, new Set(listFolder(folder)));
    return folders.get(folder).has(path.slice(cut + 1)) || exists(path);
  };
}

// The records of the list whose files still exist, and the newest ts among them.
function retain(records) {
  const kept = [];
  const listed = new Set();
  const present = existence();
  let ts = 0;
  for (const rec of records) {
    const path = rec !== null && typeof rec === 'object' ? rec.p : undefined;
    if (typeof path !== 'string' || !present(path)) continue;
    kept.push(rec);
    listed.add(path);
    if (typeof rec.ts === 'number' && rec.ts > ts) ts = rec.ts;
  }
  return { kept, listed, ts };
}

const FONT_NAME = /\.(ttf|otf|ttc|otc)$/i;

// New records for the unlisted font files of the two folders, in sorted order per folder.
function unlisted(folders, listed, ts) {
  const added = [];
  for (const folder of folders) {
    const names = listFolder(folder).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    for (const name of names) {
      const path = folder + '/' + name;
      if (listed.has(path) || !FONT_NAME.test(name)) continue;
      const bytes = readBytes(path);
      if (bytes === null) continue;
      const ft = readFaces(bytes);
      if (!ft.length) continue;
      added.push({ i: name, p: path, s: bytes.length, ts, l: 1, ft });
      listed.add(path);
    }
  }
  return added;
}

function faceCount(records) {
  return records.reduce((n, rec) => n + (Array.isArray(rec.ft) ? rec.ft.length : 0), 0);
}

function parseList(text) {
  try {
    return JSON.parse(text);
  } catch (e) {
    return null;
  }
}

function mergeRun(p) {
  if (!exists(p.cache)) return 'Word has not been started yet';
  const stamp = sh(STAMP_COMMAND);
  const hadStamp = exists(p.stamp);
  const oldStamp = hadStamp ? readText(p.stamp) : null;
  if (oldStamp !== stamp) {
    writeText(p.stamp, stamp);
    if (hadStamp) {
      clearFlag(p.list);
      remove(p.list);
      return 'Word or macOS changed: Word rebuilds its font list on the next start';
    }
  }
  if (!exists(p.list)) return 'Word has not written its font list yet';
  const text = readText(p.list);
  const doc = text === null ? null : parseList(text);
  if (doc === null) return 'unreadable font list, left alone';
  if (typeof doc !== 'object' || doc.vm !== 1 || !Array.isArray(doc.fl)) {
    return 'unknown font list format ' + String(doc.vm) + '.' + String(doc.vi) + ', left alone';
  }
  const { kept, listed, ts } = retain(doc.fl);
  const dropped = doc.fl.length - kept.length;
  const added = unlisted(p.folders, listed, ts);
  if (!added.length && !dropped && flagged(p.list)) return 'nothing to do';
  doc.fl = kept.concat(added);
  doc.fc = faceCount(doc.fl);
  clearFlag(p.list);
  if (!writeText(p.list, JSON.stringify(doc))) return 'the font list could not be written, left alone';
  sh('chflags uchg ' + quote(p.list));
  return 'Word font list: ' + doc.fc + ' faces (' + added.length + ' added, ' + dropped + ' removed)';
}

function main() {
  const p = paths();
  return lastArgument() === 'remove' ? resetRun(p) : mergeRun(p);
}

main();
