'use strict';
// Fast repeated clicks and key presses on Next and Back, where the focus goes
// when a step changes, and the browser's reload keys.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let session;
before(async () => { session = await h.Session.start(); });
after(async () => { await session.end(); });

const OLD_DIR = 'D:\\Παλιά Προγράμματα\\Tirvalen Lab';
const RUNNING = h.statusJson({ percent: 40, message: 'Αντιγραφή a.txt' });
const FAILURE = h.statusJson({ error: 'Διάλεξε έγκυρο φάκελο.', done: true });
const SUCCESS = h.statusJson({ percent: 100, message: 'Ολοκληρώθηκε.', done: true });

function installHost(initial) {
  const state = { status: initial };
  return {
    state,
    handlers: { getInstallStatus: () => state.status, existingInstall: () => OLD_DIR },
  };
}

// Two activations of one button, each as close to the other as the input
// allows, made once the button's step is on screen and takes input.
const TWICE = {
  'double-click': (page, id) => page.dblclick(`#${id}`),
  'double Enter': async (page, id) => {
    await page.focus(`#${id}`);
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
  },
  'double Space': async (page, id) => {
    await page.focus(`#${id}`);
    await page.keyboard.press('Space');
    await page.keyboard.press('Space');
  },
};

// Every step's Next and Back pressed twice in a hurry: each pair moves one
// step, the new step's heading takes the focus, the step is drawn before
// anything else happens, and the install and finish calls happen once each.
for (const [how, twice] of Object.entries(TWICE)) {
  test(`${how} on Next or Back moves one step and shows it`, async () => {
    const { state, handlers } = installHost(RUNNING);
    await session.with({ handlers }, async ({ page }) => {
      await h.recordPagesDrawn(page);
      const calls = async () => ({
        startInstall: await h.callsMade(page, 'startInstall'),
        finish: await h.callsMade(page, 'finish'),
      });
      const press = async (id, where, landsOn, expectedCalls) => {
        await h.settled(page);
        await twice(page, id);
        const at = `${how} on ${id} ${where}`;
        assert.equal((await h.readUi(page)).page, landsOn, at);
        assert.equal(await h.focused(page), `${landsOn} h1`, `${at}: focus`);
        assert.deepEqual(await calls(), expectedCalls, at);
      };
      const none = { startInstall: [], finish: [] };
      const started = { startInstall: [[h.DEFAULT_DIR]], finish: [] };
      const startedTwice = { startInstall: [[h.DEFAULT_DIR], [h.DEFAULT_DIR]], finish: [] };

      await press('next', 'at welcome', 'p1', none);
      await press('back', 'at terms', 'p0', none);
      await press('next', 'at welcome', 'p1', none);
      await page.check('#agree');
      await press('next', 'at terms', 'p2', none);
      assert.equal(await page.isVisible('#old-install'), true, 'the warning of the folder step shows');
      await press('back', 'at folder', 'p1', none);
      await press('next', 'at terms', 'p2', none);
      await press('next', 'at folder', 'p3', started);

      state.status = FAILURE;
      await h.eventually(async () => assert.equal((await h.readUi(page)).nextText, 'Πίσω'));
      await press('next', 'after a failure', 'p2', started);
      state.status = SUCCESS;
      await press('next', 'at folder', 'p3', startedTwice);
      await h.eventually(async () => assert.equal((await h.readUi(page)).page, 'p4'));
      assert.equal(await h.focused(page), 'p4 h1', 'focus after the run ended');

      await h.settled(page);
      await twice(page, 'next');
      assert.deepEqual(await calls(), { ...startedTwice, finish: [[true]] }, `${how} on Τέλος`);
      assert.deepEqual(await h.pagesDrawn(page),
        ['p0', 'p1', 'p0', 'p1', 'p2', 'p1', 'p2', 'p3', 'p2', 'p3', 'p4'], 'every step drawn, in order');
    });
  });
}

