// @vitest-environment node
// The editor page in Debian's Chromium, in browser mode (no host).
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, startEditor, type EditorHarness } from './harness';

// Kept with the end-to-end screenshots, which CI collects.
const ARTIFACTS = fileURLToPath(new URL('../../../../e2e/artifacts/browser', import.meta.url));
let h: EditorHarness;

beforeAll(async () => {
  if (!hasChromium) return;
  h = await startEditor();
  mkdirSync(ARTIFACTS, { recursive: true });
}, 120_000);
afterAll(async () => {
  await h?.close();
});

const handle = (page: Page, size: string) => page.locator(`[data-resize="${size}"]`);
const cssVar = (page: Page, name: string) =>
  page.evaluate(
    (n) => getComputedStyle(document.querySelector('.dm-editor-workspace')!).getPropertyValue(n).trim(),
    name,
  );

describe.skipIf(!hasChromium)('editor page in Chromium', () => {
  it('resizes the slides panel with keys and the pointer, Escape restores, and a reload keeps the layout', async () => {
    const page = await h.open({ width: 1400, height: 800 });
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.waitForSelector('[data-status="ready"]');
    const slides = handle(page, 'slidesWidth');
    expect(await slides.getAttribute('aria-valuenow')).toBe('240');
    await slides.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Shift+ArrowRight');
    expect(await slides.getAttribute('aria-valuenow')).toBe('290');
    await page.keyboard.press('End');
    expect(await cssVar(page, '--dm-slides-panel-width')).toBe('360px');
    await page.keyboard.press('Home');
    expect(await slides.getAttribute('aria-valuenow')).toBe('180');

    const box = (await slides.boundingBox())!;
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 50, y, { steps: 4 });
    expect(await slides.getAttribute('aria-valuenow')).toBe('230');
    await page.keyboard.press('Escape');
    await page.mouse.up();
    expect(await slides.getAttribute('aria-valuenow')).toBe('180');

    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 70, y, { steps: 4 });
    await page.mouse.up();
    expect(await slides.getAttribute('aria-valuenow')).toBe('250');

    // The inspector grows leftwards.
    const inspector = handle(page, 'inspectorWidth');
    const ib = (await inspector.boundingBox())!;
    await page.mouse.move(ib.x + 2, ib.y + 100);
    await page.mouse.down();
    await page.mouse.move(ib.x - 60, ib.y + 100, { steps: 4 });
    await page.mouse.up();
    expect(await inspector.getAttribute('aria-valuenow')).toBe('362');

    await page.reload();
    await page.waitForSelector('[data-status="ready"]');
    expect(await handle(page, 'slidesWidth').getAttribute('aria-valuenow')).toBe('250');
    expect(await handle(page, 'inspectorWidth').getAttribute('aria-valuenow')).toBe('362');
    await page.context().close();
  }, 60_000);

  it('Alt+Q searches and runs a command; an unavailable choice keeps the search open with its reason', async () => {
    const page = await h.open();
    await page.locator('[data-editor-root]').focus();
    await page.keyboard.press('Alt+q');
    const field = page.getByRole('combobox', { name: 'Command name' });
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await field.fill('undo');
    await page.keyboard.press('Enter');
    expect(await page.locator('.dm-command-search__status').textContent()).toBe('Open a course first.');
    await field.fill('hide slides');
    expect(await page.locator('.dm-command-search__status').textContent()).toBe('1 matching commands');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.dm-command-search').count()).toBe(0);
    await expect.poll(() => page.locator('#dm-slides-panel').count()).toBe(0);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('dunmarrow.panel-layout')!).slidesCollapsed)).toBe(
      true,
    );
    await page.evaluate(() => localStorage.clear());
    await page.context().close();
  }, 60_000);

  it('"?" lists 46 shortcut rows and 10 text keys; typed into a field it stays a character', async () => {
    const page = await h.open();
    await page.locator('[data-editor-root]').focus();
    await page.keyboard.press('Shift+Slash');
    await page.waitForSelector('.dm-shortcuts-dialog[open]');
    expect(await page.locator('[data-shortcut-body="commands"] tr').count()).toBe(46);
    expect(await page.locator('[data-shortcut-body="text"] tr[data-text-key]').count()).toBe(10);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(
      'Close keyboard shortcuts',
    );
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.dm-shortcuts-dialog').count()).toBe(0);

    await page.keyboard.press('Alt+q');
    const field = page.getByRole('combobox', { name: 'Command name' });
    await field.pressSequentially('a?');
    expect(await field.inputValue()).toBe('a?');
    expect(await page.locator('.dm-shortcuts-dialog').count()).toBe(0);
    await page.context().close();
  }, 60_000);

  it('Shift+F10 opens a tab menu whose disabled items show their reasons; choosing runs through the shell', async () => {
    const page = await h.open();
    await page.locator('[data-tab="View"]').focus();
    await page.keyboard.press('Shift+F10');
    const menu = page.getByRole('menu', { name: 'View commands' });
    await menu.waitFor();
    const story = menu.locator('[data-item-id="story-view"]');
    expect(await story.getAttribute('aria-disabled')).toBe('true');
    expect(await story.getAttribute('title')).toBe('Open a course first.');
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.itemId)).toBe('slide-master');
    await page.keyboard.press('h');
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.itemId)).toBe('slides');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.dm-context-menu').count()).toBe(0);
    await expect.poll(() => page.locator('#dm-slides-panel').count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-tab'))).toBe('View');
    await page.evaluate(() => localStorage.clear());
    await page.context().close();
  }, 60_000);

  it('forced colours give the contrast appearance; a stored choice wins', async () => {
    const page = await h.open({ forcedColors: true });
    expect(await page.evaluate(() => document.documentElement.dataset.dmAppearance)).toBe('contrast');
    await page.evaluate(() => localStorage.setItem('dunmarrow.appearance', 'light'));
    await page.reload();
    await page.waitForSelector('[data-status="ready"]');
    expect(await page.evaluate(() => document.documentElement.dataset.dmAppearance)).toBe('light');
    await page.evaluate(() => localStorage.clear());
    await page.context().close();
  }, 60_000);

  it('a disabled command pressed on the command bar shows its reason in the status line', async () => {
    const page = await h.open();
    await page.locator('[data-tab="Slides"]').click();
    await page.locator('[data-command="import-slides"]').dispatchEvent('click');
    const toast = page.locator('[data-status-toast]');
    expect(await toast.getAttribute('data-status-toast-visible')).toBe('true');
    expect(await toast.locator('.dm-status-toast__text').textContent()).toContain('Not in version 1');
    await toast.getByRole('button', { name: 'Dismiss status message' }).click();
    expect(await toast.getAttribute('data-status-toast-visible')).toBe('false');
    await page.context().close();
  }, 60_000);

  const appearances = [
    [1280, 800, 'light'],
    [1280, 800, 'dark'],
    [1280, 800, 'contrast'],
    [780, 620, 'light'],
    [780, 620, 'dark'],
    [780, 620, 'contrast'],
  ] as const;
  it.each(appearances)(
    'the empty editor at %ix%i in the %s appearance has no serious or critical axe findings, and a screenshot is kept',
    async (width, height, appearance) => {
      const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
      const page = await h.open({ width, height });
      await page.evaluate((a) => localStorage.setItem('dunmarrow.appearance', a), appearance);
      await page.reload();
      await page.waitForSelector('[data-status="ready"]');
      await page.evaluate(axe);
      const found = await page.evaluate(async () => {
        const w = window as unknown as {
          axe: { run(): Promise<{ violations: Array<{ id: string; impact: string; nodes: unknown[] }> }> };
        };
        const r = await w.axe.run();
        return r.violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id} (${v.nodes.length})`);
      });
      expect(found, `${appearance} ${width}x${height}`).toEqual([]);
      // Nothing spills out of the window at this size.
      const overflow = await page.evaluate(() => ({
        w: document.documentElement.scrollWidth,
        h: document.documentElement.scrollHeight,
      }));
      expect(overflow.w).toBeLessThanOrEqual(width);
      expect(overflow.h).toBeLessThanOrEqual(height);
      await page.screenshot({ path: `${ARTIFACTS}/editor-${width}x${height}-${appearance}.png` });
      await page.context().close();
    },
    90_000,
  );
});
