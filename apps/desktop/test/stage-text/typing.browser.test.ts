// @vitest-environment node
// Typing on the slide in Debian's Chromium: the picker, input methods, paste and a lost edit.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

import vue from '@vitejs/plugin-vue';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const CHROMIUM = '/usr/bin/chromium';
const hasChromium = existsSync(CHROMIUM);
const ARTIFACTS = fileURLToPath(new URL('../../../../e2e/artifacts/browser', import.meta.url));
const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

let browser: Browser;
let server: Server;
let url = '';
let out = '';

beforeAll(async () => {
  if (!hasChromium) return;
  const root = fileURLToPath(new URL('./page', import.meta.url));
  out = mkdtempSync(join(tmpdir(), 'stage-text-page-'));
  await build({
    root,
    configFile: false,
    base: './',
    logLevel: 'warn',
    plugins: [vue()],
    build: { outDir: out, emptyOutDir: true, target: 'es2022' },
  });
  server = createServer((req, res) => {
    const wanted = decodeURIComponent((req.url ?? '/').split('?')[0]!);
    let path = normalize(join(out, wanted));
    if (!path.startsWith(out) || !existsSync(path) || wanted === '/') path = join(out, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[extname(path)] ?? 'application/octet-stream' }).end(readFileSync(path));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  url = `http://127.0.0.1:${(server.address() as { port: number }).port}/`;
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  mkdirSync(ARTIFACTS, { recursive: true });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  if (server) await new Promise<void>((resolve) => server.close(() => resolve()));
  if (out) rmSync(out, { recursive: true, force: true });
});

let shared: Page | undefined;

/** One page for every case (the course validator compiles once); each case opens a fresh course. */
async function open(objectId = 't1'): Promise<Page> {
  if (!shared) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: url });
    shared = await context.newPage();
    shared.on('pageerror', (e) => console.error('page error:', e.message));
    await shared.goto(url);
    await shared.waitForSelector('body[data-ready]');
  }
  const page = shared;
  await page.evaluate(async (id) => {
    const edit = (window as any).edit;
    edit.statuses.length = 0;
    await edit.start(id);
  }, objectId);
  await page.waitForSelector('[data-box][role="textbox"]');
  return page;
}

const entries = (page: Page) => page.evaluate(() => (window as any).edit.entries());
const text = (page: Page, i: number) => page.evaluate((n) => (window as any).edit.text(n), i);

describe.skipIf(!hasChromium)('typing on the slide in Chromium', { timeout: 30_000 }, () => {
  it('types "%Br", picks the variable and applies one batch with its token on Ctrl+Enter', async () => {
    const page = await open();
    await page.keyboard.press('End');
    await page.keyboard.type(' %Br');
    await page.waitForSelector('[data-variable-option]');
    expect(await page.locator('[data-variable-option] .dm-variable-picker__name').allTextContents()).toEqual([
      'Breaks',
    ]);
    await page.screenshot({ path: join(ARTIFACTS, 'stage-text-picker.png') });
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('[data-box] .dm-variable-chip').count()).toBe(1);
    await page.keyboard.type(' left');
    expect(await page.locator('[data-box]').textContent()).toBe('Hello world %Breaks% left');
    await page.screenshot({ path: join(ARTIFACTS, 'stage-text-chip.png') });
    await page.keyboard.press('Control+Enter');
    await expect.poll(() => entries(page)).toEqual([{ label: 'Edit and format text', ops: 1 }]);
    expect(await text(page, 0)).toEqual({
      plain: 'Hello world {{v1}} left',
      paragraphs: [{ runs: [{ text: 'Hello world ' }, { variableId: 'v1' }, { text: ' left' }] }],
    });
  });

  it('removes a chip whole with Backspace and keeps typed line breaks', async () => {
    const page = await open('t3');
    await page.locator('[data-box] .dm-variable-chip').waitFor();
    await page.evaluate(() => {
      const chip = document.querySelector('[data-box] .dm-variable-chip')!;
      const r = document.createRange();
      r.setStartAfter(chip);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(r);
    });
    await page.keyboard.press('Backspace');
    expect(await page.locator('[data-box] .dm-variable-chip').count()).toBe(0);
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Next line');
    await page.keyboard.press('Escape');
    await expect.poll(() => entries(page)).toHaveLength(1);
    expect((await text(page, 2)).plain).toBe('You planned  breaks\nNext line');
  });

  it('holds the commit while an input method composes and applies the composed text afterwards', async () => {
    const page = await open();
    await page.keyboard.press('End');
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.imeSetComposition', { text: 'にほ', selectionStart: 2, selectionEnd: 2 });
    expect(await page.evaluate(() => (window as any).edit.requestCommit())).toBe(false);
    expect(await entries(page)).toEqual([]);
    await cdp.send('Input.insertText', { text: '日本' });
    await expect.poll(() => entries(page)).toHaveLength(1);
    expect((await text(page, 0)).plain).toBe('Hello world日本');
  });

  it('pastes foreign HTML as plain text, and refuses 1 MB of text with a sentence', async () => {
    const page = await open();
    await page.keyboard.press('End');
    const paste = (data: Record<string, string>) =>
      page.evaluate((d) => {
        const dt = new DataTransfer();
        for (const [k, v] of Object.entries(d)) dt.setData(k, v);
        document
          .querySelector('[data-box]')!
          .dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
      }, data);
    await paste({
      'text/html':
        '<meta charset="utf-8"><p style="color:red"> and <b>more</b><img src="x" onerror="window.__pwned=1"></p><script>window.__pwned=2</script><p>below</p>',
    });
    expect(await page.locator('[data-box]').innerText()).toBe('Hello world and more\nbelow');
    expect(await page.evaluate(() => (window as any).__pwned)).toBeUndefined();
    await paste({ 'text/plain': 'x'.repeat(1_048_576) });
    expect(await page.locator('[data-direct-alert]').textContent()).toBe(
      'This text is too long to paste here. A text box holds at most 100,000 characters.',
    );
    await page.locator('[data-outside]').click();
    await expect.poll(() => entries(page)).toHaveLength(1);
    expect((await text(page, 0)).plain).toBe('Hello world and more\nbelow');
  });

  it('drops the edit when an assistant batch lands and puts the typed text on the clipboard', async () => {
    const page = await open();
    await page.keyboard.press('End');
    await page.keyboard.type('!!');
    await page.evaluate(() => (window as any).edit.assistantBatch());
    await expect.poll(() => page.evaluate(() => (window as any).edit.statuses.length)).toBe(1);
    expect(await page.evaluate(() => (window as any).edit.statuses[0])).toBe(
      'The course changed while you were editing "Intro", so your text was not applied. Your unsaved text is on the clipboard: "Hello world!!"',
    );
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('Hello world!!');
    expect(await entries(page)).toEqual([{ label: 'Move Intro', ops: 1 }]);
  });
});