// Presses and clicks mixed, as fast as they come, on the terms step with the
// terms accepted: whatever the mix, it ends on the folder step, drawn, with
// no installation started. Clicks go to the button's place on the screen
// without waiting for it, as a mouse does.
test('a burst of clicks and key presses on Next moves one step', async () => {
  const click = async (page) => {
    const box = await page.locator('#next').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  };
  const key = (name) => (page) => page.keyboard.press(name);
  const cases = [
    { name: 'click, Enter', inputs: [click, key('Enter')] },
    { name: 'Enter, click', inputs: [key('Enter'), click] },
    { name: 'Space, Enter, click', inputs: [key('Space'), key('Enter'), click] },
    { name: 'triple click', inputs: [click, click, click] },
  ];
  for (const c of cases) {
    await session.with(installHost(RUNNING), async ({ page }) => {
      await page.click('#next');
      await page.check('#agree');
      await h.settled(page);
      await h.recordPagesDrawn(page);
      await page.focus('#next');
      for (const input of c.inputs) await input(page);
      assert.equal((await h.readUi(page)).page, 'p2', c.name);
      assert.deepEqual(await h.callsMade(page, 'startInstall'), [], c.name);
      await h.eventually(async () => assert.deepEqual(await h.pagesDrawn(page), ['p1', 'p2'], c.name));
    });
  }
});

// Reload keys as the page receives them. Chromium under test reloads only on
// the BrowserRefresh key by itself, so the test reads the refusal from each
// key event as well.
const RELOAD_KEYS = [
  { name: 'F5', press: (page) => page.keyboard.press('F5') },
  { name: 'Shift+F5', press: (page) => page.keyboard.press('Shift+F5') },
  { name: 'Ctrl+F5', press: (page) => page.keyboard.press('Control+F5') },
  { name: 'Ctrl+R', press: (page) => page.keyboard.press('Control+r') },
  { name: 'Ctrl+Shift+R', press: (page) => page.keyboard.press('Control+Shift+R') },
  // Ctrl+R with the Greek layout active: the key gives "ρ".
  { name: 'Ctrl+R (Greek layout)', press: (page) => rawKey(page, { key: 'ρ', code: 'KeyR', keyCode: 82, modifiers: 2 }) },
  { name: 'BrowserRefresh', press: (page) => rawKey(page, { key: 'BrowserRefresh', code: 'BrowserRefresh', keyCode: 168 }) },
];

// A key that the driver's keyboard does not know, sent through DevTools.
async function rawKey(page, { key, code, keyCode, modifiers = 0 }) {
  const cdp = await page.context().newCDPSession(page);
  try {
    for (const type of ['rawKeyDown', 'keyUp']) {
      await cdp.send('Input.dispatchKeyEvent',
        { type, key, code, modifiers, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode });
    }
  } finally {
    await cdp.detach();
  }
}

// Notes, for each key pressed from now on, whether its default was refused.
function recordKeys(page) {
  return page.evaluate(() => {
    window.__keys = [];
    window.addEventListener('keydown', (e) => window.__keys.push({ key: e.key, refused: e.defaultPrevented }));
  });
}

// During an installation none of the reload keys reloads the page: the same
// document stays, on the installation step, with one run and its polling.
test('the reload keys are refused while an installation runs', async () => {
  const { handlers } = installHost(RUNNING);
  await session.with({ handlers }, async ({ page, host }) => {
    await h.goToFolderStep(page);
    await page.click('#next');
    await page.evaluate(() => { window.__sameDocument = true; });
    await recordKeys(page);
    for (const k of RELOAD_KEYS) {
      await k.press(page);
      const keys = await page.evaluate(() => window.__keys).catch(() => []);
      const pressed = keys.filter((e) => !['Shift', 'Control', 'Alt'].includes(e.key));
      assert.deepEqual(pressed.map((e) => e.refused), [true], k.name);
      await page.evaluate(() => { window.__keys.length = 0; });
    }
    const polled = host.callsOf('getInstallStatus').length;
    await h.eventually(() => assert.ok(host.callsOf('getInstallStatus').length > polled, 'polling goes on'));
    assert.equal(await page.evaluate(() => window.__sameDocument), true, 'the page was reloaded');
    assert.equal((await h.readUi(page)).page, 'p3');
    assert.equal(host.callsOf('startInstall').length, 1);
    assert.equal(host.callsOf('licenseText').length, 1, 'start-up ran again');
  });
});

// Other keys keep their use: the folder field still takes R, ρ and Alt+R
// (AltGr on some layouts), and nothing in it is refused.
test('keys other than the reload keys reach the page untouched', async () => {
  await session.with({}, async ({ page }) => {
    await h.goToFolderStep(page);
    await page.fill('#dir', '');
    await page.focus('#dir');
    await recordKeys(page);
    await page.keyboard.type('rRρ');
    await page.keyboard.press('F4');
    await page.keyboard.press('Control+Alt+r');
    const keys = await page.evaluate(() => window.__keys);
    assert.deepEqual(keys.filter((e) => e.refused), []);
    assert.equal(await h.value(page, 'dir'), 'rRρ');
  });
});
