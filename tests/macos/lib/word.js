'use strict';
// The fake Microsoft Word: its bundle, its running process and its own font list, which it cuts
// at about 2200 faces (system fonts first, then the user's in alphabetical order) and cannot
// replace while the list carries the flag uchg.
const process = require('process');
const fs = require('fs');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const fontinfo = require('./fontinfo');
const fontmgr = require('./fontmgr');
const { pause } = require('./sandbox');

const PROCESS_NAME = 'Microsoft Word';
const DEFAULT_CUT = 2200;
const BUNDLE = 'Microsoft Word.app';

// The process: a Python whose comm is "Microsoft Word", so that the real pgrep -x finds it; it
// ends by itself when its sandbox is gone, and at once on SIGTERM (fake-word stop).
// Before it ends it takes another name, so that it is not found while it waits to be reaped.
// SIGUSR1 is the quit event of AppleScript: Word ends at once, or, with a number of seconds in
// state/word/quit-delay, answers (the file state/word/answered) and ends that much later; with
// "never" there it stays, as Word does while a document asks to be saved.
const PROCESS_PROGRAM = [
  'import ctypes, os, signal, sys, time',
  'libc = ctypes.CDLL(None)',
  'state = os.path.join(sys.argv[1], "state", "word")',
  'quit_at = None',
  'def leave(*_):',
  '    libc.prctl(15, b"word-quit", 0, 0, 0)',
  '    os._exit(0)',
  'def asked(*_):',
  '    global quit_at',
  '    try:',
  '        delay = open(os.path.join(state, "quit-delay")).read().strip() or "0"',
  '    except OSError:',
  '        delay = "0"',
  '    if delay == "never":',
  '        return',
  '    if float(delay) <= 0:',
  '        leave()',
  '    quit_at = time.monotonic() + float(delay)',
  '    open(os.path.join(state, "answered"), "w").close()',
  'signal.signal(signal.SIGTERM, leave)',
  'signal.signal(signal.SIGUSR1, asked)',
  'libc.prctl(15, b"' + PROCESS_NAME + '", 0, 0, 0)',
  'marker = os.path.join(sys.argv[1], ".macos-sandbox")',
  'while os.path.exists(marker):',
  '    if quit_at is not None and time.monotonic() >= quit_at:',
  '        leave()',
  '    time.sleep(0.05)',
  'leave()',
].join('\n');

function paths(sb) {
  const cache = path.join(sb.home, 'Library/Containers/com.microsoft.Word/Data/Library/Application Support/Microsoft/FontCache');
  return {
    cache,
    list: path.join(cache, 'systemfontmetadata.json'),
    pid: sb.statePath('word', 'pid'),
    cut: sb.statePath('word', 'cut'),
    built: sb.statePath('word', 'built'),
    log: sb.statePath('word', 'log'),
    apps: [path.join(sb.root, 'Applications', BUNDLE), path.join(sb.home, 'Applications', BUNDLE)],
  };
}

function log(sb, line) {
  const file = paths(sb).log;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.appendFileSync(file, line + '\n');
}

function pidOf(sb) {
  const pid = Number(sb.readLines(paths(sb).pid)[0]);
  if (!pid) return 0;
  try {
    return fs.readFileSync('/proc/' + pid + '/comm', 'utf8').trim() === PROCESS_NAME &&
      !/^State:\s+Z/m.test(fs.readFileSync('/proc/' + pid + '/status', 'utf8')) ? pid : 0;
  } catch (e) {
    return 0;
  }
}

function placed(sb) {
  return paths(sb).apps.find((app) => fs.existsSync(path.join(app, 'Contents/Info.plist')));
}

function bundleVersion(app) {
  const r = spawnSync('/usr/bin/python3', ['-c', 'import plistlib,sys; print(plistlib.load(open(sys.argv[1],"rb"))["CFBundleVersion"])', path.join(app, 'Contents/Info.plist')], { encoding: 'utf8' });
  return r.stdout.trim();
}

function place(sb, user, version) {
  const app = paths(sb).apps[user ? 1 : 0];
  fs.mkdirSync(path.join(app, 'Contents'), { recursive: true });
  const plist = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
    '<plist version="1.0">',
    '<dict>',
    '\t<key>CFBundleIdentifier</key>',
    '\t<string>com.microsoft.Word</string>',
    '\t<key>CFBundleName</key>',
    '\t<string>Microsoft Word</string>',
    '\t<key>CFBundleVersion</key>',
    '\t<string>' + version + '</string>',
    '</dict>',
    '</plist>',
    '',
  ].join('\n');
  fs.writeFileSync(path.join(app, 'Contents/Info.plist'), plist);
}

function unplace(sb) {
  for (const app of paths(sb).apps) fs.rmSync(app, { recursive: true, force: true });
}

function pair(text) {
  return ['en-US', text];
}

function faceRecord(f) {
  return {
    fi: f.fi,
    fa: pair(f.family),
    pf: pair(f.tf),
    f: pair(f.sub),
    pa: pair(f.tsf),
    fu: pair(f.full),
    g: pair(f.family),
    ps: pair(f.ps),
    t: pair(f.tsf),
    w: f.weight,
    st: f.width,
    sy: f.italic ? 2 : 0,
  };
}

