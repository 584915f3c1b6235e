'use strict';
// Prints what the setup page's event handling costs in headless chromium, against the page
// tests' stand-in for the native side:
//   1. "log" events into a log that already holds its 3000 lines (so every event also drops
//      one), with the fold-out closed, open and following, and open with the reader scrolled up;
//   2. "pct" events, which must only move the bar and the sub line;
//   3. the redraw of a language change with a full log.
// The installer sends about one "pct" a second and bursts of log lines; a figure far below a
// millisecond per event leaves the window free. The goals are those of the real window (10,000
// log lines a second folded, 3,000 unfolded) and one frame for a language change; a figure that
// misses its goal says FALLS SHORT, and the run ends with status 2.
//
//   node bench/page_events.js        (after tools/build_installers build/stage)
const path = require('node:path');
const { launch, open } = require(path.join(__dirname, '../tests/page/harness'));

const N = 3000;

async function timed(s, body, count) {
  const ms = await s.page.evaluate(([src, n]) => {
    const run = new Function('n', src);
    const t0 = performance.now();
    run(n);
    document.body.getBoundingClientRect();
    return performance.now() - t0;
  }, [body, count]);
  return ms / count;
}

const flood = "for (let i = 0; i < n; i++) window.ilvexEvent({ type: 'log', text: 'line ' + i + ' of a long run' });";
const pcts = "for (let i = 0; i < n; i++) window.ilvexEvent({ type: 'pct', p: i % 100, text: '' });";
const redraw = "for (let i = 0; i < n; i++) { document.getElementById('lang').value = i % 2 ? 'ru' : 'ar'; document.getElementById('lang').dispatchEvent(new Event('change')); }";

async function main() {
  const tab = await launch();
  try {
    const s = await open(tab);
    await s.page.click('#online');
    await s.send({ type: 'step', n: 2, total: 6, id: 'scan' });
    await timed(s, flood, N);
    const rows = [];
    rows.push(['log, fold-out closed', await timed(s, flood, N), 100]);
    await s.page.click('#details summary');
    rows.push(['log, open, following', await timed(s, flood, N), 333]);
    await s.page.$eval('#log', (b) => { b.scrollTop = b.scrollHeight / 2; });
    await s.settle();
    rows.push(['log, open, scrolled up', await timed(s, flood, N), 333]);
    rows.push(['pct', await timed(s, pcts, N), 100]);
    rows.push(['language change', await timed(s, redraw, 100), 16000]);
    const lines = (await s.logLines()).length;
    for (const [what, ms, goal] of rows) {
      const us = ms * 1000;
      const short = us <= goal ? '' : ' FALLS SHORT';
      console.log(`${what.padEnd(24)} ${us.toFixed(1).padStart(8)} µs per event (goal <= ${goal} µs)${short}`);
      if (short) process.exitCode = 2;
    }
    console.log(`log lines kept: ${lines}`);
  } finally {
    await tab.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
