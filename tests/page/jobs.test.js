'use strict';
// Install and uninstall as the page runs them: the start, the events, the outcome, rejections.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, open } = require('./harness');

let browser;
before(async () => { browser = await launch(); });
after(() => browser.close());

// The browser writes an inline width with six significant digits.
const near = (a, b) => Math.abs(parseFloat(a) - b) < 1e-3;

async function running(opts) {
  const s = await open(browser, opts);
  await s.page.click('#online');
  await s.settle();
  return s;
}

test('an install start shows the run area, disables the controls and logs the start line', async () => {
  const s = await open(browser);
  try {
    await s.send({ type: 'end', ok: true });
    await s.page.click('#uninstall');
    await s.page.click('#online');
    const calls = await s.calls('ilvexInstall');
    assert.deepEqual(calls.map((c) => c.args), [['online', ['fonts', 'word']]]);
    assert.equal(await s.text('#stepText'), 'Getting ready');
    assert.equal(await s.page.$eval('#stepCount', (e) => e.textContent), '');
    assert.equal(await s.text('#sub'), 'Please wait, this takes a few minutes.');
    assert.deepEqual(await s.barState(), { busy: true, width: '', now: null });
    assert.equal(await s.page.$eval('#msg', (m) => m.className), '', 'the previous outcome is hidden');
    assert.equal(await s.page.$eval('#ask', (m) => m.className), '', 'the question is hidden');
    assert.deepEqual(await s.logLines(), [['── online: fonts, word ──', '']]);
    const state = await s.page.evaluate(() => ({
      buttons: [...document.querySelectorAll('#online, #offline')].map((b) => b.disabled),
      boxes: [...document.querySelectorAll('#comps input')].map((b) => b.disabled),
      link: getComputedStyle(document.getElementById('uninstall')).visibility,
      linkWidth: document.getElementById('uninstall').getBoundingClientRect().width,
      run: getComputedStyle(document.getElementById('run')).display,
    }));
    assert.deepEqual(state.buttons, [true, true]);
    assert.deepEqual(state.boxes, [true, true]);
    assert.equal(state.link, 'hidden');
    assert.ok(state.linkWidth > 0, 'the link keeps its place');
    assert.equal(state.run, 'block');
    // A second click on a disabled button, or a forced one, starts nothing more.
    await s.page.$eval('#offline', (b) => { b.disabled = false; b.click(); });
    assert.equal((await s.calls('ilvexInstall')).length, 1);
  } finally {
    await s.close();
  }
});

test('step, pct and prep events move the step line, the bar and the sub line', async () => {
  const s = await open(browser);
  try {
    await s.page.click('#offline');
    // [event, step text, count, bar busy, bar width (percent) or null for unchanged, sub]
    const cases = [
      [{ type: 'prep', p: 40 }, 'Unpacking the offline package', '', false, 40, '40%'],
      [{ type: 'step', n: 1, total: 6, id: 'download' }, 'Checking the font packages', '1 / 6', false, 0,
        'Please wait, this takes a few minutes.'],
      [{ type: 'step', n: 2, total: 6, id: 'scan' }, 'Checking the fonts on this computer', '2 / 6', false, 100 / 6,
        'Please wait, this takes a few minutes.'],
      [{ type: 'pct', p: 50, text: '' }, 'Checking the fonts on this computer', '2 / 6', false, 25, '50%'],
      [{ type: 'pct', p: 70, text: '12 of 260 MB' }, 'Checking the fonts on this computer', '2 / 6', false, 170 / 6,
        '12 of 260 MB'],
      [{ type: 'step', n: 6, total: 6, id: 'wordfonts' }, 'Completing Word\'s font list', '6 / 6', false, 250 / 3,
        'Please wait, this takes a few minutes.'],
      [{ type: 'pct', p: 400, text: '' }, 'Completing Word\'s font list', '6 / 6', false, 100, '400%'],
      [{ type: 'step', n: 3, total: 9, id: 'teleport' }, 's_teleport', '3 / 9', false, 200 / 9,
        'Please wait, this takes a few minutes.'],
      [{ type: 'step' }, 'Getting ready', '', true, null, 'Please wait, this takes a few minutes.'],
      [{ type: 'pct', p: 30, text: '' }, 'Getting ready', '', true, null, '30%'],
      [{ type: 'prep', p: 140 }, 'Unpacking the offline package', '', false, 100, '140%'],
    ];
    for (const [event, text, count, busy, width, sub] of cases) {
      await s.send(event);
      const label = JSON.stringify(event);
      assert.equal(await s.page.$eval('#stepText', (e) => e.textContent), text, label);
      assert.equal(await s.page.$eval('#stepCount', (e) => e.textContent), count, label);
      assert.equal(await s.page.$eval('#sub', (e) => e.textContent), sub, label);
      const bar = await s.barState();
      assert.equal(bar.busy, busy, label);
      if (width === null) {
        assert.equal(bar.width, '', label);
        assert.equal(bar.now, null, label);
      } else {
        assert.ok(near(bar.width, width), `${label}: ${bar.width} wanted ${width}`);
        assert.equal(bar.now, String(Math.round(width)), label);
      }
    }
    // None of these redraws the list or touches the log.
    assert.equal((await s.logLines()).length, 1);
  } finally {
    await s.close();
  }
});

