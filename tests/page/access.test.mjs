// Keyboard and screen reader: focus after every state change, Tab order, Enter and Space, the
// visible focus ring, the progress bar and the live region as Chromium exposes them, and an
// axe-core audit of every state of both modes.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  clearMessages, enterState, launch, longFailure, messages, openPage, quoteForScript, seriousViolations, settle, webHost,
} from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// The focused element, named as a person would: title-bar buttons by their label, the others
// by their text; null when nothing in the page has the focus.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (el === null || el === document.body || el === document.documentElement) return null;
  if (el.closest('.bar')) return `barre ${el.getAttribute('aria-label')}`;
  if (el.type === 'checkbox') return 'case Bureau';
  if (el.id === 'ring') return 'progression';
  if (el.id === 'error') return 'message';
  return el.textContent;
});
const focusVisible = (page) => page.evaluate(() => document.activeElement.matches(':focus-visible'));

// The stops that Tab (or Shift+Tab) reaches from the current focus, until one comes again.
async function tabCycle(page, key = 'Tab') {
  const stops = [await focused(page)];
  for (let i = 0; i < 16; i++) {
    await page.keyboard.press(key);
    const stop = await focused(page);
    if (stop === null) continue;  // headless Chromium passes by the document between rounds
    if (stops.includes(stop)) return stops;
    stops.push(stop);
  }
  throw new Error(`no cycle: ${stops}`);
}

