'use strict';
// The wizard as a person sees and uses it: each step known by its heading,
// buttons and boxes by their captions, the folder field by its label. A
// journey acts with the mouse or the keyboard and then waits for what a
// person waits for: the next step, a message, a changed field.

const HEADINGS = [
  'Εγκατάσταση Tirvalen Lab',
  'Άδεια χρήσης',
  'Φάκελος εγκατάστασης',
  'Εγκατάσταση',
  'Η εγκατάσταση ολοκληρώθηκε',
];
const AGREE = 'Αποδέχομαι την άδεια χρήσης';
const RUN_NOW = 'Άνοιγμα του Tirvalen Lab τώρα';
const FOLDER_FIELD = 'Φάκελος εγκατάστασης';
// A person reaches any control of a step within this many presses of Tab.
const MOST_TABS = 20;

const heading = (page, step) => page.getByRole('heading', { name: HEADINGS[step], exact: true });
const button = (page, caption) => page.getByRole('button', { name: caption, exact: true });
const checkbox = (page, label) => page.getByRole('checkbox', { name: label, exact: true });
const folderField = (page) => page.getByRole('textbox', { name: FOLDER_FIELD, exact: true });

function waitForStep(page, step) {
  return heading(page, step).waitFor({ state: 'visible' });
}

// The first step with what the host told the page: its version.
async function waitForWelcome(page, version) {
  await waitForStep(page, 0);
  await page.getByText(`Έκδοση ${version}`, { exact: true }).waitFor({ state: 'visible' });
}

async function press(page, caption) {
  await button(page, caption).click();
}

// From the start of the wizard to the folder step with the mouse, as
// proposed: Next, the terms accepted, Continue.
async function goToFolderStep(page, version) {
  await waitForWelcome(page, version);
  await press(page, 'Επόμενο');
  await waitForStep(page, 1);
  await checkbox(page, AGREE).check();
  await press(page, 'Συνέχεια');
  await waitForStep(page, 2);
}

// Replaces the folder field's text the way a person does: click into it,
// select all, type.
async function typeFolder(page, text) {
  await folderField(page).click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(text);
}

// The installation step's message, as shown.
function installMessage(page) {
  return page.locator('#msg').textContent();
}

// The text shown in red on the installation step.
function installError(page) {
  return page.getByRole('alert').textContent();
}

// Resolves once `target` takes activations again: the buttons refuse them
// for a moment after a step appears, and say so to assistive technology.
async function waitUntilActive(target) {
  await target.page().waitForFunction(
    (element) => !element.disabled && element.getAttribute('aria-disabled') !== 'true', await target.elementHandle());
}

// A double-click on a button as the mouse makes it: two presses at the same
// point, `gapMs` apart, the second with a click count of 2. The second lands
// on whatever is under the pointer by then, as it does for a person; when the
// first one closed the window, it lands outside it.
async function doubleClick(page, caption, gapMs) {
  const target = button(page, caption);
  await waitUntilActive(target);
  const box = await target.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  await new Promise((resolve) => setTimeout(resolve, gapMs));
  try {
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.up({ clickCount: 2 });
  } catch (failure) {
    if (!page.isClosed()) throw failure;
  }
}

// Presses Tab until `target` has the keyboard focus.
async function tabTo(page, target) {
  for (let presses = 0; presses < MOST_TABS; presses += 1) {
    if (await target.evaluate((element) => element === document.activeElement)) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached ${target}`);
}

// A key on a focused control acts once the control takes activations (it
// says so to assistive technology while it refuses them).
async function pressKeyOn(page, target, key) {
  await tabTo(page, target);
  await waitUntilActive(target);
  await page.keyboard.press(key);
}

module.exports = {
  AGREE,
  RUN_NOW,
  button,
  checkbox,
  doubleClick,
  folderField,
  goToFolderStep,
  heading,
  installError,
  installMessage,
  press,
  pressKeyOn,
  tabTo,
  typeFolder,
  waitForStep,
  waitUntilActive,
  waitForWelcome,
};
