'use strict';
// What the journeys share: the Wine prefix with the stand-ins in place, one
// run of the setup program under Wine whose page a real Chromium shows
// through the relay (relay.js), and what a journey reads afterwards on the
// Linux side: the prefix's files, the uninstall entry, the system tools'
// record. The build hands the paths over in the environment (wizard/CMakeLists.txt).

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { NOTE, Relay } = require('./relay');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the journeys through ctest (wizard_journeys) or run.sh`);
  return value;
}

const PREFIX = required('TIRVALEN_WINEPREFIX');
const WINE_RUN = required('JOURNEY_WINE_RUN');
const SETUP_PROGRAM = required('JOURNEY_SETUP_PROGRAM');
const HELPER = required('JOURNEY_HELPER');
const RUNTIME = required('JOURNEY_RUNTIME');
const RECORDING_TOOL = required('JOURNEY_RECORDING_TOOL');
const APP = required('JOURNEY_APP');
const OUTPUT = required('JOURNEY_OUTPUT');
const SETTINGS = {
  version: required('JOURNEY_VERSION'),
  helpLink: required('JOURNEY_HELP_LINK'),
  telephone: required('JOURNEY_HELP_TELEPHONE'),
};
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

const DEFAULT_DIR = 'C:\\Program Files\\Tirvalen Lab';
// The temporary folder of a user whose name has Greek letters and a blank,
// as many of the kiosk's users have: the page file lives below it.
const USER_TEMP = 'C:\\users\\Μαρία Παπαδάκη\\AppData\\Local\\Temp';
// The system tools the setup program runs, as the recording stand-in. Wine
// has programs of its own by these names, which it prefers to a file in
// the system folder unless told otherwise.
const SYSTEM_TOOLS = ['taskkill.exe', 'icacls.exe', 'WindowsPowerShell\\v1.0\\powershell.exe'];
const WINE_OVERRIDES = 'mscoree,mshtml=;taskkill.exe,icacls.exe,powershell.exe=n';
// Generous bounds for events on a slow, shared machine; a journey waits for
// the event itself and fails only when it never comes.
const EVENT_LIMIT_MS = 120000;
// How long the clean-up of a journey waits for the program to go before it
// ends every program of the prefix.
const STOP_LIMIT_MS = 30000;
// How long Wine's server outlives the last program of the prefix.
const SERVER_LINGER_S = 30;

// A path of the Linux side as Wine names it (drive Z: is the root).
function windowsPathOf(linuxPath) {
  return 'Z:' + linuxPath.replace(/\//g, '\\');
}

// Where a C: path of the prefix lies on the Linux side.
function linuxPathOf(windowsPath) {
  const match = /^[Cc]:\\(.*)$/.exec(windowsPath);
  if (!match) throw new Error(`not a path on C: ${windowsPath}`);
  return path.join(PREFIX, 'drive_c', ...match[1].split('\\').filter(Boolean));
}

// Runs a program of the prefix through cmake/wine-run.sh (which makes the
// prefix on first use); resolves with its exit code and output once it has
// ended. The output goes through files: every program a Wine program starts
// holds its parent's output too, and may run on long after.
let outputCount = 0;
function wine(args, environment = {}) {
  const base = path.join(OUTPUT, 'wine-output', `${process.pid}-${outputCount++}`);
  fs.mkdirSync(path.dirname(base), { recursive: true });
  const files = { stdout: `${base}.out`, stderr: `${base}.err` };
  const out = fs.openSync(files.stdout, 'w');
  const err = fs.openSync(files.stderr, 'w');
  return new Promise((resolve, reject) => {
    const child = spawn(WINE_RUN, args, {
      env: { ...process.env, LC_ALL: 'C.UTF-8', WINEDLLOVERRIDES: WINE_OVERRIDES, ...environment },
      stdio: ['ignore', out, err],
    });
    const read = (file) => {
      const text = fs.readFileSync(file, 'utf8');
      fs.rmSync(file);
      return text;
    };
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      resolve({ code: code === null ? `signal ${signal}` : code, stdout: read(files.stdout), stderr: read(files.stderr) });
    });
  }).finally(() => {
    fs.closeSync(out);
    fs.closeSync(err);
  });
}

// One command of the journey helper (stand_ins/journey_helper_main.cpp).
async function helper(args, environment) {
  const result = await wine([HELPER, ...args], environment);
  const lines = result.stdout.trim().split('\n');
  if (result.code !== 0) throw new Error(`journey helper ${args[0]}: exit ${result.code}: ${result.stderr.trim()}`);
  return JSON.parse(lines[lines.length - 1]);
}

// Once per run of the journeys: the prefix with the recording stand-ins in
// place of the system tools and the stand-in runtime registered. Wine's
// server then stays up between the journeys' programs (run.sh ends it),
// so that each does not wait for Wine to start afresh.
async function preparePrefix() {
  await helper(['register-runtime', windowsPathOf(RUNTIME)]);
  const system32 = path.join(PREFIX, 'drive_c', 'windows', 'system32');
  for (const tool of SYSTEM_TOOLS) {
    const target = path.join(system32, ...tool.split('\\'));
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.copyFileSync(RECORDING_TOOL, target);
  }
  // The server of the commands so far ends first: a running server keeps
  // its own linger time.
  await wineserver('-w');
  await wineserver(`-p${SERVER_LINGER_S}`);
}

function wineserver(option) {
  return new Promise((resolve, reject) => {
    const server = spawn('wineserver', [option], { env: { ...process.env, WINEPREFIX: PREFIX }, stdio: 'ignore' });
    server.on('error', reject);
    server.on('close', resolve);
  });
}

// Each journey starts from a machine without the application.
async function forgetInstallation(...folders) {
  await helper(['forget-installation']);
  const leftovers = [
    DEFAULT_DIR,
    'C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Tirvalen Lab',
    ...folders,
  ];
  for (const folder of leftovers) fs.rmSync(linuxPathOf(folder), { recursive: true, force: true });
}

function uninstallEntry() {
  return helper(['uninstall-entry']);
}

// The uninstall entry an earlier version left for `folder`.
function plantUninstallEntry(folder, version) {
  return helper(['plant-uninstall-entry', folder, version]);
}

function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
    ],
  });
}

// Checks until `check` returns a value other than undefined/false; fails
// with `what` when the event has not come within the bound.
async function until(what, check, limitMs = EVENT_LIMIT_MS) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value !== undefined && value !== false) return value;
    if (Date.now() > end) throw new Error(`waited in vain for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function readLines(file) {
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

// One run of the setup program. Options:
//   name     the journey's folder under the output folder
//   hold     a system tool that keeps running until release() (recording_tool_main.cpp)
//   picker   the folder the folder dialog answers with
//   temp     the temporary folder of a run still going, for a second copy
//            started by the same user (by default a new one of its own)
class SetupRun {
  static async start(browser, { name, hold, picker, temp } = {}) {
    const run = new SetupRun(name, temp);
    await run.launch(browser, { hold, picker });
    return run;
  }

  constructor(name, temp) {
    this.work = path.join(OUTPUT, 'work', name);
    fs.rmSync(this.work, { recursive: true, force: true });
    fs.mkdirSync(this.work, { recursive: true });
    this.temp = temp || `${USER_TEMP}\\${name}`;
    if (!temp) fs.rmSync(linuxPathOf(this.temp), { recursive: true, force: true });
    this.toolRecord = path.join(this.work, 'tools.jsonl');
    this.releaseFile = path.join(this.work, 'release');
  }

  async launch(browser, { hold, picker }) {
    this.relay = new Relay(browser, PREFIX);
    const port = await this.relay.listen();
    const environment = {
      TIRVALEN_WEBVIEW_RELAY: String(port),
      TIRVALEN_WEBVIEW_RECORD: windowsPathOf(path.join(this.work, 'webview.txt')),
      TIRVALEN_RECORD: windowsPathOf(this.toolRecord),
    };
    if (hold) {
      environment.TIRVALEN_HOLD = hold;
      environment.TIRVALEN_RELEASE = windowsPathOf(this.releaseFile);
    }
    // The dialog's script writes the chosen folder as base64 of its UTF-8.
    if (picker) environment.TIRVALEN_OUTPUT = Buffer.from(picker, 'utf8').toString('base64');
    this.ended = helper(['run', windowsPathOf(this.work), this.temp, windowsPathOf(SETUP_PROGRAM)], environment);
    this.ended.catch(() => {});
    this.finished = false;
    this.ended.then(() => { this.finished = true; }, () => { this.finished = true; });
  }

  // The page, once the host has had it shown.
  page() {
    return Promise.race([
      this.relay.waitForPage().then((page) => {
        page.setDefaultTimeout(EVENT_LIMIT_MS);
        return page;
      }),
      this.ended.then((outcome) => {
        throw new Error(`the setup program ended before showing its page: ${JSON.stringify(outcome)}`);
      }),
    ]);
  }

  // Runs a journey's steps on the page; when one fails the test's report
  // gets what went between host and page.
  async drive(t, steps) {
    try {
      return await steps(await this.page());
    } catch (failure) {
      this.report(t);
      throw failure;
    }
  }

  // How the setup program ended: {exitCode, box}.
  outcome() {
    let timer;
    const limit = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error('waited in vain for the setup program to end')), EVENT_LIMIT_MS);
    });
    return Promise.race([this.ended, limit]).finally(() => clearTimeout(timer));
  }

  // What the system tools were started with, in order.
  tools() {
    return readLines(this.toolRecord).map((line) => JSON.parse(line));
  }

  // Resolves when `program` (its file name) has been started.
  waitForTool(program) {
    return until(`${program} to start`, () => this.tools().some((run) => run.program === program));
  }

  // Lets a held system tool end.
  release() {
    fs.writeFileSync(this.releaseFile, '');
  }

  // What the host asked of the web view and the page got back, and the
  // relay's notes: for the report of a failed journey (long lines cut).
  report(t) {
    const notes = this.relay.log.filter((line) => line.startsWith(NOTE));
    const lines = [...readLines(path.join(this.work, 'webview.txt')), ...notes];
    for (const line of lines) t.diagnostic(line.length > 240 ? `${line.slice(0, 240)}…` : line);
  }

  // Ends what is left of the run: a held tool is released; a program still
  // running is closed as a user closes its window, and when even that does
  // not end it, every program of the prefix is ended (only a broken product
  // gets there), so that the next journey finds the prefix idle.
  async stop() {
    this.release();
    if (!this.finished) this.relay.closeWindow();
    let timer;
    const bound = new Promise((resolve) => { timer = setTimeout(resolve, STOP_LIMIT_MS); });
    await Promise.race([this.ended.catch(() => {}), bound]);
    clearTimeout(timer);
    if (!this.finished) {
      await wineserver('-k');
      await this.ended.catch(() => {});
      await wineserver(`-p${SERVER_LINGER_S}`);
    }
    await this.relay.close();
  }
}

