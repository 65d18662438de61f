// Shared set-up of the page tests: the native page tool fills the page, Debian's Chromium
// shows it with a stand-in for the web view's window.ipc.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));

export const pageTool = process.env.VELMORA_PAGE_TOOL
  ?? path.resolve(here, '../../build/native/tools/page_tool/page_tool');
export const screenshotDir = process.env.VELMORA_PAGE_SCREENSHOTS
  ?? path.resolve(here, '../../build/page-screenshots');

function runTool(args, input) {
  const result = spawnSync(pageTool, args, { input, maxBuffer: 1 << 24 });
  if (result.error) throw new Error(`page tool ${pageTool}: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`page tool failed: ${result.stderr}`);
  return result.stdout.toString('utf8');
}

// mode: "install", "update" or "uninstall", as the programs choose it.
export function filledPage(mode, dir) {
  return runTool(['fill', mode, dir]);
}

// The same page as the programs open it for a run refused for its account.
export function refusedPage(mode, dir) {
  return runTool(['refused', mode, dir]);
}

// The bare host of the build's web address, as the uninstall page names it.
export function webHost() {
  return runTool(['host']);
}

// The script literal the workers put into failed(...).
export function quoteForScript(message) {
  return runTool(['quote'], Buffer.from(message, 'utf8'));
}

export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 620, height: 420 },
    deviceScaleFactor: 1,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const files = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-pages-'));
  const browser = {
    context,
    requests: [],
    pageUrls: new Set(),
    files,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
      fs.rmSync(files, { recursive: true, force: true });
    },
  };
  // Every request other than loading the page file itself is counted, and none goes out.
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (browser.pageUrls.has(url)) return route.continue();
    browser.requests.push(url);
    return route.abort();
  });
  context.on('request', (request) => {
    if (!browser.pageUrls.has(request.url())) browser.requests.push(request.url());
  });
  return browser;
}

let pageCount = 0;

export const defaultDir = 'C:\\Users\\Zoé\\AppData\\Local\\Velmora';

// Opens the filled page in a new tab; the stand-in ipc records what the page posts.
export function openPage(browser, mode, dir = defaultDir) {
  return openHtml(browser, filledPage(mode, dir));
}

// Opens a page given as HTML text, as openPage does.
export async function openHtml(browser, html) {
  const file = path.join(browser.files, `page${++pageCount}.html`);
  fs.writeFileSync(file, html);
  const url = pathToFileURL(file).href;
  browser.pageUrls.add(url);
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    window.__messages = [];
    window.ipc = { postMessage: (message) => window.__messages.push(message) };
  });
  await page.goto(url);
  return page;
}

export const messages = (page) => page.evaluate(() => window.__messages.slice());
export const clearMessages = (page) => page.evaluate(() => { window.__messages.length = 0; });

// The visible step elements, each as its data-step and the texts of its children.
export function visibleSteps(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('[data-step]'))
    .filter((el) => getComputedStyle(el).display !== 'none')
    .map((el) => ({
      step: el.dataset.step,
      display: getComputedStyle(el).display,
      texts: Array.from(el.children).map((child) => child.textContent),
    })));
}

// Brings the page into a state the way the native side and the user would.
export async function enterState(page, state) {
  if (state === 'ready') return;
  await page.click('[data-start]:visible');
  if (state === 'done') await page.evaluate('done()');
  if (state === 'fail') await page.evaluate('failed("Échec de test.")');
}

// A 300-character failure text as the programs compose it: a long Windows path and the
// system's message for a sharing violation.
export const longFailure = 'Impossible de supprimer « C:\\Users\\ZoéMarie-Antoinette\\AppData\\Local\\Velmora\\electron\\'
  + 'resources\\app.asar.unpacked\\node_modules\\@velmora\\voice-engine\\build\\Release\\voice_engine_native.node » : '
  + 'Le processus ne peut pas accéder au fichier car ce fichier est utilisé par un autre processus. (os error 32)';

// Lets the fades and the ring's transition finish.
export const settle = (page) => page.waitForTimeout(450);

// axe-core's own bundle, put into the page as it is; the audit runs in the page's engine.
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The audit's violations of serious or critical impact, each as one readable line.
export async function seriousViolations(page) {
  if (!await page.evaluate(() => typeof window.axe === 'object')) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help,
      nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`),
    }));
  });
  return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id} (${v.help}): ${v.nodes.join(' | ')}`);
}

// A screenshot's pixels: at(x, y) is [r, g, b]. Reads the 8-bit RGB or RGBA, non-interlaced
// PNG that Chromium writes.
export function pixels(png) {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const [depth, colour, , , interlace] = png.subarray(24, 29);
  if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0) throw new Error('unexpected PNG');
  const channels = colour === 6 ? 4 : 3;
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[y * stride + i - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? out[(y - 1) * stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  return {
    width,
    height,
    at(x, y) {
      const i = Math.round(y) * stride + Math.round(x) * channels;
      return [out[i], out[i + 1], out[i + 2]];
    },
  };
}

// How far apart two colours are: the largest difference of one channel.
export const colourDistance = (p, q) => Math.max(...p.map((v, i) => Math.abs(v - q[i])));