test('the download step reads as downloading in the online mode', async () => {
  const s = await running();
  try {
    await s.send({ type: 'step', n: 1, total: 6, id: 'download' });
    assert.equal(await s.text('#stepText'), 'Downloading the fonts');
  } finally {
    await s.close();
  }
});

test('a successful install ends with a full bar, the done message, a finished step line and a new detection', async () => {
  const s = await running();
  try {
    await s.send({ type: 'step', n: 3, total: 6, id: 'fonts' }, { type: 'pct', p: 10, text: 'x' },
      { type: 'ok', text: 'fonts ready' }, { type: 'warn', text: 'a <b>note</b>' },
      { type: 'step', n: 5, total: 6, id: 'word' }, { type: 'ok', text: 'Home -> Ilvex' }, { type: 'done' },
      { type: 'mystery', text: 'ignored' }, { type: 'end', ok: true });
    await s.settle();
    assert.deepEqual(await s.barState(), { busy: false, width: '100%', now: '100' });
    assert.equal(await s.page.$eval('#sub', (e) => e.textContent), '');
    assert.equal(await s.page.$eval('#msg', (m) => m.className), 'show ok');
    assert.equal(await s.page.$eval('#msg', (m) => m.firstChild.textContent), 'Done. Open Word: Home → Ilvex.');
    assert.equal(await s.page.$eval('#msg small', (m) => m.textContent),
      'If the Arabic text appears in a plain font, quit Word and open it again.');
    assert.deepEqual(await s.logLines(), [
      ['── online: fonts, word ──', ''], ['✓ fonts ready', 'ok'], ['! a <b>note</b>', 'warn'], ['✓ Home -> Ilvex', 'ok'],
    ]);
    assert.equal((await s.calls('ilvexDetect')).length, 2);
    assert.equal(await s.page.$eval('#online', (b) => b.disabled), false);
    assert.equal(await s.page.$eval('#uninstall', (a) => getComputedStyle(a).visibility), 'visible');
    assert.equal(await s.page.$eval('#details', (d) => d.open), false);
    assert.deepEqual([await s.text('#stepText'), await s.page.$eval('#stepCount', (e) => e.textContent)],
      ['Finished', ''], 'no "-ing" heading next to "Done"');
    assert.equal(await s.page.evaluate(() => document.activeElement.id), 'msg', 'the focus is not lost to the body');
  } finally {
    await s.close();
  }
});

