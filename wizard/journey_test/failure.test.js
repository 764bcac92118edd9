'use strict';
// Journey 3: the user types a folder that already holds other files; the
// installation refuses it and says why; Back leads to the folder step, and
// a second attempt into an empty folder succeeds.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const j = require('./journey');
const w = require('./wizard');

const FOREIGN = 'C:\\Φωτογραφίες καταστήματος';
const FOREIGN_FILES = { 'διακοπές 2024.jpg': 'a photo of the shop owner', 'Πελάτες/λίστα.txt': 'names' };
const GOOD = 'C:\\Tirvalen Lab Κιόσκ';
const REFUSED = 'Ο φάκελος έχει ήδη άλλα αρχεία. Διάλεξε άδειο φάκελο ή τον φάκελο της παλιάς εγκατάστασης.';

let browser;
test.before(async () => { browser = await j.launchBrowser(); });
test.after(async () => { await browser.close(); });

test('a folder of other files is refused with a message, and Back leads to a second, good attempt', async (t) => {
  await j.forgetInstallation(FOREIGN, GOOD);
  for (const [relative, text] of Object.entries(FOREIGN_FILES)) {
    const file = path.join(j.linuxPathOf(FOREIGN), ...relative.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  }
  const run = await j.SetupRun.start(browser, { name: 'failure' });
  t.after(() => run.stop());
  await run.drive(t, async (page) => {
    await w.goToFolderStep(page, j.SETTINGS.version);
    await w.typeFolder(page, FOREIGN);
    await w.press(page, 'Εγκατάσταση');

    await w.waitForStep(page, 3);
    await page.getByRole('alert').getByText(REFUSED, { exact: true }).waitFor({ state: 'visible' });
    assert.deepEqual(run.tools(), [], 'nothing was stopped or started for a refused folder');
    await w.press(page, 'Πίσω');

    await w.waitForStep(page, 2);
    assert.equal(await w.folderField(page).inputValue(), FOREIGN);
    await w.typeFolder(page, GOOD);
    await w.press(page, 'Εγκατάσταση');

    await w.waitForStep(page, 4);
    await w.press(page, 'Τέλος');
    assert.deepEqual(await run.outcome(), { exitCode: 0, box: null });
    assert.deepEqual(run.relay.pageErrors, []);
  });

  assert.deepEqual(j.treeOf(j.linuxPathOf(FOREIGN)), Object.keys(FOREIGN_FILES).sort());
  for (const [relative, text] of Object.entries(FOREIGN_FILES)) {
    assert.equal(fs.readFileSync(path.join(j.linuxPathOf(FOREIGN), ...relative.split('/')), 'utf8'), text);
  }
  assert.equal(await j.waitForStart(GOOD), `folder: ${GOOD}\n`);
  j.assertInstalled(assert, GOOD, { others: ['TirvalenLab.exe.ran'] });
  assert.equal((await j.uninstallEntry()).HKEY_LOCAL_MACHINE.InstallLocation, GOOD);
});
