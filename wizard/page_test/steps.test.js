'use strict';
// The wizard's steps and controls: the state table, terms acceptance, Back,
// Cancel, Browse and the last step's finish.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let session;
before(async () => { session = await h.Session.start(); });
after(async () => { await session.end(); });

const SUCCESS = h.statusJson({ percent: 100, message: 'Ολοκληρώθηκε.', done: true });
const FAILURE = h.statusJson({ error: 'Διάλεξε έγκυρο φάκελο.', done: true });

// The footer and side bar for every state the wizard can be in.
const STATES = {
  'step 0': {
    page: 'p0', current: 's0', done: '', back: 'hidden', cancel: 'visible',
    next: 'visible', nextText: 'Επόμενο', nextDisabled: false,
  },
  'step 1, terms not accepted': {
    page: 'p1', current: 's1', done: 's0', back: 'visible', cancel: 'visible',
    next: 'visible', nextText: 'Συνέχεια', nextDisabled: true,
  },
  'step 1, terms accepted': {
    page: 'p1', current: 's1', done: 's0', back: 'visible', cancel: 'visible',
    next: 'visible', nextText: 'Συνέχεια', nextDisabled: false,
  },
  'step 2': {
    page: 'p2', current: 's2', done: 's0,s1', back: 'visible', cancel: 'visible',
    next: 'visible', nextText: 'Εγκατάσταση', nextDisabled: false,
  },
  'step 3, running': {
    page: 'p3', current: 's3', done: 's0,s1,s2', back: 'hidden', cancel: 'visible',
    next: 'removed', nextText: 'Επόμενο', nextDisabled: false,
  },
  'step 3, failed': {
    page: 'p3', current: 's3', done: 's0,s1,s2', back: 'hidden', cancel: 'visible',
    next: 'visible', nextText: 'Πίσω', nextDisabled: false,
  },
  'step 4': {
    page: 'p4', current: 's4', done: 's0,s1,s2,s3', back: 'hidden', cancel: 'removed',
    next: 'visible', nextText: 'Τέλος', nextDisabled: false,
  },
};

// A fake host whose install status the test sets.
function installHost(initial) {
  const state = { status: initial };
  return { state, handlers: { getInstallStatus: () => state.status } };
}

// Brings a freshly loaded page into the named state, as a user gets there.
async function reach(p, state, name) {
  if (name === 'step 0') return;
  await p.click('#next');
  if (name === 'step 1, terms not accepted') return;
  await p.check('#agree');
  if (name === 'step 1, terms accepted') return;
  await p.click('#next');
  if (name === 'step 2') return;
  await p.click('#next');
  if (name === 'step 3, running') return;
  state.status = name === 'step 3, failed' ? FAILURE : SUCCESS;
  const expected = STATES[name];
  await h.eventually(async () => assert.equal((await h.readUi(p)).nextText, expected.nextText));
}

// Every state shows the page, step labels and footer buttons of the table.
test('each state shows its page, step labels and buttons', async () => {
  for (const [name, expected] of Object.entries(STATES)) {
    const { state, handlers } = installHost(h.statusJson());
    await session.with({ handlers }, async ({ page }) => {
      await reach(page, state, name);
      assert.deepEqual(await h.readUi(page), expected, name);
      const current = await page.$$eval('.steps [aria-current="step"]', (l) => l.map((e) => e.id));
      assert.deepEqual(current, [expected.current], name);
    });
  }
});

// Next on step 1 follows the tick box, which keeps its state across steps.
test('Next on the terms step is enabled only while the terms are accepted', async () => {
  await session.with({}, async ({ page }) => {
    await page.click('#next');
    const nextDisabled = async () => (await h.readUi(page)).nextDisabled;
    assert.equal(await nextDisabled(), true);
    await page.click('#next', { force: true });
    assert.equal((await h.readUi(page)).page, 'p1', 'a disabled Next must not advance');
    await page.check('#agree');
    assert.equal(await nextDisabled(), false);
    await page.uncheck('#agree');
    assert.equal(await nextDisabled(), true);
    await page.check('#agree');
    await page.click('#next');
    await page.click('#back');
    assert.equal((await h.readUi(page)).page, 'p1');
    assert.equal(await page.isChecked('#agree'), true);
    assert.equal(await nextDisabled(), false);
  });
});

