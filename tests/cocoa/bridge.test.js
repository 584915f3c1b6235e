// The page side of the macOS window's page calls, run in node against a stand-in for WebKit's
// message handler with reply: the scripts are read from view_cocoa.mm as the program injects them.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const source = fs.readFileSync(path.join(__dirname, '../../tools/installers/app/view_cocoa.mm'), 'utf8');
const bridgeScript = source.match(/kBridgeScript = R"js\(([\s\S]*?)\)js"/)[1];

// bindingScript(name): its string literals joined, with the quoted name where `n` stands.
function bindingScript(name) {
  const body = source.match(/std::string bindingScript\([^)]*\) \{([\s\S]*?)\n\}/)[1];
  const ret = body.slice(body.indexOf('return'));
  let js = '';
  for (const m of ret.matchAll(/"((?:[^"\\]|\\.)*)"|\bn\b/g)) js += m[1] !== undefined ? JSON.parse(`"${m[1]}"`) : JSON.stringify(name);
  return js;
}

// A page with the bridge and the given names; `native(name, argsJson)` answers like the
// reply handler: {reply} resolves with that text, {error} rejects the way WebKit does.
function page(names, native) {
  const posted = [];
  const ctx = {};
  ctx.window = ctx;
  ctx.webkit = {
    messageHandlers: {
      ilvex: {
        postMessage(body) {
          posted.push(body);
          const r = native(body[0], body[1]);
          return r.error !== undefined ? Promise.reject(new Error(r.error)) : Promise.resolve(r.reply);
        },
      },
    },
  };
  vm.createContext(ctx);
  vm.runInContext(bridgeScript, ctx);
  for (const n of names) vm.runInContext(bindingScript(n), ctx);
  return { ctx, posted };
}

test('a call posts its name and its arguments as one JSON array, and resolves with the parsed result', async () => {
  const { ctx, posted } = page(['ilvexInstall', 'ilvexDetect'], (name) =>
    name === 'ilvexDetect' ? { reply: '[{"id":"fonts","found":true}]' } : { reply: 'null' });
  assert.equal(await ctx.ilvexInstall('online', ['fonts', 'word']), null);
  assert.deepEqual(JSON.parse(JSON.stringify(await ctx.ilvexDetect())), [{ id: 'fonts', found: true }]);
  assert.deepEqual(JSON.parse(JSON.stringify(posted)), [['ilvexInstall', '["online",["fonts","word"]]'], ['ilvexDetect', '[]']]);
});

test('an error rejects with its bare text, not an Error object', async () => {
  const { ctx } = page(['ilvexInstall'], () => ({ error: 'busy' }));
  await assert.rejects(ctx.ilvexInstall('online', []), (e) => e === 'busy');
});

test('a reply that is no JSON rejects with a text', async () => {
  const { ctx } = page(['ilvexInfo'], () => ({ reply: '{broken' }));
  await assert.rejects(ctx.ilvexInfo(), (e) => typeof e === 'string' && e.length > 0);
});

test('a hostile name stays one string literal', async () => {
  const name = 'x"]; globalThis.pwned = 1; ["\u2028';
  const { ctx, posted } = page([name], () => ({ reply: '1' }));
  assert.equal(ctx.pwned, undefined);
  assert.equal(await ctx[name](), 1);
  assert.equal(posted[0][0], name);
});

test('the bridge injected a second time keeps the first one', () => {
  const { ctx } = page([], () => ({ reply: 'null' }));
  const first = ctx.__ilvex;
  vm.runInContext(bridgeScript, ctx);
  assert.equal(ctx.__ilvex, first);
});
