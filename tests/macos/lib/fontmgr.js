'use strict';
// The font manager of the simulated Mac: font folders that are active by themselves, explicit
// registrations per scope, and files switched off by an unregistration at the persistent scope.
// Paths are kept as the Mac shows them; the sandbox maps them onto this machine.
const process = require('process');
const { Buffer } = require('buffer');
const fs = require('fs');
const path = require('path');
const fontinfo = require('./fontinfo');

const PERSISTENT = 2;
const SESSION = 3;

// Error codes of CTFontManager (kCTFontManagerError...).
const E_NOT_FOUND = 101;
const E_INVALID = 104;
const E_ALREADY = 105;

// The font manager reads the file, not its name: TrueType, OpenType and collections.
function looksLikeFont(realPath) {
  const head = Buffer.alloc(4);
  let fd;
  try {
    fd = fs.openSync(realPath, 'r');
    if (fs.readSync(fd, head, 0, 4, 0) < 4) return false;
  } catch (e) {
    return false;
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
  return head.readUInt32BE(0) === 0x00010000 || ['OTTO', 'true', 'ttcf'].includes(head.toString('latin1'));
}
const E_NOT_REGISTERED = 201;

function folders(sb) {
  return ['/System/Library/Fonts', '/Library/Fonts', sb.home + '/Library/Fonts'];
}

function walk(realDir, out) {
  let entries;
  try {
    entries = fs.readdirSync(realDir, { withFileTypes: true });
  } catch (e) {
    return;
  }
  for (const e of entries) {
    const p = path.join(realDir, e.name);
    if (e.isDirectory()) walk(p, out);
    // A link counts only when what it names is there; a plain file is there.
    else if (fontinfo.isFontName(e.name) && (!e.isSymbolicLink() || fs.existsSync(p))) out.push(p);
  }
}

function open(sb) {
  const regFile = sb.statePath('fonts', 'registered');
  const offFile = sb.statePath('fonts', 'off');
  const registered = sb.readLines(regFile).map((l) => {
    const tab = l.indexOf('\t');
    return { scope: Number(l.slice(0, tab)), path: l.slice(tab + 1) };
  });
  const off = new Set(sb.readLines(offFile));
  const inFolder = (p) => folders(sb).some((f) => p.startsWith(f + '/'));
  const exists = (p) => fs.existsSync(sb.real(p));
  const isRegistered = (p, scope) => registered.some((r) => r.path === p && r.scope === scope);
  // A file of a font folder is active at the persistent scope unless switched off.
  const autoActive = (p) => inFolder(p) && fontinfo.isFontName(p) && exists(p) && !off.has(p);

  function save() {
    sb.writeLines(regFile, registered.map((r) => r.scope + '\t' + r.path));
    sb.writeLines(offFile, [...off]);
  }

  function checkScope(scope) {
    if (scope !== PERSISTENT && scope !== SESSION) {
      throw new Error('stand-in: font manager scope ' + scope + ' not emulated (only 2 and 3)');
    }
  }

  return {
    folderFiles() {
      const out = [];
      for (const f of folders(sb)) walk(sb.real(f), out);
      return out.map((p) => sb.mac(p));
    },
    // Every URL the font manager lists: active folder files and every registration, also a
    // stale one whose file is gone.
    available() {
      return [...this.availableSplit().all].sort();
    },
    // The available URLs, and those of them known to exist (the folder files just listed).
    availableSplit() {
      const found = this.folderFiles().filter((p) => !off.has(p));
      const all = new Set(found);
      for (const r of registered) all.add(r.path);
      return { all, found: new Set(found) };
    },
    // Errors per path (empty when all succeeded).
    register(paths, scope) {
      checkScope(scope);
      const errors = [];
      for (const p of paths) {
        if (!exists(p)) errors.push({ path: p, code: E_NOT_FOUND });
        else if (!looksLikeFont(sb.real(p))) errors.push({ path: p, code: E_INVALID });
        else if (isRegistered(p, scope)) errors.push({ path: p, code: E_ALREADY });
        else if (scope === PERSISTENT && autoActive(p)) errors.push({ path: p, code: E_ALREADY });
        else if (scope === PERSISTENT && inFolder(p) && off.has(p)) off.delete(p);
        else registered.push({ scope, path: p });
      }
      save();
      return errors;
    },
    unregister(paths, scope) {
      checkScope(scope);
      const errors = [];
      for (const p of paths) {
        const i = registered.findIndex((r) => r.path === p && r.scope === scope);
        if (i >= 0) registered.splice(i, 1);
        else if (scope === PERSISTENT && autoActive(p)) off.add(p);
        else errors.push({ path: p, code: E_NOT_REGISTERED });
      }
      save();
      return errors;
    },
    scopeOf(p) {
      if (isRegistered(p, PERSISTENT) || autoActive(p)) return PERSISTENT;
      if (isRegistered(p, SESSION)) return SESSION;
      return 0;
    },
    // Available files that exist, with their faces (real path -> faces).
    activeFaces() {
      const { all, found } = this.availableSplit();
      const real = [...all].sort().filter((p) => found.has(p) || exists(p)).map((p) => sb.real(p));
      return fontinfo.faces(sb, real);
    },
    isOff(p) {
      return off.has(p);
    },
  };
}

module.exports = { open, PERSISTENT, SESSION };
