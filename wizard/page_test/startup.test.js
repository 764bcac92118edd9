'use strict';
// Start-up of the wizard page and the two built-in assets themselves.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const h = require('./harness');

let session;
before(async () => { session = await h.Session.start(); });
after(async () => { await session.end(); });

const delayed = (answer) => async () => { await h.sleep(40); return answer; };

// Start-up asks licenseText, defaultDir, appVersion, existingInstall, one after
// the other, and fills the page from their answers.
test('start-up fills the page from four calls made one after the other', async () => {
  const terms = h.readTerms();
  await session.with({
    handlers: {
      licenseText: delayed(terms),
      defaultDir: delayed('D:\\Εφαρμογές\\Tirvalen Lab'),
      appVersion: delayed('1.5.11'),
      existingInstall: delayed(''),
    },
  }, async ({ page, host }) => {
    assert.deepEqual(host.names(), ['licenseText', 'defaultDir', 'appVersion', 'existingInstall']);
    for (let i = 1; i < host.calls.length; i += 1) {
      assert.ok(host.calls[i].at >= host.calls[i - 1].answeredAt,
        `${host.calls[i].name} was called before ${host.calls[i - 1].name} had answered`);
    }
    assert.equal(await h.text(page, 'license'), terms);
    assert.equal(await h.value(page, 'dir'), 'D:\\Εφαρμογές\\Tirvalen Lab');
    assert.equal(await h.text(page, 'ver'), 'Έκδοση 1.5.11');
    assert.equal(await h.text(page, 'welcome-ver'), '1.5.11');
    // The default folder named on the folder page is fixed text.
    assert.equal(await page.textContent('#p2 p b'), 'C:\\Program Files\\Tirvalen Lab');
    assert.deepEqual(await h.readUi(page), {
      page: 'p0', current: 's0', done: '', back: 'hidden', cancel: 'visible',
      next: 'visible', nextText: 'Επόμενο', nextDisabled: false,
    });
  });
});

// Markup in any text from the host ends up as visible characters.
test('texts from the host are set as text, never as markup', async () => {
  const terms = 'Όροι <b id="bold">έντονα</b>\n<script>window.__ran = 1</script>\n';
  const oldDir = 'C:\\<img src=x onerror="window.__ran = 2">\\Lab';
  await session.with({
    handlers: {
      licenseText: () => terms,
      appVersion: () => '<i id="italic">2</i>',
      existingInstall: () => oldDir,
    },
  }, async ({ page }) => {
    assert.equal(await h.text(page, 'license'), terms);
    assert.equal(await h.text(page, 'ver'), 'Έκδοση <i id="italic">2</i>');
    assert.match(await h.text(page, 'old-install'), /<img src=x onerror/);
    const injected = await page.evaluate(() => ({
      elements: document.querySelectorAll('#bold, #italic, img, #license *, #old-install *').length,
      ran: window.__ran,
    }));
    assert.deepEqual(injected, { elements: 0, ran: undefined });
  });
});

// The warning on the folder page depends on existingInstall's answer.
test('an earlier installation shows the warning on the folder page', async () => {
  const cases = [
    { answer: '', shown: false, text: '' },
    {
      answer: 'D:\\Παλιά Προγράμματα\\Tirvalen Lab',
      shown: true,
      text: 'Βρέθηκε παλιά εγκατάσταση στο D:\\Παλιά Προγράμματα\\Tirvalen Lab. ' +
        'Θα αφαιρεθεί και θα μείνει μόνο η νέα έκδοση.',
    },
  ];
  for (const c of cases) {
    await session.with({ handlers: { existingInstall: () => c.answer } }, async ({ page }) => {
      await h.goToFolderStep(page);
      assert.equal(await page.isVisible('#old-install'), c.shown, `answer "${c.answer}"`);
      assert.equal(await h.text(page, 'old-install'), c.text);
    });
  }
});

// appVersion and existingInstall are optional: their failures are ignored.
test('version and warning calls that fail or answer empty leave their texts alone', async () => {
  const cases = [
    {
      name: 'empty version',
      handlers: { appVersion: () => '', existingInstall: () => 'E:\\Lab' },
      calls: ['licenseText', 'defaultDir', 'appVersion', 'existingInstall'],
      ver: '', warned: true,
    },
    {
      name: 'appVersion rejected',
      handlers: { appVersion: () => { throw 'function arguments mismatch'; }, existingInstall: () => 'E:\\Lab' },
      calls: ['licenseText', 'defaultDir', 'appVersion'],
      ver: '', warned: false,
    },
    {
      name: 'existingInstall rejected',
      handlers: { existingInstall: () => { throw 'boom'; } },
      calls: ['licenseText', 'defaultDir', 'appVersion', 'existingInstall'],
      ver: 'Έκδοση 1.5.11', warned: false,
    },
  ];
  for (const c of cases) {
    await session.with({ handlers: c.handlers }, async ({ page, host }) => {
      assert.deepEqual(host.names(), c.calls, c.name);
      assert.equal(await h.text(page, 'ver'), c.ver, c.name);
      assert.equal(await h.text(page, 'welcome-ver'), c.ver.replace('Έκδοση ', ''), c.name);
      assert.equal(await page.$eval('#old-install', (e) => !e.hidden), c.warned, c.name);
      // The state has been applied: Back is hidden on the welcome step.
      assert.equal((await h.readUi(page)).back, 'hidden', c.name);
    });
  }
});

