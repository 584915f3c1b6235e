'use strict';
// The document itself: its parts, the icon placeholder, colours, right-to-left mirroring,
// selection and keyboard use.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, open, pageSource } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

test('the icon placeholder stands once, as the header image, and nothing outside is loaded', async () => {
  const src = pageSource();
  assert.equal(src.split('{{ICON}}').length, 2);
  assert.ok(src.indexOf('<img src="{{ICON}}" alt="">') > 0);
  assert.doesNotMatch(src, /@ILVEX_[A-Z_]+@/, 'the staged page has its settings filled in');
  assert.doesNotMatch(src, /<link|@import|url\(|<script src|<iframe/i);
  const s = await open(browser, { info: { offline: true } });
  try {
    await s.page.click('#online');
    await s.send({ type: 'end', ok: false, error: 'x' });
    assert.deepEqual(s.outside, []);
    assert.deepEqual(s.errors, []);
    assert.match(await s.page.$eval('header img', (i) => i.getAttribute('src')), /^data:image\//);
  } finally {
    await s.close();
  }
});

test('the markup holds every part with its ids, classes and text keys', async () => {
  const s = await open(browser, { ready: false, holdInfo: true });
  try {
    const got = await s.page.evaluate(() => ({
      order: [...document.querySelector('body > main').children].map((e) => e.tagName.toLowerCase() +
        (e.id ? '#' + e.id : '') + (e.className ? '.' + e.className.split(' ').join('.') : '')),
      keys: [...document.querySelectorAll('[data-t]')].map((e) => e.dataset.t),
      ids: ['lang', 'online', 'offline', 'offlineHint', 'comps', 'run', 'stepText', 'stepCount', 'bar',
        'sub', 'msg', 'ask', 'askYes', 'askNo', 'details', 'log', 'uninstall', 'newer', 'ver']
        .filter((id) => !document.getElementById(id)),
      options: [...document.querySelectorAll('#lang option')].map((o) => [o.value, o.textContent]),
      label: document.getElementById('lang').getAttribute('aria-label'),
      head: [document.documentElement.lang, document.characterSet, document.title,
        document.querySelector('meta[name=viewport]').content],
      classes: ['#online', '#offline', '#askYes', '#askNo', '#bar', '#comps']
        .map((q) => document.querySelector(q).className),
      logDir: document.getElementById('log').getAttribute('dir'),
      verDir: document.getElementById('ver').getAttribute('dir'),
      detailsOpen: document.getElementById('details').open,
      uninstallHref: document.getElementById('uninstall').hasAttribute('href'),
      lastIsScript: document.body.lastElementChild.tagName === 'SCRIPT',
    }));
    assert.deepEqual(got.order, ['header', 'div.modes', 'section', 'div#run', 'div#msg', 'div#ask',
      'details#details', 'footer', 'div#say.sr']);
    assert.deepEqual(got.keys, ['title', 'sub', 'rec', 'online', 'onlineHint', 'offline', 'what', 'ask', 'yes',
      'no', 'details', 'uninstall']);
    assert.deepEqual(got.ids, []);
    assert.deepEqual(got.options, [['uz', 'Ўзбекча'], ['uz_latn', 'O\u02bbzbekcha'], ['ru', 'Русский'],
      ['en', 'English'], ['ar', 'العربية']]);
    assert.equal(got.label, 'Language');
    assert.deepEqual(got.head, ['en', 'UTF-8', 'Ilvex', 'width=device-width, initial-scale=1']);
    assert.deepEqual(got.classes, ['mode main', 'mode', 'small danger', 'small', 'bar', 'list']);
    assert.deepEqual([got.logDir, got.verDir, got.detailsOpen, got.uninstallHref, got.lastIsScript],
      ['ltr', 'auto', false, false, true]);
  } finally {
    await s.close();
  }
});

test('the dark scheme switches every colour; the message tints stay, texts on the fills turn dark', async () => {
  const probe = async (dark) => {
    const s = await open(browser, { dark });
    try {
      await s.page.click('#online');
      return await s.page.evaluate(() => {
        const css = (q, p) => getComputedStyle(document.querySelector(q))[p];
        const vars = getComputedStyle(document.documentElement);
        const names = ['--bg', '--card', '--text', '--muted', '--line', '--acc', '--acc2', '--warn', '--bad', '--soft'];
        const m = document.getElementById('msg');
        m.className = 'show bad';
        const bad = css('#msg', 'backgroundColor');
        m.className = 'show warn';
        const warn = css('#msg', 'backgroundColor');
        return {
          vars: names.map((n) => vars.getPropertyValue(n).trim()),
          body: [css('body', 'backgroundColor'), css('body', 'color')],
          fixed: [bad, warn, css('#online', 'color'), css('#online .badge', 'color'), css('#askYes', 'color'),
            css('#online .badge', 'backgroundColor'), css('#online span', 'color')],
        };
      });
    } finally {
      await s.close();
    }
  };
  const light = await probe(false);
  const dark = await probe(true);
  assert.deepEqual(light.vars, ['#f6f7f5', '#fff', '#1d2420', '#66706a', '#dfe3df', '#0f7a55', '#0b5e41', '#8a5e00',
    '#b3261e', '#e8f3ee']);
  assert.deepEqual(dark.vars, ['#1b1f1d', '#252a27', '#e8ece9', '#9aa49e', '#38403b', '#3fb987', '#2f9a6e', '#e0b54a',
    '#ff8a80', '#22362d']);
  assert.deepEqual(light.body, ['rgb(246, 247, 245)', 'rgb(29, 36, 32)']);
  assert.deepEqual(dark.body, ['rgb(27, 31, 29)', 'rgb(232, 236, 233)']);
  assert.deepEqual(light.fixed, ['rgba(179, 38, 30, 0.1)', 'rgba(154, 106, 0, 0.12)', 'rgb(255, 255, 255)',
    'rgb(255, 255, 255)', 'rgb(255, 255, 255)', 'rgba(0, 0, 0, 0.22)', 'rgba(255, 255, 255, 0.92)']);
  assert.deepEqual(dark.fixed, ['rgba(179, 38, 30, 0.1)', 'rgba(154, 106, 0, 0.12)', 'rgb(16, 32, 26)',
    'rgb(16, 32, 26)', 'rgb(16, 32, 26)', 'rgba(255, 255, 255, 0.3)', 'rgb(16, 32, 26)']);
});

// Where the badge sits and which way the indeterminate stripe runs, in a direction.
async function mirror(lang) {
  const s = await open(browser, { info: { lang } });
  try {
    await s.page.click('#online');
    return await s.page.evaluate(async () => {
      const box = (q) => document.querySelector(q).getBoundingClientRect();
      const online = box('#online');
      const badge = box('#online .badge');
      const fill = document.querySelector('#bar i');
      const anim = fill.getAnimations()[0];
      anim.pause();
      anim.currentTime = 100;
      const early = fill.getBoundingClientRect();
      anim.currentTime = 1100;
      const late = fill.getBoundingClientRect();
      const logLine = document.querySelector('#log div').getBoundingClientRect();
      return {
        badge: { top: badge.top - online.top, left: badge.left - online.left, right: online.right - badge.right },
        stripe: Math.sign(late.left - early.left),
        iconLeft: box('header img').left < box('header .grow').left,
        logLeft: logLine.left - box('#log').left,
        hintAlign: getComputedStyle(document.querySelector('#online span')).textAlign,
      };
    });
  } finally {
    await s.close();
  }
}

test('Arabic mirrors the layout: badge top left, stripe runs leftwards, the log stays left-aligned', async () => {
  const ltr = await mirror('en');
  const rtl = await mirror('ar');
  assert.equal(ltr.badge.top, 11, 'border plus 10 px');
  assert.equal(ltr.badge.right, 11);
  assert.equal(rtl.badge.top, 11);
  assert.equal(rtl.badge.left, 11);
  assert.deepEqual([ltr.stripe, rtl.stripe], [1, -1]);
  assert.deepEqual([ltr.iconLeft, rtl.iconLeft], [true, false]);
  assert.equal(rtl.logLeft, ltr.logLeft);
  assert.equal(rtl.hintAlign, 'start');
});

test('an empty sub line keeps its height; the bar has the fixed sizes', async () => {
  const s = await open(browser);
  try {
    await s.page.click('#online');
    const height = () => s.page.$eval('#run', (r) => r.getBoundingClientRect().height);
    const filled = await height();
    await s.send({ type: 'end', ok: true });
    assert.equal(await s.page.$eval('#sub', (e) => e.textContent), '');
    assert.equal(await height(), filled);
    const bar = await s.page.$eval('#bar', (b) => [b.getBoundingClientRect().height, getComputedStyle(b).borderRadius]);
    assert.deepEqual(bar, [8, '8px']);
  } finally {
    await s.close();
  }
});

test('only the log can be selected; pointers only on controls', async () => {
  const s = await open(browser);
  try {
    const got = await s.page.evaluate(() => {
      const st = (q) => getComputedStyle(document.querySelector(q));
      return {
        select: ['body', 'h1', '#comps .name', '#msg', '#log'].map((q) => st(q).userSelect),
        cursor: ['body', '#comps .comp', '#online', '#askNo', '#uninstall', 'summary'].map((q) => st(q).cursor),
      };
    });
    assert.deepEqual(got.select, ['none', 'none', 'none', 'none', 'text']);
    assert.deepEqual(got.cursor, ['default', 'default', 'pointer', 'pointer', 'pointer', 'pointer']);
    await s.page.click('#online');
    assert.equal(await s.page.$eval('#online', (b) => getComputedStyle(b).cursor), 'default', 'a disabled button');
  } finally {
    await s.close();
  }
});

test('every control is reached and used from the keyboard, with a visible focus ring', async () => {
  const s = await open(browser);
  try {
    const { page } = s;
    const focused = () => page.evaluate(() => {
      const el = document.activeElement;
      const st = getComputedStyle(el);
      return { id: el.id || el.dataset.id || el.tagName.toLowerCase(), ring: st.outlineStyle !== 'none' && st.outlineWidth !== '0px' };
    });
    const order = [];
    for (let i = 0; i < 7; i++) {
      await page.keyboard.press('Tab');
      const f = await focused();
      order.push(f.id);
      assert.ok(f.ring, `focus ring on ${f.id}`);
    }
    assert.deepEqual(order, ['lang', 'online', 'offline', 'fonts', 'word', 'summary', 'uninstall']);

    await page.keyboard.press('Enter');
    assert.equal(await page.$eval('#ask', (a) => a.className), 'show');
    assert.equal((await focused()).id, 'askNo', 'the question takes the focus on its safe answer');
    await page.keyboard.press('Enter');
    assert.equal(await page.$eval('#ask', (a) => a.className), '');
    assert.equal((await focused()).id, 'uninstall');

    await page.focus('input[data-id=word]');
    await page.keyboard.press('Space');
    assert.equal(await page.evaluate(() => picked.word), false);
    await page.focus('#online');
    await page.keyboard.press('Enter');
    assert.deepEqual((await s.calls('ilvexInstall')).map((c) => c.args), [['online', ['fonts']]]);
  } finally {
    await s.close();
  }
});

test('the bar, the step line and the message speak to assistive technology', async () => {
  const s = await open(browser);
  try {
    // The status region is in the page from the start, rendered though not seen, so that a
    // screen reader hears each text written into it.
    const status = () => s.page.$eval('#say', (e) => [e.getAttribute('role'), getComputedStyle(e).display,
      e.getClientRects().length, e.textContent]);
    assert.deepEqual(await status(), ['status', 'block', 1, '']);
    await s.page.click('#online');
    assert.equal((await status())[3], 'Getting ready');
    await s.send({ type: 'step', n: 2, total: 4, id: 'scan' });
    const bar = await s.page.$eval('#bar', (b) => ['role', 'aria-valuemin', 'aria-valuemax', 'aria-valuenow']
      .map((a) => b.getAttribute(a)));
    assert.deepEqual(bar, ['progressbar', '0', '100', '25']);
    assert.equal((await status())[3], 'Checking the fonts on this computer 2 / 4');
    const snap = await s.page.locator('#run').ariaSnapshot();
    assert.match(snap, /^- progressbar "Checking the fonts on this computer"$/m, 'the bar is named by its step');
    await s.send({ type: 'step' });
    assert.equal(await s.page.$eval('#bar', (b) => b.hasAttribute('aria-valuenow')), false, 'no value while indeterminate');
    await s.send({ type: 'wait', id: 'word' }, { type: 'step', n: 3, total: 4, id: 'word' });
    await s.send({ type: 'end', ok: false, error: 'x' });
    const failed = 'The installation did not finish. Open “Details” to see why, then try again.';
    assert.equal((await status())[3], failed, 'the outcome stays in the region after the message shows');
    // The same warning twice in a row is read twice.
    await s.page.click('input[data-id=fonts]');
    await s.page.click('input[data-id=word]');
    await s.page.click('#online');
    assert.equal((await status())[3], 'Choose at least one item.');
    await s.page.click('#online');
    assert.equal((await status())[3], 'Choose at least one item.\u00a0');
    await s.send({ type: 'site', v: 99 });
    assert.equal((await status())[3], 'Choose at least one item.\u00a0', 'a redraw repeats nothing');
  } finally {
    await s.close();
  }
});

test('the uninstall question is an alert dialog described by its question', async () => {
  const s = await open(browser);
  try {
    await s.page.click('#uninstall');
    const got = await s.page.$eval('#ask', (a) => ({
      role: a.getAttribute('role'),
      name: document.getElementById(a.getAttribute('aria-labelledby')).textContent,
      question: document.getElementById(a.getAttribute('aria-describedby')).textContent,
      focus: document.activeElement.id,
    }));
    assert.deepEqual(got, { role: 'alertdialog', name: 'Uninstall',
      question: 'Remove the Ilvex fonts and the Word add-in from this computer?', focus: 'askNo' });
    await s.page.keyboard.press('Escape');
    assert.deepEqual(await s.page.evaluate(() => [document.getElementById('ask').className, document.activeElement.id]),
      ['', 'uninstall']);
  } finally {
    await s.close();
  }
});
