// Every state of both modes: no request leaves the page, everything fits the 620 × 420 window,
// and a screenshot of each is kept for a human look.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { enterState, launch, openPage, quoteForScript, screenshotDir, settle } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const failure = 'Impossible d\'écrire "C:\\Users\\Zoé\\AppData\\Local\\Velmora\\velmo.conf" '
  + '(Accès refusé. (os error 5)).';

async function show(page, state) {
  await enterState(page, state === 'fail' ? 'work' : state);
  if (state === 'work') await page.evaluate('progress(0.4200)');
  if (state === 'fail') await page.evaluate(`failed(${quoteForScript(failure)})`);
  await page.mouse.move(0, 419);  // no hover on any button
  await settle(page);
}

// Everything visible lies inside the window, and the page itself never scrolls.
const overflow = (page) => page.evaluate(() => {
  const out = [];
  for (const el of document.querySelectorAll('body *')) {
    if (!el.checkVisibility() || el.closest('svg')) continue;
    const box = el.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    if (box.left < 0 || box.top < 0 || box.right > 620 || box.bottom > 420) {
      out.push(`${el.tagName}.${el.className} ${JSON.stringify(box)}`);
    }
  }
  const root = document.documentElement;
  if (root.scrollWidth > 620 || root.scrollHeight > 420) out.push(`scroll ${root.scrollWidth}x${root.scrollHeight}`);
  return out;
});

test('screenshots of every state, all content inside the window', async () => {
  fs.mkdirSync(screenshotDir, { recursive: true });
  for (const mode of ['install', 'update', 'uninstall']) {
    for (const state of ['ready', 'work', 'done', 'fail']) {
      const page = await openPage(browser, mode);
      await show(page, state);
      assert.deepEqual(await overflow(page), [], `${mode} ${state}`);
      const png = await page.screenshot({ path: path.join(screenshotDir, `${mode}-${state}.png`) });
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [620, 420]);
      await page.close();
    }
  }
  const long = `C:\\Users\\${'Utilisatrice-au-nom-très-long-'.repeat(8)}\\AppData\\Local\\Velmora`;
  const page = await openPage(browser, 'install', long);
  await page.mouse.move(0, 419);
  await page.screenshot({ path: path.join(screenshotDir, 'install-ready-long-dir.png') });
  await page.close();
});

test('the page makes no request at all', async () => {
  const fresh = await launch();
  try {
    const hostileDir = 'C:\\<img src="http://127.0.0.1:9/a.png">\\Velmora';
    for (const mode of ['install', 'update', 'uninstall']) {
      for (const state of ['ready', 'work', 'done', 'fail']) {
        const page = await openPage(fresh, mode, hostileDir);
        await show(page, state);
        await page.evaluate(`failed(${quoteForScript('<img src="http://127.0.0.1:9/b.png"><link rel=stylesheet href="http://127.0.0.1:9/c.css">')})`);
        await page.hover('.win.x');
        await page.waitForTimeout(100);
        await page.close();
      }
    }
    assert.equal(fresh.pageUrls.size, 12);
    assert.deepEqual(fresh.requests, []);
    // The count does see a request that leaves a page without the page's own policy.
    const probe = await fresh.context.newPage();
    await probe.evaluate(() => fetch('http://127.0.0.1:9/probe').catch(() => {}));
    await probe.waitForTimeout(100);
    assert.ok(fresh.requests.includes('http://127.0.0.1:9/probe'), String(fresh.requests));
  } finally {
    await fresh.close();
  }
});
