// Completes Word's own font list (systemfontmetadata.json) with every font of ~/Library/Fonts
// and /Library/Fonts that it lacks, drops records of deleted files, and protects the list with
// the uchg flag so that Word's next rebuild cannot cut it at ~2200 faces again.
// Run: osascript -l JavaScript word-fonts.js          merge run
//      osascript -l JavaScript word-fonts.js remove   reset run
// The result is one line: the script's final value, which osascript prints.
ObjC.import('Foundation');

// ---- Bytes --------------------------------------------------------------------------------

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

// Whether `size` bytes at `off` lie inside `len` bytes; "off > len - size" cannot overflow.
function fits(off, size, len) {
  return Number.isInteger(off) && off >= 0 && size >= 0 && off <= len - size;
}

// Big-endian numbers of a block that the file gave; an index outside the block throws.
function u16(bytes, k) {
  if (!fits(k, 2, bytes.length)) throw new RangeError('past the end');
  return (bytes[k] << 8) | bytes[k + 1];
}

function u32(bytes, k) {
  if (!fits(k, 4, bytes.length)) throw new RangeError('past the end');
  return bytes[k] * 0x1000000 + ((bytes[k + 1] << 16) | (bytes[k + 2] << 8) | bytes[k + 3]);
}

function tag(bytes, k) {
  if (!fits(k, 4, bytes.length)) throw new RangeError('past the end');
  return String.fromCharCode(bytes[k], bytes[k + 1], bytes[k + 2], bytes[k + 3]);
}

function fromCodes(codes) {
  let s = '';
  for (let k = 0; k < codes.length; k += 4096) s += String.fromCharCode.apply(null, codes.slice(k, k + 4096));
  return s;
}

// Big-endian 16-bit code units; an odd last byte is ignored.
function utf16be(bytes) {
  const units = [];
  for (let k = 0; k + 1 < bytes.length; k += 2) units.push((bytes[k] << 8) | bytes[k + 1]);
  return fromCodes(units);
}

function latin(bytes) {
  return fromCodes(Array.from(bytes));
}

// ---- The work one font file may cost ------------------------------------------------------

// A damaged or hostile file can make every face of a collection point at one face with 65,535
// tables and 65,535 name records, and a file that gives no record is read again on every run.
// So each file gets a budget: table and name records looked at (real fonts need a few hundred,
// the largest real collections a few thousand), reads of the file and bytes read. A file that
// runs out of it is dropped whole, before the work is done.
const LIMITS = { records: 32768, reads: 2048, bytes: 1 << 20 };

// Drops the whole file, where other errors drop only the face being read.
class FileDropped extends Error {}

function budget() {
  const used = { records: 0, reads: 0, bytes: 0 };
  return (kind, amount) => {
    used[kind] += amount;
    if (used[kind] > LIMITS[kind]) throw new FileDropped(kind + ' of a font file over ' + LIMITS[kind]);
  };
}

// ---- Reading parts of a font file ---------------------------------------------------------

// Only the header, the table directory and the name, OS/2 and head tables are read, a few
// kilobytes of a file of hundreds: every byte reaches the script as base64 through the bridge,
// which costs far more in JavaScript for Automation than the parsing does. A read takes a
// little more than asked (the table records after a header, the strings after a name record
// list), and a recent read that holds a later request serves it.
const READ_AHEAD = 512;
const RECENT_READS = 8;

// file.read(off, size): exactly those bytes, or a RangeError when they are not all in the file.
function fileReader(handle, spend) {
  const len = handle.seekToEndOfFile;
  const recent = [];
  // The faces of a collection may share tables; the same request is served again at no cost.
  const served = new Map();

  function fetch(off, size) {
    const want = Math.min(len - off, Math.max(size, READ_AHEAD));
    spend('reads', 1);
    spend('bytes', want);
    handle.seekToFileOffset(off);
    const data = handle.readDataOfLength(want);
    const bytes = decodeBase64(data.base64EncodedStringWithOptions(0).js);
    // A file cut while it is read: the faces it had may not all be found now; the next run reads it.
    if (bytes === null || bytes.length !== want) throw new FileDropped('the file changed while it was read');
    recent.push({ off, bytes });
    if (recent.length > RECENT_READS) recent.shift();
    return bytes;
  }

  return {
    len,
    read(off, size) {
      if (!fits(off, size, len)) throw new RangeError('past the end');
      if (size === 0) return new Uint8Array(0);
      const key = off + ':' + size;
      let bytes = served.get(key);
      if (bytes === undefined) {
        const hit = recent.find((r) => off >= r.off && off + size <= r.off + r.bytes.length);
        bytes = hit ? hit.bytes.subarray(off - hit.off, off - hit.off + size) : fetch(off, size).subarray(0, size);
        served.set(key, bytes);
      }
      return bytes;
    },
  };
}

