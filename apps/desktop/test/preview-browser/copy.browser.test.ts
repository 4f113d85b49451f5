// A preview copy written file by file into a folder, as the host writes it, then opened from disk
// in Debian's Chromium: the course plays and the device toolbar sizes and remembers the stage.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { buildModuleRuntime } from '../../../../packages/publisher/src/web/node-runtime';
import { openPreviewCopyInBrowser, type PreviewCopyHost } from '../../src/preview/browser';
import fixture from '../../../../packages/publisher/test/fixtures/quiz-course.json';

const CHROMIUM = '/usr/bin/chromium';
const SHOTS = join(import.meta.dirname, '../../../../e2e/artifacts/preview-browser');

describe.skipIf(!existsSync(CHROMIUM))('preview copy in Chromium', { timeout: 60_000 }, () => {
  let browser: Browser;
  let root: string;
  let index = '';
  const order: string[] = [];

  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), 'pelmar-copy-'));
    const folderHost: PreviewCopyHost = {
      begin: async () => 'f'.repeat(32),
      write: async (session, path, bytes) => {
        order.push(path);
        const target = join(root, session, path);
        mkdirSync(dirname(target), { recursive: true });
        writeFileSync(target, bytes, { flag: 'wx' });
      },
      open: async (session) => {
        index = join(root, session, 'index.html');
      },
    };
    const runtime = new TextEncoder().encode(await buildModuleRuntime());
    const svg = new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>');
    const store = { exists: (p: string) => p === 'assets/exit%20sign.svg', readFile: () => svg };
    await openPreviewCopyInBrowser(structuredClone(fixture), store, runtime, folderHost);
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
    mkdirSync(SHOTS, { recursive: true });
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  const KEY = `dunmarrow.preview-device.v1:${fixture.id}`;
  const status = (page: Page) => page.textContent('#preview-device-size');
  async function open(stored?: string): Promise<Page> {
    const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
    if (stored !== undefined) await context.addInitScript(([k, v]) => localStorage.setItem(k!, v!), [KEY, stored]);
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error', e.message));
    page.on('console', (m) => m.type() === 'error' && console.error('console', m.text()));
    await page.goto(`file://${index}`);
    await page.waitForSelector('.dm-stage[data-ccf-slide="welcome"]');
    return page;
  }

  it('was written with the launch page last and plays its first slide', async () => {
    expect(order.at(-1)).toBe('index.html');
    expect(readFileSync(index, 'utf8')).toContain('data-preview-device-toolbar');
    const page = await open();
    expect(await page.title()).toBe(`Preview: ${fixture.title}`);
    expect(await status(page)).toMatch(/^Fit · \d+ × \d+$/);
    expect(await page.getAttribute('#preview-device-toolbar', 'data-preview-active-device')).toBe('fit');
    expect(await page.isHidden('[data-preview-orientation-group]')).toBe(true);
    await page.screenshot({ path: join(SHOTS, 'fit.png') });
    await page.context().close();
  });

  it('opens at a stored phone landscape and switches to landscape desktop at the canvas size', async () => {
    const page = await open(JSON.stringify({ device: 'phone', orientation: 'landscape', hidden: false }));
    expect(await status(page)).toBe('Phone · 667 × 375');
    expect(await page.evaluate(() => getComputedStyle(document.getElementById('course')!).width)).toBe('667px');
    await page.click('[data-preview-device="desktop"]');
    expect(await status(page)).toBe('Desktop · 960 × 540');
    expect(await page.getAttribute('[data-preview-orientation="landscape"]', 'aria-pressed')).toBe('true');
    await page.click('[data-preview-device="phone"]');
    expect(await status(page)).toMatch(/^Phone · 390 × 844( · shown at \d+%)?$/);
    expect(JSON.parse((await page.evaluate((k) => localStorage.getItem(k), KEY))!)).toEqual({
      device: 'phone',
      orientation: 'portrait',
      hidden: false,
    });
    await page.screenshot({ path: join(SHOTS, 'phone-portrait.png') });
    await page.context().close();
  });

  it('scales a tablet into a 1000 × 700 stage and reports the percentage', async () => {
    const page = await open(JSON.stringify({ device: 'tablet', orientation: 'landscape', hidden: false }));
    await page.addStyleTag({
      content: '#preview-device-stage { flex: none !important; width: 1000px; height: 700px; }',
    });
    // The full-size stage may already show the tablet slightly scaled ("shown at 100%"); wait for the
    // resize to the fixed stage to reach the status line. A stuck status still fails the expectation below.
    await page
      .waitForFunction(
        () => / shown at (?!100%)/.test(document.getElementById('preview-device-size')!.textContent!),
        null,
        {
          timeout: 10_000,
        },
      )
      .catch(() => undefined);
    expect(await status(page)).toBe('Tablet · 1024 × 768 · shown at 87%');
    const scale = Math.min(1, 968 / 1024, 668 / 768);
    const transform = await page.evaluate(() => document.getElementById('course')!.style.transform);
    expect(transform).toMatch(/^translate\(-50%, -50%\) scale\([0-9.]+\)$/);
    expect(Number(/scale\(([0-9.]+)\)/.exec(transform)![1])).toBeCloseTo(scale, 5);
    await page.context().close();
  });

  it.each([
    [
      'a value of 500 characters',
      JSON.stringify({ device: 'phone', orientation: 'portrait', hidden: false, pad: 'x'.repeat(460) }),
    ],
    ['an unknown device', JSON.stringify({ device: 'watch', orientation: 'portrait', hidden: true })],
    ['text that is not JSON', '{'],
  ])('ignores %s and starts at Fit with the toolbar shown', async (_, stored) => {
    if (_ === 'a value of 500 characters') expect(stored.length).toBeGreaterThanOrEqual(500);
    const page = await open(stored);
    expect(await page.getAttribute('#preview-device-toolbar', 'data-preview-active-device')).toBe('fit');
    expect(await page.getAttribute('#preview-device-toolbar', 'data-preview-active-orientation')).toBe('landscape');
    expect(await page.getAttribute('#preview-device-toolbar', 'data-hidden')).toBeNull();
    await page.context().close();
  });

  it('hides and shows the toolbar, moving the focus to the other button', async () => {
    const page = await open();
    await page.click('[data-preview-toolbar-hide]');
    expect(await page.isVisible('#preview-device-controls')).toBe(false);
    expect(await page.evaluate(() => document.activeElement?.hasAttribute('data-preview-toolbar-show'))).toBe(true);
    await page.screenshot({ path: join(SHOTS, 'toolbar-hidden.png') });
    await page.keyboard.press('Enter');
    expect(await page.isVisible('#preview-device-controls')).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.hasAttribute('data-preview-toolbar-hide'))).toBe(true);
    expect(await page.getAttribute('[data-preview-toolbar-hide]', 'aria-expanded')).toBe('true');
    await page.context().close();
  });
});
