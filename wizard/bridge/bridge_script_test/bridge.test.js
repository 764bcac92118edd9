'use strict';
// The script the wizard host injects into every document, in Chromium,
// against a fake of the web view's message channel
// (window.chrome.webview.postMessage and its 'message' events). The scripts
// come from the host program itself (BRIDGE_SCRIPTS: a JSON array, in the
// order the host adds them), so this tests the very text the host injects.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const SCRIPTS = JSON.parse(fs.readFileSync(process.env.BRIDGE_SCRIPTS, 'utf8'));
const NAMES = [
  'defaultDir', 'appVersion', 'existingInstall', 'licenseText', 'browseDir',
  'startInstall', 'getInstallStatus', 'finish', 'quit',
];

// Stands in for the web view: records what the script posts and lets the test
// deliver answers the way PostWebMessageAsJson does (event.data is the parsed
// JSON value). Installed before the host's scripts, as the runtime provides
// the channel before any script runs.
function installFakeChannel() {
  const listeners = [];
  window.__posted = [];
  window.__failPosts = false;
  window.chrome = {
    webview: {
      postMessage(message) {
        if (window.__failPosts) throw new Error('channel closed');
        window.__posted.push(message);
      },
      addEventListener(type, listener) {
        if (type === 'message') listeners.push(listener);
      },
    },
  };
  window.__answer = (data) => {
    for (const listener of listeners) listener({ data });
  };
}

// The page's own first script notes which globals it finds.
const PAGE = `<!DOCTYPE html><html><head><meta charset="utf-8"><script>
window.__seenByPage = ${JSON.stringify(NAMES)}.map((name) => typeof window[name]);
</script></head><body></body></html>`;

let browser;
let page;
let pageUrl;

test.before(async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bridge-script-'));
  const file = path.join(folder, 'page.html');
  fs.writeFileSync(file, PAGE);
  pageUrl = pathToFileURL(file).href;
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const context = await browser.newContext();
  await context.addInitScript(installFakeChannel);
  for (const script of SCRIPTS) await context.addInitScript({ content: script });
  page = await context.newPage();
});

test.after(async () => {
  await browser.close();
});

test.beforeEach(async () => {
  await page.goto(pageUrl);
});

// Starts a call in the page, keeps its promise, and reports what was posted.
async function startCall(name, args) {
  return page.evaluate(({ n, a }) => {
    window.__calls = window.__calls || [];
    const before = window.__posted.length;
    const promise = window[n](...a);
    const index = window.__calls.length;
    const entry = { settled: false };
    window.__calls.push(entry);
    promise.then(
      (value) => Object.assign(entry, { settled: true, ok: true, value, type: typeof value }),
      (reason) => Object.assign(entry, { settled: true, ok: false, value: reason, type: typeof reason,
                                         isError: reason instanceof Error }),
    );
    return { index, isPromise: promise instanceof Promise, posted: window.__posted.slice(before) };
  }, { n: name, a: args });
}

async function outcome(index) {
  await page.waitForFunction((i) => window.__calls[i].settled, index);
  return page.evaluate((i) => window.__calls[i], index);
}

const answer = (data) => page.evaluate((d) => window.__answer(d), data);

// Every bound name is a global function before the page's own first script.
test('the nine functions exist before the page runs its scripts', async () => {
  const seen = await page.evaluate(() => window.__seenByPage);
  assert.deepEqual(seen, NAMES.map(() => 'function'));
});

// A call posts one JSON text with an id, the name and the arguments in order,
// and returns a pending promise at once.
test('a call posts its name and arguments and returns a promise', async () => {
  const call = await startCall('startInstall', ['C:\\Τα Προγράμματα\\Tirvalen Lab', 5, true, null, undefined]);
  assert.equal(call.isPromise, true);
  assert.equal(call.posted.length, 1);
  assert.equal(typeof call.posted[0], 'string');
  const message = JSON.parse(call.posted[0]);
  assert.deepEqual(Object.keys(message), ['id', 'method', 'params']);
  assert.equal(Number.isInteger(message.id), true);
  assert.equal(message.method, 'startInstall');
  assert.deepEqual(message.params, ['C:\\Τα Προγράμματα\\Tirvalen Lab', 5, true, null, null]);
  assert.equal(await page.evaluate((i) => window.__calls[i].settled, call.index), false);
});

// Results come back as the decoded values: a string as a string (status JSON
// stays text), no result as null.
test('answers resolve the promise with the decoded result', async () => {
  const text = await startCall('getInstallStatus', []);
  const none = await startCall('quit', []);
  const idOf = (call) => JSON.parse(call.posted[0]).id;
  const status = '{"percent":0,"message":"","done":false,"error":""}';
  await answer({ id: idOf(none), result: null });
  await answer({ id: idOf(text), result: status });
  assert.deepEqual(await outcome(text.index), { settled: true, ok: true, value: status, type: 'string' });
  assert.deepEqual(await outcome(none.index), { settled: true, ok: true, value: null, type: 'object' });
});

// A rejection is the plain string the host sent, not an Error object.
test('rejections are plain strings', async () => {
  const call = await startCall('browseDir', []);
  await answer({ id: JSON.parse(call.posted[0]).id, error: 'function arguments mismatch' });
  assert.deepEqual(await outcome(call.index),
    { settled: true, ok: false, value: 'function arguments mismatch', type: 'string', isError: false });
});

// Calls in flight are told apart by id; answers to nobody, and data that is
// no answer at all, change nothing.
test('answers are matched by id and stray answers are ignored', async () => {
  const first = await startCall('defaultDir', []);
  const second = await startCall('appVersion', []);
  const [a, b] = [first, second].map((c) => JSON.parse(c.posted[0]).id);
  assert.notEqual(a, b);
  await answer({ id: 987654, result: 'nobody' });
  await answer('a plain string');
  await answer(null);
  await answer({ id: b, result: '1.5.11' });
  assert.equal((await outcome(second.index)).value, '1.5.11');
  assert.equal(await page.evaluate((i) => window.__calls[i].settled, first.index), false);
  await answer({ id: a, result: 'C:\\Program Files\\Tirvalen Lab' });
  assert.equal((await outcome(first.index)).value, 'C:\\Program Files\\Tirvalen Lab');
  // A second answer to a settled call is ignored.
  await answer({ id: a, error: 'late' });
  assert.equal((await outcome(first.index)).ok, true);
});

// A channel that refuses the message rejects the call with a string.
test('a message that cannot be posted rejects with a string', async () => {
  await page.evaluate(() => { window.__failPosts = true; });
  const call = await startCall('licenseText', []);
  const result = await outcome(call.index);
  assert.equal(result.ok, false);
  assert.equal(result.type, 'string');
  assert.match(result.value, /channel closed/);
});