// Back moves one step down on steps 1 and 2 and does nothing elsewhere;
// Cancel asks the host to quit on steps 0 to 3 and leaves the page as it is.
test('Back and Cancel at every step', async () => {
  const cases = [
    { from: 'step 0', backTo: 'p0', cancels: true },
    { from: 'step 1, terms accepted', backTo: 'p0', cancels: true },
    { from: 'step 2', backTo: 'p1', cancels: true },
    { from: 'step 3, running', backTo: 'p3', cancels: true },
    { from: 'step 3, failed', backTo: 'p3', cancels: true },
    { from: 'step 4', backTo: 'p4', cancels: false },
  ];
  for (const c of cases) {
    const { state, handlers } = installHost(h.statusJson());
    await session.with({ handlers }, async ({ page, host }) => {
      await reach(page, state, c.from);
      if (c.cancels) {
        await page.click('#cancel');
        await h.eventually(() => assert.equal(host.callsOf('quit').length, 1, c.from));
        assert.deepEqual(host.callsOf('quit')[0].args, []);
        assert.deepEqual(await h.readUi(page), STATES[c.from], `${c.from}: Cancel changed the page`);
      } else {
        assert.equal((await h.readUi(page)).cancel, 'removed');
      }
      // A hidden Back cannot be clicked; its handler must ignore the click too.
      await page.$eval('#back', (b) => b.click());
      assert.equal((await h.readUi(page)).page, c.backTo, c.from);
      assert.equal(host.callsOf('startInstall').length, c.from.startsWith('step 3') || c.from === 'step 4' ? 1 : 0);
    });
  }
});

// Browse sends the field's current text; only a non-empty answer replaces it.
test('Browse replaces the folder only with a chosen folder', async () => {
  const cases = [
    { name: 'dialog cancelled', answer: () => '', expected: 'D:\\Γραμμένο από τον χρήστη' },
    { name: 'folder chosen', answer: () => 'E:\\Νέα εφαρμογή\\Tirvalen Lab', expected: 'E:\\Νέα εφαρμογή\\Tirvalen Lab' },
    { name: 'call rejected', answer: () => { throw 'function arguments mismatch'; }, expected: 'D:\\Γραμμένο από τον χρήστη' },
  ];
  for (const c of cases) {
    await session.with({ handlers: { browseDir: c.answer } }, async ({ page, host }) => {
      await h.goToFolderStep(page);
      await page.fill('#dir', 'D:\\Γραμμένο από τον χρήστη');
      await page.click('#browse');
      await h.eventually(() => assert.equal(host.callsOf('browseDir').length, 1));
      assert.deepEqual(host.callsOf('browseDir')[0].args, ['D:\\Γραμμένο από τον χρήστη']);
      await h.eventually(async () => assert.equal(await h.value(page, 'dir'), c.expected, c.name));
      await h.sleep(100);
      assert.equal(await h.value(page, 'dir'), c.expected, c.name);
    });
  }
});

// Τέλος hands the tick box's state to finish, once, and nothing else.
test('finish receives the state of the tick box, once per click', async () => {
  for (const run of [true, false]) {
    const pending = h.deferred();
    const { state, handlers } = installHost(h.statusJson());
    handlers.finish = () => pending.promise;
    await session.with({ handlers }, async ({ page, host }) => {
      await reach(page, state, 'step 4');
      assert.equal(await page.isChecked('#run'), true, 'the tick box starts ticked');
      if (!run) await page.uncheck('#run');
      const before = host.calls.length;
      await page.click('#next');
      await page.click('#next');
      await h.eventually(() => assert.equal(host.callsOf('finish').length, 1));
      assert.deepEqual(host.callsOf('finish')[0].args, [run]);
      pending.resolve(null);
      await h.sleep(100);
      assert.deepEqual(host.names().slice(before), ['finish'],
        'a second click while finish is pending must not call it again');
      assert.equal((await h.readUi(page)).page, 'p4');
    });
  }
});
