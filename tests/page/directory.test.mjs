// The install directory lands in four places and two tooltips; it must stay text.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch, openPage } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const folderLines = (page) => page.$$eval('.where', (lines) => lines.map((line) => ({
  text: line.textContent,
  title: line.getAttribute('title'),
  attributes: line.getAttributeNames(),
  children: line.childElementCount,
})));

test('a directory with markup characters is shown literally and injects nothing', async () => {
  const dirs = [
    'C:\\Users\\Tom & "Jerry" <b>x</b> O\'Neil l’été\\AppData\\Local\\Velmora',
    'C:\\Users\\x" onmouseover="window.__pwned = 1" data-x="\\Velmora',
    'C:\\Users\\<img src=x onerror="window.__pwned = 2">\\{{MODE}}\\{{DIR}}\\Velmora',
  ];
  for (const mode of ['install', 'uninstall']) {
    const plain = await openPage(browser, mode, 'C:\\Velmora');
    const elementCount = await plain.evaluate(() => document.getElementsByTagName('*').length);
    await plain.close();
    for (const dir of dirs) {
      const page = await openPage(browser, mode, dir);
      const line = { text: `Dossier : ${dir}`, title: dir, attributes: ['class', 'title'], children: 0 };
      assert.deepEqual(await folderLines(page), [line, line], `${mode} ${dir}`);
      await page.locator('.where:visible').hover();
      assert.deepEqual(await page.evaluate(() => [window.__pwned, document.getElementsByTagName('*').length,
        document.querySelectorAll('[data-x], [onmouseover], [onerror]').length, document.documentElement.dataset.mode]),
      [undefined, elementCount, 0, mode], `${mode} ${dir}`);
      await page.close();
    }
  }
});

test('a very long directory stays on one line, cut with an ellipsis, whole in the tooltip', async () => {
  const dir = `C:\\Users\\${'Utilisatrice-au-nom-très-long-'.repeat(8)}\\AppData\\Local\\Velmora`;
  for (const mode of ['install', 'uninstall']) {
    const page = await openPage(browser, mode, dir);
    const look = await page.$eval('.where:visible', (line) => {
      const style = getComputedStyle(line);
      const box = line.getBoundingClientRect();
      return {
        lineHeightPx: parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.4,
        height: box.height,
        right: box.right,
        cut: line.scrollWidth > line.clientWidth,
        overflow: [style.whiteSpace, style.overflowX, style.textOverflow],
        title: line.title,
        pageWidth: document.documentElement.scrollWidth,
      };
    });
    assert.ok(look.height < 1.6 * look.lineHeightPx, `one line (${look.height}px)`);
    assert.ok(look.right <= 620 - 20, `inside the window (${look.right}px)`);
    assert.equal(look.cut, true);
    assert.deepEqual(look.overflow, ['nowrap', 'hidden', 'ellipsis']);
    assert.equal(look.title, dir);
    assert.equal(look.pageWidth, 620);
    await page.close();
  }
});
