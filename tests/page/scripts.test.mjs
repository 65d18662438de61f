// The three calls the native side evaluates: progress, done and failed with a C++ literal.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { enterState, launch, messages, openPage, quoteForScript } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const ringState = (page) => page.evaluate(() => {
  const moon = document.getElementById('moon');
  // The style reads back as CSS writes numbers ("0.0" becomes "0"): compared as a number.
  const offset = Number(document.getElementById('fill').style.strokeDashoffset).toString();
  return [offset, moon.getAttribute('cx'),
    moon.getAttribute('cy'), document.getElementById('pct').textContent];
});

test('progress moves the ring, the moon and the percentage, clamped and rounded down', async () => {
  const page = await openPage(browser, 'install');
  await enterState(page, 'work');
  const cases = [
    ['progress(0.0000)', ['596.9', '200.0', '105.0', '0 %']],
    ['progress(0.2500)', ['447.7', '105.0', '200.0', '25 %']],
    ['progress(0.5000)', ['298.5', '10.0', '105.0', '50 %']],
    ['progress(1.0000)', ['0', '200.0', '105.0', '100 %']],
    ['progress(1.5)', ['0', '200.0', '105.0', '100 %']],
    ['progress(-1)', ['596.9', '200.0', '105.0', '0 %']],
    ['progress(0.9999)', ['0.1', '200.0', '104.9', '99 %']],
  ];
  for (const [script, expected] of cases) {
    await page.evaluate(script);
    assert.deepEqual(await ringState(page), expected, script);
  }
  // Whole percents that binary fractions put just under the mark still read right.
  for (const [value, shown] of [['0.2900', '29 %'], ['0.5700', '57 %'], ['0.0100', '1 %']]) {
    await page.evaluate(`progress(${value})`);
    assert.equal(await page.textContent('#pct'), shown, value);
  }
  assert.deepEqual(await messages(page), ['start:1']);
  await page.close();
});

test('done fills the ring from wherever it was and enables close', async () => {
  const page = await openPage(browser, 'uninstall');
  await enterState(page, 'work');
  await page.evaluate('progress(0.2500)');
  await page.evaluate('done()');
  assert.deepEqual(await ringState(page), ['0', '200.0', '105.0', '100 %']);
  assert.equal(await page.evaluate(() => document.getElementById('close').disabled), false);
  await page.close();
});

// Messages a failure can carry, and attempts to break out of the literal or the text.
const hostile = [
  'Le fichier "C:\\Users\\Zoé\\AppData\\Local\\Velmora\\electron\\Velmora.exe" est utilisé.',
  'C:\\Temp\\',
  'Accès refusé. (os error 5)\r\n',
  'ligne 1\nligne 2\r\nfin',
  'col\tonne\b\f\v',
  'avant\u2028milieu\u2029après',
  '</script><script>window.__pwned = 1</script>',
  '<img src=x onerror="window.__pwned = 2">',
  '"); window.__pwned = 3; ("',
  '\'); window.__pwned = 4; //',
  '\\"); window.__pwned = 5; //',
  '${window.__pwned = 6}` + (window.__pwned = 7) + `',
  '&lt;b&gt; &amp; <b>gras</b>',
  'Réglages impossibles à écrire : l’accès est refusé, à vérifier ê ç « » …',
  '\u0000\u0001\u001f\u007f',
  '🚀 décollage',
  '',
];

test('failed shows every message exactly as plain text, and nothing else runs', async () => {
  const page = await openPage(browser, 'install');
  await enterState(page, 'work');
  for (const message of hostile) {
    const script = `failed(${quoteForScript(message)})`;
    await page.evaluate(script);
    const seen = await page.evaluate(() => {
      const error = document.getElementById('error');
      return {
        text: error.textContent,
        children: error.childElementCount,
        state: document.documentElement.dataset.state,
        pwned: window.__pwned,
        images: document.images.length,
        scripts: document.scripts.length,
      };
    });
    assert.deepEqual(seen, { text: message, children: 0, state: 'fail', pwned: undefined, images: 0, scripts: 1 },
      JSON.stringify(message));
  }
  assert.deepEqual(await messages(page), ['start:1']);
  assert.equal(await page.evaluate(() => document.getElementById('close').disabled), false);
  await page.close();
});
