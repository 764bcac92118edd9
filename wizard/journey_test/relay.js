'use strict';
// The relay between the stand-in WebView2 runtime inside the setup program
// under Wine (webview/stand_ins/browser_relay.h: the protocol) and a page of
// a real Chromium. It plays the runtime's browser side: the page gets
// window.chrome.webview ahead of the host's document-created scripts, which
// run in their order before the page's own scripts; the page file the host
// names by its Windows path is opened at its Linux path in the Wine prefix;
// every address the host sees is the Windows one, in the form the browser
// reports it; the host's handlers decide about navigations and new windows.
// One Relay serves one run of the setup program.

const net = require('node:net');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL, fileURLToPath } = require('node:url');

// The names the channel uses inside the page: the binding to the relay and
// the function the relay delivers the host's messages through.
const POST_BINDING = '__tirvalenRelayPost';
const DELIVER = '__tirvalenRelayDeliver';
// What a window of the setup program's size leaves for the web view when the
// host has not said yet.
const FALLBACK_VIEWPORT = { width: 804, height: 521 };
const NOTE = 'relay:';

// Runs in the page before anything else: the message channel WebView2 gives
// pages. postMessage hands the message on in its JSON form; the host's
// messages arrive as "message" events whose data is the parsed JSON.
function installWebViewChannel(binding, deliver) {
  const events = new EventTarget();
  const webview = Object.freeze({
    postMessage(message) {
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError('postMessage: the message has no JSON form');
      window[binding](json);
    },
    addEventListener: (type, listener, options) => events.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => events.removeEventListener(type, listener, options),
  });
  if (!window.chrome) Object.defineProperty(window, 'chrome', { value: {}, configurable: true });
  Object.defineProperty(window.chrome, 'webview', { value: webview, configurable: true });
  Object.defineProperty(window, deliver, {
    value: (json) => events.dispatchEvent(new MessageEvent('message', { data: JSON.parse(json) })),
  });
}

// One init script for the channel and the host's scripts: the browser's
// init scripts have no defined order among themselves, the runtime's
// document-created scripts do. Each host script runs as a script of its own
// (indirect eval: global scope); one that throws is reported as an uncaught
// error and the next still runs.
function initScript(hostScripts, withChannel) {
  const parts = [];
  if (withChannel) {
    parts.push(`(${installWebViewChannel})(${JSON.stringify(POST_BINDING)}, ${JSON.stringify(DELIVER)});`);
  }
  for (const source of hostScripts) {
    parts.push(`try { (0, eval)(${JSON.stringify(source)}); } catch (failure) { window.reportError(failure); }`);
  }
  return parts.join('\n');
}

// The Wine prefix's drives: letter -> the Linux folder it stands for.
function readDrives(prefix) {
  const devices = path.join(prefix, 'dosdevices');
  const drives = new Map();
  for (const name of fs.readdirSync(devices)) {
    if (!/^[a-z]:$/.test(name)) continue;
    try {
      drives.set(name[0], fs.realpathSync(path.join(devices, name)));
    } catch {
      // A drive whose folder is gone stands for nothing.
    }
  }
  return drives;
}