test('the end of an install says what the installer really did: the add-in placed or not, Word there or not', async () => {
  const NO_WORD = [{ id: 'fonts', found: true, installed: false }, { id: 'word', found: false, installed: false }];
  const NOTE = 'If the Arabic text appears in a plain font, quit Word and open it again.';
  const WHY = 'Open “Details” to see why, then try again.';
  const fonts = [{ type: 'step', n: 3, total: 6, id: 'fonts' }, { type: 'ok', text: '6 fonts installed' }];
  const word = (n, total) => ({ type: 'step', n, total, id: 'word' });
  const placed = { type: 'ok', text: 'Home -> Ilvex' };
  const refused = { type: 'warn', text: 'The Word add-in could not be placed in Word\'s folder. If macOS asked ...' };
  const notFetched = { type: 'warn', text: 'manifest not downloaded, the add-in keeps its previous version' };
  const after = [{ type: 'step', n: 6, total: 6, id: 'wordfonts' }, { type: 'ok', text: 'Word font list: 9 faces' }, { type: 'done' }];
  // [case, detection, ticked, events before the end, kind, message, note, log unfolded]
  const cases = [
    ['both, placed', undefined, ['fonts', 'word'], [...fonts, word(5, 6), placed, ...after], 'ok', 'Done. Open Word: Home → Ilvex.', NOTE, false],
    ['both, refused', undefined, ['fonts', 'word'], [...fonts, word(5, 6), refused, ...after], 'warn',
      'The fonts are installed, but the Word add-in is not.', WHY, true],
    ['both, no manifest and none before', undefined, ['fonts', 'word'], [...fonts, word(5, 6), notFetched, ...after], 'warn',
      'The fonts are installed, but the Word add-in is not.', WHY, true],
    ['add-in only, placed', undefined, ['word'], [word(1, 1), placed, { type: 'done' }], 'ok', 'Done. Open Word: Home → Ilvex.', NOTE, false],
    ['add-in only, refused', undefined, ['word'], [word(1, 1), refused, { type: 'done' }], 'bad', 'The Word add-in was not installed.', WHY, true],
    ['add-in only, the step never came', undefined, ['word'], [{ type: 'done' }], 'bad', 'The Word add-in was not installed.', WHY, true],
    ['both, Word missing', NO_WORD, ['fonts', 'word'], [...fonts, word(5, 6), placed, ...after], 'warn',
      'The fonts are installed. Word was not found on this computer: the add-in will show in Word once Word is installed.', null, false],
    ['add-in only, Word missing', NO_WORD, ['word'], [word(1, 1), placed, { type: 'done' }], 'warn',
      'Word was not found on this computer: the add-in will show in Word once Word is installed.', null, false],
    ['both, Word missing, refused', NO_WORD, ['fonts', 'word'], [...fonts, word(5, 6), refused, ...after], 'warn',
      'The fonts are installed, but the Word add-in is not.', WHY, true],
    ['fonts only', undefined, ['fonts'], [...fonts, ...after], 'ok', 'Done. The fonts are installed.', NOTE, false],
    ['fonts only, Word missing', NO_WORD, ['fonts'], [...fonts, ...after], 'ok', 'Done. The fonts are installed.', null, false],
  ];
  for (const [label, detect, ticked, events, kind, text, note, unfolded] of cases) {
    const s = await open(browser, { detect });
    try {
      for (const id of ['fonts', 'word']) await s.page.setChecked(`input[data-id=${id}]`, ticked.includes(id));
      await s.page.click('#online');
      await s.send(...events, { type: 'end', ok: true });
      const got = await s.page.$eval('#msg', (m) => [m.className, m.firstChild.textContent, m.querySelector('small')?.textContent ?? null]);
      assert.deepEqual(got, ['show ' + kind, text, note], label);
      assert.equal(await s.page.$eval('#details', (d) => d.open), unfolded, label);
    } finally {
      await s.close();
    }
  }
});

test('a page loaded again during an install takes up its add-in from the events sent once more', async () => {
  const job = { mode: 'offline', ids: ['word'] };
  const NO_WORD = [{ id: 'fonts', found: true, installed: false }, { id: 'word', found: false, installed: false }];
  const placed = [{ type: 'step', n: 1, total: 1, id: 'word' }, { type: 'ok', text: 'Home -> Ilvex' }];
  // [detection at the new load, events sent again, message]
  const cases = [
    [undefined, placed, 'Done. Open Word: Home → Ilvex.'],
    [undefined, [{ type: 'step', n: 1, total: 1, id: 'word' }], 'The Word add-in was not installed.'],
    [NO_WORD, placed, 'Word was not found on this computer: the add-in will show in Word once Word is installed.'],
  ];
  for (const [detect, events, text] of cases) {
    const s = await open(browser, { info: { job }, detect });
    try {
      await s.send(...events, { type: 'end', ok: true });
      assert.equal(await s.page.$eval('#msg', (m) => m.firstChild.textContent), text, JSON.stringify(events));
    } finally {
      await s.close();
    }
  }
});

