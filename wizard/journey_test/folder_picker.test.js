'use strict';
// Journey 4: the user picks the folder in the system's folder dialog
// ("Αλλαγή…"); the dialog's answer (from the recording PowerShell
// stand-in) is a Greek folder with blanks and an apostrophe. The field
// shows it, and the installation goes there.

const test = require('node:test');
const assert = require('node:assert/strict');
const j = require('./journey');
const w = require('./wizard');

const PICKED = 'C:\\Εφαρμογές\\Κιόσκ τ\' Αγίου Νικολάου';

let browser;
test.before(async () => { browser = await j.launchBrowser(); });
test.after(async () => { await browser.close(); });

test('the folder chosen in the folder dialog is shown and installed into', async (t) => {
  await j.forgetInstallation('C:\\Εφαρμογές');
  const run = await j.SetupRun.start(browser, { name: 'folder-picker', picker: PICKED });
  t.after(() => run.stop());
  await run.drive(t, async (page) => {
    await w.goToFolderStep(page, j.SETTINGS.version);
    await w.press(page, 'Αλλαγή…');
    await j.until('the chosen folder in the field', async () => (await w.folderField(page).inputValue()) === PICKED);
    // The dialog opened at the folder the field held.
    const [dialog] = run.tools();
    assert.equal(dialog.program, 'powershell.exe');
    assert.ok(dialog.arguments.at(-1).includes(`$dialog.SelectedPath = '${j.DEFAULT_DIR}'`), dialog.arguments.at(-1));
    await w.press(page, 'Εγκατάσταση');

    await w.waitForStep(page, 4);
    await w.press(page, 'Τέλος');
    assert.deepEqual(await run.outcome(), { exitCode: 0, box: null });
    assert.deepEqual(run.relay.pageErrors, []);
  });

  assert.equal(await j.waitForStart(PICKED), `folder: ${PICKED}\n`);
  j.assertInstalled(assert, PICKED, { others: ['TirvalenLab.exe.ran'] });
  assert.deepEqual(await j.uninstallEntry(), {
    HKEY_LOCAL_MACHINE: j.expectedUninstallEntry(PICKED),
    HKEY_CURRENT_USER: null,
  });
});