// The files below a folder, as sorted relative paths with forward slashes.
function treeOf(folder) {
  const found = [];
  const walk = (relative) => {
    for (const entry of fs.readdirSync(path.join(folder, relative), { withFileTypes: true })) {
      const child = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isDirectory()) walk(child);
      else found.push(child);
    }
  };
  walk('');
  return found.sort();
}

function payloadFiles() {
  return treeOf(APP);
}

function payloadFile(relative) {
  return fs.readFileSync(path.join(APP, relative));
}

// The entry the installation registers for `folder`. Its size is that of
// the payload's files outside app/data and of everything in app/data when it
// was registered (all there is now but the records the demo programs wrote
// when they ran later): the installation reads its own files' sizes from the
// payload rather than back from the disk.
// The bounds of "EstimatedSize" for `folder` where app/data was there before
// the installation: the test build's access lists beside the files (.sddl)
// that app/data held when the size was taken are not known afterwards, so
// the size lies between the count without any of them and the count with
// all there are now.
function estimatedSizeBounds(folder) {
  const installed = linuxPathOf(folder);
  const data = path.join(installed, 'app', 'data');
  const payloadBytes = payloadFiles()
    .filter((file) => !file.toLowerCase().startsWith('app/data/'))
    .reduce((sum, file) => sum + fs.statSync(path.join(APP, file)).size, 0);
  const dataFiles = fs.existsSync(data) ? treeOf(data).filter((file) => !file.endsWith('.ran')) : [];
  const bytesOf = (files) => files.reduce((sum, file) => sum + fs.statSync(path.join(data, file)).size, 0);
  return {
    low: Math.floor((payloadBytes + bytesOf(dataFiles.filter((file) => !file.endsWith('.sddl')))) / 1024),
    high: Math.floor((payloadBytes + bytesOf(dataFiles)) / 1024),
  };
}

