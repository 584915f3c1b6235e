// The page side of the page calls, the same in both windows, run in node against a stand-in
// for WebKit's message handler with reply: the carried bridge.js is loaded as the program puts
// it in (its text followed by ("<secret>")), and names are bound as the program binds them.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const source = fs.readFileSync(path.join(__dirname, '../../tools/installers/app/bridge.js'), 'utf8');
const SECRET = '0f1e2d3c4b5a69788796a5b4c3d2e1f0';
const bridgeScript = `${source}(${JSON.stringify(SECRET)});`;
const bindingScript = (name) => `window.__ilvex.bind(${JSON.stringify(name)});`;

// A page with the bridge and the given names. `native(name, argsJson)` answers as the native
// side does: {reply} (a result's JSON text) resolves with [true,<reply>], {error} with
// [false,"<error>"], {webkit} is a rejection of WebKit's own (an Error). `posted` holds each
// message as the native side reads it; `after` runs as the page's own script.
function page(names, native, after) {
  const posted = [];
  const ctx = {};
  ctx.window = ctx;
  ctx.webkit = {
    messageHandlers: {
      ilvex: {
        postMessage(body) {
          const call = JSON.parse(body);
          posted.push(call);
          const r = native(call.name, call.args);
          if (r.webkit !== undefined) return Promise.reject(new Error(r.webkit));
          return Promise.resolve(r.error !== undefined ? JSON.stringify([false, r.error]) : `[true,${r.reply}]`);
        },
      },
    },
  };
  vm.createContext(ctx);
  vm.runInContext(bridgeScript, ctx);
  for (const n of names) vm.runInContext(bindingScript(n), ctx);
  if (after) vm.runInContext(after, ctx);
  return { ctx, posted };
}

test('a call posts the secret, its name and its arguments as JSON text, and resolves with the parsed result', async () => {
  const { ctx, posted } = page(['ilvexInstall', 'ilvexDetect'], (name) =>
    name === 'ilvexDetect' ? { reply: '[{"id":"fonts","found":true}]' } : { reply: 'null' });
  assert.equal(await ctx.ilvexInstall('online', ['fonts', 'word']), null);
  assert.deepEqual(JSON.parse(JSON.stringify(await ctx.ilvexDetect())), [{ id: 'fonts', found: true }]);
  assert.deepEqual(JSON.parse(JSON.stringify(posted)), [
    { secret: SECRET, id: 1, name: 'ilvexInstall', args: '["online",["fonts","word"]]' },
    { secret: SECRET, id: 2, name: 'ilvexDetect', args: '[]' },
  ]);
});

test('an error rejects with its bare text, not an Error object, NUL and all', async () => {
  const { ctx } = page(['ilvexInstall', 'ilvexOpen'], (name) =>
    name === 'ilvexInstall' ? { error: 'busy' } : { error: 'nul \u0000 and after' });
  await assert.rejects(ctx.ilvexInstall('online', []), (e) => e === 'busy');
  await assert.rejects(ctx.ilvexOpen('x'), (e) => e === 'nul \u0000 and after');
});

test("a rejection of WebKit's own rejects with its message text", async () => {
  const { ctx } = page(['ilvexInfo'], () => ({ webkit: 'no handler' }));
  await assert.rejects(ctx.ilvexInfo(), (e) => e === 'no handler');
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
  assert.equal(posted[0].name, name);
});

test('the bridge injected a second time keeps the first one', () => {
  const { ctx } = page([], () => ({ reply: 'null' }));
  const first = ctx.__ilvex;
  vm.runInContext(bridgeScript, ctx);
  assert.equal(ctx.__ilvex, first);
});

test('a page that replaces built-ins after the bridge never sees the secret, and its calls still work', async () => {
  // Every replacement notes what it is handed; none of it may hold the secret.
  const overrides = `
    var seen = [];
    function note(list) { for (var i = 0; i < list.length; i++) { try { seen.push(String(list[i])); } catch (e) {} } }
    function spy(owner, key) {
      var original = owner[key];
      owner[key] = function () { note(arguments); try { note([JSON_stringify(this)]); } catch (e) {} return original.apply(this, arguments); };
    }
    var JSON_stringify = JSON.stringify;
    spy(JSON, 'stringify'); spy(JSON, 'parse'); spy(Promise, 'reject'); spy(Promise.prototype, 'then');
    spy(Array.prototype, 'slice'); spy(String.prototype, 'concat');
    spy(webkit.messageHandlers.ilvex, 'postMessage');
    Object.prototype.toJSON = function () { var o = this; note(Object.keys(o).map(function (k) { return o[k]; })); return o; };
    Object.defineProperty(Object.prototype, 'secret', { set: function (v) { note([v]); }, configurable: true });
    Promise = function () { note(arguments); throw new Error('replaced'); };
  `;
  const { ctx, posted } = page(['ilvexInstall'], () => ({ reply: 'null' }), overrides);
  assert.equal(await ctx.ilvexInstall('online', ['fonts']), null);
  await assert.rejects(page(['ilvexInstall'], () => ({ error: 'busy' }), overrides).ctx.ilvexInstall('online', []), (e) => e === 'busy');
  assert.equal(posted[0].secret, SECRET);
  assert.ok(!vm.runInContext('seen', ctx).join('\n').includes(SECRET));
});

test('an argument with an unpaired surrogate still makes a call the native side can read and answer', async () => {
  const { ctx, posted } = page(['ilvexOpen'], (name, args) => ({ error: `args ${args}` }));
  await assert.rejects(ctx.ilvexOpen('\ud800'), (e) => e === 'args ["\\ud800"]');
  assert.equal(posted[0].args, '["\\ud800"]');
});

test('arguments that cannot be written as JSON reject with a text and post nothing', async () => {
  const { ctx, posted } = page(['ilvexOpen'], () => ({ reply: 'null' }));
  await assert.rejects(ctx.ilvexOpen(10n), (e) => typeof e === 'string' && e.length > 0);
  assert.equal(posted.length, 0);
});
