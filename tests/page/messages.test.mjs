// What the page posts to the native side, and when it stays silent.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { clearMessages, enterState, launch, messages, openPage } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function centre(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function pressAt(page, point, button) {
  await page.mouse.move(point.x, point.y);
  await page.mouse.down({ button });
  await page.mouse.up({ button });
}

test('nothing is posted on load', async () => {
  for (const mode of ['install', 'update', 'uninstall']) {
    const page = await openPage(browser, mode);
    await page.waitForTimeout(100);
    assert.deepEqual(await messages(page), [], mode);
    await page.close();
  }
});

test('drag: primary button on the drag area only, in every state', async () => {
  const page = await openPage(browser, 'install');
  for (const state of ['ready', 'work']) {
    if (state === 'work') await enterState(page, 'work');
    await clearMessages(page);
    const logo = await centre(page, '#drag .mini');
    const name = await centre(page, '#drag');
    await pressAt(page, logo, 'left');
    await pressAt(page, name, 'left');
    await pressAt(page, name, 'right');
    await pressAt(page, name, 'middle');
    assert.deepEqual(await messages(page), ['drag', 'drag'], state);
  }
  await page.evaluate('done()');
  await clearMessages(page);
  await pressAt(page, await centre(page, '#drag'), 'left');
  assert.deepEqual(await messages(page), ['drag']);
  await page.close();
});

test('window buttons: minimise in every state, close except during the work', async () => {
  const page = await openPage(browser, 'install');
  const minimise = await centre(page, '.win:not(.x)');
  const close = await centre(page, '#close');
  const expectations = [
    ['ready', ['minimize', 'close']],
    ['work', ['minimize']],
    ['done', ['minimize', 'close']],
  ];
  for (const [state, expected] of expectations) {
    if (state === 'work') await enterState(page, 'work');
    if (state === 'done') await page.evaluate('done()');
    await clearMessages(page);
    await page.mouse.click(minimise.x, minimise.y);
    await page.mouse.click(close.x, close.y);
    assert.deepEqual(await messages(page), expected, state);
  }
  await page.evaluate('failed("x")');
  await clearMessages(page);
  await page.mouse.click(close.x, close.y);
  assert.deepEqual(await messages(page), ['close']);
  await page.close();
});

test('Escape posts close in every state but work', async () => {
  for (const mode of ['install', 'uninstall']) {
    const page = await openPage(browser, mode);
    const posted = [];
    for (const step of ['ready', 'start', 'fail', 'start', 'done']) {
      if (step === 'start') await page.click('[data-start]:visible');
      if (step === 'done') await page.evaluate('done()');
      if (step === 'fail') await page.evaluate('failed("x")');
      await clearMessages(page);
      await page.keyboard.press('Escape');
      posted.push([step, await messages(page)]);
    }
    assert.deepEqual(posted, [
      ['ready', ['close']], ['start', []], ['fail', ['close']], ['start', []], ['done', ['close']],
    ], mode);
    await page.close();
  }
});

test('action buttons post their messages', async () => {
  const cases = [
    ['install', 'done', 'Lancer Velmora', 'launch'],
    ['install', 'done', 'Fermer', 'close'],
    ['install', 'fail', 'Fermer', 'close'],
    ['uninstall', 'ready', 'Annuler', 'close'],
    ['uninstall', 'done', 'Fermer', 'close'],
    ['uninstall', 'fail', 'Fermer', 'close'],
  ];
  for (const [mode, state, label, message] of cases) {
    const page = await openPage(browser, mode);
    await enterState(page, state);
    await clearMessages(page);
    await page.click(`button:visible:text-is("${label}")`);
    assert.deepEqual(await messages(page), [message], `${mode} ${state} ${label}`);
    await page.close();
  }
});

test('start follows the desktop checkbox; done() says where the shortcuts are', async () => {
  const cases = [
    ['install', 'Installer', true, 'start:1', 'Un raccourci t’attend dans le menu Démarrer et sur le Bureau.'],
    ['install', 'Installer', false, 'start:0', 'Un raccourci t’attend dans le menu Démarrer.'],
    ['update', 'Mettre à jour', false, 'start:0', 'Un raccourci t’attend dans le menu Démarrer.'],
    ['uninstall', 'Désinstaller', true, 'start:1', null],
  ];
  for (const [mode, label, ticked, message, sentence] of cases) {
    const page = await openPage(browser, mode);
    assert.equal(await page.isChecked('#desk'), true);
    if (!ticked) await page.click('text=Raccourci sur le Bureau');
    await page.click(`button:visible:text-is("${label}")`);
    assert.deepEqual(await messages(page), [message], mode);
    if (sentence) {
      await page.evaluate('done()');
      assert.equal(await page.textContent('[data-step="install-done"] .lead'), sentence);
    }
    await page.close();
  }
});

test('retry posts a new start with the checkbox as it is then', async () => {
  const page = await openPage(browser, 'install');
  await page.click('button:visible:text-is("Installer")');
  await page.evaluate('failed("x")');
  await page.evaluate(() => { document.getElementById('desk').checked = false; });
  await page.click('button:visible:text-is("Réessayer")');
  assert.deepEqual(await messages(page), ['start:1', 'start:0']);
  await page.close();
});