test('a failed job shows its error twice in the log and opens the log; the bar stops at its width, the sub line clears', async () => {
  const s = await running();
  try {
    await s.send({ type: 'step', n: 2, total: 6, id: 'scan' }, { type: 'pct', p: 50, text: 'half' },
      { type: 'error', text: 'fonts: disk full' }, { type: 'log', text: '  indented & <raw>' },
      { type: 'end', ok: false, error: 'fonts: disk full' });
    await s.settle();
    assert.deepEqual((await s.logLines()).slice(1), [
      ['✗ fonts: disk full', 'bad'], ['  indented & <raw>', ''], ['✗ fonts: disk full', 'bad'],
    ]);
    assert.equal(await s.page.$eval('#msg', (m) => m.className), 'show bad');
    assert.equal(await s.page.$eval('#msg', (m) => m.innerHTML),
      'The installation did not finish.<small>Open “Details” to see why, then try again.</small>');
    assert.equal(await s.page.$eval('#details', (d) => d.open), true);
    const bar = await s.barState();
    assert.ok(near(bar.width, 25) && !bar.busy && bar.now === '25', JSON.stringify(bar));
    assert.equal(await s.text('#stepText'), 'Checking the fonts on this computer', 'the step where it stopped');
    assert.equal(await s.page.$eval('#sub', (e) => e.textContent), '');
    // An end without an error text adds no log line.
    await s.page.click('#online');
    await s.send({ type: 'end', ok: false });
    assert.equal((await s.logLines()).length, 5);
  } finally {
    await s.close();
  }
});

test('at every end the stripe stops: the bar keeps its last width, or is hidden when it never had one', async () => {
  // [events before the end, the bar's width afterwards, or null for a hidden bar]
  const cases = [
    [[], null],
    [[{ type: 'step', n: 3, total: 6, id: 'fonts' }, { type: 'step' }], 100 / 3],
    [[{ type: 'prep', p: 40 }, { type: 'step', n: 1, total: 0, id: 'download' }], 40],
  ];
  for (const [events, width] of cases) {
    for (const ok of [false, true]) {
      const s = await running();
      try {
        await s.send(...events, { type: 'end', ok });
        const got = await s.page.$eval('#bar', (b) => ({
          busy: b.classList.contains('busy'), shown: getComputedStyle(b).visibility === 'visible',
          width: b.firstElementChild.style.width, moving: b.firstElementChild.getAnimations().filter((a) => a instanceof CSSAnimation).length,
        }));
        const label = `${JSON.stringify(events)} ok=${ok}`;
        assert.equal(got.busy, false, label);
        assert.equal(got.moving, 0, label);
        if (ok) assert.deepEqual([got.shown, got.width], [true, '100%'], label);
        else if (width === null) assert.equal(got.shown, false, label);
        else assert.ok(got.shown && near(got.width, width), `${label}: ${got.width}`);
        // The next job shows the bar again, running.
        await s.page.click('#online');
        assert.deepEqual(await s.page.$eval('#bar', (b) => [b.classList.contains('busy'), getComputedStyle(b).visibility]),
          [true, 'visible'], label);
      } finally {
        await s.close();
      }
    }
  }
});

test('the close-Word wait shows a warning until the next step', async () => {
  const s = await running();
  try {
    await s.send({ type: 'wait', id: 'fonts' });
    assert.equal(await s.page.$eval('#msg', (m) => m.className), '');
    await s.send({ type: 'wait', id: 'word' });
    assert.equal(await s.page.$eval('#msg', (m) => m.className), 'show warn');
    const text = 'Please close Word: the installation goes on as soon as it is closed.';
    assert.equal(await s.text('#msg'), text);
    assert.deepEqual((await s.logLines())[1], ['! ' + text, 'warn']);
    await s.send({ type: 'step', n: 5, total: 6, id: 'word' });
    assert.equal(await s.page.$eval('#msg', (m) => m.className), '');
  } finally {
    await s.close();
  }
});