// ---- The font reader ----------------------------------------------------------------------

// A collection header can claim up to 2^32-1 faces. Only the offsets that lie inside the file
// are read, and no more than this many: a damaged header costs little, and the faces that do
// exist are still found.
const MAX_FACES = 4096;
const WINDOWS_ENCODINGS = [0, 1, 10];
const USED_NAMES = [1, 2, 4, 6, 16, 17];

// The face offsets of a file, or null when the file is dropped.
function faceOffsets(file) {
  if (file.len < 12) return null;
  const header = file.read(0, 12);
  if (tag(header, 0) !== 'ttcf') return [0];
  const count = Math.min(u32(header, 8), Math.floor((file.len - 12) / 4), MAX_FACES);
  const block = file.read(12, count * 4);
  const offsets = [];
  for (let k = 0; k < count; k++) offsets.push(u32(block, k * 4));
  return offsets;
}

// Table tag -> offset from the start of the file; a later record of a tag replaces an earlier one.
function tableOffsets(file, face, spend) {
  const count = u16(file.read(face, 12), 4);
  // Records past the end fail the face before they cost anything: a garbage face offset must
  // not use up the budget of the file's real faces.
  if (!fits(face + 12, count * 16, file.len)) throw new RangeError('table directory past the end');
  spend('records', count);
  const block = file.read(face + 12, count * 16);
  const tables = {};
  for (let k = 0; k < count; k++) tables[tag(block, k * 16)] = u32(block, k * 16 + 8);
  return tables;
}

// Name id -> text by the platform rules. Records are chosen by their fields alone; then only
// the texts the face record uses are read: the Windows text where one was chosen, else the
// Macintosh one. A chosen text that is not all in the file fails the face, so that a cut font
// never gives a record built from the wrong names.
function readNames(file, table, spend) {
  const head = file.read(table, 6);
  const count = u16(head, 2);
  const storage = table + u16(head, 4);
  if (!fits(table + 6, count * 12, file.len)) throw new RangeError('name records past the end');
  spend('records', count);
  const block = file.read(table + 6, count * 12);
  const win = {};
  const mac = {};
  for (let k = 0; k < count; k++) {
    const rec = k * 12;
    const id = u16(block, rec + 6);
    if (!USED_NAMES.includes(id)) continue;
    const platform = u16(block, rec);
    const encoding = u16(block, rec + 2);
    const language = u16(block, rec + 4);
    const text = { at: storage + u16(block, rec + 10), size: u16(block, rec + 8), wide: platform === 3 };
    if (platform === 3 && WINDOWS_ENCODINGS.includes(encoding)) {
      if (language === 0x409 || !(id in win)) win[id] = text;
    } else if (platform === 1 && encoding === 0 && language === 0) {
      if (!(id in mac)) mac[id] = text;
    }
  }
  const chosen = {};
  for (const id of USED_NAMES) if (win[id] || mac[id]) chosen[id] = win[id] || mac[id];
  // In file order, so that one read holds the texts that lie together.
  for (const text of Object.values(chosen).sort((a, b) => a.at - b.at)) {
    const bytes = text.size === 0 ? new Uint8Array(0) : file.read(text.at, text.size);
    text.value = text.wide ? utf16be(bytes) : latin(bytes);
  }
  return (id) => (id in chosen ? chosen[id].value : undefined);
}

// The first of the texts that is present and not empty.
function firstText(...texts) {
  return texts.find((t) => typeof t === 'string' && t !== '');
}

// OS/2: weight class at +4, width class at +6, fsSelection at +62; head: macStyle at +44. A
// table that is present but whose field lies past the end of the file fails the face, as a cut
// name table does: a bold italic face must not be listed as a regular one.
function readStyle(file, tables) {
  const style = { weight: 0, width: 0, italic: false };
  if (tables['OS/2'] !== undefined) {
    const os2 = file.read(tables['OS/2'], 64);
    style.weight = u16(os2, 4);
    style.width = u16(os2, 6);
    style.italic = (u16(os2, 62) & 1) !== 0;
  }
  if (tables.head !== undefined) {
    style.italic = style.italic || (u16(file.read(tables.head + 44, 2), 0) & 2) !== 0;
  }
  return style;
}

