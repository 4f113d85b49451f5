// @vitest-environment node
// The preview panel in Debian's Chromium: a course with scripts plays in the sandboxed frame (the
// frame pages and runtime built as the host serves them), and one without plays in the editor.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

import vue from '@vitejs/plugin-vue';
import { chromium, type Browser, type Frame, type Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const CHROMIUM = '/usr/bin/chromium';
const hasChromium = existsSync(CHROMIUM);
const PAGE = fileURLToPath(new URL('./page', import.meta.url));
const FRAME_SRC = fileURLToPath(new URL('../../../../preview-frame', import.meta.url));
const ARTIFACTS = fileURLToPath(new URL('../../../../e2e/artifacts/browser', import.meta.url));
const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

let out = '';
let server: Server;
let browser: Browser;
let url = '';

beforeAll(async () => {
  if (!hasChromium) return;
  out = mkdtempSync(join(tmpdir(), 'preview-panel-'));
  await build({
    root: PAGE,
    configFile: false,
    plugins: [vue()],
    logLevel: 'warn',
    base: '/',
    build: { outDir: out, emptyOutDir: true, target: 'es2022' },
  });
  await build({
    configFile: false,
    logLevel: 'warn',
    build: {
      outDir: join(out, 'preview-frame'),
      emptyOutDir: false,
      target: 'es2020',
      lib: {
        entry: join(FRAME_SRC, 'src/runtime-entry.ts'),
        formats: ['iife'],
        name: 'DunmarrowPreview',
        fileName: () => 'runtime.js',
      },
    },
  });
  copyFileSync(join(FRAME_SRC, 'pages/frame.html'), join(out, 'preview-frame/frame.html'));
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
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await new Promise<void>((resolve) => (server ? server.close(() => resolve()) : resolve()));
  if (out) rmSync(out, { recursive: true, force: true });
});

const text = (id: string, plain: string) => ({
  id,
  type: 'text',
  bounds: { x: 20, y: 20, width: 360, height: 60 },
  text: { plain },
});
const slides = (n: number) =>
  Array.from({ length: n }, (_, i) => ({
    id: `s${i + 1}`,
    title: ['One', 'Two', 'Three', 'Four'][i],
    kind: 'content',
    layout: 'fixed',
    objects: [text(`t${i + 1}`, `Slide text ${i + 1}`)],
  }));
const course = (extra: Record<string, unknown> = {}) => ({
  schemaVersion: '0.1.0',
  id: 'panel-course',
  title: 'Panel course',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { layout: 'fixed', width: 400, height: 300 },
  variables: [{ id: 'v1', name: 'Visited', type: 'boolean', kind: 'user', defaultValue: false }],
  slides: slides(4),
  ...extra,
});

const ESCAPE_SCRIPT = [
  'window.parent.document.body.dataset.breached = "1";',
  'fetch("http://127.0.0.1/steal");',
  'localStorage.setItem("stolen", "1");',
  'window.open("https://example.invalid/");',
  'document.cookie = "a=1";',
  'window["__PEL" + "MAR__"].invoke("save_project");',
].join('\n');

async function openPanel(previewCase: Record<string, unknown>): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript((c) => {
    Object.assign(window, { __previewCase: c, __editorSecret: 'kept' });
    try {
      localStorage.setItem('editor-key', 'kept');
    } catch {
      /* not needed for the check */
    }
  }, previewCase);
  await page.goto(url);
  return page;
}

const currentSlide = (page: Page) => page.locator('[data-preview-current-slide]');