function expectedUninstallEntry(folder) {
  const installed = linuxPathOf(folder);
  const inData = (file) => file.toLowerCase().startsWith('app/data/');
  const payloadBytes = payloadFiles()
    .filter((file) => !inData(file))
    .reduce((sum, file) => sum + fs.statSync(path.join(APP, file)).size, 0);
  const dataBytes = fs.existsSync(path.join(installed, 'app', 'data'))
    ? treeOf(path.join(installed, 'app', 'data'))
        .filter((file) => !file.endsWith('.ran'))
        .reduce((sum, file) => sum + fs.statSync(path.join(installed, 'app', 'data', file)).size, 0)
    : 0;
  const bytes = payloadBytes + dataBytes;
  const uninstaller = `"${folder}\\Uninstall.exe"`;
  return {
    DisplayName: 'Tirvalen Lab',
    DisplayVersion: SETTINGS.version,
    Publisher: 'Tirvalen',
    HelpLink: SETTINGS.helpLink,
    HelpTelephone: SETTINGS.telephone,
    InstallLocation: folder,
    DisplayIcon: `${folder}\\TirvalenLab.exe`,
    UninstallString: uninstaller,
    QuietUninstallString: `${uninstaller} /S`,
    URLInfoAbout: `${SETTINGS.helpLink}/lab/`,
    NoModify: 1,
    NoRepair: 1,
    EstimatedSize: Math.floor(bytes / 1024),
  };
}