// "%", "#" and "?" of a path element would change how an address splits;
// the URL parser escapes the rest as the browser does.
function pathElementForUrl(element) {
  return element.replace(/%/g, '%25').replace(/#/g, '%23').replace(/\?/g, '%3F');
}

class Relay {
  // browser: a Playwright browser; prefix: the Wine prefix's folder.
  constructor(browser, prefix) {
    this.browser = browser;
    this.drives = readDrives(prefix);
    this.log = [];            // the stand-in's record lines and the relay's own notes
    this.pageErrors = [];     // uncaught errors of the page's scripts
    this.hostScripts = [];
    this.scriptsInstalled = 0;
    this.viewport = null;
    this.context = null;
    this.page = null;
    this.socket = null;
    this.nextId = 1;
    this.decisions = new Map();
    this.delivery = Promise.resolve();
    this.closedByHost = false;
    this.pageReady = new Promise((resolve, reject) => { this.resolvePage = resolve; this.rejectPage = reject; });
    this.disconnected = new Promise((resolve) => { this.resolveDisconnected = resolve; });
  }

  // Listens on a free loopback port and answers it.
  async listen() {
    this.server = net.createServer((socket) => this.accept(socket));
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, '127.0.0.1', resolve);
    });
    return this.server.address().port;
  }

  // The page once the host has had it loaded (its navigation allowed).
  waitForPage() {
    return this.pageReady;
  }

  // The user closes the setup program's window (close button, Alt+F4).
  closeWindow() {
    this.send({ type: 'closeWindow' });
  }

  async close() {
    if (this.server) this.server.close();
    if (this.socket) this.socket.destroy();
    if (this.context) await this.context.close().catch(() => {});
  }

  // The relay's own notes go into the log beside the stand-in's record.
  note(text) {
    this.log.push(`${NOTE} ${text}`);
  }

  accept(socket) {
    if (this.socket) {
      this.note('a second connection refused');
      socket.destroy();
      return;
    }
    this.socket = socket;
    socket.setNoDelay(true);
    socket.setEncoding('utf8');
    let pending = '';
    socket.on('data', (chunk) => {
      pending += chunk;
      for (let end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        this.receive(line);
      }
    });
    socket.on('error', (error) => this.note(`connection: ${error.message}`));
    socket.on('close', () => {
      this.note('the setup program closed the connection');
      for (const settle of this.decisions.values()) settle(null);
      this.decisions.clear();
      this.rejectPage(new Error('the setup program ended before its page was shown'));
      this.resolveDisconnected();
    });
  }

  send(message) {
    if (this.socket && !this.socket.destroyed) this.socket.write(JSON.stringify(message) + '\n');
  }

  receive(line) {
    let event;
    try {
      event = JSON.parse(line);
    } catch {
      this.note(`not JSON: ${line}`);
      return;
    }
    switch (event.type) {
      case 'record': this.onRecord(event.kind, event.text); break;
      case 'script': this.hostScripts.push(event.source); break;
      case 'navigate': this.onNavigate(event.url); break;
      case 'post': this.onPost(event.json); break;
      case 'executeScript': this.onExecuteScript(event.id, event.script); break;
      case 'navigationDecision': this.decided(event.id, event.cancel === true); break;
      case 'newWindowDecision': this.decided(event.id, event.handled === true); break;
      case 'closed': this.onHostClosed(); break;
      default: this.note(`unknown: ${line}`);
    }
  }

  // The record of the stand-in, kept for the report of a failing journey;
  // the bounds the host gives the web view become the page's viewport.
  onRecord(kind, text) {
    this.log.push(`${kind} ${text}`.trim());
    if (kind !== 'bounds') return;
    const [left, top, right, bottom] = text.split(' ').map(Number);
    if (!(right > left && bottom > top)) return;
    this.viewport = { width: right - left, height: bottom - top };
    if (this.page) this.page.setViewportSize(this.viewport).catch(() => {});
  }

  // Asks the host's handler; resolves with its decision (null: no answer
  // will come, the setup program is gone).
  ask(type, uri) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.decisions.set(id, resolve);
      this.send({ type, id, uri });
    });
  }

  decided(id, value) {
    const settle = this.decisions.get(id);
    if (!settle) return;
    this.decisions.delete(id);
    settle(value);
  }

  async openContext() {
    this.context = await this.browser.newContext({
      viewport: this.viewport || FALLBACK_VIEWPORT,
      deviceScaleFactor: 1,
    });
    await this.context.exposeBinding(POST_BINDING, (source, json) => {
      this.send({ type: 'message', json: String(json), source: this.toWindows(source.frame.url()) });
    });
    await this.context.route('**/*', (route) => this.onRoute(route));
    this.context.on('page', (page) => {
      if (this.page && page !== this.page) this.note(`new window ${page.url()}`);
    });
    this.page = await this.context.newPage();
    this.page.on('pageerror', (error) => this.pageErrors.push(error.message));
    this.page.on('crash', () => this.send({ type: 'pageClosed' }));
    this.page.on('close', () => { if (!this.closedByHost) this.send({ type: 'pageClosed' }); });
  }

  // The host's scripts added since the last navigation go in before it.
  async installScripts() {
    const added = this.hostScripts.slice(this.scriptsInstalled);
    const first = this.scriptsInstalled === 0;
    this.scriptsInstalled = this.hostScripts.length;
    if (added.length || first) await this.context.addInitScript(initScript(added, first));
  }

  async onNavigate(url) {
    try {
      if (!this.context) await this.openContext();
      await this.installScripts();
      const target = this.toLinux(url);
      this.note(`navigate ${url} -> ${target}`);
      await this.page.goto(target, { waitUntil: 'commit' });
      this.resolvePage(this.page);
    } catch (error) {
      const reason = error.message.split('\n')[0];
      this.note(`navigation failed: ${reason}`);
      this.rejectPage(new Error(`the page at ${url} was not shown: ${reason}`));
    }
  }

  // Every navigation of the page's top document and every new window goes
  // to the host's handlers first, as the runtime's events do.
  async onRoute(route) {
    const request = route.request();
    if (!request.isNavigationRequest()) return route.continue();
    let frame = null;
    try {
      frame = request.frame();
    } catch {
      // The first request of a new window: its frame does not exist yet.
    }
    const uri = this.toWindows(request.url());
    if (frame === null) {
      const handled = await this.ask('newWindowRequested', uri);
      if (handled === false) return route.continue();
      await route.abort('blockedbyclient');
      for (const page of this.context.pages()) if (page !== this.page) await page.close().catch(() => {});
      return undefined;
    }
    if (frame.parentFrame()) return route.continue();
    const cancel = await this.ask('navigationStarting', uri);
    return cancel === false ? route.continue() : route.abort('aborted');
  }

  // PostWebMessageAsJson: delivered in order to the top document.
  onPost(json) {
    const page = this.page;
    if (!page) return;
    this.delivery = this.delivery
      .then(() => page.evaluate(([deliver, text]) => window[deliver](text), [DELIVER, json]))
      .catch((error) => this.note(`message not delivered: ${error.message.split('\n')[0]}`));
  }

  async onExecuteScript(id, script) {
    try {
      const json = await this.page.evaluate((source) => {
        const value = (0, eval)(source);
        return value === undefined ? 'null' : JSON.stringify(value);
      }, script);
      this.send({ type: 'scriptResult', id, json });
    } catch (error) {
      this.send({ type: 'scriptResult', id, error: error.message.split('\n')[0] });
    }
  }

  // The host closed its web view: the browser's page goes with it.
  onHostClosed() {
    this.closedByHost = true;
    this.note('the host closed the web view');
    if (this.page) this.page.close().catch(() => {});
  }

  // A file address of the prefix's Windows side as the Linux one.
  toLinux(url) {
    let parsed;
    try {
      parsed = new URL(url);
    } catch {
      return url;
    }
    if (parsed.protocol !== 'file:') return url;
    let windowsPath;
    try {
      windowsPath = decodeURIComponent(parsed.pathname).replace(/^\//, '');
    } catch {
      return url;
    }
    const match = /^([A-Za-z]):(\/.*)?$/.exec(windowsPath);
    const root = match && this.drives.get(match[1].toLowerCase());
    if (!root) return url;
    return pathToFileURL(path.join(root, match[2] || '/')).href + parsed.search + parsed.hash;
  }

  // A Linux address as the runtime reports it to the host: the Windows
  // path of its file, escaped as the browser escapes addresses.
  toWindows(url) {
    let linuxPath;
    let parsed;
    try {
      parsed = new URL(url);
      if (parsed.protocol !== 'file:') return url;
      linuxPath = fileURLToPath(parsed);
    } catch {
      return url;
    }
    let best = null;
    for (const [letter, root] of this.drives) {
      const inside = root === '/' || linuxPath === root || linuxPath.startsWith(root + '/');
      if (inside && (!best || root.length > best.root.length)) best = { letter, root };
    }
    if (!best) return url;
    const rest = best.root === '/' ? linuxPath : linuxPath.slice(best.root.length);
    const elements = rest.split('/').filter((element) => element !== '').map(pathElementForUrl);
    const windows = new URL(`file:///${best.letter.toUpperCase()}:/${elements.join('/')}`);
    return windows.href + parsed.search + parsed.hash;
  }
}

module.exports = { NOTE, Relay };