test('a language change redraws the step line during a job and the outcome after it; the log stays', async () => {
  const s = await running();
  try {
    await s.send({ type: 'step', n: 4, total: 6, id: 'qpc' }, { type: 'wait', id: 'word' });
    await s.page.selectOption('#lang', 'ru');
    assert.equal(await s.text('#stepText'), 'Установка шрифтов страниц мусхафа (QPC)');
    assert.equal(await s.text('#stepCount'), '4 / 6');
    assert.equal(await s.text('#msg'), 'Пожалуйста, закройте Word: установка продолжится, как только он будет закрыт.');
    await s.send({ type: 'step', n: 5, total: 6, id: 'word' }, { type: 'ok', text: 'Home -> Ilvex' }, { type: 'end', ok: true });
    await s.page.selectOption('#lang', 'ar');
    assert.equal(await s.page.$eval('#msg', (m) => m.firstChild.textContent), 'تمّ التثبيت. افتح Word: الصفحة الرئيسية ← Ilvex.');
    assert.equal(await s.page.evaluate(() => document.documentElement.dir), 'rtl');
    assert.equal(await s.text('#stepText'), 'اكتملت العملية', 'the finished step line too');
    const log = (await s.logLines()).map((l) => l[0]);
    assert.deepEqual(log, ['── online: fonts, word ──',
      '! Please close Word: the installation goes on as soon as it is closed.', '✓ Home -> Ilvex']);
  } finally {
    await s.close();
  }
});

test('the log keeps its last 3000 lines and leaves a reader who scrolled up where they were', async () => {
  const s = await running();
  try {
    const flood = async (from, count) => {
      await s.page.evaluate(([a, n]) => {
        for (let i = a; i < a + n; i++) window.ilvexEvent({ type: 'log', text: 'line ' + i });
      }, [from, count]);
      await s.frames();
    };
    const scrollTo = async (f) => {
      await s.page.$eval('#log', (b, src) => { b.scrollTop = new Function('b', src)(b); }, f);
      await s.frames();
    };
    // The line at the top of the view, by where each line's text stands on the screen.
    const view = () => s.page.$eval('#log', (b) => {
      const lines = [...b.children].flatMap((d) => [...d.childNodes]);
      const viewTop = b.getBoundingClientRect().top + b.clientTop;
      const place = (n) => {
        const r = document.createRange();
        r.setStart(n, 0);
        r.setEnd(n, n.data.length - 1);
        return r.getBoundingClientRect();
      };
      const top = lines.find((n) => place(n).bottom > viewTop);
      return { atEnd: b.scrollTop + b.clientHeight >= b.scrollHeight - 4, top: top.data,
        offset: place(top).top - viewTop, lines: lines.length, first: lines[0].data.trim() };
    });
    await flood(0, 200);
    await s.page.click('#details summary');
    await s.frames();
    assert.equal((await view()).atEnd, true, 'opening a log written while folded shows its end');
    await flood(200, 10);
    assert.equal((await view()).atEnd, true, 'a reader at the end follows new lines');

    await scrollTo('return b.scrollHeight / 2');
    await flood(210, 3000);
    const afterFlood = await view();
    assert.equal(afterFlood.lines, 3000);
    assert.equal(afterFlood.first, 'line 210');
    assert.equal(afterFlood.atEnd, false, 'the reader was not pulled to the end');

    // Near the cap the reader's line stays in place even as lines drop from the top, in one
    // burst or line by line.
    await scrollTo('return b.scrollHeight - b.clientHeight * 3');
    const held = await view();
    await flood(5000, 400);
    for (let i = 0; i < 5; i++) await flood(6000 + i, 1);
    const now = await view();
    assert.equal(now.top, held.top);
    assert.ok(Math.abs(now.offset - held.offset) <= 1, `${now.offset} vs ${held.offset}`);
    assert.equal(now.lines, 3000);

    // Back at the end, the view follows again.
    await scrollTo('return b.scrollHeight');
    await flood(7000, 5);
    assert.deepEqual([(await view()).atEnd, (await s.logLines()).pop()[0]], [true, 'line 7004']);
  } finally {
    await s.close();
  }
});

test('the newer-version notice shows only for a higher site version in a program with an offline package', async () => {
  const cases = [[true, 32, false], [true, 33, true], [false, 99, false]];
  for (const [offline, v, shown] of cases) {
    const s = await open(browser, { info: { offline, siteV: 32 } });
    try {
      await s.send({ type: 'site', v });
      const got = await s.page.$eval('#newer', (e) => [e.style.display, e.getBoundingClientRect().width > 0, e.textContent]);
      assert.deepEqual(got, [shown ? 'inline' : 'none', shown, 'A newer version is on the site: choose “Online”.'],
        `${offline} ${v}`);
    } finally {
      await s.close();
    }
  }
});

