// The completion run of word-fonts.js on lists it cannot handle, in Node with the stand-in's
// bridge (see wordfonts-load.js): each is left alone, unflagged, with its result.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { loadReader, inSandbox, MACOS } = require('./wordfonts-load.js');

const reader = loadReader();

function flagged(file) {
  const ls = inSandbox(reader, () => spawnSync(path.join(MACOS, 'bin/ls'), ['-lO', file], { encoding: 'utf8' }));
  assert.strictEqual(ls.status, 0, ls.stderr);
  return / uchg /.test(ls.stdout);
}

test('lists it cannot handle are left alone with their result', () => {
  const p = inSandbox(reader, () => reader.paths());
  fs.mkdirSync(p.cache, { recursive: true });
  // The script lives in the support folder, so the installer has made it.
  fs.mkdirSync(path.dirname(p.stamp), { recursive: true });
  const cases = [
    ['{"vm":2,"vi":5,"fl":[]}', 'unknown font list format 2.5, left alone'],
    ['{"vm":"1","vi":3,"fl":[]}', 'unknown font list format 1.3, left alone'],
    ['{"vm":1,"vi":3}', 'unknown font list format 1.3, left alone'],
    ['{"fl":[]}', 'unknown font list format undefined.undefined, left alone'],
    ['[1,2]', 'unknown font list format undefined.undefined, left alone'],
    ['{"vm":1,"fl":{"p":"x"}}', 'unknown font list format 1.undefined, left alone'],
    ['null', 'unreadable font list, left alone'],
    ['{"vm":1,"fl":[', 'unreadable font list, left alone'],
    ['', 'unreadable font list, left alone'],
    // Not UTF-8.
    [Buffer.from('{"vm":1,"fl":[],"x":"\xff\xfe"}', 'latin1'), 'unreadable font list, left alone'],
  ];
  for (const [list, expected] of cases) {
    const bytes = Buffer.from(list);
    fs.writeFileSync(p.list, bytes);
    assert.strictEqual(inSandbox(reader, () => reader.main()), expected, String(list));
    assert.deepStrictEqual(fs.readFileSync(p.list), bytes, 'changed: ' + String(list));
    assert.ok(!flagged(p.list), 'flagged: ' + String(list));
  }
  // The first of these runs stored the stamp, without a list change.
  assert.ok(fs.statSync(p.stamp).size > 0);
  assert.ok(!fs.existsSync(p.refusal));
});