// Without the terms or the folder, start-up stops before applying the state.
test('a failed licenseText or defaultDir stops start-up there', async () => {
  const cases = [
    { failing: 'licenseText', calls: ['licenseText'] },
    { failing: 'defaultDir', calls: ['licenseText', 'defaultDir'] },
  ];
  for (const c of cases) {
    const handlers = { [c.failing]: () => { throw 'function arguments mismatch'; } };
    await session.with({ handlers, waitForStartup: false }, async ({ page, host }) => {
      await h.eventually(() => assert.equal(host.calls.length, c.calls.length));
      await h.sleep(300);
      assert.deepEqual(host.names(), c.calls);
      const ui = await h.readUi(page);
      assert.deepEqual([ui.page, ui.back, ui.cancel, ui.next, ui.nextText, ui.nextDisabled],
        ['p0', 'visible', 'visible', 'visible', 'Επόμενο', false], c.failing);
    });
  }
});

// Until the state is applied the footer is as the markup has it.
test('while start-up waits, the welcome page shows with all three buttons', async () => {
  const terms = h.deferred();
  await session.with({ handlers: { licenseText: () => terms.promise }, waitForStartup: false },
    async ({ page }) => {
      await h.eventually(async () => assert.equal(await page.evaluate(() => document.readyState), 'complete'));
      assert.deepEqual(await h.readUi(page), {
        page: 'p0', current: 's0', done: '', back: 'visible', cancel: 'visible',
        next: 'visible', nextText: 'Επόμενο', nextDisabled: false,
      });
      terms.resolve('Όροι');
      await h.waitForStartup(page);
      assert.equal((await h.readUi(page)).back, 'hidden');
    });
});

// The page is one self-contained document: it asks for nothing but itself.
test('the page loads no other resource and is Greek UTF-8', async () => {
  const html = fs.readFileSync(h.PAGE_FILE);
  assert.equal(Buffer.from(html.toString('utf8'), 'utf8').compare(html), 0, 'not valid UTF-8');
  const source = html.toString('utf8');
  assert.match(source, /<html lang="el">/);
  assert.match(source, /<meta charset="utf-8">/i);
  assert.doesNotMatch(source, /<link\b|\bsrc\s*=|\bhref\s*=|url\(|@import/i);

  const requests = [];
  const record = (r) => requests.push(r.url());
  session.page.on('request', record);
  try {
    await session.with({}, async () => { await h.sleep(200); });
  } finally {
    session.page.off('request', record);
  }
  assert.deepEqual(requests.map((u) => u.replace(/\?.*/, '')), [h.PAGE_URL]);
});

// Title line, preamble and nine numbered sections, blank lines between.
test('the terms text is a title, a preamble and nine numbered sections', () => {
  const bytes = fs.readFileSync(h.TERMS_FILE);
  const terms = bytes.toString('utf8');
  assert.equal(Buffer.from(terms, 'utf8').compare(bytes), 0, 'not valid UTF-8');
  assert.ok(!terms.startsWith('\uFEFF'), 'starts with a byte order mark');
  assert.ok(!terms.includes('\r'), 'carriage returns');
  assert.ok(terms.endsWith('\n') && !terms.endsWith('\n\n'), 'must end with one line end');

  const blocks = terms.trimEnd().split('\n\n').map((b) => b.split('\n'));
  assert.equal(blocks.length, 11);
  assert.equal(blocks[0].length, 1);
  assert.match(blocks[0][0], /Tirvalen Lab/);
  assert.equal(blocks[1].length, 1);
  blocks.slice(2).forEach((lines, i) => {
    assert.equal(lines.length, 2, `section ${i + 1}`);
    assert.match(lines[0], new RegExp(`^${i + 1}\\. \\p{Lu}`, 'u'));
    assert.ok(lines[1].length > 80, `section ${i + 1} paragraph`);
  });
  for (const line of blocks.flat()) assert.match(line, /\p{Script=Greek}/u);
});
