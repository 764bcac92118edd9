'use strict';
// Journey 9: the setup program started again while its wizard is open (the
// icon double-clicked twice, or clicked again because the first copy seemed
// slow to come). The second copy ends at once, with exit code 0 and no
// message, leaving the first copy's log and page alone; the first copy
// installs as if the second had never come.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const j = require('./journey');
const w = require('./wizard');

let browser;
test.before(async () => { browser = await j.launchBrowser(); });
test.after(async () => { await browser.close(); });

test('a second copy started while the wizard is open leaves at once, and the first one installs', async (t) => {
  await j.forgetInstallation();
  const first = await j.SetupRun.start(browser, { name: 'first-copy' });
  t.after(() => first.stop());
  await first.drive(t, async (page) => {
    await w.goToFolderStep(page, j.SETTINGS.version);
    const log = j.linuxPathOf(`${first.temp}\\TirvalenLab-Setup.log`);
    const logSoFar = fs.readFileSync(log, 'utf8');

    const second = await j.SetupRun.start(browser, { name: 'second-copy', temp: first.temp });
    t.after(() => second.stop());
    const ended = await Promise.race([
      second.outcome(),
      second.relay.waitForPage().then(() => 'a second wizard opened'),
    ]);
    assert.deepEqual(ended, { exitCode: 0, box: null });
    assert.ok(fs.readFileSync(log, 'utf8').startsWith(logSoFar), 'the first copy\'s log was replaced');

    await w.press(page, 'Εγκατάσταση');
    await w.waitForStep(page, 4);
    await w.press(page, 'Τέλος');
    assert.deepEqual(await first.outcome(), { exitCode: 0, box: null });
    assert.deepEqual(first.relay.pageErrors, []);
  });
  assert.equal(await j.waitForStart(j.DEFAULT_DIR), `folder: ${j.DEFAULT_DIR}\n`);
  j.assertInstalled(assert, j.DEFAULT_DIR, { others: ['TirvalenLab.exe.ran'] });
  assert.deepEqual(first.tools().map((tool) => tool.program), ['taskkill.exe', 'powershell.exe']);
});
