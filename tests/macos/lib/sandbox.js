'use strict';
// Where a sandbox keeps things, and how Mac paths map onto it. Every stand-in finds its sandbox
// from HOME, as every macOS tool finds the user's files from the account.
const process = require('process');
const fs = require('fs');
const path = require('path');

// The absolute Mac paths that live under DIR/root.
const ROOTED = ['/Library', '/System', '/Applications'];

function fail(message) {
  process.stderr.write('stand-in: ' + message + '\n');
  process.exit(64);
}

function open() {
  const home = process.env.HOME || '';
  const dir = path.dirname(home);
  if (!home || !fs.existsSync(path.join(dir, '.macos-sandbox'))) {
    fail('HOME=' + home + ' is not the home of a sandbox (run through tests/macos/sandbox)');
  }
  const root = path.join(dir, 'root');
  const state = path.join(dir, 'state');
  const isRooted = (p) => ROOTED.some((r) => p === r || p.startsWith(r + '/'));
  return {
    dir,
    home,
    root,
    state,
    // A Mac path as this machine knows it.
    real(p) {
      return isRooted(p) ? root + p : p;
    },
    // A path of this machine as the Mac shows it.
    mac(p) {
      return p.startsWith(root + '/') ? p.slice(root.length) : p;
    },
    statePath(...parts) {
      return path.join(state, ...parts);
    },
    readLines(file) {
      try {
        return fs.readFileSync(file, 'utf8').split('\n').filter((l) => l !== '');
      } catch (e) {
        return [];
      }
    },
    // Replaces a state file whole, so a reader never sees half of it.
    writeLines(file, lines) {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      const tmp = file + '.' + process.pid + '.tmp';
      fs.writeFileSync(tmp, lines.map((l) => l + '\n').join(''));
      fs.renameSync(tmp, file);
    },
    // The flag uchg in the recorded mode (where chattr +i is not available).
    recordedFlag(realPath) {
      if (this.readLines(this.statePath('uchg-mode'))[0] !== 'recorded') return false;
      let canon = realPath;
      try {
        canon = fs.realpathSync(realPath);
      } catch (e) {
        return false;
      }
      return this.readLines(this.statePath('uchg')).includes(canon);
    },
  };
}

// pause(ms): the stand-in waits as a Mac program that sleeps does, without a busy loop.
function pause(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

module.exports = { open, fail, pause };
