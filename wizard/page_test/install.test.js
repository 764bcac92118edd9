'use strict';
// The installation step: starting a run, polling the status, success,
// failure, the retry, and answers that are empty, malformed or late.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let session;
before(async () => { session = await h.Session.start(); });
after(async () => { await session.end(); });

const DEFAULT_MESSAGE = 'Αντιγραφή αρχείων…';
const FOLDER_ERROR = 'Δεν δημιουργήθηκε ο φάκελος.\nΔιάλεξε διαδρομή που έχεις δικαίωμα εγγραφής.\n' +
  'mkdir Q:\\Εφαρμογές\\Tirvalen Lab: The system cannot find the path specified.';

// A fake host whose install status the test sets, one answer for every
// call until the test changes it.
function installHost(extra = {}) {
  const state = { answer: () => h.statusJson() };
  const handlers = { getInstallStatus: () => state.answer(), ...extra };
  return { state, handlers };
}

async function startRun(page, folder) {
  await h.goToFolderStep(page);
  if (folder !== undefined) await page.fill('#dir', folder);
  await page.click('#next');
}

// Sets the next answer and waits until the page has used it: the call after
// the first one answered with it is only made once that answer was handled.
async function answer(host, state, fn) {
  state.answer = fn;
  const seen = host.callsOf('getInstallStatus').length;
  await h.eventually(() => assert.ok(host.callsOf('getInstallStatus').length >= seen + 2));
}

// What the installation step shows: texts, and the fill as a share of the
// track once its width animation has ended.
async function readProgress(page) {
  await page.waitForFunction(() => document.getAnimations().length === 0);
  return page.evaluate(() => {
    const bar = document.querySelector('.bar');
    const fill = document.getElementById('pct');
    return {
      msg: document.getElementById('msg').textContent,
      err: document.getElementById('err').textContent,
      fill: Math.round((fill.getBoundingClientRect().width / bar.getBoundingClientRect().width) * 100),
      visibleFill: Math.round((Math.min(fill.getBoundingClientRect().right, bar.getBoundingClientRect().right) -
        bar.getBoundingClientRect().left) / bar.getBoundingClientRect().width * 100),
      valueNow: bar.getAttribute('aria-valuenow'),
    };
  });
}

const callsStopped = async (host) => {
  const count = host.callsOf('getInstallStatus').length;
  await h.sleep(600);
  assert.equal(host.callsOf('getInstallStatus').length, count, 'polling must have ended');
};

// The run of a successful installation, status by status.
test('an installation run shows each status and ends on the last page', async () => {
  const { state, handlers } = installHost();
  await session.with({ handlers }, async ({ page, host }) => {
    await startRun(page, '  D:\\Εφαρμογές\\Tirvalen Lab  ');
    await h.eventually(() => assert.ok(host.callsOf('getInstallStatus').length > 0));
    const names = host.names();
    assert.deepEqual(host.callsOf('startInstall').map((c) => c.args), [['  D:\\Εφαρμογές\\Tirvalen Lab  ']],
      'the folder text goes out exactly as typed');
    assert.ok(names.indexOf('startInstall') < names.indexOf('getInstallStatus'));

    const run = [
      { percent: 1, message: 'Προετοιμασία…' },
      { percent: 2, message: 'Αφαίρεση παλιάς έκδοσης…' },
      { percent: 47, message: 'Αντιγραφή app/php/ext/php_intl.dll' },
      { percent: 94, message: 'Συντομεύσεις…' },
      { percent: 97, message: 'Καταχώριση στα Windows…' },
    ];
    for (const status of run) {
      state.answer = () => h.statusJson(status);
      await h.eventually(async () => {
        const shown = await readProgress(page);
        assert.deepEqual([shown.msg, shown.fill, shown.err, shown.valueNow],
          [status.message, Math.max(2, status.percent), '', String(status.percent)], status.message);
      });
      assert.equal((await h.readUi(page)).page, 'p3');
    }
    state.answer = () => h.statusJson({ percent: 100, message: 'Ολοκληρώθηκε.', done: true });
    await h.eventually(async () => assert.equal((await h.readUi(page)).page, 'p4'));
    assert.equal(await h.text(page, 'msg'), 'Ολοκληρώθηκε.');
    await callsStopped(host);
    assert.equal(host.callsOf('startInstall').length, 1);
  });
});

