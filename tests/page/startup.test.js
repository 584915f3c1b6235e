'use strict';
// Start-up, the mode buttons, the first ticks, the chips and autorun.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, open } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

function primarySite() {
  if (process.env.ILVEX_SITE) return process.env.ILVEX_SITE;
  const conf = fs.readFileSync(path.join(__dirname, '../../tools/installers/product.conf'), 'utf8');
  return /^ILVEX_SITE=(.*)$/m.exec(conf)[1];
}

test('nothing is drawn until the facts arrive; then info, site check and detection in that order', async () => {
  const s = await open(browser, { holdInfo: true, ready: false, info: { lang: 'ru' } });
  try {
    const before = await s.page.evaluate(() => ({
      texts: [...document.querySelectorAll('[data-t], #offlineHint, #ver, #comps')].map((e) => e.textContent),
      modes: getComputedStyle(document.querySelector('.modes')).visibility,
      select: document.getElementById('lang').value,
    }));
    assert.ok(before.texts.every((x) => x === ''), 'no translated text before the facts');
    assert.equal(before.modes, 'hidden');
    assert.equal(before.select, 'uz', 'the select stands on its first option');
    assert.deepEqual((await s.calls()).map((c) => c.name), ['ilvexInfo']);

    await s.page.evaluate(() => window.__mock.releaseInfo());
    await s.page.waitForFunction(() => window.__mock.calls.length >= 3);
    await s.settle();
    assert.deepEqual((await s.calls()).map((c) => c.name), ['ilvexInfo', 'ilvexCheckSite', 'ilvexDetect']);
    assert.equal(await s.text('h1'), 'Ilvex');
    assert.equal(await s.text('#online b'), 'Онлайн');
    assert.equal(await s.page.$eval('#lang', (e) => e.value), 'ru');
    assert.equal(await s.text('#ver'), 'Версия 3.8 · сборка 2026-10-10');
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('the facts language sets the document language and direction; an unknown code gives English', async () => {
  const cases = [
    ['ar', 'ar', 'rtl', 'عبر الإنترنت'],
    ['uz_latn', 'uz-Latn', 'ltr', 'Onlayn'],
    ['uz', 'uz', 'ltr', 'Онлайн'],
    ['de', 'en', 'ltr', 'Online'],
    ['constructor', 'en', 'ltr', 'Online'],
  ];
  for (const [code, lang, dir, online] of cases) {
    const s = await open(browser, { info: { lang: code } });
    try {
      const got = await s.page.evaluate(() => [document.documentElement.lang, document.documentElement.dir,
        document.getElementById('lang').value]);
      assert.deepEqual(got, [lang, dir, code === 'de' || code === 'constructor' ? 'en' : code], code);
      assert.equal(await s.text('#online b'), online, code);
    } finally {
      await s.close();
    }
  }
});

test('a null facts record keeps the one of load time: no offline button, empty version', async () => {
  const s = await open(browser, { info: null });
  try {
    assert.equal(await s.page.$eval('#offline', (b) => b.hidden), true);
    assert.equal(await s.has('.modes', 'one'), true);
    assert.equal(await s.page.$eval('#ver', (e) => e.textContent), 'Version ');
    assert.equal(await s.text('#online b'), 'Online');
  } finally {
    await s.close();
  }
});

test('without an offline package one Online button fills the row; autorun offline opens the install page only', async () => {
  const s = await open(browser, { info: { offline: false, autorun: 'offline' } });
  try {
    const geo = await s.page.evaluate(() => {
      const w = (sel) => document.querySelector(sel).getBoundingClientRect().width;
      return { modes: w('.modes'), online: w('#online'), offline: w('#offline') };
    });
    assert.equal(geo.offline, 0);
    assert.ok(Math.abs(geo.online - geo.modes) < 0.5, `online ${geo.online} of ${geo.modes}`);
    await s.settle();
    const calls = await s.calls();
    assert.deepEqual(calls.map((c) => c.name), ['ilvexInfo', 'ilvexCheckSite', 'ilvexDetect', 'ilvexOpen']);
    assert.deepEqual(calls[3].args, [primarySite() + '/install.html']);
    assert.equal(await s.has('#run', 'show'), false);
    assert.equal(await s.page.$eval('#msg', (m) => m.className), '');
    assert.deepEqual(await s.logLines(), []);
    assert.equal(await s.page.$eval('#online', (b) => b.disabled), false);
  } finally {
    await s.close();
  }
});

test('autorun starts an install after the first detection, with the ticks a click would use', async () => {
  const detect = [
    { id: 'fonts', found: true, installed: false },
    { id: 'word', found: false, installed: false },
  ];
  for (const mode of ['online', 'offline']) {
    const s = await open(browser, { info: { autorun: mode }, detect });
    try {
      await s.settle();
      const calls = await s.calls();
      assert.deepEqual(calls.map((c) => c.name), ['ilvexInfo', 'ilvexCheckSite', 'ilvexDetect', 'ilvexInstall']);
      assert.deepEqual(calls[3].args, [mode, ['fonts']]);
      assert.deepEqual((await s.logLines())[0], [`── ${mode}: fonts ──`, '']);
    } finally {
      await s.close();
    }
  }
});

test('first detection ticks what is found or installed; chips tell the state', async () => {
  const detect = [
    { id: 'fonts', found: true, installed: true, count: 1234567 },
    { id: 'word', found: false, installed: false },
    { id: 'extra', found: false, installed: true },
    { id: 'more', found: true, installed: true },
  ];
  const s = await open(browser, { detect });
  try {
    const rows = await s.page.$$eval('#comps > label.comp', (ls) => ls.map((l) => ({
      id: l.querySelector('input').dataset.id,
      ticked: l.querySelector('input').checked,
      name: l.querySelector('.name').firstChild.textContent,
      desc: l.querySelector('.name small').textContent,
      chip: l.querySelector('.chip').className,
      text: l.querySelector('.chip').textContent,
    })));
    assert.deepEqual(rows, [
      { id: 'fonts', ticked: true, name: 'Fonts', desc: 'Ilvex fonts and the mushaf page fonts QPC V1, V2, V4', chip: 'chip on', text: '1234567 fonts installed' },
      { id: 'word', ticked: false, name: 'Word add-in', desc: 'Home → Ilvex', chip: 'chip miss', text: 'Word not found' },
      { id: 'extra', ticked: true, name: 'c_extra', desc: 'c_extra_d', chip: 'chip on', text: 'installed' },
      { id: 'more', ticked: true, name: 'c_more', desc: 'c_more_d', chip: 'chip on', text: 'installed' },
    ]);
    // A missing Word can still be ticked, by a click anywhere on its row.
    await s.page.click('#comps label.comp:nth-child(2) .name');
    assert.equal(await s.page.$eval('input[data-id=word]', (b) => b.checked), true);
    assert.equal(await s.page.evaluate(() => picked.word), true);
  } finally {
    await s.close();
  }
});

test('ticks stay as the user left them when detection runs again after a job', async () => {
  const s = await open(browser);
  try {
    await s.page.click('input[data-id=word]');
    await s.page.click('#online');
    assert.deepEqual((await s.calls('ilvexInstall'))[0].args, ['online', ['fonts']]);
    await s.setDetect([
      { id: 'fonts', found: true, installed: true, count: 3 },
      { id: 'word', found: true, installed: true },
    ]);
    await s.send({ type: 'end', ok: true });
    await s.settle();
    assert.equal((await s.calls('ilvexDetect')).length, 2);
    const ticks = await s.page.$$eval('#comps input', (bs) => bs.map((b) => [b.dataset.id, b.checked, b.disabled]));
    assert.deepEqual(ticks, [['fonts', true, false], ['word', false, false]]);
    assert.equal(await s.page.$eval('#comps .chip', (c) => c.textContent), '3 fonts installed');
  } finally {
    await s.close();
  }
});

test('with nothing ticked an install start only shows the pick warning', async () => {
  const s = await open(browser);
  try {
    await s.page.click('input[data-id=fonts]');
    await s.page.click('input[data-id=word]');
    const bar = await s.barState();
    await s.page.click('#online');
    await s.page.click('#offline');
    assert.equal(await s.page.$eval('#msg', (m) => m.className), 'show warn');
    assert.equal(await s.text('#msg'), 'Choose at least one item.');
    assert.equal((await s.calls('ilvexInstall')).length, 0);
    assert.equal(await s.has('#run', 'show'), false);
    assert.deepEqual(await s.barState(), bar);
    assert.deepEqual(await s.logLines(), []);
    assert.equal(await s.page.$eval('#online', (b) => b.disabled), false);
  } finally {
    await s.close();
  }
});
