// @vitest-environment node
// The editor with the sample course open in Debian's Chromium at the window sizes the layout
// rules name: nothing scrolls sideways, the ribbon fits or folds, the stage bar stays one row,
// the stage keeps a usable size, and the pictures are kept for looking at.
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, openSampleOnStage, startEditor, type EditorHarness } from './harness';

const ARTIFACTS = fileURLToPath(new URL('../../../../e2e/artifacts', import.meta.url));
let h: EditorHarness;

beforeAll(async () => {
  if (!hasChromium) return;
  h = await startEditor();
  mkdirSync(ARTIFACTS, { recursive: true });
}, 120_000);
afterAll(async () => {
  await h?.close();
});

type Rect = { left: number; top: number; right: number; bottom: number };
const overlaps = (a: Rect, b: Rect) =>
  a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

/** Collects the page's error events from the start, so a resize-observer loop is seen. */
async function openWatched(width: number, height: number): Promise<Page> {
  const page = await h.open({ width, height });
  await page.evaluate(() => localStorage.clear());
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { __errors: string[] }).__errors = seen;
    window.addEventListener('error', (e) => seen.push(String(e.message)));
  });
  await page.reload();
  await page.waitForSelector('[data-editor-root][data-status="ready"]');
  await openSampleOnStage(page);
  return page;
}

const errors = (page: Page) => page.evaluate(() => (window as unknown as { __errors: string[] }).__errors);

const rectOf = (page: Page, selector: string) =>
  page.evaluate((s) => {
    const r = document.querySelector(s)?.getBoundingClientRect();
    return r ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : undefined;
  }, selector);

/** One row when every shown control of the stage bar crosses one common horizontal line. */
const barRows = (page: Page) =>
  page.evaluate(() => {
    const el = document.querySelector<HTMLElement>('[data-stage-toolbar]')!;
    const boxes = [...el.children].map((c) => c.getBoundingClientRect()).filter((r) => r.width > 1 && r.height > 1);
    const oneLine = Math.max(...boxes.map((r) => r.top)) < Math.min(...boxes.map((r) => r.bottom));
    return { rows: oneLine ? 1 : 2, scroll: el.scrollWidth - el.clientWidth };
  });

const SIZES = [
  [780, 620],
  [860, 700],
  [1024, 700],
  [1100, 760],
  [1180, 800],
  [1200, 800],
  [1280, 800],
  [1300, 800],
  [1600, 900],
] as const;

