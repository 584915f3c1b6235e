'use strict';
// The Foundation and AppKit classes of the bridge, as tables of methods: name -> [argument
// kinds, function(receiver, ...arguments)]. A function returns an internal object (wrapped on
// the way out), a JavaScript primitive (a C value) or undefined (void).
const process = require('process');
const { Buffer } = require('buffer');
const { TextDecoder } = require('util');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const UTF8 = 4; // NSUTF8StringEncoding

// ctx: the sandbox, the font manager, the command line, the value makers and the error helpers
// of the bridge.
function classes(ctx) {
  const { sb, fonts, argv0, args, NIL, str, num, arr, data, fail, notEmulated } = ctx;

  function encoding(enc) {
    if (enc !== UTF8) throw notEmulated('string encoding ' + enc + ' (only NSUTF8StringEncoding)');
  }

  // ---- the file system, seen as the Mac sees it ---------------------------------------------

  const real = (p) => sb.real(path.resolve(p));

  function flagged(p) {
    return sb.recordedFlag(p);
  }

  // With state/switches/word-refused the user said no when macOS (14 and later) asked whether
  // this program may access Word's container: every change below it fails, and so does every
  // read (macOS asks before another program's container is opened at all), as Foundation
  // reports it: NSFileReadNoPermissionError. Whether a path exists is still answered.
  const NO_READ_PERMISSION = 257;
  function readRefused(p, errRef) {
    if (!refused(real(p))) return false;
    fail(errRef, 'Operation not permitted', NO_READ_PERMISSION);
    return true;
  }

  function refused(target) {
    const container = sb.home + '/Library/Containers/com.microsoft.Word';
    return fs.existsSync(sb.statePath('switches', 'word-refused')) &&
      (target === container || target.startsWith(container + '/'));
  }

  function readUtf8(file) {
    try {
      return new TextDecoder('utf-8', { fatal: true }).decode(fs.readFileSync(file));
    } catch (e) {
      return null;
    }
  }

  // Atomic writes as Foundation does them: a new file in the same folder renamed over the old.
  function writeFile(p, bytes, atomically, errRef) {
    const target = real(p);
    if (flagged(target)) return fail(errRef, 'flagged');
    if (refused(target)) return fail(errRef, 'Operation not permitted');
    if (!atomically) {
      try {
        fs.writeFileSync(target, bytes);
        return true;
      } catch (e) {
        return fail(errRef, e.message);
      }
    }
    const tmp = path.join(path.dirname(target), '.dat.nosync' + process.pid.toString(16) + '.' + Math.random().toString(36).slice(2, 8));
    try {
      fs.writeFileSync(tmp, bytes);
      fs.renameSync(tmp, target);
      return true;
    } catch (e) {
      try {
        fs.unlinkSync(tmp);
      } catch (e2) {
        // never written
      }
      return fail(errRef, e.message);
    }
  }

  function runTask(t) {
    if (t.launched) throw new Error('stand-in: NSTask launched twice');
    if (!t.launchPath) throw new Error('NSInvalidArgumentException: launch path not set');
    const stdio = (h, fd) => (!h ? 'inherit' : h.cls === 'NSPipe' ? 'pipe' : h.nul ? 'ignore' : fd);
    const r = spawnSync(t.launchPath, t.args || [], { stdio: ['inherit', stdio(t.stdout, 1), stdio(t.stderr, 2)], maxBuffer: 1 << 28 });
    if (r.error && r.error.code === 'ENOENT') throw new Error('NSInvalidArgumentException: launch path not accessible');
    t.launched = true;
    t.status = r.status === null ? 128 + 15 : r.status;
    if (t.stdout && t.stdout.cls === 'NSPipe') t.stdout.buf = r.stdout;
    if (t.stderr && t.stderr.cls === 'NSPipe') t.stderr.buf = r.stderr;
  }

  // ---- file handles for reading ------------------------------------------------------------
  // A real descriptor each, as on the Mac: a handle holds it until closeFile, and a process has
  // 256 of them (macOS's default limit; three are the standard ones), so a script that forgets
  // to close its handles finds that opening fails, here as there.

  const MAX_OPEN = 256 - 3;
  let openHandles = 0;

  function openForReading(p) {
    if (openHandles >= MAX_OPEN || readRefused(p, null)) return NIL;
    let fd;
    try {
      fd = fs.openSync(real(p), 'r');
    } catch (e) {
      return NIL;
    }
    openHandles += 1;
    return { cls: 'NSFileHandle', fd, offset: 0 };
  }

  // The operations of NSFileHandle raise NSFileHandleOperationException, which JXA turns into a
  // JavaScript error; so do they here.
  function fileOf(h, what) {
    if (h.fd === undefined) throw notEmulated('NSFileHandle.' + what + ' on a pipe or null device');
    if (h.fd === null) throw new Error('NSFileHandleOperationException: ' + what + ' on a closed file handle');
    return h.fd;
  }

  function offsetArg(n, what) {
    if (!Number.isSafeInteger(n) || n < 0) throw new Error('NSFileHandleOperationException: ' + what + ' with ' + n);
    return n;
  }

  function readAt(h, length) {
    const fd = fileOf(h, 'readDataOfLength');
    const buf = Buffer.alloc(Math.min(offsetArg(length, 'readDataOfLength'), Math.max(0, fs.fstatSync(fd).size - h.offset)));
    let got = 0;
    try {
      while (got < buf.length) {
        const n = fs.readSync(fd, buf, got, buf.length - got, h.offset + got);
        if (n === 0) break;
        got += n;
      }
    } catch (e) {
      throw new Error('NSFileHandleOperationException: ' + e.message);
    }
    h.offset += got;
    return data(buf.subarray(0, got));
  }

  // ---- methods ---------------------------------------------------------------------------------

  const fileManager = { cls: 'NSFileManager' };
  const processInfo = { cls: 'NSProcessInfo' };
  const charsets = {
    whitespaceAndNewlineCharacterSet: /[\s\u0085]/,
    whitespaceCharacterSet: /[ \t\u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]/,
    newlineCharacterSet: /[\n\r\u000b\u000c\u0085\u2028\u2029]/,
  };

  const CLASS = {
    NSString: {
      stringWithContentsOfFileEncodingError: [['str', 'num', 'err'], (c, p, enc, e) => {
        encoding(enc);
        if (readRefused(p, e)) return NIL;
        const t = readUtf8(real(p));
        if (t === null) {
          fail(e, 'cannot read ' + p);
          return NIL;
        }
        return str(t);
      }],
      stringWithString: [['str'], (c, s) => str(s)],
    },
    NSData: {
      dataWithContentsOfFile: [['str'], (c, p) => {
        if (readRefused(p, null)) return NIL;
        try {
          return data(fs.readFileSync(real(p)));
        } catch (e) {
          return NIL;
        }
      }],
    },
    NSURL: {
      fileURLWithPath: [['str'], (c, p) => ({ cls: 'NSURL', path: path.resolve(p) })],
    },
    NSArray: {
      array: [[], () => arr([])],
      arrayWithArray: [['cfarrayOrJs'], (c, a) => arr(a.slice())],
    },
    NSMutableArray: {
      array: [[], () => arr([], true)],
      arrayWithCapacity: [['num'], () => arr([], true)],
      arrayWithArray: [['cfarrayOrJs'], (c, a) => arr(a.slice(), true)],
    },
    NSFileManager: { defaultManager: [[], () => fileManager] },
    NSProcessInfo: { processInfo: [[], () => processInfo] },
    NSPipe: { pipe: [[], () => ({ cls: 'NSPipe', buf: null })] },
    NSFileHandle: {
      fileHandleWithNullDevice: [[], () => ({ cls: 'NSFileHandle', nul: true })],
      fileHandleForReadingAtPath: [['str'], (c, p) => openForReading(p)],
    },
    NSCharacterSet: Object.fromEntries(Object.entries(charsets).map(([k, re]) => [k, [[], () => ({ cls: 'NSCharacterSet', re })]])),
    NSFont: {
      fontWithNameSize: [['str', 'num'], (c, name, size) => {
        for (const faces of fonts.activeFaces().values()) {
          const f = faces.find((x) => x && x.ps === name);
          if (f) return { cls: 'NSFont', ps: f.ps, family: f.family, size };
        }
        return NIL;
      }],
    },
  };

  const INIT = {
    NSString: {
      initWithUTF8String: [['str'], (c, s) => str(s)],
      initWithString: [['str'], (c, s) => str(s)],
      initWithDataEncoding: [['data', 'num'], (c, d, enc) => {
        encoding(enc);
        try {
          return str(new TextDecoder('utf-8', { fatal: true }).decode(d.b));
        } catch (e) {
          return NIL;
        }
      }],
    },
    NSData: {
      initWithBase64EncodedStringOptions: [['str', 'num'], (c, s, opts) => {
        if (opts !== 0) throw notEmulated('base64 decoding options ' + opts);
        if (!/^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(s)) return NIL;
        return data(Buffer.from(s, 'base64'));
      }],
    },
    NSArray: { init: [[], () => arr([])] },
    NSMutableArray: { init: [[], () => arr([], true)] },
    NSTask: { init: [[], () => ({ cls: 'NSTask' })] },
  };

  const PARENT = { NSMutableArray: 'NSArray' };

  const INSTANCE = {
    NSString: {
      length: [[], (o) => o.s.length],
      UTF8String: [[], (o) => o.s],
      writeToFileAtomicallyEncodingError: [['str', 'bool', 'num', 'err'], (o, p, atomic, enc, e) => {
        encoding(enc);
        return writeFile(p, Buffer.from(o.s, 'utf8'), atomic, e);
      }],
      dataUsingEncoding: [['num'], (o, enc) => {
        encoding(enc);
        return data(Buffer.from(o.s, 'utf8'));
      }],
      stringByTrimmingCharactersInSet: [['charset'], (o, set) => {
        const chars = [...o.s];
        let a = 0;
        let b = chars.length;
        while (a < b && set.re.test(chars[a])) a++;
        while (b > a && set.re.test(chars[b - 1])) b--;
        return str(chars.slice(a, b).join(''));
      }],
      componentsSeparatedByString: [['str'], (o, sep) => arr(o.s.split(sep).map(str))],
      hasPrefix: [['str'], (o, s) => o.s.startsWith(s)],
      hasSuffix: [['str'], (o, s) => o.s.endsWith(s)],
      isEqualToString: [['str'], (o, s) => o.s === s],
      lastPathComponent: [[], (o) => str(path.basename(o.s))],
      pathExtension: [[], (o) => str(path.extname(o.s).slice(1))],
      stringByAppendingPathComponent: [['str'], (o, s) => str(path.join(o.s, s))],
      stringByAppendingString: [['str'], (o, s) => str(o.s + s)],
      lowercaseString: [[], (o) => str(o.s.toLowerCase())],
    },
    NSNumber: {
      intValue: [[], (o) => Math.trunc(o.n)],
      integerValue: [[], (o) => Math.trunc(o.n)],
      doubleValue: [[], (o) => o.n],
      boolValue: [[], (o) => o.n !== 0],
    },
    NSArray: {
      count: [[], (o) => o.a.length],
      objectAtIndex: [['num'], (o, i) => {
        if (!(i >= 0 && i < o.a.length)) throw new Error('NSRangeException: index ' + i + ' beyond bounds');
        return o.a[i];
      }],
      firstObject: [[], (o) => (o.a.length ? o.a[0] : NIL)],
      lastObject: [[], (o) => (o.a.length ? o.a[o.a.length - 1] : NIL)],
    },
    NSMutableArray: {
      addObject: [['id'], (o, x) => {
        if (x.cls === 'nil') throw new Error('NSInvalidArgumentException: object cannot be nil');
        o.a.push(x);
      }],
    },
    NSDictionary: {
      count: [[], (o) => o.d.size],
      objectForKey: [['str'], (o, k) => o.d.get(k) || NIL],
      fileSize: [[], (o) => (o.d.get('NSFileSize') || num(0)).n],
    },
    NSData: {
      length: [[], (o) => o.b.length],
      base64EncodedStringWithOptions: [['num'], (o, opts) => {
        if (opts !== 0) throw notEmulated('base64 encoding options ' + opts);
        return str(o.b.toString('base64'));
      }],
      writeToFileAtomically: [['str', 'bool'], (o, p, atomic) => writeFile(p, o.b, atomic, null)],
    },
    NSURL: {
      path: [[], (o) => str(o.path)],
      absoluteString: [[], (o) => str('file://' + encodeURI(o.path))],
      isFileURL: [[], () => true],
      lastPathComponent: [[], (o) => str(path.basename(o.path))],
    },
    NSFileManager: {
      fileExistsAtPath: [['str'], (o, p) => fs.existsSync(real(p))],
      fileExistsAtPathIsDirectory: [['str', 'ref'], (o, p, ref) => {
        let st;
        try {
          st = fs.statSync(real(p));
        } catch (e) {
          return false;
        }
        ref[0] = st.isDirectory();
        return true;
      }],
      isReadableFileAtPath: [['str'], (o, p) => {
        if (readRefused(p, null)) return false;
        try {
          fs.accessSync(real(p), fs.constants.R_OK);
          return true;
        } catch (e) {
          return false;
        }
      }],
      contentsOfDirectoryAtPathError: [['str', 'err'], (o, p, e) => {
        if (readRefused(p, e)) return NIL;
        try {
          return arr(fs.readdirSync(real(p)).sort().reverse().map(str));
        } catch (x) {
          fail(e, x.message);
          return NIL;
        }
      }],
      attributesOfItemAtPathError: [['str', 'err'], (o, p, e) => {
        if (readRefused(p, e)) return NIL;
        try {
          const st = fs.statSync(real(p));
          const type = st.isDirectory() ? 'NSFileTypeDirectory' : 'NSFileTypeRegular';
          return { cls: 'NSDictionary', d: new Map([['NSFileSize', num(st.size)], ['NSFileType', str(type)]]) };
        } catch (x) {
          fail(e, x.message);
          return NIL;
        }
      }],
      createDirectoryAtPathWithIntermediateDirectoriesAttributesError: [['str', 'bool', 'id', 'err'], (o, p, parents, attrs, e) => {
        if (refused(real(p))) return fail(e, 'Operation not permitted');
        try {
          fs.mkdirSync(real(p), { recursive: parents });
          return true;
        } catch (x) {
          return fail(e, x.message);
        }
      }],
      removeItemAtPathError: [['str', 'err'], (o, p, e) => {
        const target = real(p);
        if (flagged(target)) return fail(e, 'flagged');
        if (refused(target)) return fail(e, 'Operation not permitted');
        try {
          fs.lstatSync(target);
          fs.rmSync(target, { recursive: true });
          return true;
        } catch (x) {
          return fail(e, x.message);
        }
      }],
      moveItemAtPathToPathError: [['str', 'str', 'err'], (o, a, b, e) => {
        const from = real(a);
        const to = real(b);
        if (flagged(from)) return fail(e, 'flagged');
        if (refused(from) || refused(to)) return fail(e, 'Operation not permitted');
        if (fs.existsSync(to)) return fail(e, b + ' exists');
        try {
          fs.renameSync(from, to);
          return true;
        } catch (x) {
          return fail(e, x.message);
        }
      }],
    },
    NSProcessInfo: {
      arguments: [[], () => arr([argv0, ...args].map(str))],
    },
    NSTask: {
      launchPath: [[], (t) => (t.launchPath ? str(t.launchPath) : NIL)],
      setLaunchPath: [['str'], (t, p) => {
        t.launchPath = p;
      }],
      executableURL: [[], (t) => (t.launchPath ? { cls: 'NSURL', path: t.launchPath } : NIL)],
      setExecutableURL: [['url'], (t, u) => {
        t.launchPath = u.path;
      }],
      arguments: [[], (t) => arr((t.args || []).map(str))],
      setArguments: [['strings'], (t, a) => {
        t.args = a;
      }],
      standardOutput: [[], (t) => t.stdout || NIL],
      setStandardOutput: [['handle'], (t, h) => {
        t.stdout = h;
      }],
      standardError: [[], (t) => t.stderr || NIL],
      setStandardError: [['handle'], (t, h) => {
        t.stderr = h;
      }],
      launch: [[], (t) => {
        runTask(t);
      }],
      launchAndReturnError: [['err'], (t, e) => {
        try {
          runTask(t);
          return true;
        } catch (x) {
          return fail(e, x.message);
        }
      }],
      waitUntilExit: [[], (t) => {
        if (!t.launched) throw new Error('NSInvalidArgumentException: task not launched');
      }],
      isRunning: [[], () => false],
      terminationStatus: [[], (t) => {
        if (!t.launched) throw new Error('NSInvalidArgumentException: task not launched');
        return t.status;
      }],
    },
    NSPipe: {
      fileHandleForReading: [[], (p) => ({ cls: 'NSFileHandle', pipe: p })],
    },
    NSFileHandle: {
      seekToFileOffset: [['num'], (h, off) => {
        fileOf(h, 'seekToFileOffset');
        h.offset = offsetArg(off, 'seekToFileOffset');
      }],
      seekToEndOfFile: [[], (h) => {
        h.offset = fs.fstatSync(fileOf(h, 'seekToEndOfFile')).size;
        return h.offset;
      }],
      offsetInFile: [[], (h) => {
        fileOf(h, 'offsetInFile');
        return h.offset;
      }],
      readDataOfLength: [['num'], (h, n) => readAt(h, n)],
      closeFile: [[], (h) => {
        fs.closeSync(fileOf(h, 'closeFile'));
        h.fd = null;
        openHandles -= 1;
      }],
      readDataToEndOfFile: [[], (h) => {
        if (!h.pipe) throw notEmulated('reading this file handle');
        if (h.pipe.buf === null) throw new Error('stand-in: reading a pipe whose task never ran would block for ever');
        return data(h.pipe.buf);
      }],
    },
    NSFont: {
      fontName: [[], (f) => str(f.ps)],
      familyName: [[], (f) => str(f.family)],
      pointSize: [[], (f) => f.size],
    },
    NSError: {
      localizedDescription: [[], (e) => str(e.msg)],
      code: [[], (e) => e.code],
    },
  };
  return { CLASS, INIT, INSTANCE, PARENT };
}

module.exports = { classes, UTF8 };