function readFace(file, face, index, spend) {
  const tables = tableOffsets(file, face, spend);
  if (tables.name === undefined) return null;
  const name = readNames(file, tables.name, spend);
  const family = firstText(name(1), name(16), name(4));
  if (family === undefined) return null;
  const sub = firstText(name(2)) || 'Regular';
  const typoSub = firstText(name(17)) || sub;
  const style = readStyle(file, tables);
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
    w: style.weight || 400,
    st: style.width || 5,
    sy: style.italic ? 2 : 0,
  };
}

// The face records of a font file; an empty list means the file gives no record. A damaged face
// is left out and the collection's other faces stay; a file over its budget, or cut while it is
// read, gives nothing.
function readFaces(file, spend) {
  const faces = [];
  try {
    const offsets = faceOffsets(file);
    if (offsets === null) return [];
    offsets.forEach((offset, index) => {
      try {
        const face = readFace(file, offset, index, spend);
        if (face) faces.push(face);
      } catch (e) {
        if (e instanceof FileDropped) throw e;
      }
    });
  } catch (e) {
    return [];
  }
  return faces;
}

// The size and face records of the font file at `path`, or null when it cannot be opened.
function readFont(path) {
  const handle = $.NSFileHandle.fileHandleForReadingAtPath(path);
  if (handle.isNil()) return null;
  try {
    const spend = budget();
    const file = fileReader(handle, spend);
    return { size: file.len, faces: readFaces(file, spend) };
  } catch (e) {
    // A read the system refused (a folder with a font's name, a disk error).
    return null;
  } finally {
    handle.closeFile;
  }
}

// ---- The system around the script -------------------------------------------------------

const fm = $.NSFileManager.defaultManager;

function exists(path) {
  return fm.fileExistsAtPath(path);
}

// What readText gives for a read the system refused: the user said no when macOS (14 and later)
// asked whether this program may open Word's container.
const REFUSED = { refused: true };
const NSFileReadNoPermissionError = 257;
// The results of a run that Word's folder refused.
const READ_REFUSED = 'the font list could not be read, left alone';
const WRITE_REFUSED = 'the font list could not be written, left alone';

// The file's text; null when it cannot be read, REFUSED when the system refused the read.
function readText(path) {
  const error = Ref();
  const s = $.NSString.stringWithContentsOfFileEncodingError(path, $.NSUTF8StringEncoding, error);
  if (!s.isNil()) return s.js;
  const e = error[0];
  return e !== undefined && e !== null && !e.isNil() && e.code === NSFileReadNoPermissionError ? REFUSED : null;
}

function writeText(path, text) {
  return $(text).writeToFileAtomicallyEncodingError(path, true, $.NSUTF8StringEncoding, null);
}

function remove(path) {
  fm.removeItemAtPathError(path, null);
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
    refusal: support + '/word-refused.txt',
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
      const font = readFont(path);
      if (font === null || !font.faces.length) continue;
      added.push({ i: name, p: path, s: font.size, ts, l: 1, ft: font.faces });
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
    if (hadStamp) {
      clearFlag(p.list);
      remove(p.list);
      // Word's folder may be refused: the stamp stays, so that the next run tries again.
      if (exists(p.list)) return WRITE_REFUSED;
      writeText(p.stamp, stamp);
      return 'Word or macOS changed: Word rebuilds its font list on the next start';
    }
    writeText(p.stamp, stamp);
  }
  if (!exists(p.list)) return 'Word has not written its font list yet';
  const text = readText(p.list);
  if (text === REFUSED) return READ_REFUSED;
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
  if (!writeText(p.list, JSON.stringify(doc))) return WRITE_REFUSED;
  sh('chflags uchg ' + quote(p.list));
  return 'Word font list: ' + doc.fc + ' faces (' + added.length + ' added, ' + dropped + ' removed)';
}

// The login agent's runs have no window: a run that Word's folder refused leaves its result in
// the support folder, where the setup program shows it beside the Word add-in; a run that got
// through removes it.
function noteRefusal(p, result) {
  // The script itself lives in the support folder, so the folder is there.
  if (result === READ_REFUSED || result === WRITE_REFUSED) {
    writeText(p.refusal, result + '\n');
  } else if (exists(p.refusal)) {
    remove(p.refusal);
  }
  return result;
}

function main() {
  const p = paths();
  return lastArgument() === 'remove' ? resetRun(p) : noteRefusal(p, mergeRun(p));
}

main();
