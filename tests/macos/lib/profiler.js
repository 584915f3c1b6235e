'use strict';
// system_profiler SPFontsDataType -json over the active fonts of the simulated Mac. Paths are
// this machine's real ones: the installer tests each with the shell.
const process = require('process');
const fs = require('fs');
const path = require('path');
const sandbox = require('./sandbox');
const fontmgr = require('./fontmgr');

// The real command's layout: two-blank indents and " : " between key and value.
function layout(v, indent) {
  const pad = '  '.repeat(indent + 1);
  const end = '  '.repeat(indent);
  if (Array.isArray(v)) {
    if (v.length === 0) return '[ ]';
    return '[\n' + v.map((x) => pad + layout(x, indent + 1)).join(',\n') + '\n' + end + ']';
  }
  if (v !== null && typeof v === 'object') {
    const keys = Object.keys(v);
    if (keys.length === 0) return '{ }';
    return '{\n' + keys.map((k) => pad + JSON.stringify(k) + ' : ' + layout(v[k], indent + 1)).join(',\n') + '\n' + end + '}';
  }
  return JSON.stringify(v);
}

function typeOf(file) {
  const ext = path.extname(file).toLowerCase();
  return ext === '.otf' || ext === '.otc' ? 'opentype' : 'truetype';
}

// The switch holds a number of seconds to wait, or "hold": wait until it says so no longer
// (a test lets the command go on when it has seen what it wanted), at most five minutes.
function waitAsSwitched(sb, file) {
  const setting = sb.readLines(file)[0];
  if (setting !== 'hold') {
    const delay = Number(setting) || 0;
    if (delay > 0) sandbox.pause(delay * 1000);
    return;
  }
  const end = Date.now() + 300000;
  while (sb.readLines(file)[0] === 'hold' && Date.now() < end) sandbox.pause(50);
}

function main(args) {
  if (args.length !== 2 || args[0] !== 'SPFontsDataType' || args[1] !== '-json') {
    sandbox.fail('system_profiler ' + args.join(' ') + ' not emulated');
  }
  const sb = sandbox.open();
  waitAsSwitched(sb, sb.statePath('switches', 'system_profiler-delay'));
  if (fs.existsSync(sb.statePath('switches', 'system_profiler-fails'))) {
    process.stderr.write('system_profiler: SPFontsDataType: the data could not be gathered\n');
    process.exit(1);
  }
  const entries = [];
  for (const [file, faces] of fontmgr.open(sb).activeFaces()) {
    const ok = faces.filter((f) => f !== null);
    entries.push({
      _name: path.basename(file),
      enabled: 'yes',
      path: file,
      type: typeOf(file),
      typefaces: ok.map((f) => ({
        _name: f.ps,
        copy_protected: 'no',
        duplicate: 'no',
        embeddable: 'yes',
        enabled: 'yes',
        family: f.family,
        fullname: f.full,
        outline: 'yes',
        style: f.sub,
        unique: 'yes',
        valid: 'yes',
      })),
      valid: ok.length > 0 ? 'yes' : 'no',
    });
  }
  process.stdout.write(layout({ SPFontsDataType: entries }, 0) + '\n');
}

main(process.argv.slice(2));
