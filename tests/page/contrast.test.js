'use strict';
// Readable contrast (WCAG AA: 4.5:1 for text, 3:1 for large text) in every state that shows
// its own colours, light and dark, as axe-core measures it.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launch, open } = require('./harness');

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const MIXED = [
  { id: 'fonts', found: true, installed: true, count: 1834 },
  { id: 'word', found: false, installed: false },
];

// [name, page options, what to do]; together they show every colour pair of the page.
const STATES = [
  ['idle: chips, notice, question', { detect: MIXED }, async (s) => {
    await s.send({ type: 'site', v: 99 });
    await s.page.click('#uninstall');
  }],
  ['idle: nothing installed, nothing ticked', {}, async (s) => {
    await s.page.click('input[data-id=fonts]');
    await s.page.click('input[data-id=word]');
    await s.page.click('#online');
  }],
  ['running: log lines, close-Word warning', {}, async (s) => {
    await s.page.click('#online');
    await s.page.click('#details summary');
    await s.send({ type: 'step', n: 2, total: 6, id: 'scan' }, { type: 'pct', p: 40, text: '' },
      { type: 'ok', text: 'fonts ready' }, { type: 'warn', text: 'mirror used' }, { type: 'error', text: 'a bad line' },
      { type: 'wait', id: 'word' });
  }],
  ['failure', {}, async (s) => {
    await s.page.click('#online');
    await s.send({ type: 'end', ok: false, error: 'word: Word is still open' });
  }],
  ['success', {}, async (s) => {
    await s.page.click('#online');
    await s.send({ type: 'step', n: 1, total: 1, id: 'word' }, { type: 'ok', text: 'Home -> Ilvex' }, { type: 'end', ok: true });
  }],
  ['success but the add-in: a warning with a note', {}, async (s) => {
    await s.page.click('#online');
    await s.send({ type: 'end', ok: true });
  }],
  ['failed detection', { reject: { ilvexDetect: 'no answer' } }, async () => {}],
];

async function contrast(s) {
  await s.page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation: none !important; }' });
  await s.page.addScriptTag({ content: AXE });
  return s.page.evaluate(async () => {
    const res = await window.axe.run(document, { runOnly: ['color-contrast'] });
    const where = (list) => list.flatMap((r) => r.nodes.map((n) => n.target.join(' ') + ': ' +
      (n.any[0] && n.any[0].data ? `${n.any[0].data.fgColor} on ${n.any[0].data.bgColor} = ${n.any[0].data.contrastRatio}` : '')));
    return { violations: where(res.violations), incomplete: where(res.incomplete), passes: where(res.passes) };
  });
}

test('every text meets AA contrast, light and dark', async () => {
  const checked = new Set();
  for (const dark of [false, true]) {
    for (const [name, opts, act] of STATES) {
      const s = await open(browser, { ...opts, dark });
      try {
        await act(s);
        await s.settle();
        const got = await contrast(s);
        const label = `${name}, ${dark ? 'dark' : 'light'}`;
        assert.deepEqual(got.violations, [], label);
        assert.deepEqual(got.incomplete, [], label);
        for (const p of got.passes) checked.add((dark ? 'dark ' : 'light ') + p.split(': ')[0].replace(/\\/g, ''));
      } finally {
        await s.close();
      }
    }
  }
  // The pairs that once failed, and the new texts, were really measured (axe names each by its
  // shortest selector).
  const wanted = ['em', 'span[data-t="onlineHint"]', 'b[data-t="online"]', '#askYes', '.miss', '#newer', '#msg > small',
    '#msg', '.none'];
  for (const scheme of ['light', 'dark']) {
    for (const q of wanted) assert.ok(checked.has(scheme + ' ' + q), `${scheme}: ${q} not measured`);
  }
});
