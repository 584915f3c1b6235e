// Loads the font reader and the runs of word-fonts.js into Node without running the script: the script's
// text, without its closing call to main(), runs with the macOS stand-in's bridge for
// JavaScript for Automation, so that its file handle calls meet the same strict emulation as in
// the script suites. The sandbox it needs is a temporary folder, removed when the process ends.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const { spawnSync } = require('node:child_process');

const SOURCE = path.join(__dirname, '../../tools/installers/scripts/word-fonts.js');
const MACOS = path.join(__dirname, '../macos');

function bridgeIn(dir) {
  const prepared = spawnSync(path.join(MACOS, 'sandbox'), [dir, '--prepare'], { stdio: 'inherit' });
  if (prepared.status !== 0) throw new Error('the stand-in sandbox could not be prepared');
  const sandbox = require(path.join(MACOS, 'lib/sandbox'));
  const { createBridge } = require(path.join(MACOS, 'lib/objc'));
  const home = process.env.HOME;
  process.env.HOME = path.join(dir, 'home');
  try {
    return createBridge(sandbox.open(), 'osascript', []);
  } finally {
    process.env.HOME = home;
  }
}

// The reader's functions, and `decoded()`: the bytes that reached the script through base64
// so far (the script's own decoder, counted).
function loadReader() {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'wordfonts-reader-')));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const text = fs.readFileSync(SOURCE, 'utf8');
  const body = text.replace(/\nmain\(\);\s*$/, '\n');
  if (body === text) throw new Error('word-fonts.js no longer ends with main();');
  const bridge = bridgeIn(dir);
  // As a function body rather than in a context of its own: a vm context's globals are slow
  // enough to hide what the reader itself costs.
  const counting = `
    let decodedBytes = 0;
    const decodeUncounted = decodeBase64;
    decodeBase64 = (text) => {
      const bytes = decodeUncounted(text);
      if (bytes !== null) decodedBytes += bytes.length;
      return bytes;
    };
    return { decodeBase64: decodeUncounted, readFont, quote, LIMITS, decoded: () => decodedBytes, main, paths };`;
  const script = vm.runInThisContext('(function (ObjC, $, Ref) {' + body + counting + '\n})', { filename: SOURCE });
  return { scratch: dir, ...script(bridge.ObjC, bridge.$, bridge.Ref) };
}

// inSandbox(reader, fn): fn's result, fn called with the environment of a process on the
// reader's simulated Mac (its HOME, the stand-in's commands first on PATH), as the commands that
// the script runs need it.
function inSandbox(reader, fn) {
  const saved = { HOME: process.env.HOME, PATH: process.env.PATH };
  process.env.HOME = path.join(reader.scratch, 'home');
  process.env.PATH = path.join(MACOS, 'bin') + ':' + saved.PATH;
  try {
    return fn();
  } finally {
    for (const [name, value] of Object.entries(saved)) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  }
}

// The face records of a file exactly as the script makes them (plain JSON values).
function facesOfFile(reader, file) {
  const font = reader.readFont(file);
  return font === null ? null : JSON.parse(JSON.stringify(font.faces));
}

module.exports = { loadReader, facesOfFile, inSandbox, MACOS };