// Each cycle waits for its answer, then 200 ms, before the next call.
test('polling waits 200 ms after each answer and never overlaps', async () => {
  const { handlers } = installHost();
  handlers.getInstallStatus = async () => { await h.sleep(60); return h.statusJson({ percent: 5, message: 'α' }); };
  await session.with({ handlers }, async ({ host }) => {
    await startRun(session.page);
    await h.eventually(() => assert.ok(host.callsOf('getInstallStatus').length >= 5), 5000);
    const calls = host.callsOf('getInstallStatus');
    for (let i = 1; i < calls.length; i += 1) {
      if (calls[i - 1].answeredAt === null) continue;
      const gap = calls[i].at - calls[i - 1].answeredAt;
      assert.ok(gap >= 195, `call ${i} came ${gap} ms after the previous answer`);
    }
    assert.equal(host.maxInFlight.getInstallStatus, 1);
  });
});

// The page does not wait for startInstall before polling, and a rejected
// start leaves no error behind.
test('polling starts without waiting for startInstall to answer', async () => {
  const cases = [
    { name: 'never answers', startInstall: () => new Promise(() => {}) },
    { name: 'rejected', startInstall: () => { throw 'function arguments mismatch'; } },
  ];
  for (const c of cases) {
    const { state, handlers } = installHost({ startInstall: c.startInstall });
    await session.with({ handlers }, async ({ page, host }) => {
      await startRun(page);
      await answer(host, state, () => h.statusJson({ percent: 30, message: 'Αντιγραφή a.txt' }));
      assert.equal(await h.text(page, 'msg'), 'Αντιγραφή a.txt', c.name);
    });
  }
});

// A failure shows its text, line breaks included, and offers the way back.
test('a failed run shows the multi-line error and stops polling', async () => {
  const { state, handlers } = installHost();
  await session.with({ handlers }, async ({ page, host }) => {
    await startRun(page);
    await answer(host, state, () => h.statusJson({ percent: 60, message: 'Αντιγραφή app/x.dll' }));
    state.answer = () => h.statusJson({ percent: 0, message: '', error: FOLDER_ERROR, done: true });
    await h.eventually(async () => assert.equal((await h.readUi(page)).nextText, 'Πίσω'));
    const shown = await readProgress(page);
    assert.deepEqual([shown.msg, shown.err, shown.fill], [DEFAULT_MESSAGE, FOLDER_ERROR, 2]);
    const lines = await page.$eval('#err', (e) => ({
      text: e.innerText,
      rows: Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight)),
    }));
    assert.equal(lines.text.split('\n').length, 3, 'the line breaks must be shown');
    assert.ok(lines.rows >= 3, `the error takes ${lines.rows} rows`);
    assert.equal((await h.readUi(page)).back, 'hidden');
    assert.equal((await h.readUi(page)).cancel, 'visible');
    await callsStopped(host);
  });
});

