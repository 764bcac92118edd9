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

// One walk through every state, forward and back: at each state the page,
// step labels and buttons of the table; Cancel only asks the host to quit and
// leaves the page as it is; Back works on steps 1 and 2 only (elsewhere it is
// hidden, and its handler must ignore a click all the same, once the footer
// takes input again after the step appeared).
test('each state shows its page, step labels and buttons; Back and Cancel per step', async () => {
  const { state, handlers } = installHost(h.statusJson());
  await session.with({ handlers }, async ({ page, host }) => {
    const expectState = async (name) => {
      assert.deepEqual(await h.readUi(page), STATES[name], name);
      const current = await page.$$eval('.steps [aria-current="step"]', (l) => l.map((e) => e.id));
      assert.deepEqual(current, [STATES[name].current], name);
    };
    const cancelAt = async (name) => {
      const quits = host.callsOf('quit').length;
      await page.click('#cancel');
      await h.eventually(() => assert.equal(host.callsOf('quit').length, quits + 1, name));
      assert.deepEqual(host.callsOf('quit')[quits].args, []);
      await expectState(name);
    };
    const backAt = async (name, landsOn) => {
      await h.settled(page);
      await page.$eval('#back', (b) => b.click());
      await expectState(landsOn || name);
    };

    await expectState('step 0');
    await cancelAt('step 0');
    await backAt('step 0');

    await page.click('#next');
    await expectState('step 1, terms not accepted');
    await cancelAt('step 1, terms not accepted');
    await page.check('#agree');
    await expectState('step 1, terms accepted');
    await backAt('step 1, terms accepted', 'step 0');
    await page.click('#next');
    await expectState('step 1, terms accepted');

    await page.click('#next');
    await expectState('step 2');
    await cancelAt('step 2');
    await backAt('step 2', 'step 1, terms accepted');
    await page.click('#next');

    await page.click('#next');
    await expectState('step 3, running');
    await cancelAt('step 3, running');
    await backAt('step 3, running');

    state.status = FAILURE;
    await h.eventually(() => expectState('step 3, failed'));
    await cancelAt('step 3, failed');
    await backAt('step 3, failed');

    // The host resets the record when the next run starts.
    state.status = SUCCESS;
    await page.click('#next');
    await expectState('step 2');
    await page.click('#next');
    await h.eventually(() => expectState('step 4'));
    await backAt('step 4');
    assert.equal(host.callsOf('startInstall').length, 2);
  });
});

// What the pointer shows over Next, as the browser finds what lies under it
// (a disabled button takes no pointer events, so its own style may not be
// what shows): at its middle and near both ends.
function nextLook(page) {
  return page.evaluate(() => {
    const next = document.getElementById('next');
    const box = next.getBoundingClientRect();
    const y = box.top + box.height / 2;
    const cursorAt = (x) => getComputedStyle(document.elementFromPoint(x, y)).cursor;
    return {
      opacity: getComputedStyle(next).opacity,
      cursors: [box.left + box.height / 2, box.left + box.width / 2, box.right - box.height / 2].map(cursorAt),
    };
  });
}

// A disabled Next is drawn at 40 % opacity with the not-allowed cursor over
// all of it; an enabled one whole, with the pointer cursor once the footer
// takes input again.
test('a disabled Next shows the not-allowed cursor', async () => {
  await session.with({}, async ({ page }) => {
    await page.click('#next');
    assert.deepEqual(await nextLook(page), { opacity: '0.4', cursors: Array(3).fill('not-allowed') });
    await page.check('#agree');
    await h.eventually(async () =>
      assert.deepEqual(await nextLook(page), { opacity: '1', cursors: Array(3).fill('pointer') }));
  });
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
      state.status = SUCCESS;
      await h.goToFolderStep(page);
      await page.click('#next');
      await h.eventually(async () => assert.equal((await h.readUi(page)).page, 'p4'));
      assert.equal(await page.isChecked('#run'), true, 'the tick box starts ticked');
      if (!run) await page.uncheck('#run');
      const before = host.calls.length;
      await page.click('#next');
      // Next refuses input while finish is pending: click it all the same.
      await page.click('#next', { force: true });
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

// The answers of quit and finish may never come, or come as rejections; the
// page neither waits on them nor trips over them.
test('rejected quit and finish calls are ignored', async () => {
  const { handlers } = installHost(SUCCESS);
  handlers.quit = () => { throw 'function arguments mismatch'; };
  handlers.finish = () => { throw 'function arguments mismatch'; };
  await session.with({ handlers }, async ({ page, host }) => {
    await page.click('#cancel');
    await h.goToFolderStep(page);
    await page.click('#next');
    await h.eventually(async () => assert.equal((await h.readUi(page)).page, 'p4'));
    await page.click('#next');
    await h.eventually(() => assert.equal(host.callsOf('finish').length, 1));
    assert.equal(host.callsOf('quit').length, 1);
  });
});
