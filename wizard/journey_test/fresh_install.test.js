'use strict';
// Journey 1: a first installation with everything left as proposed. Each
// step's picture goes to the build folder (journeys/screenshots) for review.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const j = require('./journey');
const w = require('./wizard');

const TERMS = fs.readFileSync(path.join(__dirname, '..', 'assets', 'terms.txt'), 'utf8');
const SCREENSHOTS = path.join(j.OUTPUT, 'screenshots');

let browser;
test.before(async () => { browser = await j.launchBrowser(); });
test.after(async () => { await browser.close(); });

test('a new user installs with the defaults and starts the application', async (t) => {
  await j.forgetInstallation();
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  // The shortcut script is held so that the picture of the installation step shows it running.
  const run = await j.SetupRun.start(browser, { name: 'fresh-install', hold: 'powershell.exe' });
  t.after(() => run.stop());
  await run.drive(t, async (page) => {
    // The progress bar's width glides: a picture waits until it rests.
    const shoot = async (name) => {
      await page.waitForFunction(() => document.getAnimations().length === 0);
      await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`) });
    };

    await w.waitForWelcome(page, j.SETTINGS.version);
    await shoot('1-welcome');
    await w.press(page, 'Επόμενο');

    await w.waitForStep(page, 1);
    assert.equal(await page.locator('#license').textContent(), TERMS);
    await w.checkbox(page, w.AGREE).check();
    await shoot('2-terms');
    await w.press(page, 'Συνέχεια');

    await w.waitForStep(page, 2);
    assert.equal(await w.folderField(page).inputValue(), j.DEFAULT_DIR);
    assert.equal(await page.getByText('Βρέθηκε παλιά εγκατάσταση').count(), 0);
    await shoot('3-folder');
    await w.press(page, 'Εγκατάσταση');

    await w.waitForStep(page, 3);
    await run.waitForTool('powershell.exe');
    await j.until('the shortcuts milestone on the page',
      async () => (await w.installMessage(page)) === 'Συντομεύσεις…');
    await shoot('4-installing');
    run.release();

    await w.waitForStep(page, 4);
    assert.equal(await w.checkbox(page, w.RUN_NOW).isChecked(), true);
    await shoot('5-done');
    await w.press(page, 'Τέλος');

    assert.deepEqual(await run.outcome(), { exitCode: 0, box: null });
    assert.deepEqual(run.relay.pageErrors, []);
  });

  // What the installation left on the machine.
  assert.equal(await j.waitForStart(j.DEFAULT_DIR), `folder: ${j.DEFAULT_DIR}\n`);
  j.assertInstalled(assert, j.DEFAULT_DIR, { others: ['TirvalenLab.exe.ran'] });
  assert.deepEqual(await j.uninstallEntry(), {
    HKEY_LOCAL_MACHINE: j.expectedUninstallEntry(j.DEFAULT_DIR),
    HKEY_CURRENT_USER: null,
  });
  assert.deepEqual(run.tools().map((tool) => tool.program), ['taskkill.exe', 'powershell.exe']);

  // The run's log, as support would read it after this installation.
  const log = fs.readFileSync(j.linuxPathOf(`${run.temp}\\TirvalenLab-Setup.log`), 'utf8');
  const expected = [
    `Tirvalen Lab setup ${j.SETTINGS.version}, `,
    'privilege test: passed',
    / bytes, SHA-256 [0-9a-f]{64}\n/,
    'WebView2 Runtime of HKEY_LOCAL_MACHINE: ',
    `page calls startInstall ${JSON.stringify([j.DEFAULT_DIR])}`,
    'taskkill.exe" /IM TirvalenLab.exe /T /F',
    /ended after \d+ ms: exit status \w+/,
    'status {"percent":100,"message":"Ολοκληρώθηκε.","done":true,"error":""}',
    'page calls finish [true]',
    `start "${j.DEFAULT_DIR}\\TirvalenLab.exe" in ${j.DEFAULT_DIR}, not waited for`,
  ];
  for (const line of expected) {
    if (typeof line === 'string') assert.ok(log.includes(line), `the log lacks: ${line}\n${log}`);
    else assert.match(log, line);
  }
  assert.ok(!log.includes('page calls getInstallStatus'), 'the status poll is not logged call by call');
});
