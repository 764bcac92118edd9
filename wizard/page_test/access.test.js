'use strict';
// Keyboard use, the browser's reload keys, what assistive technology is told,
// and the layout at the window's size with long texts.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let session;
before(async () => { session = await h.Session.start(); });
after(async () => { await session.end(); });

const LONG_DIR = 'D:\\Εφαρμογές_Φωτογραφικού_Καταστήματος\\Περίπτερο_Εκτυπώσεων_Κεντρικής_Βιτρίνας\\' +
  'Παλαιότερες_Εκδόσεις_Προγράμματος\\Tirvalen Lab';
const LONG_MESSAGE = 'Αντιγραφή app/php/ext/πολύ_μακρύ_όνομα_αρχείου_επέκτασης_χωρίς_κανένα_κενό_για_αναδίπλωση.dll';
const LONG_ERROR = 'Αποτυχία αντιγραφής: app/www/πρότυπα/εκτυπώσεις/κάρτες_δώρου_με_πολύ_μακρύ_όνομα_αρχείου.png\n' +
  `write ${LONG_DIR}\\app\\www\\πρότυπα\\εκτυπώσεις\\κάρτες_δώρου_με_πολύ_μακρύ_όνομα_αρχείου.png: ` +
  'There is not enough space on the disk.';

// Presses Tab from the current page's heading until focus leaves the
// controls, and reports each stop with whether a focus ring shows on it.
async function tabStops(page) {
  await page.evaluate(() => document.querySelector('.page.on h1').focus());
  const stops = [];
  for (let i = 0; i < 12; i += 1) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;
      const style = getComputedStyle(e);
      return {
        id: e.id,
        ring: e.matches(':focus-visible') && style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
      };
    });
    if (!stop || stops.some((s) => s.id === stop.id)) break;
    stops.push(stop);
  }
  for (const s of stops) assert.ok(s.ring, `no visible focus on ${s.id}`);
  return stops.map((s) => s.id);
}

const { focused } = h;

async function tabTo(page, id) {
  for (let i = 0; i < 12 && (await focused(page)) !== id; i += 1) await page.keyboard.press('Tab');
  assert.equal(await focused(page), id);
}

