// High contrast: under forced colours, dark and light, every action button keeps an edge and
// the checkbox's state, the ring's progress and the keyboard focus stay visible; in normal
// colours the forced-colours rules change no pixel.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  colourDistance, defaultDir, enterState, filledPage, launch, openHtml, openPage, pixels, settle,
} from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const modes = ['install', 'update', 'uninstall'];
const states = ['ready', 'work', 'done', 'fail'];
const schemes = ['dark', 'light'];

// The filled page without its forced-colours rules: the page as it was before them.
function withoutForcedColourRules(html) {
  const start = html.indexOf('@media (forced-colors: active) {');
  assert.notEqual(start, -1, 'the page has forced-colours rules');
  let depth = 0;
  for (let at = html.indexOf('{', start); at < html.length; at++) {
    if (html[at] === '{') depth++;
    else if (html[at] === '}' && --depth === 0) return html.slice(0, start) + html.slice(at + 1);
  }
  throw new Error('unbalanced forced-colours rules');
}

async function show(html, state, media, { keyboard = false, settled = true } = {}) {
  const page = await openHtml(browser, html);
  await page.emulateMedia(media);
  await enterState(page, state);
  if (state === 'work') await page.evaluate('progress(0.4200)');
  if (keyboard) {
    // The first action shows its ring as after keyboard use.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
  } else {
    await page.mouse.move(0, 419);
  }
  if (settled) await settle(page);
  return page;
}

// Every transition run to its end: a screenshot then depends on the state alone.
const still = (page) => page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));

const shot = async (page) => pixels(await page.screenshot());

// The pixels two screenshots show differently. The rasteriser's dithering of the background
// gradient moves a few pixels by one step from one page to another: that is no change.
function changedPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  let changed = 0;
  for (let y = 0; y < a.height; y++) {
    for (let x = 0; x < a.width; x++) {
      if (colourDistance(a.at(x, y), b.at(x, y)) > 1) changed++;
    }
  }
  return changed;
}

test('in normal colours the forced-colours rules change no pixel of any state', async () => {
  // The page's own scheme is dark whatever the system's; the focus ring only after keyboard use.
  const looks = [['dark', false], ['light', false], ['dark', true]];
  for (const mode of modes) {
    const html = filledPage(mode, defaultDir);
    const plain = withoutForcedColourRules(html);
    for (const state of states) {
      for (const [colorScheme, keyboard] of looks) {
        const media = { forcedColors: 'none', colorScheme };
        const options = { keyboard, settled: false };
        const pages = [await show(html, state, media, options), await show(plain, state, media, options)];
        // A loaded machine can start a late transition in one page after the other has settled:
        // a rule that changes pixels differs every time, a late transition not once it has run.
        let same = false;
        for (let attempt = 0; attempt < 3 && !same; attempt++) {
          await Promise.all(pages.map(still));
          const [now, before] = await Promise.all(pages.map(shot));
          same = changedPixels(now, before) === 0;
          if (!same) await new Promise((resolve) => setTimeout(resolve, 500));
        }
        assert.ok(same, `${mode} ${state} ${colorScheme}${keyboard ? ' keyboard' : ''}`);
        await Promise.all(pages.map((p) => p.close()));
      }
    }
  }
});

// The visible action buttons that show no edge: along the middle third of the button's top
// edge, the edge row must stand out from the row 3 pixels above it (the page behind).
async function edgelessButtons(page) {
  const image = await shot(page);
  const boxes = await page.$$eval('.actions button', (buttons) => buttons
    .filter((b) => b.checkVisibility())
    .map((b) => ({ text: b.textContent, box: b.getBoundingClientRect().toJSON() })));
  assert.ok(boxes.length > 0);
  return boxes.filter(({ box }) => {
    // A one-pixel edge at a fractional offset covers two rows in part.
    const top = Math.floor(box.top);
    for (let x = Math.ceil(box.left + box.width / 3); x < box.left + (2 * box.width) / 3; x++) {
      const behind = image.at(x, top - 3);
      const edge = Math.max(colourDistance(image.at(x, top), behind), colourDistance(image.at(x, top + 1), behind));
      if (edge < 96) return true;
    }
    return false;
  }).map(({ text }) => text);
}

