'use strict';
// The ObjC bridge of JavaScript for Automation, for the calls the scripts make: `$`, `ObjC`,
// `Ref`, wrapped objects whose zero-argument methods are properties, one-level `.js`
// unwrapping, wrapped nil and opaque CoreFoundation references. Anything else throws, so that
// a script cannot come to rely on something this bridge only guesses at.
const process = require('process');
const { Buffer } = require('buffer');
const { TextDecoder } = require('util');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const fontmgr = require('./fontmgr');

const UTF8 = 4; // NSUTF8StringEncoding

// A use outside what is emulated ends the run at once, so that no script's try/catch hides it.
function notEmulated(what) {
  fs.writeSync(2, 'stand-in: ' + what + ' not emulated\n');
  process.exit(64);
}

function createBridge(sb, argv0, args) {
  const fonts = fontmgr.open(sb);
  const imported = new Set(['Foundation']);
  const internals = new WeakMap(); // wrapper -> internal object
  const NIL = { cls: 'nil' };

  // ---- values ------------------------------------------------------------------------------

  const str = (s) => ({ cls: 'NSString', s });
  const num = (n, isBool) => ({ cls: 'NSNumber', n, isBool: !!isBool });
  const arr = (a, mutable) => ({ cls: mutable ? 'NSMutableArray' : 'NSArray', a });
  const data = (b) => ({ cls: 'NSData', b });
  const err = (msg, code) => ({ cls: 'NSError', msg, code: code || 0 });

  function isPlainObject(v) {
    return v !== null && typeof v === 'object' && Object.getPrototypeOf(v) === Object.prototype;
  }

  // A JavaScript value where an ObjC object is expected, as JXA converts it.
  function toObjC(v) {
    if (internals.has(v)) return internals.get(v);
    if (v === undefined || v === null) return NIL;
    if (typeof v === 'string') return str(v);
    if (typeof v === 'number') return num(v);
    if (typeof v === 'boolean') return num(v ? 1 : 0, true);
    if (Array.isArray(v)) return arr(v.map(toObjC));
    if (isPlainObject(v)) return { cls: 'NSDictionary', d: new Map(Object.entries(v).map(([k, x]) => [k, toObjC(x)])) };
    throw new TypeError('stand-in: cannot pass ' + typeof v + ' to ObjC');
  }

  function unwrapOne(o) {
    switch (o.cls) {
      case 'nil':
        return undefined;
      case 'NSString':
        return o.s;
      case 'NSNumber':
        return o.isBool ? o.n !== 0 : o.n;
      case 'NSArray':
      case 'NSMutableArray':
        return o.a.map(wrap);
      case 'NSDictionary':
        return Object.fromEntries([...o.d].map(([k, x]) => [k, wrap(x)]));
      default:
        return wrap(o);
    }
  }

  function unwrapDeep(o) {
    switch (o.cls) {
      case 'NSArray':
      case 'NSMutableArray':
        return o.a.map(unwrapDeep);
      case 'NSDictionary':
        return Object.fromEntries([...o.d].map(([k, x]) => [k, unwrapDeep(x)]));
      default:
        return unwrapOne(o);
    }
  }

  // ---- argument kinds ------------------------------------------------------------------------

  class RefBox {
    constructor() {
      this[0] = undefined;
    }
  }

  function objOf(v, classes, what) {
    const o = internals.get(v);
    if (!o || !classes.includes(o.cls)) {
      throw new TypeError('stand-in: ' + what + ' expects ' + classes.join(' or ') + (o ? ', got ' + o.cls : ', got a plain JavaScript value'));
    }
    return o;
  }

  const ARG = {
    id: (v) => toObjC(v),
    str(v, what) {
      if (typeof v === 'string') return v;
      const o = internals.get(v);
      if (o && o.cls === 'NSString') return o.s;
      throw new TypeError('stand-in: ' + what + ' expects a string');
    },
    num(v, what) {
      if (typeof v === 'number') return v;
      if (typeof v === 'boolean') return v ? 1 : 0;
      throw new TypeError('stand-in: ' + what + ' expects a number');
    },
    bool: (v, what) => ARG.num(v, what) !== 0,
    err(v, what) {
      if (v === null || v === undefined || v instanceof RefBox) return v;
      const o = internals.get(v);
      if (o && o.cls === 'nil') return null;
      throw new TypeError('stand-in: ' + what + ' expects null or a Ref for its error');
    },
    ref(v, what) {
      if (v instanceof RefBox) return v;
      throw new TypeError('stand-in: ' + what + ' expects a Ref');
    },
    cfarray: (v, what) => objOf(v, ['NSArray', 'NSMutableArray'], what),
    url: (v, what) => objOf(v, ['NSURL'], what),
    data: (v, what) => objOf(v, ['NSData'], what),
    charset: (v, what) => objOf(v, ['NSCharacterSet'], what),
    strings(v, what) {
      const o = Array.isArray(v) ? arr(v.map(toObjC)) : objOf(v, ['NSArray', 'NSMutableArray'], what);
      return o.a.map((x) => {
        if (x.cls !== 'NSString') throw new TypeError('stand-in: ' + what + ' expects strings');
        return x.s;
      });
    },
    handle: (v, what) => objOf(v, ['NSPipe', 'NSFileHandle'], what),
  };

  function encoding(enc) {
    if (enc !== UTF8) throw notEmulated('string encoding ' + enc + ' (only NSUTF8StringEncoding)');
  }

  function fail(errRef, msg) {
    if (errRef instanceof RefBox) errRef[0] = wrap(err(msg));
    return false;
  }

  // ---- the file system, seen as the Mac sees it ---------------------------------------------

  const real = (p) => sb.real(path.resolve(p));

  function flagged(p) {
    return sb.recordedFlag(p);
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

  // ---- methods ---------------------------------------------------------------------------------
  // name: [argument kinds, function(receiver, ...arguments)]. A function returns an internal
  // object (wrapped on the way out), a JavaScript primitive (a C value) or undefined (void).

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
    NSFileHandle: { fileHandleWithNullDevice: [[], () => ({ cls: 'NSFileHandle', nul: true })] },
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
        try {
          fs.accessSync(real(p), fs.constants.R_OK);
          return true;
        } catch (e) {
          return false;
        }
      }],
      contentsOfDirectoryAtPathError: [['str', 'err'], (o, p, e) => {
        try {
          return arr(fs.readdirSync(real(p)).sort().reverse().map(str));
        } catch (x) {
          fail(e, x.message);
          return NIL;
        }
      }],
      attributesOfItemAtPathError: [['str', 'err'], (o, p, e) => {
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

  // ---- wrappers ------------------------------------------------------------------------------

  function findMethod(o, name) {
    if (o.cls === 'Class') return (CLASS[o.name] || {})[name];
    if (o.cls === 'Alloc') return (INIT[o.of] || {})[name];
    for (let c = o.cls; c; c = PARENT[c]) {
      const m = (INSTANCE[c] || {})[name];
      if (m) return m;
    }
    return undefined;
  }

  function typeName(o) {
    return o.cls === 'Class' ? o.name : o.cls === 'Alloc' ? o.of + '.alloc' : o.cls;
  }

  function convertArgs(kinds, values, what) {
    if (values.length !== kinds.length) {
      throw new TypeError('stand-in: ' + what + ' takes ' + kinds.length + ' arguments, got ' + values.length);
    }
    return kinds.map((k, i) => {
      if (k === 'cfarrayOrJs') return (Array.isArray(values[i]) ? values[i].map(toObjC) : ARG.cfarray(values[i], what).a);
      return ARG[k](values[i], what);
    });
  }

  function result(v) {
    if (v !== null && typeof v === 'object' && typeof v.cls === 'string') return wrap(v);
    return v;
  }

  function call(o, name, m, values) {
    const what = typeName(o) + '.' + name;
    return result(m[1](o, ...convertArgs(m[0], values, what)));
  }

  function wrap(o) {
    if (o === undefined) return undefined;
    const handler = {
      get(target, prop) {
        if (typeof prop === 'symbol') {
          if (prop === Symbol.toPrimitive) {
            return () => {
              throw new TypeError('stand-in: an ObjC object used as a JavaScript value; use .js');
            };
          }
          return undefined;
        }
        if (prop === 'js') return unwrapOne(o);
        if (prop === 'isNil') return () => o.cls === 'nil';
        if (o.cls === 'nil') throw new Error('stand-in: message ' + prop + ' sent to nil');
        if (o.cls === 'Class' && prop === 'alloc' && INIT[o.name]) return wrap({ cls: 'Alloc', of: o.name });
        const m = findMethod(o, prop);
        if (!m) throw notEmulated(typeName(o) + '.' + prop);
        if (m[0].length === 0) return call(o, prop, m, []);
        return (...values) => call(o, prop, m, values);
      },
      set(target, prop, value) {
        const name = 'set' + String(prop).charAt(0).toUpperCase() + String(prop).slice(1);
        const m = o.cls === 'nil' ? undefined : findMethod(o, name);
        if (!m || m[0].length !== 1) throw notEmulated('setting ' + typeName(o) + '.' + String(prop));
        call(o, name, m, [value]);
        return true;
      },
      has: () => false,
      ownKeys: () => [],
      getOwnPropertyDescriptor: () => undefined,
    };
    const w = new Proxy({}, handler);
    internals.set(w, o);
    return w;
  }

  // A CoreFoundation result: only ObjC.castRefToObject makes something of it.
  const cfRefs = new WeakMap();
  function cfRef(o) {
    const r = new Proxy(
      {},
      {
        get(target, prop) {
          if (typeof prop === 'symbol') return undefined;
          throw new Error('stand-in: a CoreFoundation reference used directly (.' + prop + '); use ObjC.castRefToObject');
        },
      },
    );
    cfRefs.set(r, o);
    return r;
  }

  // ---- `$`, `ObjC`, `Ref` ----------------------------------------------------------------------

  const urlPaths = (a, what) => ARG.cfarray(a, what).a.map((u) => {
    if (u.cls !== 'NSURL') throw new TypeError('stand-in: ' + what + ' expects an array of NSURL');
    return sb.mac(u.path);
  });
  function noErrors(e, what) {
    if (e !== null && e !== undefined) throw notEmulated(what + ' with an error array');
  }

  const FUNCTIONS = {
    Foundation: {
      NSHomeDirectory: () => wrap(str(sb.home)),
    },
    CoreText: {
      CTFontManagerCopyAvailableFontURLs: () => cfRef(arr(fonts.available().map((p) => ({ cls: 'NSURL', path: p })))),
      CTFontManagerRegisterFontsForURLs: (urls, scope, e) => {
        const what = 'CTFontManagerRegisterFontsForURLs';
        noErrors(e, what);
        return fonts.register(urlPaths(urls, what), ARG.num(scope, what)).length === 0;
      },
      CTFontManagerUnregisterFontsForURLs: (urls, scope, e) => {
        const what = 'CTFontManagerUnregisterFontsForURLs';
        noErrors(e, what);
        return fonts.unregister(urlPaths(urls, what), ARG.num(scope, what)).length === 0;
      },
      CTFontManagerGetScopeForURL: (url) => fonts.scopeOf(sb.mac(ARG.url(url, 'CTFontManagerGetScopeForURL').path)),
    },
  };
  const CONSTANTS = {
    Foundation: { NSUTF8StringEncoding: UTF8 },
    CoreText: {
      kCTFontManagerScopeNone: 0,
      kCTFontManagerScopeProcess: 1,
      kCTFontManagerScopePersistent: 2,
      kCTFontManagerScopeUser: 2,
      kCTFontManagerScopeSession: 3,
    },
  };
  const CLASS_FRAMEWORK = { NSFont: 'AppKit', NSTask: 'Foundation' };

  function lookup(name) {
    for (const fw of Object.keys(FUNCTIONS)) {
      if (name in FUNCTIONS[fw]) return imported.has(fw) ? FUNCTIONS[fw][name] : undefined;
      if (name in CONSTANTS[fw]) return imported.has(fw) ? CONSTANTS[fw][name] : undefined;
    }
    if (name in CLASS || name in INIT) {
      const fw = CLASS_FRAMEWORK[name] || 'Foundation';
      return imported.has(fw) ? wrap({ cls: 'Class', name }) : undefined;
    }
    throw notEmulated('$.' + name);
  }

  const dollar = new Proxy(function $(...v) {
    if (v.length === 0) return wrap(NIL);
    return wrap(toObjC(v[0]));
  }, {
    get(target, prop) {
      if (typeof prop === 'symbol') return undefined;
      const v = lookup(prop);
      if (v === undefined) throw new Error('stand-in: $.' + prop + ' needs ObjC.import of its framework');
      return v;
    },
  });

  const FRAMEWORKS = { Foundation: ['Foundation'], CoreText: ['CoreText'], AppKit: ['AppKit'], Cocoa: ['AppKit'] };

  const ObjC = {
    import(name) {
      if (!FRAMEWORKS[name]) throw notEmulated('ObjC.import("' + name + '")');
      for (const fw of FRAMEWORKS[name]) imported.add(fw);
    },
    wrap: (v) => wrap(toObjC(v)),
    unwrap: (v) => (internals.has(v) ? unwrapOne(internals.get(v)) : v),
    deepUnwrap: (v) => (internals.has(v) ? unwrapDeep(internals.get(v)) : v),
    castRefToObject(r) {
      if (!cfRefs.has(r)) throw new TypeError('stand-in: ObjC.castRefToObject expects a CoreFoundation reference');
      return wrap(cfRefs.get(r));
    },
  };

  function Ref() {
    return new RefBox();
  }

  return { $: dollar, ObjC, Ref, isWrapper: (v) => internals.has(v) || cfRefs.has(v) };
}

module.exports = { createBridge };
