'use strict';
// Loads the wizard page from its file in Chromium with the nine native
// functions replaced by a recording fake host whose answers each test sets.

const path = require('node:path');
const fs = require('node:fs');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const ASSETS = path.resolve(__dirname, '..', 'assets');
const PAGE_FILE = path.join(ASSETS, 'wizard.html');
const TERMS_FILE = path.join(ASSETS, 'terms.txt');
const PAGE_URL = pathToFileURL(PAGE_FILE).href;
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

// The nine native functions in the host's binding order, with the types of
// their parameters.
const PARAMETERS = {
  defaultDir: [],
  appVersion: [],
  existingInstall: [],
  licenseText: [],
  browseDir: ['string'],
  startInstall: ['string'],
  getInstallStatus: [],
  finish: ['boolean'],
  quit: [],
};
const NATIVE_FUNCTIONS = Object.keys(PARAMETERS);

// The window size the installer asks for, and the client area that is left
// of it inside an ordinary Windows 10/11 frame at 96 dpi.
const WINDOW = { width: 820, height: 560 };
const CLIENT_AREA = { width: 804, height: 521 };

const DEFAULT_DIR = 'C:\\Program Files\\Tirvalen Lab';
const VERSION = '1.5.11';

function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

function readTerms() {
  return fs.readFileSync(TERMS_FILE, 'utf8');
}

// The status record as the host encodes it: all four members in order, with
// <, > and & escaped the way the host's encoder writes them.
function statusJson({ percent = 0, message = '', done = false, error = '' } = {}) {
  return JSON.stringify({ percent, message, done, error })
    .replace(/</g, '\\u003c').replace(/>/g, '\\u003e').replace(/&/g, '\\u0026')
    .replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Retries an assertion until it passes or the time is up, then rethrows the
// last failure.
async function eventually(check, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > end) throw error;
      await sleep(20);
    }
  }
}

function defaultHandlers() {
  return {
    defaultDir: () => DEFAULT_DIR,
    appVersion: () => VERSION,
    existingInstall: () => '',
    licenseText: () => readTerms(),
    browseDir: () => '',
    startInstall: () => null,
    getInstallStatus: () => statusJson(),
    finish: () => null,
    quit: () => null,
  };
}

// Answers the page's calls with the test's handlers. A handler's return value
// (or awaited value) resolves the page's promise; a thrown string rejects it
// with that plain string, as the real bridge does.
class FakeHost {
  constructor(handlers) {
    this.handlers = { ...defaultHandlers(), ...handlers };
    this.calls = [];
    this.inFlight = {};
    this.maxInFlight = {};
  }

  async call(name, args) {
    const entry = { name, args, at: Date.now(), answeredAt: null };
    this.calls.push(entry);
    // Like the real bridge, refuse a call whose arguments do not decode into
    // the parameters; the native function is then not run.
    const types = PARAMETERS[name];
    if (args.length !== types.length) {
      entry.answeredAt = Date.now();
      return { ok: false, error: 'function arguments mismatch' };
    }
    const wrong = args.findIndex((a, i) => a !== null && typeof a !== types[i]);
    if (wrong >= 0) {
      entry.answeredAt = Date.now();
      return { ok: false, error: `argument ${wrong + 1} is not a ${types[wrong]}` };
    }
    this.inFlight[name] = (this.inFlight[name] || 0) + 1;
    this.maxInFlight[name] = Math.max(this.maxInFlight[name] || 0, this.inFlight[name]);
    try {
      const value = await this.handlers[name](...args);
      return { ok: true, value: value === undefined ? null : value };
    } catch (failure) {
      return { ok: false, error: typeof failure === 'string' ? failure : String(failure) };
    } finally {
      entry.answeredAt = Date.now();
      this.inFlight[name] -= 1;
    }
  }

  callsOf(name) {
    return this.calls.filter((c) => c.name === name);
  }

  names() {
    return this.calls.map((c) => c.name);
  }
}

// Runs in the page before its own scripts: the nine globals the host binds.
// Each call is also noted in the page, where it is readable as soon as the
// input event that caused it has been handled.
function installNativeStubs(names) {
  const made = [];
  Object.defineProperty(window, '__wizardCallsMade', { value: made });
  for (const name of names) {
    window[name] = (...args) => {
      made.push({ name, args });
      return window.__wizardHostCall(name, args)
        .then((answer) => (answer.ok ? answer.value : Promise.reject(answer.error)));
    };
  }
}

// The arguments of each call of a native function the page has made so far.
// Read in the page, so a call that an input event caused is seen at once,
// before the host has received it.
function callsMade(page, name) {
  return page.evaluate((n) => window.__wizardCallsMade.filter((c) => c.name === n).map((c) => c.args), name);
}

// The page time at which a session with held time stands still.
const HELD_TIME = Date.UTC(2025, 0, 15, 9, 0, 0);

