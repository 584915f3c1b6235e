// Loads the font reader of word-fonts.js into Node without running the script: the file is
// pure JavaScript for Automation, so its one top-level bridge use gets a stand-in and its
// closing call to main() is left out.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE = path.join(__dirname, '../../tools/installers/scripts/word-fonts.js');

function loadReader() {
  const text = fs.readFileSync(SOURCE, 'utf8');
  const body = text.replace(/\nmain\(\);\s*$/, '\n');
  if (body === text) throw new Error('word-fonts.js no longer ends with main();');
  const context = vm.createContext({
    ObjC: { import() {} },
    $: { NSFileManager: { defaultManager: {} } },
  });
  vm.runInContext(body + '\n;({ decodeBase64, readFaces, quote });', context, { filename: SOURCE });
  return vm.runInContext('({ decodeBase64, readFaces, quote })', context);
}

// The face records of a file exactly as the script makes them: bytes through base64.
function facesOfFile(reader, file) {
  const bytes = reader.decodeBase64(fs.readFileSync(file).toString('base64'));
  return JSON.parse(JSON.stringify(reader.readFaces(bytes)));
}

module.exports = { loadReader, facesOfFile };