test('uninstall asks first, ignores the ticks and reports removal', async () => {
  const s = await open(browser);
  try {
    await s.page.click('input[data-id=fonts]');
    await s.page.click('input[data-id=word]');
    await s.page.click('#uninstall');
    assert.equal(await s.page.$eval('#ask', (a) => a.className), 'show');
    await s.page.click('#askNo');
    assert.equal(await s.page.$eval('#ask', (a) => a.className), '');
    assert.equal((await s.calls('ilvexUninstall')).length, 0);

    await s.page.click('#uninstall');
    await s.page.click('#askYes');
    assert.deepEqual((await s.calls('ilvexUninstall')).map((c) => c.args), [[]]);
    assert.equal(await s.page.$eval('#ask', (a) => a.className), '');
    assert.equal(await s.text('#stepText'), 'Removing Ilvex');
    assert.equal(await s.page.$eval('#sub', (e) => e.textContent), '');
    assert.deepEqual(await s.logLines(), [['── uninstall ──', '']]);
    assert.equal((await s.barState()).busy, true);

    // While it runs, the (invisible) link does nothing.
    await s.page.$eval('#uninstall', (a) => a.click());
    assert.equal(await s.page.$eval('#ask', (a) => a.className), '');

    await s.send({ type: 'end', ok: true });
    assert.equal(await s.page.$eval('#msg', (m) => m.innerHTML), 'Ilvex has been removed. Restart Word.');
    assert.equal(await s.text('#stepText'), 'Finished');
    await s.page.click('#uninstall');
    await s.page.click('#askYes');
    await s.send({ type: 'end', ok: false, error: 'exit status 1' });
    assert.equal(await s.page.$eval('#msg', (m) => m.className), 'show bad');
    assert.equal(await s.page.$eval('#msg', (m) => m.innerHTML),
      'The removal did not finish.<small>Open “Details” to see why, then click “Uninstall” again.</small>');
    assert.equal(await s.page.$eval('#details', (d) => d.open), true);
    assert.equal(await s.page.$eval('#bar', (b) => getComputedStyle(b).visibility), 'hidden', 'no stripe left running');
  } finally {
    await s.close();
  }
});

test('a refused install or uninstall ends like a failed job: a message without note, the log open, no stripe', async () => {
  const s = await open(browser, { reject: { ilvexInstall: 'busy', ilvexUninstall: 'busy too' } });
  try {
    await s.page.click('#online');
    await s.settle();
    assert.equal(await s.page.$eval('#msg', (m) => [m.className, m.innerHTML].join('|')),
      'show bad|The installation did not finish.');
    assert.deepEqual((await s.logLines())[1], ['busy', 'bad']);
    const ended = () => s.page.evaluate(() => ({
      online: document.getElementById('online').disabled,
      busy: document.getElementById('bar').classList.contains('busy'),
      bar: getComputedStyle(document.getElementById('bar')).visibility,
      sub: document.getElementById('sub').textContent,
      log: document.getElementById('details').open,
      focus: document.activeElement.id,
    }));
    assert.deepEqual(await ended(), { online: false, busy: false, bar: 'hidden', sub: '', log: true, focus: 'msg' });
    assert.equal(await s.text('#stepText'), 'Getting ready');

    await s.page.click('#details summary');
    await s.page.click('#uninstall');
    await s.page.click('#askYes');
    await s.settle();
    assert.equal(await s.page.$eval('#msg', (m) => [m.className, m.innerHTML].join('|')),
      'show bad|The removal did not finish.');
    assert.deepEqual((await s.logLines()).slice(2), [['── uninstall ──', ''], ['busy too', 'bad']]);
    assert.deepEqual(await ended(), { online: false, busy: false, bar: 'hidden', sub: '', log: true, focus: 'msg' });
    assert.equal(await s.page.$eval('#uninstall', (a) => getComputedStyle(a).visibility), 'visible');
  } finally {
    await s.close();
  }
});

test('a failed detection shows a clear line in the list, and the Online button repeats it', async () => {
  for (const opts of [{ reject: { ilvexDetect: 'no answer' } }, { detect: null }]) {
    const s = await open(browser, opts);
    try {
      const line = 'The installed components could not be checked. Close this window and open it again.';
      assert.equal(await s.text('#comps'), line);
      await s.page.click('#online');
      assert.deepEqual(await s.page.$eval('#msg', (m) => [m.className, m.textContent]), ['show bad', line]);
      assert.deepEqual(await s.calls('ilvexInstall'), []);
      // A later detection that answers brings the list back, with the first ticks.
      await s.page.evaluate(() => { delete window.__mock.reject.ilvexDetect; window.__mock.detect = [{ id: 'fonts', found: true }]; });
      await s.page.evaluate(() => refresh());
      assert.deepEqual(await s.page.$$eval('#comps input', (bs) => bs.map((b) => [b.dataset.id, b.checked])), [['fonts', true]]);
    } finally {
      await s.close();
    }
  }
});

