// Web and preview packages played in Chromium with the real runtime module: the first slide
// shows, a web package resumes after a reload, and a preview copy opened from a folder (as the
// default browser opens it) plays and keeps nothing.
import { unzipSync } from 'fflate';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { Server } from 'node:http';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildPreviewPackage, buildWebPackage } from '../src/web';
import { buildModuleRuntime } from '../src/web/node-runtime';
import fixture from './fixtures/quiz-course.json';
import { chromiumAvailable, launchChromium, serve } from './helpers/lms-host';

const SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="green"/></svg>';

describe.skipIf(!chromiumAvailable)('web packages in Chromium', () => {
  let browser: Browser;
  let server: Server;
  let base: string;
  let folder: string;

  beforeAll(async () => {
    const runtimeBundle = new TextEncoder().encode(await buildModuleRuntime());
    const input = {
      document: structuredClone(fixture),
      assets: new Map([['assets/exit%20sign.svg', new TextEncoder().encode(SVG)]]),
      fontFiles: new Map<string, Uint8Array>(),
      runtimeBundle,
    };
    const files = new Map<string, string | Uint8Array>();
    for (const [name, bytes] of Object.entries(unzipSync(buildWebPackage(input).zip))) files.set(`/web/${name}`, bytes);
    ({ server, url: base } = await serve(files));
    folder = mkdtempSync(join(tmpdir(), 'pelmar-preview-copy-'));
    for (const [name, bytes] of buildPreviewPackage(input).files) {
      mkdirSync(dirname(join(folder, name)), { recursive: true });
      writeFileSync(join(folder, name), bytes);
    }
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
    server?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const slide = (page: Page) =>
    page.evaluate(() => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide') ?? null);
  const next = (page: Page) =>
    page.evaluate(() => {
      document
        .querySelector('.dm-stage')!
        .dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    });
  const watchErrors = (page: Page) => {
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => {
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
    });
    page.on('response', (r) => {
      if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) errors.push(`${r.status()} ${r.url()}`);
    });
    return errors;
  };

  it('plays the first slide and resumes at the slide reached after a reload', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = watchErrors(page);
    await page.goto(`${base}/web/index.html`);
    await page.waitForSelector('.dm-stage[data-ccf-slide="welcome"]');
    expect(await page.title()).toBe(fixture.title);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
    expect(await page.isVisible('#resume-status')).toBe(false);
    expect(await page.isVisible('#launch-fallback')).toBe(false);
    await next(page);
    await page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
    await page.waitForFunction(() =>
      Object.keys(localStorage).some(
        (k) => k.startsWith('dunmarrow.web.v1:') && JSON.parse(localStorage.getItem(k)!).location !== '',
      ),
    );
    const stored = await page.evaluate(() => Object.entries(localStorage));
    expect(stored).toHaveLength(1);
    expect(stored[0]![0]).toMatch(/^dunmarrow\.web\.v1:[0-9a-f]{64}$/);
    expect(JSON.parse(stored[0]![1]).version).toBe(1);

    await page.reload();
    await page.waitForSelector('.dm-stage');
    await page.waitForFunction(() => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide') === 'lesson');
    expect(await slide(page)).toBe('lesson');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('plays with storage disabled and shows the resume notice once', async () => {
    const context = await browser.newContext();
    await context.addInitScript(() => {
      Object.defineProperty(window, 'localStorage', {
        get() {
          throw new DOMException('The operation is insecure.', 'SecurityError');
        },
      });
    });
    const page = await context.newPage();
    await page.goto(`${base}/web/index.html`);
    await page.waitForSelector('.dm-stage[data-ccf-slide="welcome"]');
    const status = await page.waitForSelector('#resume-status:not([hidden])');
    expect(await status.textContent()).toBe(
      'Resume is unavailable in this browser. You can continue; progress is kept only for this session.',
    );
    await next(page);
    await page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
    expect(await page.locator('#resume-status').count()).toBe(1);
    await context.close();
  });

  it('plays a preview copy from a folder on disk with its banner and stores nothing', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = watchErrors(page);
    await page.goto(`file://${folder}/index.html`);
    await page.waitForSelector('.dm-stage[data-ccf-slide="welcome"]');
    expect(await page.title()).toBe(`Preview: ${fixture.title}`);
    expect(await page.isVisible('#preview-banner')).toBe(true);
    await next(page);
    await page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
    expect(await page.evaluate(() => localStorage.length)).toBe(0);
    await page.screenshot({ path: join(tmpdir(), 'pelmar-preview-copy.png') });
    expect(errors).toEqual([]);
    await context.close();
  });
});