test('under forced colours every action button of every state shows an edge', async () => {
  for (const colorScheme of schemes) {
    const media = { forcedColors: 'active', colorScheme };
    for (const mode of modes) {
      for (const state of ['ready', 'done', 'fail']) {
        const page = await show(filledPage(mode, defaultDir), state, media);
        assert.deepEqual(await edgelessButtons(page), [], `${mode} ${state} ${colorScheme}`);
        await page.close();
      }
    }
    // The check does see a filled button that has lost its edge: the page without its rules.
    const page = await show(withoutForcedColourRules(filledPage('install', defaultDir)), 'ready', media);
    assert.deepEqual(await edgelessButtons(page), ['Installer'], colorScheme);
    await page.close();
  }
});

// Pixels of a box that differ clearly between two screenshots.
function changed(a, b, box) {
  let n = 0;
  for (let y = Math.floor(box.top); y < box.bottom; y++) {
    for (let x = Math.floor(box.left); x < box.right; x++) if (colourDistance(a.at(x, y), b.at(x, y)) >= 96) n++;
  }
  return n;
}

test('under forced colours the checkbox shows whether it is ticked', async () => {
  for (const colorScheme of schemes) {
    const page = await show(filledPage('install', defaultDir), 'ready', { forcedColors: 'active', colorScheme });
    const box = await page.$eval('#desk', (desk) => desk.getBoundingClientRect().toJSON());
    const ticked = await shot(page);
    await page.click('#desk');
    await page.mouse.move(0, 419);
    await settle(page);
    assert.equal(await page.$eval('#desk', (desk) => desk.checked), false);
    const unticked = await shot(page);
    // A tick or a filled box: a good share of the 18 px square changes.
    assert.ok(changed(ticked, unticked, box) >= 40, `${colorScheme}: ${changed(ticked, unticked, box)} pixels`);
    await page.close();
  }
});

test('under forced colours the ring shows the progress, against the page behind it', async () => {
  for (const colorScheme of schemes) {
    const page = await show(filledPage('install', defaultDir), 'work', { forcedColors: 'active', colorScheme });
    const ring = await page.$eval('#ring', (el) => el.getBoundingClientRect().toJSON());
    const [cx, cy] = [ring.left + ring.width / 2, ring.top + ring.height / 2];
    // On the circle, clockwise from the top: a quarter (done at 0.42) and three quarters (not yet).
    const right = [cx + 95, cy];
    const left = [cx - 95, cy];
    const at42 = await shot(page);
    await page.evaluate('progress(0)');
    await settle(page);
    const at0 = await shot(page);
    const background = at0.at(cx + 60, cy - 60);  // inside the ring, outside the planet's disc
    assert.ok(colourDistance(at42.at(...right), at0.at(...right)) >= 96, `${colorScheme}: no progress drawn`);
    assert.ok(colourDistance(at42.at(...right), background) >= 96, `${colorScheme}: progress lost in the page`);
    assert.ok(colourDistance(at42.at(...left), at0.at(...left)) < 96, `${colorScheme}: progress past its value`);
    await page.close();
  }
});

test('under forced colours the keyboard focus shows around each state’s first action and the checkbox', async () => {
  for (const colorScheme of schemes) {
    const media = { forcedColors: 'active', colorScheme };
    for (const [mode, state, selector] of [
      ['install', 'ready', '#desk'],
      ['install', 'ready', '.actions[data-step="install-ready"] button'],
      ['install', 'done', '.actions[data-step="install-done"] button'],
      ['uninstall', 'ready', '.actions[data-step="uninstall-ready"] button'],
      ['uninstall', 'fail', '.actions[data-step="uninstall-fail"] button'],
    ]) {
      const page = await show(filledPage(mode, defaultDir), state, media);
      const box = await page.$eval(selector, (el) => { el.blur(); return el.getBoundingClientRect().toJSON(); });
      const unmarked = await shot(page);
      // Focus as the keyboard moves it: the control shows its ring.
      await page.$eval(selector, (el) => el.focus({ focusVisible: true }));
      await settle(page);
      assert.equal(await page.$eval(selector, (el) => el.matches(':focus-visible')), true);
      const marked = await shot(page);
      // The ring lies outside the control: 2 to 4 pixels beyond its box.
      const ring = { left: box.left - 5, top: box.top - 5, right: box.right + 5, bottom: box.bottom + 5 };
      const outside = changed(marked, unmarked, ring) - changed(marked, unmarked, box);
      assert.ok(outside >= box.width, `${mode} ${state} ${selector} ${colorScheme}: ${outside} pixels`);
      await page.close();
    }
  }
});
