'use strict';
// Journey 7: a hurried person on a slow machine. Every button is
// double-clicked, with the page's processor slowed down four times; the
// second click lands on whatever the first one put under the pointer (on the
// installation step, Cancel takes the place of Install). Each step still
// comes once and in order, the installation runs once and is not cancelled,
// and the application starts once. Then the other hurried way out: the
// window closed on the folder step, before anything is installed.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const j = require('./journey');
const w = require('./wizard');

// A brisk double-click (most people's take 100 to 300 ms). Its second click
// carries its click count, 2, and the page refuses such a click however late
// it gets to handle it, within its 400 ms hold after a step appears or after.
const DOUBLE_CLICK_GAP_MS = 100;
const SLOWDOWN = 4;

let browser;
test.before(async () => { browser = await j.launchBrowser(); });
test.after(async () => { await browser.close(); });

function occurrences(text, part) {
  return text.split(part).length - 1;
}

test('double-clicks on a slow machine take each step once, install once and start the application once', async (t) => {
  await j.forgetInstallation();
  const run = await j.SetupRun.start(browser, { name: 'impatient' });
  t.after(() => run.stop());
  await run.drive(t, async (page) => {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: SLOWDOWN });

    await w.waitForWelcome(page, j.SETTINGS.version);
    await w.doubleClick(page, 'Επόμενο', DOUBLE_CLICK_GAP_MS);
    await w.waitForStep(page, 1);
    assert.equal(await w.checkbox(page, w.AGREE).isChecked(), false);
    await w.checkbox(page, w.AGREE).check();

    await w.doubleClick(page, 'Συνέχεια', DOUBLE_CLICK_GAP_MS);
    await w.waitForStep(page, 2);
    // Once the buttons take presses again the second click is long past: it
    // must not have started the installation.
    await w.waitUntilActive(w.button(page, 'Εγκατάσταση'));
    assert.equal(await w.heading(page, 2).isVisible(), true);
    assert.deepEqual(run.tools(), []);

    await w.doubleClick(page, 'Εγκατάσταση', DOUBLE_CLICK_GAP_MS);
    // The second click, on Cancel, must not have ended the program: the
    // installation goes on to its last step.
    await w.waitForStep(page, 4);
    assert.equal(await w.checkbox(page, w.RUN_NOW).isChecked(), true);
    await w.doubleClick(page, 'Τέλος', DOUBLE_CLICK_GAP_MS);

    assert.deepEqual(await run.outcome(), { exitCode: 0, box: null });
    assert.deepEqual(run.relay.pageErrors, []);
  });

  assert.equal(await j.waitForStart(j.DEFAULT_DIR), `folder: ${j.DEFAULT_DIR}\n`);
  j.assertInstalled(assert, j.DEFAULT_DIR, { others: ['TirvalenLab.exe.ran'] });
  assert.deepEqual(run.tools().map((tool) => tool.program), ['taskkill.exe', 'powershell.exe']);
  const log = fs.readFileSync(j.linuxPathOf(`${run.temp}\\TirvalenLab-Setup.log`), 'utf8');
  assert.equal(occurrences(log, 'page calls startInstall'), 1, log);
  assert.equal(occurrences(log, 'page calls quit'), 0, log);
  assert.equal(occurrences(log, 'page calls finish'), 1, log);
  assert.equal(occurrences(log, `start "${j.DEFAULT_DIR}\\TirvalenLab.exe"`), 1, log);
});

test('closing the window on the folder step ends the program with nothing installed', async (t) => {
  await j.forgetInstallation();
  const run = await j.SetupRun.start(browser, { name: 'close-early' });
  t.after(() => run.stop());
  await run.drive(t, async (page) => {
    await w.goToFolderStep(page, j.SETTINGS.version);
    run.relay.closeWindow();
    assert.deepEqual(await run.outcome(), { exitCode: 0, box: null });
    assert.deepEqual(run.relay.pageErrors, []);
  });
  assert.deepEqual(run.tools(), []);
  assert.deepEqual(await j.uninstallEntry(), { HKEY_LOCAL_MACHINE: null, HKEY_CURRENT_USER: null });
  assert.equal(fs.existsSync(j.linuxPathOf(j.DEFAULT_DIR)), false);
});