// The outcome is decided by error first, then done.
test('a final status with an error is a failure whatever done says', async () => {
  const cases = [
    { status: { done: true, error: 'Άδειο πακέτο εγκατάστασης.' }, page: 'p3', nextText: 'Πίσω', polling: false },
    { status: { done: false, error: 'Κατεστραμμένο πακέτο εγκατάστασης.' }, page: 'p3', nextText: 'Πίσω', polling: false },
    { status: { done: true, error: '', percent: 100 }, page: 'p4', nextText: 'Τέλος', polling: false },
    { status: { done: false, error: '', percent: 50 }, page: 'p3', nextText: 'Επόμενο', polling: true },
  ];
  for (const c of cases) {
    const { state, handlers } = installHost();
    state.answer = () => h.statusJson(c.status);
    await session.with({ handlers }, async ({ page, host }) => {
      await startRun(page);
      await h.eventually(() => assert.ok(host.callsOf('getInstallStatus')[0]?.answeredAt));
      await h.eventually(async () => {
        const ui = await h.readUi(page);
        assert.deepEqual([ui.page, ui.nextText], [c.page, c.nextText], JSON.stringify(c.status));
      });
      const count = host.callsOf('getInstallStatus').length;
      if (c.polling) {
        // The next call comes when the machine gets to it: wait for it.
        await h.eventually(() => assert.ok(host.callsOf('getInstallStatus').length > count, JSON.stringify(c.status)));
      } else {
        await h.sleep(500);
        assert.equal(host.callsOf('getInstallStatus').length, count, JSON.stringify(c.status));
      }
    });
  }
});

// After a failure the user goes back, may change the folder, and tries again;
// the old texts stay until the new run's first answer.
test('a retry after a failure sends the folder now in the field', async () => {
  const { state, handlers } = installHost();
  await session.with({ handlers }, async ({ page, host }) => {
    await startRun(page, 'Q:\\Εφαρμογές\\Tirvalen Lab');
    state.answer = () => h.statusJson({ error: FOLDER_ERROR, done: true });
    await h.eventually(async () => assert.equal((await h.readUi(page)).nextText, 'Πίσω'));

    await page.click('#next');
    const ui = await h.readUi(page);
    assert.deepEqual([ui.page, ui.nextText, ui.back], ['p2', 'Εγκατάσταση', 'visible']);
    assert.equal(await h.value(page, 'dir'), 'Q:\\Εφαρμογές\\Tirvalen Lab');

    const firstAnswer = h.deferred();
    state.answer = () => firstAnswer.promise;
    const polled = host.callsOf('getInstallStatus').length;
    await page.fill('#dir', 'C:\\Tirvalen Lab');
    await page.click('#next');
    await h.eventually(() => assert.equal(host.callsOf('getInstallStatus').length, polled + 1));
    assert.deepEqual(host.callsOf('startInstall').map((c) => c.args), [['Q:\\Εφαρμογές\\Tirvalen Lab'], ['C:\\Tirvalen Lab']]);
    const waiting = await readProgress(page);
    assert.deepEqual([waiting.err, waiting.fill], [FOLDER_ERROR, 2], 'texts of the failed run stay until the first answer');
    assert.equal((await h.readUi(page)).next, 'removed');

    firstAnswer.resolve(h.statusJson({ percent: 1, message: 'Προετοιμασία…' }));
    await h.eventually(async () => assert.equal(await h.text(page, 'err'), ''));
    state.answer = () => h.statusJson({ percent: 100, message: 'Ολοκληρώθηκε.', done: true });
    await h.eventually(async () => assert.equal((await h.readUi(page)).page, 'p4'));
  });
});

// Answers that carry no usable status: an empty text counts as an empty
// record, the others are skipped; polling goes on after each of them.
test('empty, malformed and rejected answers keep polling', async () => {
  const before = { percent: 50, message: 'Αντιγραφή a.txt' };
  const cases = [
    { name: 'empty text', answer: () => '', msg: DEFAULT_MESSAGE, fill: 2 },
    { name: 'JSON null', answer: () => 'null', msg: DEFAULT_MESSAGE, fill: 2 },
    { name: 'empty object', answer: () => '{}', msg: DEFAULT_MESSAGE, fill: 2 },
    { name: 'not JSON', answer: () => '{"percent": 9', msg: before.message, fill: 50 },
    { name: 'rejected', answer: () => { throw 'function arguments mismatch'; }, msg: before.message, fill: 50 },
  ];
  const { state, handlers } = installHost();
  await session.with({ handlers }, async ({ page, host }) => {
    await startRun(page);
    for (const c of cases) {
      await answer(host, state, () => h.statusJson(before));
      await answer(host, state, c.answer);
      const shown = await readProgress(page);
      assert.deepEqual([shown.msg, shown.fill, shown.err], [c.msg, c.fill, ''], c.name);
      assert.equal((await h.readUi(page)).page, 'p3', c.name);
    }
  });
});

