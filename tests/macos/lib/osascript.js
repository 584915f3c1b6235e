'use strict';
// osascript: JavaScript for Automation through the bridge, and the one AppleScript command the
// scripts send. Loaded by bin/osascript, whose path is the process's first argument.
const process = require('process');
const fs = require('fs');
const vm = require('vm');
const sandbox = require('./sandbox');
const { createBridge } = require('./objc');

// What a JavaScriptCore context offers; every other global of Node goes before a script runs.
const ECMASCRIPT = new Set(
  ('Object Function Array Number parseFloat parseInt Infinity NaN undefined Boolean String Symbol Date ' +
    'Promise RegExp Error AggregateError EvalError RangeError ReferenceError SyntaxError TypeError URIError ' +
    'globalThis JSON Math Intl ArrayBuffer Atomics Uint8Array Int8Array Uint16Array Int16Array Uint32Array ' +
    'Int32Array Float32Array Float64Array Uint8ClampedArray BigUint64Array BigInt64Array DataView Map BigInt ' +
    'Set WeakMap WeakSet Proxy Reflect FinalizationRegistry WeakRef decodeURI decodeURIComponent encodeURI ' +
    'encodeURIComponent escape unescape eval isFinite isNaN SharedArrayBuffer WebAssembly').split(' '),
);

// The script's text; a file that cannot be read ends the run as osascript does.
function scriptText(o) {
  if (o.file === null) return o.lines.join('\n');
  try {
    return fs.readFileSync(o.file === '-' ? 0 : o.file, 'utf8');
  } catch (e) {
    fs.writeSync(2, 'osascript: ' + o.file + ': No such file or directory\n');
    process.exit(1);
  }
  return '';
}

function usage(message) {
  sandbox.fail('osascript ' + message);
}

function parseArgs(list) {
  const o = { lang: 'AppleScript', lines: [], file: null, args: [] };
  let i = 0;
  while (i < list.length) {
    const a = list[i];
    if (a === '-l' && i + 1 < list.length) {
      o.lang = list[i + 1];
      i += 2;
    } else if (a === '-e' && i + 1 < list.length) {
      o.lines.push(list[i + 1]);
      i += 2;
    } else if (a.startsWith('-') && a !== '-') {
      usage('option ' + a + ' not emulated');
    } else {
      break;
    }
  }
  if (o.lines.length === 0) {
    if (i >= list.length) usage('without a script (interactive use) not emulated');
    o.file = list[i];
    i += 1;
  }
  o.args = list.slice(i);
  if (o.lang !== 'JavaScript' && o.lang !== 'AppleScript') usage('language ' + o.lang + ' not emulated');
  return o;
}

function appleScript(sb, o) {
  const text = scriptText(o);
  if (text.trim() !== 'quit app "Microsoft Word"' || o.args.length > 0) usage('AppleScript ' + JSON.stringify(text) + ' not emulated');
  // Loaded here only: the one AppleScript command is rare, JavaScript runs are many.
  process.exit(require('./word').quitApp(sb));
}

function format(v, isWrapper) {
  if (v === undefined) return null;
  if (v === null) return 'null';
  if (typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean') return String(v);
  if (Array.isArray(v) && !isWrapper(v)) return v.map((x) => format(x, isWrapper)).join(', ');
  usage('result of this type (' + (isWrapper(v) ? 'ObjC object' : typeof v) + ') not emulated');
  return null;
}

function describe(v, isWrapper) {
  if (isWrapper(v)) return '[id ObjC object]';
  if (typeof v === 'string') return v;
  try {
    return JSON.stringify(v);
  } catch (e) {
    return String(v);
  }
}

function javaScript(sb, argv0, rawArgs, o) {
  let source = scriptText(o);
  if (source.startsWith('#!')) source = source.replace(/^#![^\n]*/, '');
  const bridge = createBridge(sb, argv0, rawArgs);
  const write = (s) => fs.writeSync(2, s);
  const out = (s) => fs.writeSync(1, s);
  const exit = process.exit.bind(process);
  const where = o.file === null || o.file === '-' ? '' : o.file + ': ';

  for (const name of Object.getOwnPropertyNames(globalThis)) {
    if (!ECMASCRIPT.has(name)) delete globalThis[name];
  }
  globalThis.ObjC = bridge.ObjC;
  globalThis.$ = bridge.$;
  globalThis.Ref = bridge.Ref;
  globalThis.console = { log: (...a) => write(a.map((x) => describe(x, bridge.isWrapper)).join(' ') + '\n') };
  globalThis.delay = (seconds) => sandbox.pause(seconds * 1000);

  let result;
  try {
    result = vm.runInThisContext(source, { filename: o.file || '-e' });
    if (typeof globalThis.run === 'function') result = globalThis.run(o.args.slice());
  } catch (e) {
    const message = e instanceof Error ? e.name + ': ' + e.message : String(e);
    write(where + 'execution error: Error: ' + message + ' (-2700)\n');
    exit(1);
  }
  const text = format(result, bridge.isWrapper);
  if (text !== null) out(text + '\n');
  exit(0);
}

function main(argv) {
  const sb = sandbox.open();
  const argv0 = argv[0];
  const o = parseArgs(argv.slice(1));
  if (o.lang === 'AppleScript') appleScript(sb, o);
  else javaScript(sb, argv0, argv.slice(1), o);
}

main(process.argv.slice(1));