function listFolder(realDir, recursive) {
  const out = [];
  let entries;
  try {
    entries = fs.readdirSync(realDir, { withFileTypes: true });
  } catch (e) {
    return out;
  }
  for (const e of entries) {
    const p = path.join(realDir, e.name);
    if (e.isDirectory()) {
      if (recursive) out.push(...listFolder(p, true));
    } else if (fontinfo.isFontName(e.name)) {
      out.push(p);
    }
  }
  return out;
}

// The list as Word builds it: whole files, system fonts first, until the cut is reached.
function buildList(sb) {
  const fonts = fontmgr.open(sb);
  const system = [...listFolder(sb.real('/System/Library/Fonts'), true).sort(), ...listFolder(sb.real('/Library/Fonts'), true).sort()];
  const user = listFolder(path.join(sb.home, 'Library/Fonts'), false);
  const all = [...system, ...user].filter((p) => !fonts.isOff(sb.mac(p)));
  const faces = fontinfo.faces(sb, all);
  const records = (list) => list
    .map((p) => ({ p, ft: (faces.get(p) || []).filter((f) => f !== null) }))
    .filter((r) => r.ft.length > 0);
  const family = (r) => r.ft[0].family.toLowerCase();
  const userRecords = records(user.filter((p) => all.includes(p)))
    .sort((a, b) => (family(a) < family(b) ? -1 : family(a) > family(b) ? 1 : a.p < b.p ? -1 : a.p > b.p ? 1 : 0));
  const cut = Number(sb.readLines(paths(sb).cut)[0]) || DEFAULT_CUT;
  const fl = [];
  let fc = 0;
  for (const r of [...records(system.filter((p) => all.includes(p))), ...userRecords]) {
    if (fc >= cut) break;
    const st = fs.statSync(r.p);
    const mac = sb.mac(r.p);
    fl.push({ i: path.basename(mac), p: mac, s: st.size, ts: Math.floor(st.mtimeMs / 1000), l: 1, ft: r.ft.map(faceRecord) });
    fc += r.ft.length;
  }
  return { vm: 1, vi: 3, fc, fl };
}

// Writes a fresh list, replacing the old one by a rename as Word does; false when refused.
function rebuild(sb) {
  const p = paths(sb);
  fs.mkdirSync(p.cache, { recursive: true });
  if (sb.recordedFlag(p.list)) {
    log(sb, 'replace refused: the list is flagged');
    return false;
  }
  const text = JSON.stringify(buildList(sb));
  const tmp = p.list + '.' + process.pid + '.tmp';
  fs.writeFileSync(tmp, text);
  try {
    fs.renameSync(tmp, p.list);
  } catch (e) {
    fs.unlinkSync(tmp);
    log(sb, 'replace refused: ' + e.code);
    return false;
  }
  const app = placed(sb);
  fs.writeFileSync(p.built, (app ? bundleVersion(app) : '') + '\n' + sb.readLines(sb.statePath('build'))[0] + '\n');
  log(sb, 'list written: ' + JSON.parse(text).fc + ' faces');
  return true;
}

function start(sb) {
  const p = paths(sb);
  const app = placed(sb);
  if (!app) sandbox_fail('fake Word is not placed (fake-word DIR place)');
  if (pidOf(sb)) return;
  const now = bundleVersion(app) + '\n' + sb.readLines(sb.statePath('build'))[0] + '\n';
  let built = null;
  try {
    built = fs.readFileSync(p.built, 'utf8');
  } catch (e) {
    // never built
  }
  if (!fs.existsSync(p.list) || built !== now) rebuild(sb);
  const child = spawn('/usr/bin/python3', ['-c', PROCESS_PROGRAM, sb.dir], { detached: true, stdio: 'ignore' });
  child.unref();
  fs.mkdirSync(path.dirname(p.pid), { recursive: true });
  fs.writeFileSync(p.pid, child.pid + '\n');
  for (let i = 0; i < 100 && !pidOf(sb); i++) pause(20);
}

// Ends the process and waits until it is gone, as an application quits on request.
function quit(sb) {
  const pid = pidOf(sb);
  if (pid) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch (e) {
      // already gone
    }
    for (let i = 0; i < 250 && pidOf(sb); i++) pause(20);
  }
  fs.rmSync(paths(sb).pid, { force: true });
}

// quit app "Microsoft Word": the quit event, answered by Word, which then ends in its own time.
// No answer within 5 s is AppleScript's timeout (2 minutes on a Mac), status 1.
function quitApp(sb) {
  const pid = pidOf(sb);
  if (!pid) return 0;
  const answered = sb.statePath('word', 'answered');
  fs.rmSync(answered, { force: true });
  try {
    process.kill(pid, 'SIGUSR1');
  } catch (e) {
    return 0;
  }
  for (let i = 0; i < 250 && pidOf(sb) && !fs.existsSync(answered); i++) {
    pause(20);
  }
  if (!pidOf(sb)) fs.rmSync(paths(sb).pid, { force: true });
  if (!pidOf(sb) || fs.existsSync(answered)) return 0;
  process.stderr.write('execution error: Microsoft Word got an error: AppleEvent timed out. (-1712)\n');
  return 1;
}

function sandbox_fail(message) {
  process.stderr.write('stand-in: ' + message + '\n');
  process.exit(64);
}

module.exports = { place, unplace, start, quit, quitApp, rebuild, running: (sb) => pidOf(sb) !== 0, buildList };