describe.skipIf(!hasChromium)('preview panel in Chromium', () => {
  it('plays a course whose scripts try to escape in the sandboxed frame: contained, reported, steps and leaves', async () => {
    const doc = course({
      slides: [
        {
          ...slides(1)[0],
          objects: [
            {
              ...text('t1', 'Handwritten'),
              text: {
                plain: 'Handwritten',
                paragraphs: [{ runs: [{ text: 'Handwritten', style: { fontFamily: 'Caveat' } }] }],
              },
            },
          ],
          triggers: [
            {
              id: 'escape',
              event: { type: 'timelineStart' },
              actions: [{ type: 'executeJavaScript', code: ESCAPE_SCRIPT }],
            },
          ],
        },
        ...slides(4).slice(1),
      ],
    });
    const page = await openPanel({ doc, startSlideId: 's1' });
    await page.waitForSelector('[data-preview-mode="running"]', { timeout: 15_000 });
    const iframe = page.locator('[data-preview-player] iframe[data-preview-frame]');
    expect(await iframe.getAttribute('sandbox')).toBe('allow-scripts');
    expect(await page.textContent('.dm-preview__notices')).toContain(
      'Course scripts run in Preview inside an isolated frame.',
    );

    // The script runs in the frame, and its first reach for the editor's page is refused there.
    await page.waitForFunction(
      () => document.querySelector('[data-preview-log]')?.textContent?.includes('Script error: '),
      null,
      { timeout: 10_000 },
    );
    expect(await page.textContent('[data-preview-log]')).not.toContain('Action skipped: executeJavaScript');

    // The same reaches tried from inside the frame itself.
    const frame = page.frames().find((f) => f.url().includes('/preview-frame/frame.html')) as Frame;
    const reaches = await frame.evaluate(() => {
      const attempt = (fn: () => unknown) => {
        try {
          const v = fn();
          return v === undefined || v === null ? 'nothing' : `reached:${String(v)}`;
        } catch {
          return 'blocked';
        }
      };
      return {
        origin: window.origin,
        parentDocument: attempt(() => window.parent.document.title),
        parentGlobal: attempt(() => (window.parent as unknown as { __editorSecret?: string }).__editorSecret),
        storage: attempt(() => localStorage.getItem('editor-key')),
        cookie: attempt(() => document.cookie),
        popup: attempt(() => window.open('https://example.invalid/')),
      };
    });
    expect(reaches).toEqual({
      origin: 'null',
      parentDocument: 'blocked',
      parentGlobal: 'blocked',
      storage: 'blocked',
      cookie: 'blocked',
      popup: 'nothing',
    });
    expect(await page.evaluate(() => document.body.dataset.breached)).toBeUndefined();
    // The course's font reached the frame as data, since the frame may load nothing from the editor.
    expect(
      await frame.evaluate(() =>
        /font-family:"Caveat".*data:font\/woff2;base64,/.test(
          document.querySelector('style[data-dunmarrow-bundled-fonts]')?.textContent ?? '',
        ),
      ),
    ).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('editor-key'))).toBe('kept');

    expect(await currentSlide(page).textContent()).toBe('One');
    await frame.locator('.dm-stage').focus();
    for (const name of ['Two', 'Three', 'Four']) {
      await page.keyboard.press('ArrowRight');
      await page.waitForFunction(
        (n) => document.querySelector('[data-preview-current-slide]')?.textContent === n,
        name,
        { timeout: 5_000 },
      );
    }
    await page.screenshot({ path: join(ARTIFACTS, 'preview-panel-frame.png') });
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-exited="1"]', { timeout: 5_000 });
    await page.close();
  }, 120_000);

  it('plays a course without scripts in the editor, at a device size, and leaves with Escape', async () => {
    const page = await openPanel({ doc: course(), startSlideId: 's1' });
    await page.waitForSelector('[data-preview-player] .dm-player .dm-stage');
    expect(await page.getAttribute('.dm-preview', 'data-preview-mode')).toBe('off');
    expect(await page.locator('iframe').count()).toBe(0);
    expect(await page.textContent('[data-preview-log]')).toContain('Slide entered: One');

    await page.click('[data-preview-device="phone"]');
    expect(await page.textContent('[data-preview-size]')).toBe('390 × 844');
    const stage = await page.locator('[data-preview-player] .dm-stage-viewport').boundingBox();
    expect(Math.round(stage!.width)).toBe(390);

    await page.locator('[data-preview-player] .dm-stage').focus();
    for (const name of ['Two', 'Three', 'Four']) {
      await page.keyboard.press('ArrowRight');
      await page.waitForFunction(
        (n) => document.querySelector('[data-preview-current-slide]')?.textContent === n,
        name,
        { timeout: 5_000 },
      );
    }
    expect(await page.textContent('[data-preview-log]')).toContain('Slide entered: Four');
    await page.screenshot({ path: join(ARTIFACTS, 'preview-panel-editor.png') });
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-exited="1"]', { timeout: 5_000 });
    await page.close();
  }, 120_000);
});
