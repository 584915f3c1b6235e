'use strict';
// Font names from fontTools, batched into one Python run per call and cached per file path,
// size and modification time, so a run over thousands of fonts reads each file once.
const process = require('process');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const PY = path.join(__dirname, 'fontinfo.py');
const FONT_NAME = /\.(ttf|otf|ttc|otc)$/i;

function isFontName(name) {
  return FONT_NAME.test(name);
}

function keyOf(st) {
  return st.size + ':' + Math.floor(st.mtimeMs);
}

function loadCache(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    return {};
  }
}

function saveCache(file, cache) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const tmp = file + '.' + process.pid + '.tmp';
  fs.writeFileSync(tmp, JSON.stringify(cache));
  fs.renameSync(tmp, file);
}

// faces(sb, realPaths) -> Map realPath -> list of faces (null entries for unreadable faces);
// a missing file maps to [].
function faces(sb, realPaths) {
  const cacheFile = sb.statePath('fonts', 'cache.json');
  const cache = loadCache(cacheFile);
  const result = new Map();
  const todo = [];
  for (const p of realPaths) {
    let st;
    try {
      st = fs.statSync(p);
    } catch (e) {
      result.set(p, []);
      continue;
    }
    const hit = cache[p];
    if (hit && hit.key === keyOf(st)) result.set(p, hit.faces);
    else todo.push([p, keyOf(st)]);
  }
  if (todo.length > 0) {
    const run = spawnSync('/usr/bin/python3', [PY], {
      input: JSON.stringify(todo.map((t) => t[0])),
      maxBuffer: 1 << 28,
      encoding: 'utf8',
    });
    if (run.status !== 0) {
      process.stderr.write('stand-in: fontTools failed: ' + run.stderr + '\n');
      process.exit(64);
    }
    const got = JSON.parse(run.stdout);
    for (const [p, key] of todo) {
      cache[p] = { key, faces: got[p] || [] };
      result.set(p, cache[p].faces);
    }
    saveCache(cacheFile, cache);
  }
  return result;
}

module.exports = { faces, isFontName };