describe.skipIf(!hasChromium)('editor layout with the sample course', () => {
  it.each(SIZES)(
    'at %i × %i nothing scrolls sideways, the ribbon fits or folds, the stage bar is one row and the stage stays usable',
    async (width, height) => {
      const page = await openWatched(width, height);
      await page.screenshot({ path: `${ARTIFACTS}/layout-${width}x${height}.png` });
      for (const tab of ['Home', 'Insert', 'Format', 'View']) {
        await page.locator(`[data-tab="${tab}"]`).click();
        const ribbon = await page.evaluate(() => {
          const groups = document.querySelector<HTMLElement>('.dm-command-bar__groups')!;
          const tabs = document.querySelector<HTMLElement>('.dm-command-bar__tabs')!;
          const box = groups.getBoundingClientRect();
          const cut = [...groups.querySelectorAll<HTMLElement>('.dm-command-bar__group, [data-ribbon-more]')].filter(
            (g) => g.getBoundingClientRect().right > box.right + 0.5,
          ).length;
          return {
            scroll: groups.scrollWidth - groups.clientWidth,
            tabsScroll: tabs.scrollWidth - tabs.clientWidth,
            cut,
          };
        });
        expect(ribbon, `${tab} tab at ${width}`).toEqual({ scroll: 0, tabsScroll: 0, cut: 0 });
      }
      const page2 = await page.evaluate(() => ({
        w: document.documentElement.scrollWidth,
        h: document.documentElement.scrollHeight,
      }));
      expect(page2.w).toBeLessThanOrEqual(width);
      expect(page2.h).toBeLessThanOrEqual(height);

      expect(await barRows(page)).toEqual({ rows: 1, scroll: 0 });

      // The stage shows the slide at a size that can be worked on, and the inspector is on screen.
      const fit = Number(
        /Fit \((\d+)%\)/.exec((await page.locator('[data-stage-zoom] option[value="fit"]').textContent()) ?? '')?.[1],
      );
      expect(fit, `fit at ${width} × ${height}`).toBeGreaterThanOrEqual(20);
      const inspector = (await rectOf(page, '#dm-inspector-panel'))!;
      expect(inspector.bottom).toBeLessThanOrEqual(height + 0.5);
      expect(inspector.right).toBeLessThanOrEqual(width + 0.5);

      expect((await errors(page)).filter((e) => /ResizeObserver/.test(e))).toEqual([]);
      await page.context().close();
    },
    90_000,
  );

  it('the live announcement is read out but not shown, and leaves the stage bar on one row', async () => {
    const page = await openWatched(1280, 800);
    await page.locator('[data-stage-canvas] [data-edit-object="w-intro"]').click();
    await page.keyboard.press('Delete');
    const live = page.locator('.dm-stage-announcement');
    await expect.poll(() => live.textContent()).toMatch(/^Delete /);
    const box = (await live.boundingBox())!;
    expect(box.width * box.height).toBeLessThanOrEqual(1);
    expect(await live.getAttribute('aria-live')).toBe('polite');
    expect(await barRows(page)).toEqual({ rows: 1, scroll: 0 });
    await page.context().close();
  }, 60_000);

  it.each([
    [1024, 700],
    [1280, 800],
  ] as const)(
    'at %i × %i the placement hint sits clear of the stage bar, and the editing tip never covers the text',
    async (width, height) => {
      const page = await openWatched(width, height);
      await page.locator('[data-tab="Insert"]').click();
      await page.locator('[data-command="insert-text"]').click();
      const hint = (await rectOf(page, '[data-placement-hint]'))!;
      const viewport = (await rectOf(page, '[data-stage-viewport]'))!;
      const toolbar = (await rectOf(page, '[data-stage-toolbar]'))!;
      expect(overlaps(hint, toolbar)).toBe(false);
      expect(hint.top).toBeGreaterThanOrEqual(viewport.top - 0.5);
      await page.keyboard.press('Escape');

      // The sample's first title sits at the top of the slide.
      const title = page
        .locator('[data-stage-canvas] [data-edit-object]')
        .filter({ hasText: 'A healthier desk' })
        .first();
      await title.dblclick();
      await page.waitForSelector('[data-direct-help]');
      const tip = (await rectOf(page, '[data-direct-help]'))!;
      const text = (await rectOf(page, '[data-direct-text]'))!;
      expect(overlaps(tip, text)).toBe(false);
      expect(overlaps(tip, toolbar)).toBe(false);
      await page.context().close();
    },
    60_000,
  );

  const appearances = ['light', 'dark', 'contrast'] as const;
  it.each(appearances)(
    'in the %s appearance disabled ribbon commands look disabled and the open course has no serious axe findings',
    async (appearance) => {
      const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
      const page = await h.open({ width: 1280, height: 800 });
      await page.evaluate((a) => localStorage.setItem('dunmarrow.appearance', a), appearance);
      await page.reload();
      await page.waitForSelector('[data-status="ready"]');
      await openSampleOnStage(page);
      await page.locator('[data-tab="Home"]').click();
      const looks = await page.evaluate(() => {
        const read = (el: Element) => {
          const s = getComputedStyle(el);
          return {
            color: s.color,
            border: `${s.borderStyle} ${s.borderColor}`,
            decoration: s.textDecorationLine,
            cursor: s.cursor,
            opacity: s.opacity,
          };
        };
        const items = [...document.querySelectorAll('.dm-command-bar__item')];
        const on = items.find((i) => i.getAttribute('aria-disabled') !== 'true');
        const off = items.find((i) => i.getAttribute('aria-disabled') === 'true');
        return { on: on && read(on), off: off && read(off) };
      });
      expect(looks.on && looks.off).toBeTruthy();
      // Two or more of colour, border, decoration and cursor set a disabled command apart.
      const differing = (['color', 'border', 'decoration', 'cursor'] as const).filter(
        (k) => looks.on![k] !== looks.off![k],
      );
      expect(differing.length, JSON.stringify(looks)).toBeGreaterThanOrEqual(2);
      const contrast = await page.evaluate(() => {
        const parse = (c: string) => (c.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
        const lum = (c: number[]) => {
          const [r, g, b] = c.map((v) => {
            const s = v / 255;
            return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
          });
          return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
        };
        const ratio = (a: string, b: string) => {
          const [x, y] = [lum(parse(a)), lum(parse(b))].sort((p, q) => q - p);
          return (x! + 0.05) / (y! + 0.05);
        };
        const off = document.querySelector('.dm-command-bar__item[aria-disabled="true"]')!;
        const on = document.querySelector('.dm-command-bar__item:not([aria-disabled="true"])')!;
        const bg = getComputedStyle(document.querySelector('.dm-command-bar')!).backgroundColor;
        return { disabled: ratio(getComputedStyle(off).color, bg), enabled: ratio(getComputedStyle(on).color, bg) };
      });
      // Still legible, and plainly weaker than an enabled command (the same colour is allowed only
      // where the border and decoration carry the difference, as in high contrast).
      expect(contrast.disabled).toBeGreaterThanOrEqual(3);
      if (appearance !== 'contrast') expect(contrast.enabled / contrast.disabled).toBeGreaterThanOrEqual(1.8);

      await page.evaluate(axe);
      const found = await page.evaluate(async () => {
        const w = window as unknown as {
          axe: {
            run(
              ctx: unknown,
              o: unknown,
            ): Promise<{ violations: Array<{ id: string; impact: string; nodes: Array<{ target: unknown }> }> }>;
          };
        };
        const r = await w.axe.run({ exclude: [['[data-stage-canvas]'], ['[data-thumbnail-slide]']] }, {});
        return r.violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id} ${JSON.stringify(v.nodes.slice(0, 3).map((n) => n.target))}`);
      });
      expect(found, appearance).toEqual([]);
      await page.screenshot({ path: `${ARTIFACTS}/layout-1280x800-${appearance}.png` });
      await page.context().close();
    },
    90_000,
  );
});