// A whole installation with the keyboard alone: Tab reaches every control in
// order, Space ticks, Enter presses buttons, and each new step's heading
// takes the focus. Like a person, the test reads each step before pressing
// on: it waits until the footer takes input.
test('the wizard can be run with the keyboard alone', async () => {
  const state = { status: h.statusJson() };
  const handlers = { getInstallStatus: () => state.status, browseDir: () => 'E:\\Tirvalen Lab' };
  await session.with({ handlers }, async ({ page, host }) => {
    assert.deepEqual(await tabStops(page), ['cancel', 'next']);
    await tabTo(page, 'next');
    await page.keyboard.press('Enter');
    assert.equal((await h.readUi(page)).page, 'p1');
    assert.equal(await focused(page), 'p1 h1');
    assert.deepEqual(await tabStops(page), ['license', 'agree', 'back', 'cancel']);

    await tabTo(page, 'license');
    const scrolled = await page.$eval('#license', (e) => e.scrollTop);
    await page.keyboard.press('PageDown');
    await h.eventually(async () => assert.ok(await page.$eval('#license', (e) => e.scrollTop) > scrolled,
      'the terms scroll from the keyboard'));
    await tabTo(page, 'agree');
    await page.keyboard.press('Space');
    assert.equal(await page.isChecked('#agree'), true);
    assert.deepEqual(await tabStops(page), ['license', 'agree', 'back', 'cancel', 'next']);
    await tabTo(page, 'next');
    await h.settled(page);
    await page.keyboard.press('Enter');
    assert.equal((await h.readUi(page)).page, 'p2');
    assert.equal(await focused(page), 'p2 h1');

    assert.deepEqual(await tabStops(page), ['dir', 'browse', 'back', 'cancel', 'next']);
    await tabTo(page, 'browse');
    await page.keyboard.press('Enter');
    await h.eventually(async () => assert.equal(await h.value(page, 'dir'), 'E:\\Tirvalen Lab'));
    await tabTo(page, 'back');
    await h.settled(page);
    await page.keyboard.press('Enter');
    assert.equal((await h.readUi(page)).page, 'p1');
    assert.equal(await focused(page), 'p1 h1');
    await tabTo(page, 'next');
    await h.settled(page);
    await page.keyboard.press('Enter');
    await tabTo(page, 'next');
    await h.settled(page);
    await page.keyboard.press('Enter');
    assert.equal((await h.readUi(page)).page, 'p3');
    assert.deepEqual(host.callsOf('startInstall').map((c) => c.args), [['E:\\Tirvalen Lab']]);
    assert.equal(await focused(page), 'p3 h1');
    assert.deepEqual(await tabStops(page), ['cancel']);

    state.status = h.statusJson({ percent: 100, message: 'Ολοκληρώθηκε.', done: true });
    await h.eventually(async () => assert.equal((await h.readUi(page)).page, 'p4'));
    assert.equal(await focused(page), 'p4 h1');
    assert.deepEqual(await tabStops(page), ['run', 'next']);
    await tabTo(page, 'run');
    await page.keyboard.press('Space');
    await tabTo(page, 'next');
    await h.settled(page);
    await page.keyboard.press('Enter');
    await h.eventually(() => assert.deepEqual(host.callsOf('finish').map((c) => c.args), [[false]]));
  });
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
  const handlers = { getInstallStatus: () => h.statusJson({ percent: 40, message: 'Αντιγραφή a.txt' }) };
  await session.with({ handlers }, async ({ page, host }) => {
    await h.goToFolderStep(page);
    await page.click('#next');
    await page.evaluate(() => { window.__sameDocument = true; });
    await recordKeys(page);
    for (const k of RELOAD_KEYS) {
      await k.press(page);
      // A reloaded document has lost the record, or is still loading.
      const keys = await page.evaluate(() => window.__keys || []).catch(() => []);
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

// Other keys keep their use: the folder field still takes r, R and ρ, and
// neither another function key nor Ctrl+Alt+R (AltGr+R on some layouts) is
// refused.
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

// The accessibility tree that Chromium hands to screen readers.
async function axNodes(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    return nodes.filter((n) => !n.ignored).map((n) => ({
      role: n.role?.value,
      name: n.name?.value,
      props: Object.fromEntries((n.properties || []).map((p) => [p.name, p.value?.value])),
      value: n.value?.value,
    }));
  } finally {
    await cdp.detach();
  }
}

// Tick boxes carry their labels, the track is a progress bar with its value
// and the error is an alert.
test('controls are announced with their names, the bar with its value', async () => {
  const state = { status: h.statusJson() };
  await session.with({ handlers: { getInstallStatus: () => state.status } }, async ({ page }) => {
    await page.click('#next');
    let nodes = await axNodes(page);
    assert.ok(nodes.some((n) => n.role === 'checkbox' && n.name === 'Αποδέχομαι την άδεια χρήσης'));
    await page.check('#agree');
    await page.click('#next');
    nodes = await axNodes(page);
    assert.ok(nodes.some((n) => n.role === 'textbox' && n.name === 'Φάκελος εγκατάστασης'));
    assert.ok(nodes.some((n) => n.role === 'button' && n.name === 'Αλλαγή…'));

    await page.click('#next');
    state.status = h.statusJson({ percent: 47, message: 'Αντιγραφή a.txt' });
    await h.eventually(async () => assert.equal(await h.text(page, 'msg'), 'Αντιγραφή a.txt'));
    nodes = await axNodes(page);
    const bar = nodes.find((n) => n.role === 'progressbar');
    assert.ok(bar && bar.name, 'the track is a named progress bar');
    assert.equal(bar.props.valuemin, 0);
    assert.equal(bar.props.valuemax, 100);
    assert.equal(bar.value, 47);

    state.status = h.statusJson({ error: 'Άδειο πακέτο εγκατάστασης.', done: true });
    await h.eventually(async () => assert.equal((await h.readUi(page)).nextText, 'Πίσω'));
    nodes = await axNodes(page);
    assert.ok(nodes.some((n) => n.role === 'alert' && n.props.live === 'assertive'),
      'the error paragraph is a live alert');
    // The host resets the record when the next run starts.
    state.status = h.statusJson({ percent: 100, message: 'Ολοκληρώθηκε.', done: true });
    await page.click('#next');
    await page.click('#next');
    await h.eventually(async () => assert.equal((await h.readUi(page)).page, 'p4'));
    nodes = await axNodes(page);
    assert.ok(nodes.some((n) => n.role === 'checkbox' && n.name === 'Άνοιγμα του Tirvalen Lab τώρα'));
  });
});

// From now on, counts the changes made inside the element that is the
// page's status: each one is a change of the live region, which Chromium
// passes on to screen readers to be read out.
function countStatusChanges(status) {
  return status.evaluate((region) => {
    window.__statusChanges = 0;
    new MutationObserver((records) => { window.__statusChanges += records.length; })
      .observe(region, { childList: true, subtree: true, characterData: true });
  });
}

const statusChanges = (page) => page.evaluate(() => window.__statusChanges);

// The installation's message is a polite status: a screen reader finds one
// status on the installation step, with the message as its text, and reads
// each new message once it has arrived; a status that repeats the message
// leaves the region alone, or the same words would be read out again every
// 200 ms.
test('the installation message is a polite status, read out when it changes', async () => {
  const state = { status: h.statusJson() };
  await session.with({ handlers: { getInstallStatus: () => state.status } }, async ({ page, host }) => {
    const polled = async (count) => {
      const seen = host.callsOf('getInstallStatus').length;
      await h.eventually(() => assert.ok(host.callsOf('getInstallStatus').length >= seen + count));
    };
    await h.goToFolderStep(page);
    await page.click('#next');
    const status = page.getByRole('status');
    assert.equal(await status.count(), 1, 'one status on the installation step');
    assert.equal(await status.evaluate((e) => e.id), 'msg');
    assert.equal(await status.textContent(), 'Αντιγραφή αρχείων…');
    const region = (await axNodes(page)).find((n) => n.role === 'status');
    assert.deepEqual([region.props.live, region.props.atomic], ['polite', true]);

    await countStatusChanges(status);
    let changes = 0;
    for (const message of ['Προετοιμασία…', 'Αντιγραφή app/php/ext/php_intl.dll', 'Συντομεύσεις…']) {
      state.status = h.statusJson({ percent: 50, message });
      await h.eventually(async () => assert.equal(await status.textContent(), message));
      const now = await statusChanges(page);
      assert.ok(now > changes, `${message}: the region changed`);
      changes = now;
      await polled(2);
      assert.equal(await statusChanges(page), changes, `${message}: repeated, it must not change the region`);
    }
  });
});

// Geometry of the page in a viewport: nothing sticks out sideways, the
// footer sits at the bottom with its buttons inside the window.
function readLayout(page) {
  return page.evaluate(() => {
    const rect = (sel) => document.querySelector(sel).getBoundingClientRect();
    const main = document.querySelector('.main');
    const buttons = ['back', 'cancel', 'next'].map((id) => document.getElementById(id))
      .filter((b) => b.getClientRects().length > 0).map((b) => b.getBoundingClientRect());
    const texts = Array.from(document.querySelectorAll('.page.on p, .page.on h1, .page.on pre'))
      .filter((e) => e.getClientRects().length > 0).map((e) => e.getBoundingClientRect());
    return {
      docOverflow: document.documentElement.scrollWidth > innerWidth || document.documentElement.scrollHeight > innerHeight,
      mainOverflowX: main.scrollWidth > main.clientWidth,
      textsInside: texts.every((r) => r.right <= rect('.main').right - 32 + 0.5),
      footerBottom: Math.round(rect('.foot').bottom),
      buttonsInside: buttons.every((r) => r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight),
      buttonsApart: buttons.every((r, i) => i === 0 || r.left >= buttons[i - 1].right + 10),
      sideWidth: Math.round(rect('.side').width),
      height: innerHeight,
    };
  });
}

// Long Greek paths and a long multi-line error stay inside the window at the
// window's size and at the client area a framed window leaves.
test('long paths and errors stay inside the window', async () => {
  for (const viewport of [h.WINDOW, h.CLIENT_AREA]) {
    const state = { status: h.statusJson() };
    const handlers = {
      defaultDir: () => LONG_DIR,
      existingInstall: () => LONG_DIR,
      getInstallStatus: () => state.status,
    };
    await session.with({ handlers, viewport }, async ({ page }) => {
      const check = async (where) => {
        const layout = await readLayout(page);
        assert.deepEqual(layout, {
          docOverflow: false, mainOverflowX: false, textsInside: true, footerBottom: layout.height,
          buttonsInside: true, buttonsApart: true, sideWidth: 220, height: layout.height,
        }, `${where} at ${viewport.width}x${viewport.height}`);
      };
      await check('welcome');
      await page.click('#next');
      await check('terms');
      assert.equal(await page.$eval('#license', (e) => Math.round(e.getBoundingClientRect().height)), 250);
      await page.check('#agree');
      await page.click('#next');
      await check('folder');
      await page.click('#next');
      state.status = h.statusJson({ percent: 60, message: LONG_MESSAGE });
      await h.eventually(async () => assert.equal(await h.text(page, 'msg'), LONG_MESSAGE));
      await check('installing');
      state.status = h.statusJson({ error: LONG_ERROR, done: true });
      await h.eventually(async () => assert.equal((await h.readUi(page)).nextText, 'Πίσω'));
      await check('failed');
      const rows = await page.$eval('#err', (e) =>
        Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight)));
      assert.ok(rows >= 3, `the error shows on ${rows} rows`);
      state.status = h.statusJson({ percent: 100, message: 'Ολοκληρώθηκε.', done: true });
      await page.click('#next');
      await page.click('#next');
      await h.eventually(async () => assert.equal((await h.readUi(page)).page, 'p4'));
      await check('done');
    });
  }
});
