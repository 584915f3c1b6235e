'use strict';
// Pictures of the page's main states, light and dark, left to right and right to left, kept as
// test artifacts for a person to look at.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, open, ARTIFACTS } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

const INSTALLED = [
  { id: 'fonts', found: true, installed: true, count: 1834 },
  { id: 'word', found: false, installed: false },
];

const SCRIPT_LOG = [
  { type: 'log', text: 'Ilvex installer for macOS' },
  { type: 'step', n: 1, total: 6, id: 'download' },
  { type: 'ok', text: 'Ornavel-fonts.zip (14 MB)' },
  { type: 'warn', text: 'mirror used for Ornavel-QPC-V2-fonts.zip' },
];

// [name, page options, what to do once it stands]
const SCENES = [
  ['idle-light', {}, async () => {}],
  ['idle-dark', { dark: true, detect: INSTALLED }, async () => {}],
  ['idle-ar', { info: { lang: 'ar' }, detect: INSTALLED }, async (s) => s.send({ type: 'site', v: 40 })],
  ['running-light', {}, async (s) => {
    await s.page.click('#online');
    await s.send(...SCRIPT_LOG, { type: 'step', n: 2, total: 6, id: 'scan' }, { type: 'pct', p: 45, text: '' });
  }],
  ['running-ar-dark', { dark: true, info: { lang: 'ar' } }, async (s) => {
    await s.page.click('#online');
    await s.send(...SCRIPT_LOG, { type: 'step', n: 4, total: 6, id: 'qpc' }, { type: 'pct', p: 60, text: '' });
  }],
  ['indeterminate-dark', { dark: true, info: { lang: 'ru' } }, async (s) => {
    await s.page.click('#online');
    // The stripe is held in the middle of its run so that the picture shows it.
    await s.page.$eval('#bar i', (i) => { const a = i.getAnimations()[0]; a.pause(); a.currentTime = 600; });
  }],
  ['success-light', { info: { lang: 'uz_latn' } }, async (s) => {
    await s.page.click('#online');
    await s.send(...SCRIPT_LOG, { type: 'step', n: 6, total: 6, id: 'wordfonts' });
    await s.setDetect([{ id: 'fonts', found: true, installed: true, count: 1834 },
      { id: 'word', found: true, installed: true }]);
    await s.send({ type: 'end', ok: true });
  }],
  ['failure-light', {}, async (s) => {
    await s.page.click('#online');
    await s.send(...SCRIPT_LOG, { type: 'pct', p: 30, text: '38 of 260 MB' },
      { type: 'error', text: 'Ornavel-QPC-V1-fonts.zip: the package is damaged' },
      { type: 'end', ok: false, error: 'Ornavel-QPC-V1-fonts.zip: the package is damaged' });
  }],
  ['failure-dark', { dark: true, info: { lang: 'uz' } }, async (s) => {
    await s.page.click('#online');
    await s.send(...SCRIPT_LOG, { type: 'error', text: 'word: Word is still open' },
      { type: 'end', ok: false, error: 'word: Word is still open' });
  }],
  ['failure-log-ru-notice', { info: { lang: 'ru' } }, async (s) => {
    await s.send({ type: 'site', v: 40 });
    await s.page.click('#online');
    await s.send(...SCRIPT_LOG, { type: 'step', n: 2, total: 6, id: 'scan' },
      { type: 'error', text: 'fonts: the font folder is a link' },
      { type: 'end', ok: false, error: 'fonts: the font folder is a link' });
  }],
  ['success-fonts-only-dark', { dark: true, detect: INSTALLED }, async (s) => {
    await s.page.click('#online');
    await s.send(...SCRIPT_LOG, { type: 'step', n: 4, total: 4, id: 'qpc' }, { type: 'end', ok: true });
  }],
  ['uninstall-failed-light', { detect: INSTALLED }, async (s) => {
    await s.page.click('#uninstall');
    await s.page.click('#askYes');
    await s.send({ type: 'log', text: 'Ilvex uninstaller for macOS' },
      { type: 'error', text: 'the font folder could not be read' },
      { type: 'end', ok: false, error: 'the font folder could not be read' });
  }],
  ['uninstall-failed-ar-dark', { dark: true, info: { lang: 'ar' }, detect: INSTALLED }, async (s) => {
    await s.page.click('#uninstall');
    await s.page.click('#askYes');
    await s.send({ type: 'end', ok: false, error: 'exit status 1' });
  }],
  ['detection-failed-light', { reject: { ilvexDetect: 'no answer' } }, async () => {}],
  ['uninstall-ask-light', { detect: INSTALLED }, async (s) => s.page.click('#uninstall')],
  ['uninstall-ask-ar', { info: { lang: 'ar' }, detect: INSTALLED }, async (s) => s.page.click('#uninstall')],
];

test('pictures of the main states', async () => {
  for (const [name, opts, act] of SCENES) {
    const s = await open(browser, opts);
    try {
      await act(s);
      await s.settle();
      await s.shot(name);
      assert.deepEqual(s.errors, [], name);
      assert.ok(fs.statSync(path.join(ARTIFACTS, name + '.png')).size > 1000, name);
    } finally {
      await s.close();
    }
  }
});