// The fill never drops below 2 % and never leaves the track.
test('the bar shows percent 0 as 2 % and stays inside the track past 100', async () => {
  const cases = [
    { percent: 0, visibleFill: 2, valueNow: '0' },
    { percent: 1, visibleFill: 2, valueNow: '1' },
    { percent: 63, visibleFill: 63, valueNow: '63' },
    { percent: 100, visibleFill: 100, valueNow: '100' },
    { percent: 250, visibleFill: 100, valueNow: '100' },
    { percent: -7, visibleFill: 2, valueNow: '0' },
  ];
  const { state, handlers } = installHost();
  await session.with({ handlers }, async ({ page, host }) => {
    await startRun(page);
    for (const c of cases) {
      state.answer = () => h.statusJson({ percent: c.percent, message: `μ ${c.percent}` });
      await h.eventually(async () => assert.equal(await h.text(page, 'msg'), `μ ${c.percent}`));
      const shown = await readProgress(page);
      assert.deepEqual([shown.visibleFill, shown.valueNow], [c.visibleFill, c.valueNow], `percent ${c.percent}`);
    }
  });
});

// The host escapes <, > and & in its JSON; the page must show them as text.
test('status texts with markup are shown as text', async () => {
  const { state, handlers } = installHost();
  await session.with({ handlers }, async ({ page, host }) => {
    await startRun(page);
    const message = 'Αντιγραφή <img src=x onerror="window.__ran=1">.txt';
    const error = 'Αποτυχία αντιγραφής: <b id="bold">a&b</b>\nwrite: denied';
    state.answer = () => h.statusJson({ message, error, done: true });
    await h.eventually(async () => assert.equal(await h.text(page, 'err'), error));
    assert.equal(await h.text(page, 'msg'), message);
    assert.equal(await page.evaluate(() => document.querySelectorAll('img, #bold').length + (window.__ran || 0)), 0);
  });
});

// While an answer is late no second chain starts, not even from a click on
// the removed Next button.
test('a stalled status call holds polling without starting a second chain', async () => {
  const { state, handlers } = installHost();
  await session.with({ handlers }, async ({ page, host }) => {
    await startRun(page);
    await answer(host, state, () => h.statusJson({ percent: 10, message: 'α' }));
    const stalled = h.deferred();
    state.answer = () => stalled.promise;
    // The call made next is the one that stalls.
    const stalledIndex = host.callsOf('getInstallStatus').length;
    await h.eventually(() => assert.equal(host.callsOf('getInstallStatus').length, stalledIndex + 1));
    await h.settled(page);
    await page.$eval('#next', (b) => b.click());
    await page.$eval('#back', (b) => b.click());
    await h.sleep(800);
    assert.equal(host.callsOf('getInstallStatus').length, stalledIndex + 1, 'no call while one is pending');
    assert.equal(host.callsOf('startInstall').length, 1);
    const ui = await h.readUi(page);
    assert.deepEqual([ui.page, ui.next, ui.back], ['p3', 'removed', 'hidden'], 'the clicks must change nothing');

    state.answer = () => h.statusJson({ percent: 20, message: 'β' });
    stalled.resolve(h.statusJson({ percent: 15, message: 'γ' }));
    await h.eventually(() => assert.ok(host.callsOf('getInstallStatus').length >= stalledIndex + 4));
    assert.equal(host.maxInFlight.getInstallStatus, 1);
    const calls = host.callsOf('getInstallStatus');
    assert.ok(calls[stalledIndex + 1].at - calls[stalledIndex].answeredAt >= 195,
      'the next call waits 200 ms after the late answer');
  });
});
