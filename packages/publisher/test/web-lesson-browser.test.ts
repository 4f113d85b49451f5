// A lesson page with a widget, published as a web package and played in Chromium from 127.0.0.1: the gate reveals
// the page, the tabs answer the keyboard and the attachment points at the packaged file.
import { unzipSync } from 'fflate';
import type { Server } from 'node:http';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { buildWebPackage } from '../src/web';
import { buildModuleRuntime } from '../src/web/node-runtime';
import { chromiumAvailable, launchChromium, serve } from './helpers/lms-host';

const SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="green"/></svg>';
const text = (plain: string) => ({ plain });

const course = {
  schemaVersion: '0.1.0',
  id: 'fixture-lesson-package',
  title: 'Lesson package',
  language: 'en',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { width: 800, height: 450, layout: 'flow' },
  assets: [{ id: 'sheet', type: 'image', uri: 'assets/sheet.svg', altText: 'Sheet', availability: 'present' }],
  slides: [
    {
      id: 'lesson',
      kind: 'content',
      layout: 'blocks',
      title: 'Lesson',
      blocks: [
        { id: 'intro', type: 'heading', headingLevel: 1, text: text('Lesson') },
        { id: 'gate', type: 'continue' },
        {
          id: 'tabs',
          type: 'widget',
          text: text('Topics'),
          widget: {
            family: 'tabs',
            tabs: ['One', 'Two'].map((t) => ({
              id: `tab-${t}`,
              label: text(t),
              content: { id: `panel-${t}`, blocks: [{ id: `body-${t}`, type: 'text', text: text(`About ${t}`) }] },
            })),
          },
        },
        { id: 'file', type: 'attachment', assetId: 'sheet', text: text('The sheet') },
      ],
    },
  ],
};

describe.skipIf(!chromiumAvailable)('a lesson page in a web package', () => {
  let browser: Browser;
  let server: Server;
  let base: string;

  beforeAll(async () => {
    expect(validateDocument(course).valid).toBe(true);
    const runtimeBundle = new TextEncoder().encode(await buildModuleRuntime());
    const built = buildWebPackage({
      document: structuredClone(course) as never,
      assets: new Map([['assets/sheet.svg', new TextEncoder().encode(SVG)]]),
      fontFiles: new Map<string, Uint8Array>(),
      runtimeBundle,
    });
    const files = new Map<string, string | Uint8Array>();
    for (const [name, bytes] of Object.entries(unzipSync(built.zip))) files.set(`/web/${name}`, bytes);
    ({ server, url: base } = await serve(files));
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
    server?.close();
  });

  it('reveals the page at its gate and walks the tabs by keyboard', async () => {
    const page = await (await browser.newContext()).newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${base}/web/index.html`);
    await page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
    expect(await page.isVisible('[data-ccf-block="tabs"]')).toBe(false);
    await page.click('[data-ccf-block="gate"] button');
    const tab = page.locator('[data-ccf-block="tabs"] [role="tab"]');
    await tab.first().focus();
    await page.keyboard.press('ArrowRight');
    expect(await tab.nth(1).getAttribute('aria-selected')).toBe('true');
    expect(await page.locator('[data-ccf-panel="panel-Two"]').isVisible()).toBe(true);
    expect(await page.locator('[data-ccf-panel="panel-One"]').isVisible()).toBe(false);
    const href = await page.locator('[data-ccf-block="file"] a').getAttribute('href');
    expect(href).toMatch(/sheet\.svg$/);
    const response = await page.request.get(new URL(href!, page.url()).href);
    expect(response.status()).toBe(200);
    expect(errors).toEqual([]);
  });
});
