// Which blocks the page shows, with their exact texts, in every mode and state.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { enterState, filledPage, launch, openPage, settle, visibleSteps, webHost } from './support.mjs';

const dir = 'C:\\Users\\Zoé\\AppData\\Local\\Velmora';
const lead = 'Serveurs et salons, vocal, partage d’écran, salon 3D et aventure : tout Velmora dans son appli.';
const failText = ['Oups', 'Ça n’a pas marché.', 'Échec de test.'];
const installWork = ['Installation', 'Mise en orbite…', 'Velmora s’installe. Ça ne prend que quelques secondes.'];
const installDone = ['Terminé', 'Velmora est prêt.', 'Un raccourci t’attend dans le menu Démarrer et sur le Bureau.'];
// The host comes from the build's web address (kWebAddress); the default is velmora.world.
const host = webHost();
const uninstallDone = `Tu peux le réinstaller quand tu veux depuis ${host} : ton compte t’attendra.`;

const cases = [
  ['install', 'ready', 'install-ready', ['Bienvenue', 'Installer Velmora', lead, `Dossier : ${dir}`, 'Raccourci sur le Bureau'], ['Installer']],
  ['update', 'ready', 'install-ready', ['Mise à jour', 'Mettre à jour Velmora', lead, `Dossier : ${dir}`, 'Raccourci sur le Bureau'], ['Mettre à jour']],
  ['install', 'work', 'install-work uninstall-work', installWork, null],
  ['update', 'work', 'install-work uninstall-work', installWork, null],
  ['install', 'done', 'install-done', installDone, ['Lancer Velmora', 'Fermer']],
  ['install', 'fail', 'install-fail uninstall-fail', failText, ['Réessayer', 'Fermer']],
  ['uninstall', 'ready', 'uninstall-ready', ['Désinstallation', 'Retirer Velmora ?',
    'L’appli, ses raccourcis et la session enregistrée sur ce PC sont supprimés. Ton compte, tes amis et tes objets restent sur le serveur Velmora.',
    `Dossier : ${dir}`], ['Désinstaller', 'Annuler']],
  ['uninstall', 'work', 'install-work uninstall-work', ['Désinstallation', 'Retour sur Terre…', 'Velmora est en train d’être retiré de ce PC.'], null],
  ['uninstall', 'done', 'uninstall-done', ['Terminé', 'Velmora a été retiré.', uninstallDone], ['Fermer']],
  ['uninstall', 'fail', 'install-fail uninstall-fail', failText, ['Réessayer', 'Fermer']],
];

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

for (const [mode, state, textStep, texts, actions] of cases) {
  test(`${mode} ${state}: one text block and its action row`, async () => {
    const page = await openPage(browser, mode, dir);
    await enterState(page, state);
    const root = await page.evaluate(() => [document.documentElement.dataset.mode, document.documentElement.dataset.state]);
    assert.deepEqual(root, [mode === 'update' ? 'install' : mode, state]);
    const steps = await visibleSteps(page);
    const expected = [{ step: textStep, display: 'block', texts }];
    const actionStep = `${mode === 'uninstall' ? 'uninstall' : 'install'}-${state}`;
    if (actions) expected.push({ step: actionStep, display: 'flex', texts: actions });
    assert.deepEqual(steps, expected);

    // Ring parts and the close button follow the state.
    await settle(page);
    const look = await page.evaluate(() => ({
      moon: getComputedStyle(document.getElementById('moon')).opacity,
      pct: getComputedStyle(document.getElementById('pct')).visibility,
      closeDisabled: document.getElementById('close').disabled,
    }));
    assert.deepEqual(look, {
      moon: state === 'work' || state === 'done' ? '1' : '0',
      pct: state === 'work' ? 'visible' : 'hidden',
      closeDisabled: state === 'work',
    });
    await page.close();
  });
}

test('headings of the ready and done blocks put the product name in the gradient span', async () => {
  for (const [mode, state, span] of [['install', 'ready', 'Velmora'], ['update', 'ready', 'Velmora'], ['install', 'done', 'Velmora est prêt.']]) {
    const page = await openPage(browser, mode, dir);
    await enterState(page, state);
    const spans = await page.$$eval('h1 span', (all) => all.filter((s) => s.checkVisibility()).map((s) => [s.textContent, getComputedStyle(s).backgroundClip]));
    assert.deepEqual(spans, [[span, 'text']], `${mode} ${state}`);
    await page.close();
  }
});

test('kickers show in upper case', async () => {
  const page = await openPage(browser, 'install', dir);
  await enterState(page, 'done');
  assert.equal(await page.innerText('[data-step="install-done"] .kicker'), 'TERMINÉ');
  await page.close();
});

test('retry after a failure shows the mode’s work texts again and restarts the ring at 0 %', async () => {
  for (const [mode, title] of [['install', 'Mise en orbite…'], ['uninstall', 'Retour sur Terre…']]) {
    const page = await openPage(browser, mode, dir);
    await enterState(page, 'work');
    await page.evaluate('progress(0.6000)');
    await page.evaluate('failed("x")');
    await page.click('button:visible:text-is("Réessayer")');
    assert.equal(await page.textContent('#work-title'), title);
    assert.equal(await page.textContent('#pct'), '0 %');
    assert.equal(await page.evaluate(() => document.getElementById('fill').style.strokeDashoffset), '596.9');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.state), 'work');
    await page.close();
  }
});

test('the uninstall sentence names the build’s host, bold, and no placeholder is left', async () => {
  assert.match(host, /^[^\s/:?#@]+$/, 'a bare host');
  for (const mode of ['install', 'update', 'uninstall']) {
    assert.doesNotMatch(filledPage(mode, dir), /\{\{|\}\}/, mode);
  }
  const page = await openPage(browser, 'uninstall', dir);
  await enterState(page, 'done');
  assert.deepEqual(await page.$eval('[data-step="uninstall-done"] .lead', (lead) => [lead.textContent, lead.querySelector('b').textContent]),
    [uninstallDone, host]);
  await page.close();
});
