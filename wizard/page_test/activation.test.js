'use strict';
// Fast repeated clicks and key presses on the footer's buttons, and where the
// focus goes when a step changes. The page's time is held and only the tests
// move it on, so the time between two presses, as the page sees it, is the
// test's choice and not the busy machine's.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let session;
before(async () => { session = await h.Session.start({ holdTime: true }); });
after(async () => { await session.end(); });

const OLD_DIR = 'D:\\Παλιά Προγράμματα\\Tirvalen Lab';
const RUNNING = h.statusJson({ percent: 40, message: 'Αντιγραφή a.txt' });
const FAILURE = h.statusJson({ error: 'Διάλεξε έγκυρο φάκελο.', done: true });
const SUCCESS = h.statusJson({ percent: 100, message: 'Ολοκληρώθηκε.', done: true });

// Lets page time pass until the footer's buttons take input again, which
// must happen within half a second of it so that nobody who reads the step
// is held back.
function settle(page) {
  return h.passTime(page, async () => {
    const refusing = await page.$$eval('.foot button[aria-disabled="true"]', (l) => l.map((b) => b.id));
    assert.deepEqual(refusing, [], 'the buttons take input again within half a second');
  }, 500);
}

// Lets page time pass, polling included, until check() passes.
const until = (page, check) => h.passTime(page, check, 10000);

function installHost(initial) {
  const state = { status: initial };
  return {
    state,
    handlers: { getInstallStatus: () => state.status, existingInstall: () => OLD_DIR },
  };
}

// The time between the two presses of a hurried double press: the slow end
// of a double-click.
const HURRIED_GAP_MS = 300;