async function tabTo(page, name) {
  for (let i = 0; i < 16; i++) {
    if (await focused(page) === name) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reaches ${name}`);
}

test('focus goes to the state’s first action on opening and after every state change', async () => {
  // Each step is what the user or the native side does, then where the focus must be.
  const cases = [
    ['install', [['open', 'Installer'], ['Enter', 'progression'], ['failed', 'Réessayer'], ['Space', 'progression'], ['done', 'Lancer Velmora']]],
    ['update', [['open', 'Mettre à jour'], ['Space', 'progression'], ['done', 'Lancer Velmora']]],
    ['uninstall', [['open', 'Désinstaller'], ['Space', 'progression'], ['failed', 'Réessayer'], ['Enter', 'progression'], ['done', 'Fermer']]],
  ];
  for (const [mode, steps] of cases) {
    const page = await openPage(browser, mode);
    const seen = [];
    for (const [step] of steps) {
      if (step === 'Enter' || step === 'Space') await page.keyboard.press(step);
      if (step === 'failed') await page.evaluate(`failed(${quoteForScript('Accès refusé. (os error 5)')})`);
      if (step === 'done') await page.evaluate('done()');
      seen.push([step, await focused(page)]);
    }
    assert.deepEqual(seen, steps, mode);
    assert.deepEqual(await messages(page), mode === 'update' ? ['start:1'] : ['start:1', 'start:1'], mode);
    await page.close();
  }
});

test('the page at rest and after mouse use shows no ring; after keyboard use the moved focus shows it', async () => {
  const page = await openPage(browser, 'install');
  assert.deepEqual([await focused(page), await focusVisible(page)], ['Installer', false], 'on opening');
  await page.click('button:visible:text-is("Installer")');
  await page.evaluate('done()');
  assert.deepEqual([await focused(page), await focusVisible(page)], ['Lancer Velmora', false], 'after a click');
  await page.close();

  const keys = await openPage(browser, 'install');
  await keys.keyboard.press('Enter');
  await keys.evaluate('failed("x")');
  assert.deepEqual([await focused(keys), await focusVisible(keys)], ['Réessayer', true], 'after Enter');
  await keys.close();
});

test('Tab and Shift+Tab reach every control in the order they are shown', async () => {
  const bar = ['barre Réduire', 'barre Fermer'];
  const cases = [
    ['install', 'ready', ['Installer', ...bar, 'case Bureau']],
    ['update', 'ready', ['Mettre à jour', ...bar, 'case Bureau']],
    ['install', 'work', ['progression', 'barre Réduire']],  // close is disabled while the work runs
    ['install', 'done', ['Lancer Velmora', 'Fermer', ...bar]],
    ['install', 'fail', ['Réessayer', 'Fermer', ...bar]],
    ['install', 'long-fail', ['Réessayer', 'Fermer', ...bar, 'message']],
    ['uninstall', 'ready', ['Désinstaller', 'Annuler', ...bar]],
    ['uninstall', 'work', ['progression', 'barre Réduire']],
    ['uninstall', 'done', ['Fermer', ...bar]],
    ['uninstall', 'fail', ['Réessayer', 'Fermer', ...bar]],
    ['uninstall', 'long-fail', ['Réessayer', 'Fermer', ...bar, 'message']],
  ];
  for (const [mode, state, order] of cases) {
    const page = await openPage(browser, mode);
    if (state === 'long-fail') {
      await enterState(page, 'work');
      await page.evaluate(`failed(${quoteForScript(longFailure)})`);
    } else {
      await enterState(page, state);
    }
    assert.deepEqual(await tabCycle(page), order, `${mode} ${state} Tab`);
    if (state !== 'work') {
      assert.equal(await focused(page), order[0]);
      assert.deepEqual(await tabCycle(page, 'Shift+Tab'), [order[0], ...order.slice(1).reverse()], `${mode} ${state} Shift+Tab`);
    }
    await page.close();
  }
});

test('Enter and Space activate every button, each once', async () => {
  const cases = [
    ['install', 'ready', 'Installer', ['start:1']],
    ['update', 'ready', 'Mettre à jour', ['start:1']],
    ['install', 'ready', 'barre Réduire', ['minimize']],
    ['install', 'ready', 'barre Fermer', ['close']],
    ['install', 'work', 'barre Réduire', ['minimize']],
    ['install', 'done', 'Lancer Velmora', ['launch']],
    ['install', 'done', 'Fermer', ['close']],
    ['install', 'done', 'barre Fermer', ['close']],
    ['install', 'fail', 'Réessayer', ['start:1']],
    ['install', 'fail', 'Fermer', ['close']],
    ['uninstall', 'ready', 'Désinstaller', ['start:1']],
    ['uninstall', 'ready', 'Annuler', ['close']],
    ['uninstall', 'done', 'Fermer', ['close']],
    ['uninstall', 'fail', 'Réessayer', ['start:1']],
    ['uninstall', 'fail', 'Fermer', ['close']],
    ['uninstall', 'fail', 'barre Réduire', ['minimize']],
  ];
  for (const [mode, state, control, expected] of cases) {
    for (const key of ['Enter', 'Space']) {
      const page = await openPage(browser, mode);
      await enterState(page, state);
      await tabTo(page, control);
      await clearMessages(page);
      await page.keyboard.press(key);
      assert.deepEqual(await messages(page), expected, `${mode} ${state} ${control} ${key}`);
      await page.close();
    }
  }
});

test('the desktop checkbox is a real checkbox: Space and Enter tick it, the start follows', async () => {
  const page = await openPage(browser, 'install');
  assert.equal(await page.$eval('#desk', (box) => [box.tagName, box.type].join(' ')), 'INPUT checkbox');
  await tabTo(page, 'case Bureau');
  const ticks = [];
  for (const key of ['Space', 'Enter', 'Enter', 'Space']) {
    await page.keyboard.press(key);
    ticks.push(await page.isChecked('#desk'));
  }
  assert.deepEqual(ticks, [false, true, false, true]);
  await page.keyboard.press('Space');
  assert.deepEqual(await messages(page), [], 'ticking posts nothing');
  await tabTo(page, 'Installer');
  await page.keyboard.press('Enter');
  assert.deepEqual(await messages(page), ['start:0']);
  await page.close();
});

test('every control reached by the keyboard shows a ring that moves nothing', async () => {
  const cases = [['install', 'ready'], ['install', 'done'], ['install', 'long-fail'], ['uninstall', 'ready'],
    ['uninstall', 'done'], ['uninstall', 'fail']];
  const look = (page) => page.evaluate(() => {
    const el = document.activeElement;
    const style = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    return {
      ring: [style.outlineStyle, style.outlineWidth, style.outlineColor, style.outlineOffset, style.boxShadow].join(' '),
      box: [box.x, box.y, box.width, box.height],
      visible: el.matches(':focus-visible'),
    };
  });
  for (const [mode, state] of cases) {
    const page = await openPage(browser, mode);
    if (state === 'long-fail') {
      await enterState(page, 'work');
      await page.evaluate(`failed(${quoteForScript(longFailure)})`);
    } else {
      await enterState(page, state);
    }
    await page.mouse.move(0, 419);  // no hover anywhere
    await settle(page);
    const stops = await tabCycle(page);
    for (let i = 0; i < stops.length; i++) {
      await tabTo(page, stops[i]);
      const focusedLook = await look(page);
      // The same element without the focus: the ring goes, the layout stays.
      await page.evaluate(() => { window.__probe = document.activeElement; window.__probe.blur(); });
      const plainLook = await page.evaluate(() => {
        const style = getComputedStyle(window.__probe);
        const box = window.__probe.getBoundingClientRect();
        return {
          ring: [style.outlineStyle, style.outlineWidth, style.outlineColor, style.outlineOffset, style.boxShadow].join(' '),
          box: [box.x, box.y, box.width, box.height],
        };
      });
      const what = `${mode} ${state} ${stops[i]}`;
      assert.equal(focusedLook.visible, true, what);
      assert.match(focusedLook.ring, /^solid 2px rgb\(47, 217, 244\) 2px/, what);
      assert.notEqual(focusedLook.ring, plainLook.ring, what);
      assert.deepEqual(focusedLook.box, plainLook.box, what);
      await page.keyboard.press('Tab');  // back into the page for the next stop
    }
    await page.close();
  }
});

// The accessibility tree as Chromium gives it to screen readers.
async function axNodes(page, role) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  return nodes.filter((n) => !n.ignored && n.role?.value === role).map((n) => ({
    name: n.name?.value,
    ...(n.value === undefined ? {} : { value: n.value.value }),
    ...Object.fromEntries((n.properties ?? []).filter((p) => ['valuemin', 'valuemax', 'live', 'atomic'].includes(p.name))
      .map((p) => [p.name, p.value.value])),
  }));
}

test('the ring is a progress bar whose value is the shown percentage', async () => {
  const page = await openPage(browser, 'install');
  const bar = { name: 'Progression', valuemin: 0, valuemax: 100 };
  assert.deepEqual(await axNodes(page, 'progressbar'), [{ ...bar, value: 0 }], 'on opening');
  await enterState(page, 'work');
  const cases = [['progress(0.0000)', 0], ['progress(0.2500)', 25], ['progress(0.2900)', 29], ['progress(0.9999)', 99],
    ['progress(1.5)', 100], ['progress(-1)', 0], ['progress(0.4200)', 42], ['done()', 100]];
  for (const [script, percent] of cases) {
    await page.evaluate(script);
    const dom = await page.$eval('#ring', (ring) => ['role', 'aria-valuenow', 'aria-valuemin', 'aria-valuemax', 'aria-label']
      .map((name) => ring.getAttribute(name)).concat(document.getElementById('pct').textContent));
    assert.deepEqual(dom, ['progressbar', String(percent), '0', '100', 'Progression', `${percent} %`], script);
    assert.deepEqual(await axNodes(page, 'progressbar'), [{ ...bar, value: percent }], script);
  }
  await page.close();

  const retry = await openPage(browser, 'uninstall');
  await enterState(retry, 'work');
  await retry.evaluate('progress(0.6000)');
  await retry.evaluate('failed("x")');
  await retry.keyboard.press('Enter');
  assert.equal(await retry.$eval('#ring', (ring) => ring.getAttribute('aria-valuenow')), '0', 'a retry starts at 0');
  await retry.close();
});

test('the live region says the work title, the completion and the failure texts', async () => {
  const host = webHost();
  const cases = [
    ['install', [['open', ''], ['start', 'Mise en orbite…'], ['failed', 'Ça n’a pas marché. Accès refusé. (os error 5)'],
      ['start', 'Mise en orbite…'], ['done', 'Velmora est prêt. Un raccourci t’attend dans le menu Démarrer et sur le Bureau.']]],
    ['update', [['untick', ''], ['start', 'Mise en orbite…'], ['done', 'Velmora est prêt. Un raccourci t’attend dans le menu Démarrer.']]],
    ['uninstall', [['open', ''], ['start', 'Retour sur Terre…'], ['failed', 'Ça n’a pas marché. Accès refusé. (os error 5)'],
      ['start', 'Retour sur Terre…'], ['done', `Velmora a été retiré. Tu peux le réinstaller quand tu veux depuis ${host} : ton compte t’attendra.`]]],
  ];
  for (const [mode, steps] of cases) {
    const page = await openPage(browser, mode);
    const regions = await axNodes(page, 'status');
    assert.deepEqual(regions, [{ name: '', live: 'polite', atomic: true }], mode);
    assert.deepEqual(await page.$eval('#spoken', (el) => [el.getAttribute('aria-live'), el.getAttribute('role')]), ['polite', 'status']);
    const heard = [];
    for (const [step] of steps) {
      if (step === 'untick') await page.click('text=Raccourci sur le Bureau');
      if (step === 'start') await page.click('[data-start]:visible');
      if (step === 'failed') await page.evaluate(`failed(${quoteForScript('Accès refusé. (os error 5)')})`);
      if (step === 'done') await page.evaluate('done()');
      heard.push([step, await page.textContent('#spoken')]);
    }
    assert.deepEqual(heard, steps, mode);
    // Heard, never seen: one clipped pixel at the window's corner, out of the layout.
    assert.deepEqual(await page.$eval('#spoken', (el) => {
      const style = getComputedStyle(el);
      const box = el.getBoundingClientRect();
      return [style.position, style.clipPath, box.width <= 1 && box.height <= 1, box.x >= 0 && box.y >= 0];
    }), ['absolute', 'inset(50%)', true, true]);
    await page.close();
  }
});

test('axe-core finds nothing serious or critical in any state of either mode', async () => {
  const found = [];
  for (const mode of ['install', 'update', 'uninstall']) {
    for (const state of ['ready', 'work', 'done', 'fail', 'long-fail']) {
      const page = await openPage(browser, mode);
      if (state === 'long-fail') {
        await enterState(page, 'work');
        await page.evaluate(`failed(${quoteForScript(longFailure)})`);
      } else {
        await enterState(page, state);
      }
      if (state === 'work') await page.evaluate('progress(0.4200)');
      await settle(page);
      for (const violation of await seriousViolations(page)) found.push(`${mode} ${state}: ${violation}`);
      await page.close();
    }
  }
  assert.deepEqual(found, [], `axe violations:\n${found.join('\n')}`);
});

test('the audit does see a serious violation when there is one', async () => {
  const page = await openPage(browser, 'install');
  await page.evaluate(() => { document.querySelector('.win').removeAttribute('aria-label'); document.querySelector('.win').removeAttribute('title'); });
  const found = await seriousViolations(page);
  assert.equal(found.length, 1, found.join('\n'));
  assert.match(found[0], /^critical button-name /);
  await page.close();
});
