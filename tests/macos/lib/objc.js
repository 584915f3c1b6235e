'use strict';
// The ObjC bridge of JavaScript for Automation, for the calls the scripts make: `$`, `ObjC`,
// `Ref`, wrapped objects whose zero-argument methods are properties, one-level `.js`
// unwrapping, wrapped nil and opaque CoreFoundation references. Anything else throws, so that
// a script cannot come to rely on something this bridge only guesses at. The classes' methods
// are in foundation.js.
const process = require('process');
const fs = require('fs');
const fontmgr = require('./fontmgr');
const foundation = require('./foundation');

const { UTF8 } = foundation;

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

  function fail(errRef, msg, code) {
    if (errRef instanceof RefBox) errRef[0] = wrap(err(msg, code));
    return false;
  }

  const { CLASS, INIT, INSTANCE, PARENT } = foundation.classes({
    sb, fonts, argv0, args, NIL, str, num, arr, data, fail, notEmulated,
  });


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
