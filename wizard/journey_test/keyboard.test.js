'use strict';
// Journey 6: the whole wizard with the keyboard alone: Tab to move, Space
// to tick and untick, Enter and Space to press buttons. The user unticks
// "start the application now" at the end.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const j = require('./journey');
const w = require('./wizard');

let browser;
test.before(async () => { browser = await j.launchBrowser(); });
test.after(async () => { await browser.close(); });

test('the wizard is completed with Tab, Space and Enter', async (t) => {
  await j.forgetInstallation();
  const run = await j.SetupRun.start(browser, { name: 'keyboard' });
  t.after(() => run.stop());
  await run.drive(t, async (page) => {
    await w.waitForWelcome(page, j.SETTINGS.version);
    await w.pressKeyOn(page, w.button(page, 'Επόμενο'), 'Enter');

    await w.waitForStep(page, 1);
    await w.tabTo(page, w.checkbox(page, w.AGREE));
    await page.keyboard.press('Space');
    assert.equal(await w.checkbox(page, w.AGREE).isChecked(), true);
    await w.pressKeyOn(page, w.button(page, 'Συνέχεια'), 'Space');

    await w.waitForStep(page, 2);
    await w.pressKeyOn(page, w.button(page, 'Εγκατάσταση'), 'Enter');

    await w.waitForStep(page, 4);
    await w.tabTo(page, w.checkbox(page, w.RUN_NOW));
    await page.keyboard.press('Space');
    assert.equal(await w.checkbox(page, w.RUN_NOW).isChecked(), false);
    await w.pressKeyOn(page, w.button(page, 'Τέλος'), 'Enter');
    assert.deepEqual(await run.outcome(), { exitCode: 0, box: null });
    assert.deepEqual(run.relay.pageErrors, []);
  });

  j.assertInstalled(assert, j.DEFAULT_DIR);
  assert.equal((await j.uninstallEntry()).HKEY_LOCAL_MACHINE.InstallLocation, j.DEFAULT_DIR);
  // The application is not running, and it has not run and ended either
  // (it writes its record before it ends; a start would have come before
  // the setup program ended).
  assert.equal((await j.runningPrograms()).includes('TirvalenLab.exe'), false);
  assert.equal(fs.existsSync(path.join(j.linuxPathOf(j.DEFAULT_DIR), 'TirvalenLab.exe.ran')), false);
});
