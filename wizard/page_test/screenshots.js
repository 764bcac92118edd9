'use strict';
// Saves a picture of every wizard step at the window's size, at 100 %, 125 %
// and 150 % display scaling, and at the client area a framed window leaves,
// with long Greek paths and a long multi-line error, into screenshots/.
//   node screenshots.js        (npm run screenshots)

const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const OUT = path.join(__dirname, 'screenshots');
const LONG_DIR = 'D:\\Εφαρμογές Φωτογραφικού Καταστήματος\\Περίπτερο Εκτυπώσεων Κεντρικής Βιτρίνας\\Tirvalen Lab';
const OLD_DIR = 'C:\\Program Files (x86)\\Παλιές Εκδόσεις Προγραμμάτων Εκτύπωσης\\Tirvalen Lab';
const COPYING = { percent: 46, message: 'Αντιγραφή app/php/ext/php_pdo_sqlite.dll' };
const FAILURE = {
  done: true,
  error: 'Αποτυχία αντιγραφής: app/www/πρότυπα/εκτυπώσεις/κάρτες_δώρου_μεγάλες_διαστάσεις.png\n' +
    `write ${LONG_DIR}\\app\\www\\πρότυπα\\εκτυπώσεις\\κάρτες_δώρου_μεγάλες_διαστάσεις.png: ` +
    'There is not enough space on the disk.',
};
const SUCCESS = { percent: 100, message: 'Ολοκληρώθηκε.', done: true };

const SETTINGS = [
  { name: '100', viewport: h.WINDOW, scale: 1 },
  { name: '125', viewport: h.WINDOW, scale: 1.25 },
  { name: '150', viewport: h.WINDOW, scale: 1.5 },
  { name: 'client-100', viewport: h.CLIENT_AREA, scale: 1 },
];

async function shootAll(setting) {
  const session = await h.Session.start({ viewport: setting.viewport, scale: setting.scale });
  const state = { status: h.statusJson() };
  const run = await session.open({
    viewport: setting.viewport,
    handlers: {
      defaultDir: () => LONG_DIR,
      existingInstall: () => OLD_DIR,
      getInstallStatus: () => state.status,
    },
  });
  const { page } = run;
  const shoot = async (file) => {
    await page.waitForFunction(() => document.getAnimations().length === 0);
    await page.screenshot({ path: path.join(OUT, `${setting.name}-${file}.png`) });
  };
  const until = (fn) => h.eventually(fn);
  try {
    await shoot('1-welcome');
    await page.click('#next');
    await page.check('#agree');
    await shoot('2-terms');
    await page.click('#next');
    await shoot('3-folder');
    // The focus ring as a keyboard user sees it.
    await page.focus('#browse');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    await shoot('3-folder-focus');
    await page.click('#next');
    state.status = h.statusJson(COPYING);
    await until(async () => { if (await h.text(page, 'msg') !== COPYING.message) throw new Error('waiting'); });
    await shoot('4-installing');
    state.status = h.statusJson(FAILURE);
    await until(async () => { if ((await h.readUi(page)).nextText !== 'Πίσω') throw new Error('waiting'); });
    await shoot('4-failed');
    state.status = h.statusJson(SUCCESS);
    await page.click('#next');
    await page.click('#next');
    await until(async () => { if ((await h.readUi(page)).page !== 'p4') throw new Error('waiting'); });
    await shoot('5-done');
  } finally {
    await run.close();
    await session.end();
  }
}

async function main() {
  fs.mkdirSync(OUT, { recursive: true });
  for (const setting of SETTINGS) await shootAll(setting);
  console.log(`screenshots written to ${OUT}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