// Checks that `folder` holds the payload's files, byte for byte except the
// `kept` ones (relative paths) that were there before, and otherwise only
// the `others`.
// The test builds keep each access list the setup program applies beside its
// object as "<path>.sddl" (Wine keeps none): those are not installed files.
function assertInstalled(assert, folder, { others = [], kept = [] } = {}) {
  const installed = linuxPathOf(folder);
  const files = treeOf(installed).filter((name) => !name.endsWith('.sddl'));
  assert.deepEqual(files, [...new Set([...payloadFiles(), ...others])].sort());
  for (const file of payloadFiles().filter((name) => !kept.includes(name))) {
    assert.ok(fs.readFileSync(path.join(installed, file)).equals(payloadFile(file)), `${file} as in the payload`);
  }
}

// The file names of the programs that run in the prefix.
async function runningPrograms() {
  return (await helper(['processes'])).names;
}

// The record a demo program leaves beside itself when it runs, once whole.
function waitForStart(folder, program = 'TirvalenLab.exe') {
  const file = path.join(linuxPathOf(folder), `${program}.ran`);
  return until(`${program} to run in ${folder}`, () => {
    const text = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
    return text.endsWith('\n') ? text : undefined;
  });
}

module.exports = {
  DEFAULT_DIR,
  assertInstalled,
  OUTPUT,
  SETTINGS,
  SetupRun,
  expectedUninstallEntry,
  estimatedSizeBounds,
  forgetInstallation,
  launchBrowser,
  linuxPathOf,
  payloadFile,
  payloadFiles,
  plantUninstallEntry,
  preparePrefix,
  runningPrograms,
  treeOf,
  uninstallEntry,
  until,
  waitForStart,
  wine,
};
