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

function main(args) {
  if (args.length !== 2 || args[0] !== 'SPFontsDataType' || args[1] !== '-json') {
    sandbox.fail('system_profiler ' + args.join(' ') + ' not emulated');
  }
  const sb = sandbox.open();
  const delay = Number(sb.readLines(sb.statePath('switches', 'system_profiler-delay'))[0]) || 0;
  if (delay > 0) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, delay * 1000);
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
