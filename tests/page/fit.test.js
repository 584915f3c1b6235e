'use strict';
// The page in the height that the Mac window gives it, and on an engine without the newer
// layout features of the oldest supported macOS.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, open } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const LANGS = ['en', 'ru', 'uz', 'uz_latn', 'ar'];
const LOG_MIN = 66;

// The states that a user meets, one after another in the same page.
const STATES = [
  ['idle', async () => {}],
  ['question', async (s) => s.page.click('#uninstall')],
  ['running', async (s) => {
    await s.page.keyboard.press('Escape');
    await s.page.click('#online');
    await s.send({ type: 'step', n: 2, total: 6, id: 'scan' }, { type: 'pct', p: 40, text: '104 of 260 MB' });
  }],
  ['close Word', async (s) => s.send({ type: 'step', n: 5, total: 6, id: 'word' }, { type: 'wait', id: 'word' })],
  ['failure, log open', async (s) => {
    for (let i = 0; i < 40; i++) await s.send({ type: 'log', text: 'line ' + i });
    await s.send({ type: 'error', text: 'word: Word is still open' }, { type: 'end', ok: false, error: 'word: Word is still open' });
  }],
  ['success, log open', async (s) => {
    await s.page.click('#online');
    await s.send({ type: 'end', ok: true });
  }],
];

// Where the parts of the footer and the open log stand.
function measure(page) {
  return page.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    const footer = document.querySelector('footer').getBoundingClientRect();
    return {
      scroll: document.scrollingElement.scrollHeight - window.innerHeight,
      bottom: Math.max(box('uninstall').bottom, box('ver').bottom, footer.bottom),
      height: window.innerHeight,
      log: document.getElementById('details').open ? box('log').height : null,
      footer: { left: footer.left, right: footer.right },
      link: box('uninstall'),
      newer: box('newer'),
      ver: box('ver'),
    };
  });
}

test('in 560 × 692 every state keeps the footer in view, in every language, with and without the notice', async () => {
  for (const lang of LANGS) {
    for (const newer of [false, true]) {
      const s = await open(browser, { info: { lang } });
      try {
        if (newer) await s.send({ type: 'site', v: 99 });
        for (const [name, act] of STATES) {
          await act(s);
          await s.settle();
          // The log takes its new room before the next frame is drawn.
          await s.frames();
          const m = await measure(s.page);
          const label = `${lang}${newer ? ' with the notice' : ''}: ${name}`;
          assert.equal(m.height, 692);
          assert.ok(m.scroll <= 0, `${label}: the page scrolls by ${m.scroll} px`);
          assert.ok(m.bottom <= m.height, `${label}: the footer ends at ${m.bottom}`);
          if (name.includes('log open')) {
            assert.ok(m.log >= LOG_MIN, `${label}: the log is ${m.log} px`);
            assert.ok(m.bottom >= m.height - 12 - 1, `${label}: the log leaves ${m.height - 12 - m.bottom} px unused`);
          }
          if (!newer) continue;
          // The notice and the version line stand side by side at the end side, the link at the start.
          const rtl = lang === 'ar';
          const [end, start] = rtl ? ['left', 'right'] : ['right', 'left'];
          const sign = rtl ? -1 : 1;
          assert.ok(Math.abs(m.ver[end] - m.footer[end]) < 1, `${label}: the version line is off the end side`);
          assert.ok(sign * (m.ver[start] - m.newer[end]) >= 11, `${label}: the notice is not beside the version`);
          assert.ok(m.newer.top < m.ver.bottom && m.ver.top < m.newer.bottom, `${label}: not on one row`);
          assert.ok(sign * (m.newer[start] - m.link[end]) >= 11, `${label}: the notice runs into the link`);
        }
      } finally {
        await s.close();
      }
    }
  }
});

test('the open log follows the room: a shown message shrinks it, a hidden one gives the room back', async () => {
  const s = await open(browser);
  try {
    await s.page.click('#details summary');
    // The fold-out's toggle event and the log's fit come after the click, a frame later.
    await s.frames();
    const log = () => s.page.$eval('#log', (l) => l.getBoundingClientRect().height);
    const wide = await log();
    await s.page.click('#uninstall');
    await s.frames();
    const asked = await log();
    await s.page.keyboard.press('Escape');
    await s.frames();
    assert.ok(asked < wide, `${asked} < ${wide}`);
    assert.equal(await log(), wide);
  } finally {
    await s.close();
  }
});

// Takes out of the page's style sheet what the first WebKit of macOS 11 lacks: gaps in flex
// boxes (grids keep theirs), the logical inset properties, :focus-visible and accent-color.
function oldEngine() {
  const strip = (list, sheet) => {
    for (let i = list.length - 1; i >= 0; i--) {
      const rule = list[i];
      if (rule.cssRules && !rule.style) strip(rule.cssRules, rule);
      if (!rule.selectorText) continue;
      if (rule.selectorText.includes(':focus-visible')) {
        sheet.deleteRule(i);
        continue;
      }
      const grid = [...document.querySelectorAll(rule.selectorText)].some((e) => getComputedStyle(e).display === 'grid');
      const props = ['inset-inline', 'inset-inline-start', 'inset-inline-end', 'accent-color'];
      if (!grid) props.push('gap', 'row-gap', 'column-gap');
      for (const p of props) rule.style.removeProperty(p);
    }
  };
  for (const sheet of document.styleSheets) strip(sheet.cssRules, sheet);
}

test('without flex gaps, logical insets and :focus-visible the layout stays the same and focus still shows', async () => {
  const rects = (page) => page.evaluate(() => [...document.querySelectorAll('main, main *')].map((e) => {
    const r = e.getBoundingClientRect();
    return [e.tagName + (e.id ? '#' + e.id : ''), Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  }));
  for (const lang of ['en', 'ar']) {
    const s = await open(browser, { info: { lang }, detect: [{ id: 'fonts', found: true, installed: true, count: 1834 },
      { id: 'word', found: false, installed: false }] });
    try {
      await s.send({ type: 'site', v: 99 });
      await s.page.click('#uninstall');
      await s.page.evaluate(() => document.getElementById('run').classList.add('show'));
      await s.page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation: none !important; }' });
      const now = await rects(s.page);
      await s.page.evaluate(oldEngine);
      assert.deepEqual(await rects(s.page), now, lang);
      await s.page.keyboard.press('Escape');
      await s.page.keyboard.press('Shift+Tab');
      await s.page.keyboard.press('Tab');
      const ring = await s.page.evaluate(() => [document.activeElement.id, getComputedStyle(document.activeElement).outlineStyle]);
      assert.deepEqual(ring, ['uninstall', 'solid'], lang);
    } finally {
      await s.close();
    }
  }
});