// One browser, one tab and one fake host binding for a whole test file; each
// test loads the page afresh into that tab with its own fake host. Opening a
// tab costs far more than loading the page, so the tab is kept.
// With `holdTime` the page's clock stands still (its timers, Date and
// animation frames) and moves only through passTime: input events sent one
// after another then reach the page at one instant of its time, however busy
// the machine is.
class Session {
  static async start(options = {}) {
    const session = new Session();
    session.browser = await launchBrowser();
    session.context = await session.browser.newContext({
      viewport: options.viewport || WINDOW,
      deviceScaleFactor: options.scale || 1,
    });
    if (options.holdTime) {
      await session.context.clock.install({ time: HELD_TIME });
      await session.context.clock.pauseAt(HELD_TIME + 1000);
    }
    session.runs = new Map();
    session.runCount = 0;
    // Calls are routed by the loading's own address, so that a late call from
    // an earlier test's document can never reach the current test's host.
    await session.context.exposeBinding('__wizardHostCall', (source, name, args) => {
      const run = session.runs.get(new URL(source.frame.url()).search);
      return run ? run.host.call(name, args) : new Promise(() => {});
    });
    await session.context.addInitScript(installNativeStubs, NATIVE_FUNCTIONS);
    session.page = await session.context.newPage();
    session.page.on('pageerror', (error) => {
      const run = session.runs.get(new URL(session.page.url()).search);
      if (run) run.pageErrors.push(error.message);
    });
    return session;
  }

  async open(options = {}) {
    const { page } = this;
    const viewport = options.viewport || WINDOW;
    const size = page.viewportSize();
    if (size.width !== viewport.width || size.height !== viewport.height) await page.setViewportSize(viewport);
    this.runCount += 1;
    const key = `?run=${this.runCount}`;
    const run = { page, host: new FakeHost(options.handlers || {}), pageErrors: [] };
    this.runs.set(key, run);
    // The document stays until the next test loads its own; calls it still
    // makes find no host and are never answered.
    run.close = async () => { this.runs.delete(key); };
    await page.goto(PAGE_URL + key);
    if (options.waitForStartup !== false) await waitForStartup(page);
    return run;
  }

  // Runs the test body against a fresh page; a script error that reached the
  // page's top level fails the test.
  async with(options, body) {
    const run = await this.open(options);
    try {
      await body(run);
      if (run.pageErrors.length) throw new Error('page errors: ' + run.pageErrors.join('; '));
    } finally {
      await run.close();
    }
  }

  async end() {
    await this.browser.close();
  }
}

// Start-up ends by applying the state, which sets Back's visibility.
function waitForStartup(page) {
  return page.waitForFunction(() => document.getElementById('back').style.visibility !== '');
}

// What the user sees of the wizard's state.
function readUi(page) {
  return page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    const shown = (e) => {
      if (e.getClientRects().length === 0) return 'removed';
      return getComputedStyle(e).visibility === 'hidden' ? 'hidden' : 'visible';
    };
    const pages = Array.from(document.querySelectorAll('.page'));
    const dots = Array.from(document.querySelectorAll('.steps li'));
    return {
      page: pages.filter((p) => getComputedStyle(p).display !== 'none').map((p) => p.id).join(','),
      current: dots.filter((d) => d.classList.contains('on')).map((d) => d.id).join(','),
      done: dots.filter((d) => d.classList.contains('ok')).map((d) => d.id).join(','),
      back: shown(byId('back')),
      cancel: shown(byId('cancel')),
      next: shown(byId('next')),
      nextText: byId('next').textContent,
      nextDisabled: byId('next').disabled,
    };
  });
}

// In a session with held time: moves the page's time on in small steps until
// check() passes, and fails once more than limitMs of page time went by. The
// page's answers from the host come in real time, between the steps.
async function passTime(page, check, limitMs) {
  const STEP_MS = 50;
  for (let passed = 0; ; passed += STEP_MS) {
    try {
      return await check();
    } catch (error) {
      if (passed >= limitMs) throw error;
    }
    await page.clock.runFor(STEP_MS);
  }
}

// The footer's buttons mark themselves aria-disabled while they refuse
// activations (just after a step appears, or while one is being handled). A
// user reads the new step first; a test that acts like one waits for this.
function settled(page) {
  return page.waitForFunction(() => ['back', 'cancel', 'next']
    .every((id) => document.getElementById(id).getAttribute('aria-disabled') !== 'true'));
}

// The focused element: its id, or the page and tag of one without an id.
const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  return e.id || `${e.closest('.page')?.id} ${e.tagName.toLowerCase()}`;
});

// From now on, notes the page section that is displayed at each animation
// frame when it differs from the one before, so a test can tell whether a
// step was on screen at all before the wizard moved on.
function recordPagesShown(page) {
  return page.evaluate(() => {
    const shown = [];
    Object.defineProperty(window, '__pagesShown', { value: shown, configurable: true });
    const frame = () => {
      const on = Array.from(document.querySelectorAll('.page'))
        .filter((p) => getComputedStyle(p).display !== 'none').map((p) => p.id).join(',');
      if (shown[shown.length - 1] !== on) shown.push(on);
      requestAnimationFrame(frame);
    };
    frame();
  });
}

const pagesShown = (page) => page.evaluate(() => window.__pagesShown.slice());

const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const value = (page, id) => page.evaluate((i) => document.getElementById(i).value, id);

// Walks the page to the folder step the way a user does.
async function goToFolderStep(page) {
  await page.click('#next');
  await page.check('#agree');
  await page.click('#next');
}

module.exports = {
  callsMade,
  CLIENT_AREA,
  DEFAULT_DIR,
  PAGE_FILE,
  PAGE_URL,
  TERMS_FILE,
  VERSION,
  WINDOW,
  deferred,
  eventually,
  focused,
  goToFolderStep,
  Session,
  launchBrowser,
  pagesShown,
  passTime,
  readTerms,
  readUi,
  recordPagesShown,
  settled,
  sleep,
  statusJson,
  text,
  value,
  waitForStartup,
};
