'use strict';
// fake-word DIR COMMAND: see the README of the stand-in.
const process = require('process');
const sandbox = require('./sandbox');
const word = require('./word');

function main(args) {
  const sb = sandbox.open();
  const cmd = args[0];
  if (cmd === 'place') {
    const user = args[1] === '--user';
    word.place(sb, user, args[user ? 2 : 1] || '16.89');
  } else if (cmd === 'unplace') {
    word.unplace(sb);
  } else if (cmd === 'start') {
    word.start(sb);
  } else if (cmd === 'stop') {
    word.quit(sb);
  } else if (cmd === 'rebuild') {
    process.exitCode = word.rebuild(sb) ? 0 : 1;
  } else if (cmd === 'running') {
    process.exitCode = word.running(sb) ? 0 : 1;
  } else {
    sandbox.fail('fake-word ' + (cmd || '') + ': unknown command');
  }
}

main(process.argv.slice(2));