test('a page loaded again during a job takes it up: the run area, the controls, the events sent again, and no second start', async () => {
  const detect = [{ id: 'fonts', found: true, installed: false }, { id: 'word', found: true, installed: false }];
  for (const [job, step, log] of [
    [{ mode: 'offline', ids: ['fonts', 'word'] }, 'Getting ready', '── offline: fonts, word ──'],
    [{ mode: 'uninstall', ids: [] }, 'Removing Ilvex', '── uninstall ──'],
  ]) {
    const s = await open(browser, { info: { job, autorun: 'online' }, detect });
    try {
      assert.deepEqual((await s.calls()).map((c) => c.name), ['ilvexInfo', 'ilvexCheckSite', 'ilvexDetect']);
      assert.ok(await s.has('#run', 'show'), job.mode);
      assert.equal(await s.text('#stepText'), step);
      assert.ok(await s.page.$eval('#online', (b) => b.disabled));
      assert.deepEqual((await s.logLines())[0], [log, '']);
      await s.send({ type: 'step', n: 2, total: 6, id: 'scan' }, { type: 'ok', text: 'done before' },
        { type: 'step', n: 5, total: 6, id: 'word' }, { type: 'ok', text: 'Home -> Ilvex' }, { type: 'end', ok: true });
      assert.equal(await s.page.$eval('#msg', (m) => m.className), 'show ok');
      assert.equal((await s.calls('ilvexDetect')).length, 2);
    } finally {
      await s.close();
    }
  }
});

test("a refused Word folder that the login agent met is told under the Word add-in's row", async () => {
  const detect = [{ id: 'fonts', found: true, installed: true, count: 3 }, { id: 'word', found: true, installed: true, refused: true }];
  const s = await open(browser, { detect, info: { lang: 'ru' } });
  try {
    const rows = await s.page.$$eval('#comps > *', (els) => els.map((e) => e.className));
    assert.deepEqual(rows, ['comp', 'comp', 'refused']);
    assert.match(await s.text('#comps .refused'), /^Не удалось дополнить список шрифтов Word\. .*Конфиденциальность и безопасность/);
    await s.setDetect([{ id: 'fonts', found: true, installed: true, count: 3 }, { id: 'word', found: true, installed: true }]);
    await s.send({ type: 'end', ok: true });
    await s.settle();
    assert.equal(await s.page.$$eval('#comps .refused', (e) => e.length), 0);
  } finally {
    await s.close();
  }
});

test('texts from outside reach the page as text, never as markup', async () => {
  const hostile = '<img src=x onerror="window.__hit=1">&amp; "q"';
  const s = await open(browser, { detect: [{ id: hostile, found: true, installed: true, count: 2 }] });
  try {
    const row = await s.page.$eval('#comps label', (l) => ({
      id: l.querySelector('input').dataset.id,
      name: l.querySelector('.name').firstChild.textContent,
      imgs: l.querySelectorAll('img').length,
    }));
    assert.deepEqual(row, { id: hostile, name: 'c_' + hostile, imgs: 0 });
    await s.page.click('#online');
    const text = 'a < b && c > d\nnext line\u2028sep "$&"';
    await s.send({ type: 'log', text }, { type: 'error', text }, { type: 'end', ok: false, error: text });
    const lines = await s.logLines();
    assert.deepEqual(lines.slice(1), [[text, ''], ['✗ ' + text, 'bad'], ['✗ ' + text, 'bad']]);
    assert.equal(await s.page.evaluate(() => window.__hit), undefined);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('the context menu is suppressed everywhere but in the log', async () => {
  const s = await running();
  try {
    const prevented = (sel) => s.page.$eval(sel, (el) => !el.dispatchEvent(
      new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
    assert.equal(await prevented('h1'), true);
    assert.equal(await prevented('#comps .name'), true);
    assert.equal(await prevented('#log > div'), false);
    assert.equal(await prevented('#log'), false);
  } finally {
    await s.close();
  }
});
