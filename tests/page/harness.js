'use strict';
// Loads the staged setup page in headless chromium with a stand-in for the native side: the
// seven bound functions answer from a per-test configuration and record every call, and
// tests send page events through window.ilvexEvent as the native side does.
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '../..');
const PAGE = process.env.ILVEX_PAGE || path.join(ROOT, 'build/stage/page.html');
const ARTIFACTS = process.env.ILVEX_ARTIFACTS || path.join(ROOT, 'build/artifacts/page');
const ADDRESS = 'http://setup.page.test/';

const FACTS = {
  version: '3.8', built: '2026-10-10', lang: 'en', os: 'mac', offline: true, siteV: 32, autorun: '',
};
const FRESH = [
  { id: 'fonts', found: true, installed: false },
  { id: 'word', found: true, installed: false },
];

// Stands in for the icon when the staged one is still empty.
const PLACEHOLDER_ICON = 'data:image/svg+xml;base64,' + Buffer.from(
  '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128">' +
  '<rect width="128" height="128" fill="#0f7a55"/>' +
  '<text x="64" y="88" font-size="72" text-anchor="middle" fill="#fff" font-family="serif">I</text></svg>',
).toString('base64');

function iconAddress() {
  const icon = path.join(path.dirname(PAGE), 'embed/icon.png');
  const bytes = fs.existsSync(icon) ? fs.readFileSync(icon) : Buffer.alloc(0);
  return bytes.length ? 'data:image/png;base64,' + bytes.toString('base64') : PLACEHOLDER_ICON;
}

function pageSource() {
  return fs.readFileSync(PAGE, 'utf8');
}

// The page as the program loads it: the first placeholder becomes the icon's data address.
function pageWithIcon() {
  return pageSource().replace('{{ICON}}', iconAddress());
}

// One browser, context and page per test file: a new renderer for every test costs seconds on
// a busy machine, while loading the page again in the same tab is cheap.
async function launch() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ viewport: { width: 560, height: 692 } });
  const page = await context.newPage();
  const tab = { browser, context, page, session: null, loads: 0, html: null };
  page.on('pageerror', (err) => tab.session && tab.session.errors.push(String(err)));
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(ADDRESS) && tab.session) {
      return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: tab.html });
    }
    if (tab.session) tab.session.outside.push(url);
    return route.abort();
  });
  await page.addInitScript(installNative);
  tab.close = () => browser.close();
  return tab;
}

// Runs inside the page before its own script: the seven bound functions.
function installNative() {
  if (!location.hash) return;
  const cfg = JSON.parse(decodeURIComponent(location.hash.slice(1)));
  const clone = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  const mock = { calls: [], detect: cfg.detect, info: cfg.info, reject: cfg.reject || {} };
  window.__mock = mock;
  let releaseInfo;
  const held = new Promise((resolve) => { releaseInfo = resolve; });
  mock.releaseInfo = () => releaseInfo();
  const bind = (name, answer) => {
    window[name] = (...args) => {
      mock.calls.push({ name, args: clone(args) });
      if (Object.prototype.hasOwnProperty.call(mock.reject, name)) return Promise.reject(mock.reject[name]);
      return Promise.resolve(answer()).then(clone);
    };
  };
  bind('ilvexInfo', () => (cfg.holdInfo ? held.then(() => mock.info) : mock.info));
  bind('ilvexDetect', () => mock.detect);
  bind('ilvexInstall', () => null);
  bind('ilvexUninstall', () => null);
  bind('ilvexCheckSite', () => null);
  bind('ilvexOpen', () => null);
  bind('ilvexQuit', () => null);
}

class Session {
  constructor(page) {
    this.page = page;
    this.errors = [];
    this.outside = [];
  }

  // Every native call so far, optionally only those of one function.
  async calls(name) {
    const all = await this.page.evaluate(() => window.__mock.calls);
    return name ? all.filter((c) => c.name === name) : all;
  }

  async send(...events) {
    for (const e of events) await this.page.evaluate((ev) => window.ilvexEvent(ev), e);
  }

  setDetect(list) {
    return this.page.evaluate((l) => { window.__mock.detect = l; }, list);
  }

  setReject(name, text) {
    return this.page.evaluate(([n, r]) => { window.__mock.reject[n] = r; }, [name, text]);
  }

  text(selector) {
    return this.page.locator(selector).innerText();
  }

  has(selector, cls) {
    return this.page.$eval(selector, (el, c) => el.classList.contains(c), cls);
  }

  // The log's lines with their classes: each line is a text node ending in a line break, in a
  // block of lines of one class.
  logLines() {
    return this.page.$$eval('#log > div', (ds) => ds.flatMap((d) => [...d.childNodes].map(
      (n) => [n.data.replace(/\n$/, ''), d.className])));
  }

  barState() {
    return this.page.$eval('#bar', (b) => ({
      busy: b.classList.contains('busy'), width: b.firstElementChild.style.width,
      now: b.getAttribute('aria-valuenow'),
    }));
  }

  // Lets the promise chains of the page run (native answers, refreshes).
  settle() {
    return this.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  }

  // Lets two frames pass: the log takes its place once per frame, and a scroll that the page
  // made is reported in the frame after it.
  frames() {
    return this.page.evaluate(() => new Promise((r) => {
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)));
    }));
  }

  async shot(name) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    // The bar's width transition is cut short so that a picture shows the state that was set,
    // not a frame on the way there; a scene that wants the stripe holds its animation itself.
    await this.page.addStyleTag({ content: '.bar i { transition: none !important; }' });
    await this.frames();
    await this.page.screenshot({ path: path.join(ARTIFACTS, name + '.png') });
  }

  async close() {
    await this.page.goto('about:blank');
  }
}

// Loads the page with the given facts and detection; waits for the first detection unless
// `ready` is false.
async function open(tab, opts = {}) {
  const { page } = tab;
  const session = new Session(page);
  tab.session = session;
  tab.html = opts.html || pageWithIcon();
  await page.emulateMedia({ colorScheme: opts.dark ? 'dark' : 'light' });
  const cfg = {
    info: opts.info === null ? null : { ...FACTS, ...(opts.info || {}) },
    detect: opts.detect === undefined ? FRESH : opts.detect,
    reject: opts.reject || {},
    holdInfo: Boolean(opts.holdInfo),
  };
  tab.loads += 1;
  await page.goto(ADDRESS + '?' + tab.loads + '#' + encodeURIComponent(JSON.stringify(cfg)));
  if (opts.ready !== false) {
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.name === 'ilvexDetect'));
    await session.settle();
  }
  return session;
}

module.exports = { launch, open, pageSource, FACTS, FRESH, ARTIFACTS };