// Where a mouse presses a button: its middle, wherever it is just now.
async function middleOf(page, id) {
  const box = await page.locator(`#${id}`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// A double-click on the middle of a button; its second click comes once
// `gap` has let page time pass.
async function doubleClick(page, id, gap) {
  const { x, y } = await middleOf(page, id);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.up();
  await gap();
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
}

// Two activations of one button, the first made once the button's step is
// on screen and takes input, the second HURRIED_GAP_MS later. A busy machine
// may hand the second click of a double-click to the page only after the
// footer takes input again: the late double-click.
const TWICE = {
  'double-click': (page, id) => doubleClick(page, id, () => page.clock.runFor(HURRIED_GAP_MS)),
  'late double-click': (page, id) => doubleClick(page, id, () => settle(page)),
  'double Enter': async (page, id) => {
    await page.focus(`#${id}`);
    await page.keyboard.press('Enter');
    await page.clock.runFor(HURRIED_GAP_MS);
    await page.keyboard.press('Enter');
  },
  'double Space': async (page, id) => {
    await page.focus(`#${id}`);
    await page.keyboard.press('Space');
    await page.clock.runFor(HURRIED_GAP_MS);
    await page.keyboard.press('Space');
  },
};

// Every step's Next and Back pressed twice in a hurry: each pair moves one
// step, the new step's heading takes the focus, the step is shown before
// anything else happens, and the install and finish calls happen once each.
// (On the folder step the second click of a double-click on Install falls on
// Cancel, which moves to Next's place when Next is removed.)
for (const [how, twice] of Object.entries(TWICE)) {
  test(`${how} on Next or Back moves one step and shows it`, async () => {
    const { state, handlers } = installHost(RUNNING);
    await session.with({ handlers }, async ({ page }) => {
      await h.recordPagesShown(page);
      const calls = async () => ({
        startInstall: await h.callsMade(page, 'startInstall'),
        finish: await h.callsMade(page, 'finish'),
        quit: await h.callsMade(page, 'quit'),
      });
      const press = async (id, where, landsOn, expectedCalls) => {
        await settle(page);
        await twice(page, id);
        const at = `${how} on ${id} ${where}`;
        assert.equal((await h.readUi(page)).page, landsOn, at);
        assert.equal(await h.focused(page), `${landsOn} h1`, `${at}: focus`);
        assert.deepEqual(await calls(), expectedCalls, at);
      };
      const none = { startInstall: [], finish: [], quit: [] };
      const started = { ...none, startInstall: [[h.DEFAULT_DIR]] };
      const startedTwice = { ...none, startInstall: [[h.DEFAULT_DIR], [h.DEFAULT_DIR]] };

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
      await until(page, async () => assert.equal((await h.readUi(page)).nextText, 'Πίσω'));
      state.status = RUNNING;
      await press('next', 'after a failure', 'p2', started);
      await press('next', 'at folder', 'p3', startedTwice);
      state.status = SUCCESS;
      await until(page, async () => assert.equal((await h.readUi(page)).page, 'p4'));
      assert.equal(await h.focused(page), 'p4 h1', 'focus after the run ended');

      await settle(page);
      await twice(page, 'next');
      assert.deepEqual(await calls(), { ...startedTwice, finish: [[true]] }, `${how} on Τέλος`);
      assert.deepEqual(await h.pagesShown(page),
        ['p0', 'p1', 'p0', 'p1', 'p2', 'p1', 'p2', 'p3', 'p2', 'p3', 'p4'], 'every step shown, in order');
    });
  });
}

// Presses and clicks mixed, 100 ms apart, on the terms step with the terms
// accepted: whatever the mix, it ends on the folder step, shown, with no
// installation started. Clicks go to the button's place on the screen without
// waiting for it, as a mouse does.
test('a burst of clicks and key presses on Next moves one step', async () => {
  const click = async (page) => {
    const { x, y } = await middleOf(page, 'next');
    await page.mouse.click(x, y);
  };
  const key = (name) => (page) => page.keyboard.press(name);
  const cases = [
    { name: 'click, Enter', inputs: [click, key('Enter')] },
    { name: 'Enter, click', inputs: [key('Enter'), click] },
    { name: 'Space, Enter, click', inputs: [key('Space'), key('Enter'), click] },
    { name: 'triple click', inputs: [click, click, click] },
  ];
  for (const c of cases) {
    await session.with({ handlers: installHost(RUNNING).handlers }, async ({ page }) => {
      await page.click('#next');
      await page.check('#agree');
      await settle(page);
      await h.recordPagesShown(page);
      await page.focus('#next');
      for (const [i, input] of c.inputs.entries()) {
        if (i > 0) await page.clock.runFor(100);
        await input(page);
      }
      assert.equal((await h.readUi(page)).page, 'p2', c.name);
      assert.deepEqual(await h.callsMade(page, 'startInstall'), [], c.name);
      assert.deepEqual(await h.callsMade(page, 'quit'), [], c.name);
      await settle(page);
      assert.deepEqual(await h.pagesShown(page), ['p1', 'p2'], c.name);
    });
  }
});

// One press on a footer button, made in different ways, and how often the
// button must act on it. Between the parts of a press page time passes until
// the footer takes input again: a busy machine handles the second click of a
// double-click or a held key's repeats that late, and Windows repeats a held
// key only after a delay of its own. The click count of a click and the
// repeat flag of a key come with the input itself, so a press stays one
// press however late its parts are handled.
const PRESSES = [
  { name: 'click', acts: 1, press: (page, id) => clickMiddle(page, id) },
  { name: 'Enter', acts: 1, press: (page) => page.keyboard.press('Enter') },
  { name: 'Space', acts: 1, press: (page) => page.keyboard.press('Space') },
  { name: 'late double-click', acts: 1, press: (page, id) => doubleClick(page, id, () => settle(page)) },
  { name: 'Enter held down', acts: 1, press: (page) => holdKey(page, 'Enter') },
  { name: 'Space held down', acts: 1, press: (page) => holdKey(page, 'Space') },
  // Two presses, each its own: the button acts on both.
  {
    name: 'click, and a click again later', acts: 2,
    press: async (page, id) => { await clickMiddle(page, id); await settle(page); await clickMiddle(page, id); },
  },
  {
    name: 'Enter, and Enter again later', acts: 2,
    press: async (page) => { await page.keyboard.press('Enter'); await settle(page); await page.keyboard.press('Enter'); },
  },
];

async function clickMiddle(page, id) {
  const { x, y } = await middleOf(page, id);
  await page.mouse.click(x, y);
}

// A key held down: two repeats, once the footer takes input again, then the
// key is let go.
async function holdKey(page, key) {
  await page.keyboard.down(key);
  await settle(page);
  await page.keyboard.down(key);
  await page.keyboard.down(key);
  await page.keyboard.up(key);
}

// Τέλος, whose finish call the host answers at once, and Άκυρο on the first
// step make one call for each press, whatever the time between its parts.
// (Άκυρο starts no moment of refusal, so its later parts follow at once.)
test('a press acts once, however late its second click or repeats come', async () => {
  const targets = [
    { name: 'Τέλος', id: 'next', call: 'finish', walk: (page) => finishStep(page) },
    { name: 'Άκυρο', id: 'cancel', call: 'quit', walk: async () => {} },
  ];
  for (const target of targets) {
    for (const p of PRESSES) {
      await session.with({ handlers: installHost(SUCCESS).handlers }, async ({ page }) => {
        await target.walk(page);
        await settle(page);
        await page.focus(`#${target.id}`);
        await p.press(page, target.id);
        assert.equal((await h.callsMade(page, target.call)).length, p.acts, `${p.name} on ${target.name}`);
      });
    }
  }
});

// Walks to the installation step, letting each step settle first.
async function startRun(page) {
  for (const id of ['next', 'agree', 'next', 'next']) {
    await settle(page);
    if (id === 'agree') await page.check('#agree');
    else await page.click(`#${id}`);
  }
}

// A click aimed at Cancel during the run, arriving just as the run ends, meets
// the button that the outcome puts in Cancel's place ("Τέλος", or "Πίσω"
// after a failure): it must do nothing, since the user never saw that button.
test('a click meant for Cancel as the run ends does nothing', async () => {
  const cases = [
    { name: 'success', status: SUCCESS, page: 'p4', nextText: 'Τέλος' },
    { name: 'failure', status: FAILURE, page: 'p3', nextText: 'Πίσω' },
  ];
  for (const c of cases) {
    const { state, handlers } = installHost(RUNNING);
    await session.with({ handlers }, async ({ page }) => {
      await startRun(page);
      const { x, y } = await middleOf(page, 'cancel');
      state.status = c.status;
      await until(page, async () => assert.equal((await h.readUi(page)).nextText, c.nextText));
      // The press comes a moment after the outcome appeared (until() stops
      // within 50 ms of it), too soon to have seen it.
      await page.clock.runFor(HURRIED_GAP_MS);
      await page.mouse.click(x, y);
      assert.equal((await h.readUi(page)).page, c.page, c.name);
      assert.deepEqual(await h.callsMade(page, 'finish'), [], c.name);
      assert.deepEqual(await h.callsMade(page, 'quit'), [], c.name);
      assert.equal(await h.focused(page), `${c.page} h1`, c.name);
    });
  }
});

// Walks through a successful installation to its last step.
async function finishStep(page) {
  await startRun(page);
  await until(page, async () => assert.equal((await h.readUi(page)).page, 'p4'));
}

// The host may never answer finish (its answer is queued behind the end of
// the window): until it does, Τέλος takes no second press, however late.
test('Τέλος takes no second press while finish has not answered', async () => {
  const { handlers } = installHost(SUCCESS);
  const pending = h.deferred();
  handlers.finish = () => pending.promise;
  await session.with({ handlers }, async ({ page }) => {
    await finishStep(page);
    await settle(page);
    await page.focus('#next');
    await page.keyboard.press('Enter');
    await page.clock.runFor(2000);
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    const { x, y } = await middleOf(page, 'next');
    await page.mouse.click(x, y);
    assert.deepEqual(await h.callsMade(page, 'finish'), [[true]]);
    pending.resolve(null);
  });
});

// A double-click on "Αλλαγή…" opens one folder dialog: the second click
// comes while the host still shows the first. Once it has answered, the
// button opens a dialog again.
test('a double-click on Αλλαγή… opens one folder dialog', async () => {
  let answer;
  const handlers = {
    ...installHost(RUNNING).handlers,
    browseDir: () => new Promise((resolve) => { answer = resolve; }),
  };
  await session.with({ handlers }, async ({ page }) => {
    for (const id of ['next', 'agree', 'next']) {
      await settle(page);
      if (id === 'agree') await page.check('#agree');
      else await page.click(`#${id}`);
    }
    await settle(page);
    await page.dblclick('#browse');
    await until(page, async () => assert.notEqual(answer, undefined, 'the dialog was asked for'));
    assert.equal((await h.callsMade(page, 'browseDir')).length, 1, 'one dialog for a double-click');
    answer('E:\\Νέος φάκελος');
    await until(page, async () => assert.equal(await page.inputValue('#dir'), 'E:\\Νέος φάκελος'));
    await page.click('#browse');
    assert.equal((await h.callsMade(page, 'browseDir')).length, 2, 'the button works again after the answer');
  });
});
