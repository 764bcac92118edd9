'use strict';
// Journey 2: the application is already installed in the proposed folder
// and has been in use; the new version goes over it.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const j = require('./journey');
const w = require('./wizard');

// The earlier installation: its programs, a file the new version no longer
// has, and the shop's own data below app\data.
const EARLIER = {
  'TirvalenLab.exe': 'the program of version 1.4.2',
  'Uninstall.exe': 'the uninstaller of version 1.4.2',
  'app/config.php': '<?php return [];\n',
  'app/legacy/print-queue.php': '<?php // gone in the new version\n',
};
const USER_DATA = {
  'app/data/orders/orders.json': '[{"id":1,"πελάτης":"Κώστας Αλεξίου","φωτογραφίες":24}]\n',
  'app/data/uploads/παραγγελία 1/φωτογραφία 01.jpg': 'the customer\'s photo',
};

let browser;
test.before(async () => { browser = await j.launchBrowser(); });
test.after(async () => { await browser.close(); });

function plant(files) {
  for (const [relative, text] of Object.entries(files)) {
    const file = path.join(j.linuxPathOf(j.DEFAULT_DIR), ...relative.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  }
}

test('a reinstallation over a used installation names it and keeps the shop\'s data', async (t) => {
  await j.forgetInstallation();
  plant({ ...EARLIER, ...USER_DATA });
  await j.plantUninstallEntry(j.DEFAULT_DIR, '1.4.2');
  const run = await j.SetupRun.start(browser, { name: 'reinstall' });
  t.after(() => run.stop());
  await run.drive(t, async (page) => {
    await w.goToFolderStep(page, j.SETTINGS.version);
    const notice = `Βρέθηκε παλιά εγκατάσταση στο ${j.DEFAULT_DIR}. Θα αφαιρεθεί και θα μείνει μόνο η νέα έκδοση.`;
    await page.getByText(notice, { exact: true }).waitFor({ state: 'visible' });
    assert.equal(await w.folderField(page).inputValue(), j.DEFAULT_DIR);
    await w.press(page, 'Εγκατάσταση');

    await w.waitForStep(page, 4);
    await w.press(page, 'Τέλος');
    assert.deepEqual(await run.outcome(), { exitCode: 0, box: null });
    assert.deepEqual(run.relay.pageErrors, []);
  });

  // The new version's files replace the old ones; the shop's data stays as it was.
  assert.equal(await j.waitForStart(j.DEFAULT_DIR), `folder: ${j.DEFAULT_DIR}\n`);
  j.assertInstalled(assert, j.DEFAULT_DIR, {
    others: ['TirvalenLab.exe.ran', ...Object.keys(USER_DATA)],
    kept: Object.keys(USER_DATA),
  });
  for (const [relative, text] of Object.entries(USER_DATA)) {
    assert.equal(fs.readFileSync(path.join(j.linuxPathOf(j.DEFAULT_DIR), ...relative.split('/')), 'utf8'), text);
  }
  assert.deepEqual(await j.uninstallEntry(), {
    HKEY_LOCAL_MACHINE: j.expectedUninstallEntry(j.DEFAULT_DIR),
    HKEY_CURRENT_USER: null,
  });
});
