'use strict';
// Journey 5: the user leaves during the installation, with Cancel or by
// closing the window. The program ends at once, with exit code 0, and
// leaves no registration behind: the run stops before it registers. Then
// the user tries again, and the half-done folder is installed over.
// A system tool of the installation is held running, so that the user's
// action lands while the installation waits for it.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const j = require('./journey');
const w = require('./wizard');

let browser;
test.before(async () => { browser = await j.launchBrowser(); });
test.after(async () => { await browser.close(); });

const NOTHING_REGISTERED = { HKEY_LOCAL_MACHINE: null, HKEY_CURRENT_USER: null };

// Waits until the installation is at its shortcuts, with PowerShell held.
async function untilShortcuts(run, page) {
  await w.waitForStep(page, 3);
  await run.waitForTool('powershell.exe');
  await j.until('the shortcuts milestone on the page', async () => (await w.installMessage(page)) === 'Συντομεύσεις…');
}

test('Cancel while the shortcuts are being made ends the program before the registration', async (t) => {
  await j.forgetInstallation();
  const run = await j.SetupRun.start(browser, { name: 'quit-cancel', hold: 'powershell.exe' });
  t.after(() => run.stop());
  await run.drive(t, async (page) => {
    await w.goToFolderStep(page, j.SETTINGS.version);
    await w.press(page, 'Εγκατάσταση');
    await untilShortcuts(run, page);
    await w.press(page, 'Άκυρο');
    assert.deepEqual(await run.outcome(), { exitCode: 0, box: null });
    assert.deepEqual(run.relay.pageErrors, []);
  });
  assert.deepEqual(run.tools().map((tool) => tool.program), ['taskkill.exe', 'powershell.exe']);
  assert.deepEqual(await j.uninstallEntry(), NOTHING_REGISTERED);
});

test('closing the window while running applications are stopped ends the program before anything is installed', async (t) => {
  await j.forgetInstallation();
  const run = await j.SetupRun.start(browser, { name: 'quit-close', hold: 'taskkill.exe' });
  t.after(() => run.stop());
  await run.drive(t, async (page) => {
    await w.goToFolderStep(page, j.SETTINGS.version);
    await w.press(page, 'Εγκατάσταση');
    await w.waitForStep(page, 3);
    await run.waitForTool('taskkill.exe');
    run.relay.closeWindow();
    assert.deepEqual(await run.outcome(), { exitCode: 0, box: null });
    assert.deepEqual(run.relay.pageErrors, []);
  });
  assert.deepEqual(run.tools().map((tool) => tool.program), ['taskkill.exe']);
  assert.deepEqual(await j.uninstallEntry(), NOTHING_REGISTERED);
  // The folder is made and secured before anything is stopped; nothing is in it.
  assert.deepEqual(fs.readdirSync(j.linuxPathOf(j.DEFAULT_DIR)), []);
});

test('after a Cancel during the installation, a second run installs into the half-done folder', async (t) => {
  await j.forgetInstallation();
  const cancelled = await j.SetupRun.start(browser, { name: 'cancelled-first', hold: 'powershell.exe' });
  t.after(() => cancelled.stop());
  await cancelled.drive(t, async (page) => {
    await w.goToFolderStep(page, j.SETTINGS.version);
    await w.press(page, 'Εγκατάσταση');
    await untilShortcuts(cancelled, page);
    await w.press(page, 'Άκυρο');
    assert.deepEqual(await cancelled.outcome(), { exitCode: 0, box: null });
  });
  // The files are there, nothing is registered: the folder is half done.
  assert.equal(fs.existsSync(`${j.linuxPathOf(j.DEFAULT_DIR)}/TirvalenLab.exe`), true);
  assert.deepEqual(await j.uninstallEntry(), NOTHING_REGISTERED);

  const again = await j.SetupRun.start(browser, { name: 'second-attempt' });
  t.after(() => again.stop());
  await again.drive(t, async (page) => {
    await w.goToFolderStep(page, j.SETTINGS.version);
    assert.equal(await w.folderField(page).inputValue(), j.DEFAULT_DIR);
    await w.press(page, 'Εγκατάσταση');
    await w.waitForStep(page, 4);
    await w.press(page, 'Τέλος');
    assert.deepEqual(await again.outcome(), { exitCode: 0, box: null });
    assert.deepEqual(again.relay.pageErrors, []);
  });
  assert.equal(await j.waitForStart(j.DEFAULT_DIR), `folder: ${j.DEFAULT_DIR}\n`);
  j.assertInstalled(assert, j.DEFAULT_DIR, { others: ['TirvalenLab.exe.ran'] });
  // The data folder of the first run was there when the size was taken.
  const registered = await j.uninstallEntry();
  const bounds = j.estimatedSizeBounds(j.DEFAULT_DIR);
  assert.ok(registered.HKEY_LOCAL_MACHINE.EstimatedSize >= bounds.low, JSON.stringify(bounds));
  assert.ok(registered.HKEY_LOCAL_MACHINE.EstimatedSize <= bounds.high, JSON.stringify(bounds));
  const { EstimatedSize: registeredSize, ...registeredRest } = registered.HKEY_LOCAL_MACHINE;
  const { EstimatedSize: expectedSize, ...expectedRest } = j.expectedUninstallEntry(j.DEFAULT_DIR);
  assert.deepEqual({ ...registered, HKEY_LOCAL_MACHINE: registeredRest }, {
    HKEY_LOCAL_MACHINE: expectedRest,
    HKEY_CURRENT_USER: null,
  });
});
