// The whole failure text is readable in the 620 × 420 window: shown whole, or scrolling inside
// its block, which the keyboard can then reach; the window never cuts any of it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  defaultDir, enterState, launch, longFailure, messages, openHtml, openPage, quoteForScript, refusedPage, screenshotDir,
  settle, visibleSteps,
} from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const cases = [
  ['a 300-character path and system error', longFailure],
  ['one unbroken 300-character path', `C:\\${'Dossier\\'.repeat(37)}\\x`.slice(0, 300)],
  ['twelve short lines', Array.from({ length: 12 }, (_, i) => `ligne ${i + 1}`).join('\n')],
  ['a short sentence', 'Accès refusé. (os error 5)'],
  ['an empty message', ''],
];

// How the failure block holds its message, and whether anything of it lies outside the window.
const measure = (page) => page.$eval('#error', (error) => {
  const style = getComputedStyle(error);
  const box = error.getBoundingClientRect();
  const actions = document.querySelector(`.actions[data-step~="${document.documentElement.dataset.mode}-fail"]`)
    .getBoundingClientRect();
  const root = document.documentElement;
  return {
    text: error.textContent,
    scrollHeight: error.scrollHeight,
    clientHeight: error.clientHeight,
    scrollWidth: error.scrollWidth,
    clientWidth: error.clientWidth,
    overflowY: style.overflowY,
    tabIndex: error.getAttribute('tabindex'),
    inWindow: [box, actions].every((b) => b.left >= 0 && b.top >= 0 && b.right <= 620 && b.bottom <= 420),
    pageScrolls: root.scrollWidth > 620 || root.scrollHeight > 420,
  };
});

test('every failure text is whole: shown, or scrolled inside its block by the keyboard', async () => {
  const scrolled = [];
  for (const mode of ['install', 'uninstall']) {
    for (const [what, message] of cases) {
      const page = await openPage(browser, mode);
      await enterState(page, 'work');
      await page.evaluate(`failed(${quoteForScript(message)})`);
      await settle(page);
      const seen = await measure(page);
      const label = `${mode}, ${what}`;
      assert.equal(seen.text, message, label);
      assert.ok(seen.clientHeight > 0, label);
      assert.ok(seen.scrollWidth <= seen.clientWidth, `${label}: nothing hidden sideways (${seen.scrollWidth} > ${seen.clientWidth})`);
      assert.equal(seen.inWindow, true, `${label}: the block lies inside the window`);
      assert.equal(seen.pageScrolls, false, label);
      if (seen.scrollHeight > seen.clientHeight) {
        scrolled.push(label);
        // It scrolls in its block, and the keyboard reaches it and scrolls it to the end.
        assert.deepEqual([seen.overflowY, seen.tabIndex], ['auto', '0'], label);
        for (let i = 0; i < 8 && !await page.evaluate(() => document.activeElement.id === 'error'); i++) {
          await page.keyboard.press('Tab');
        }
        assert.equal(await page.evaluate(() => document.activeElement.id), 'error', `${label}: reached by Tab`);
        await page.keyboard.press('End');
        await page.waitForFunction(() => {
          const error = document.getElementById('error');
          return error.scrollTop > 0 && error.scrollTop + error.clientHeight >= error.scrollHeight - 1;
        }, null, { timeout: 5000 });
        if (mode === 'install' && message === longFailure) {
          await page.mouse.move(0, 419);
          fs.mkdirSync(screenshotDir, { recursive: true });
          await page.screenshot({ path: path.join(screenshotDir, 'install-fail-long-message-end.png') });
        }
      } else {
        assert.equal(seen.tabIndex, null, `${label}: a message shown whole is no Tab stop`);
      }
      await page.close();
    }
  }
  // The window is too small for the long ones at once: the scrolling path was taken.
  assert.ok(scrolled.includes('install, a 300-character path and system error'), scrolled.join('; '));
  assert.ok(!scrolled.some((label) => label.endsWith('a short sentence')), scrolled.join('; '));
});

test('a failure after a long one: the block is whole again and leaves the Tab order', async () => {
  const page = await openPage(browser, 'install');
  await enterState(page, 'work');
  await page.evaluate(`failed(${quoteForScript(longFailure)})`);
  assert.equal((await measure(page)).tabIndex, '0');
  await page.click('button:visible:text-is("Réessayer")');
  await page.evaluate('failed("Accès refusé. (os error 5)")');
  const seen = await measure(page);
  assert.deepEqual([seen.tabIndex, seen.scrollHeight <= seen.clientHeight, seen.text],
    [null, true, 'Accès refusé. (os error 5)']);
  await page.close();
});

test('a run refused for its account opens on the failure, as failed() would show it', async () => {
  const refusal = 'Velmora s\'installe pour un utilisateur connecté : lance ce programme dans la session de cet '
    + 'utilisateur, pas avec un compte système.';
  for (const mode of ['install', 'update', 'uninstall']) {
    const opened = await openHtml(browser, refusedPage(mode, defaultDir));
    const shown = await openPage(browser, mode);
    await enterState(shown, 'work');
    await shown.evaluate(`failed(${quoteForScript(refusal)})`);
    for (const page of [opened, shown]) await settle(page);
    const seen = (page) => page.evaluate(() => ({
      state: document.documentElement.dataset.state,
      error: document.getElementById('error').textContent,
      focus: document.activeElement.textContent,
      spoken: document.getElementById('spoken').textContent,
      closable: !document.getElementById('close').disabled,
    }));
    assert.deepEqual(await seen(opened), {
      state: 'fail', error: refusal, focus: 'Réessayer', spoken: `Ça n’a pas marché. ${refusal}`, closable: true,
    }, mode);
    assert.deepEqual(await visibleSteps(opened), await visibleSteps(shown), mode);
    assert.deepEqual(await messages(opened), [], `${mode}: nothing posted on opening`);
    await opened.click('button:visible:text-is("Réessayer")');
    assert.deepEqual(await messages(opened), ['start:1'], mode);
    await opened.close();
    await shown.close();
  }
});
