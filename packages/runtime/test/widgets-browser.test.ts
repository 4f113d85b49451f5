// Widgets and a lesson page played in Debian's Chromium: keyboard patterns, hidden media, continue gates, embeds,
// media sizes and axe-core.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Server } from 'node:http';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  buildDemo,
  chromiumAvailable,
  demoEvents,
  ffmpegAvailable,
  goToSlide,
  launch,
  loadDemo,
  makeFixtureMedia,
  serve,
} from './browser-harness';

const SHOTS = resolve(import.meta.dirname, '../../../e2e/artifacts');
const AXE = resolve(import.meta.dirname, '../../../node_modules/axe-core/axe.min.js');
const SLOW = 180_000;
let browser: Browser;
let server: Server;
let base = '';
let outDir = '';

async function open(slide: string, query = '', width = 1000, height = 700): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: 1 });
  await loadDemo(page, `${base}?course=widgets${query}`);
  await goToSlide(page, slide);
  await page.waitForSelector(`.dm-stage[data-ccf-slide="${slide}"]`);
  return page;
}

const attr = (page: Page, selector: string, name: string) => page.locator(selector).first().getAttribute(name);
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return el?.id || el?.getAttribute('data-ccf-arrow') || el?.className || null;
  });
const shownPanels = (page: Page, widget: string) =>
  page.evaluate(
    (w) =>
      [...document.querySelectorAll<HTMLElement>(`[data-ccf-widget="${w}"] [data-ccf-panel]`)]
        .filter((h) => h.closest('[data-ccf-widget]')?.getAttribute('data-ccf-widget') === w && !h.hidden)
        .map((h) => h.getAttribute('data-ccf-panel')),
    widget,
  );

async function axe(page: Page) {
  await page.addScriptTag({ content: readFileSync(AXE, 'utf8') });
  return page.evaluate(async () => {
    const r = await (window as any).axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
    });
    return r.violations.map((v: any) => `${v.id}: ${v.nodes.map((n: any) => n.target.join(' ')).join(', ')}`);
  });
}

describe.skipIf(!chromiumAvailable)('widgets and lesson pages in Chromium', () => {
  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), 'dm-runtime-widgets-'));
    await buildDemo(outDir);
    if (ffmpegAvailable) makeFixtureMedia(outDir);
    const s = await serve(outDir);
    server = s.server;
    base = s.url;
    browser = await launch(['--autoplay-policy=no-user-gesture-required']);
    mkdirSync(SHOTS, { recursive: true });
  }, SLOW);
  afterAll(async () => {
    await browser?.close();
    server?.close();
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  }, SLOW);

  it(
    'tabs wrap and select with the arrow keys; a video in a closed tab does not autoplay and is paused when its tab is left',
    async () => {
      const page = await open('widgets');
      const tab = (n: number) => page.locator('[data-ccf-widget="tabs"] [role="tab"]').nth(n);
      await tab(0).focus();
      await page.keyboard.press('ArrowLeft');
      expect([await tab(2).getAttribute('aria-selected'), await shownPanels(page, 'tabs')]).toEqual([
        'true',
        ['tab-c-panel'],
      ]);
      expect(await tab(2).evaluate((el) => el === document.activeElement)).toBe(true);
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('End');
      await page.keyboard.press('Home');
      expect(await shownPanels(page, 'tabs')).toEqual(['tab-a-panel']);
      expect(await page.locator('[data-ccf-widget="tabs"] [role="tab"][tabindex="0"]').count()).toBe(1);
      if (ffmpegAvailable) {
        const video = page.locator('[data-ccf-object="tab-video"] video');
        // Autoplay follows the slide's timeline: it must not start while its tab is closed.
        await page.waitForFunction(() => (window as any).dmDemo.player.getState().timelines.base.ended === true);
        expect(await video.evaluate((v: HTMLVideoElement) => [v.paused, v.currentTime])).toEqual([true, 0]);
        await tab(1).click();
        await video.evaluate(async (v: HTMLVideoElement) => {
          v.muted = true;
          await v.play();
        });
        expect(await video.evaluate((v: HTMLVideoElement) => v.paused)).toBe(false);
        await page.keyboard.press('ArrowRight');
        expect(await shownPanels(page, 'tabs')).toEqual(['tab-c-panel']);
        expect(await video.evaluate((v: HTMLVideoElement) => v.paused)).toBe(true);
      }
      await page.close();
    },
    SLOW,
  );

  it(
    'a flip card turns by keyboard and click, but a link on its back opens without turning it',
    async () => {
      const page = await open('widgets');
      const face = page.locator('[data-ccf-flip-card="card-1"] .dm-flip-face');
      expect(await face.getAttribute('aria-label')).toBe('Front one');
      await face.focus();
      await page.keyboard.press('Enter');
      expect(await face.getAttribute('aria-pressed')).toBe('true');
      expect(await shownPanels(page, 'flip')).toEqual(['card-1-back', 'card-2-front']);
      await page.locator('[data-ccf-object="card-1-link"]').click();
      expect(await face.getAttribute('aria-pressed')).toBe('true');
      const opened = (await demoEvents(page)).filter((e: any) => e.type === 'openUrlRequested');
      expect(opened.map((e: any) => e.url)).toEqual(['https://example.org/reading']);
      await face.focus();
      await page.keyboard.press('Space');
      expect(await face.getAttribute('aria-pressed')).toBe('false');
      await page.locator('[data-ccf-object="card-2-ft"]').click();
      expect(await attr(page, '[data-ccf-flip-card="card-2"] .dm-flip-face', 'aria-pressed')).toBe('true');
      expect(await attr(page, '[data-ccf-flip-card="card-2"]', 'data-ccf-flipped-once')).toBe('');
      await page.close();
    },
    SLOW,
  );

  it(
    'the accordion keeps one item open; the clamped carousel hands focus to Previous at its end',
    async () => {
      const page = await open('widgets');
      const header = (n: number) => page.locator('[data-ccf-widget="acc"] .dm-widget-header').nth(n);
      expect([await header(0).getAttribute('aria-expanded'), await header(1).getAttribute('aria-expanded')]).toEqual([
        'true',
        'false',
      ]);
      await header(1).click();
      expect(await shownPanels(page, 'acc')).toEqual(['acc-2-panel']);
      await page.keyboard.press('ArrowDown');
      expect(await header(0).evaluate((el) => el === document.activeElement)).toBe(true);

      const prev = page.locator('[data-ccf-widget="car"] [data-ccf-arrow="previous"]');
      const next = page.locator('[data-ccf-widget="car"] [data-ccf-arrow="next"]');
      expect(await prev.isDisabled()).toBe(true);
      await next.focus();
      await page.keyboard.press('Enter');
      await page.keyboard.press('Enter');
      expect(await next.isDisabled()).toBe(true);
      expect(await focused(page)).toBe('previous');
      expect(await page.locator('[data-ccf-widget="car"] .dm-widget-position').textContent()).toBe('3 / 3');
      await page.close();
    },
    SLOW,
  );

  it(
    'hotspots open one spot at a time and close on Escape; process, timeline and reveal lists keep their rules',
    async () => {
      const page = await open('widgets-2');
      const pin = (n: number) => page.locator('[data-ccf-marker-pin]').nth(n);
      await pin(0).click();
      await pin(1).click();
      expect([await pin(0).getAttribute('aria-expanded'), await shownPanels(page, 'hot')]).toEqual([
        'false',
        ['spot-2-panel'],
      ]);
      await page.keyboard.press('Escape');
      expect(await shownPanels(page, 'hot')).toEqual([]);

      const step = (n: number) => page.locator('[data-ccf-widget="proc"] .dm-widget-item').nth(n);
      const procPrev = page.locator('[data-ccf-widget="proc"] [data-ccf-arrow="previous"]');
      expect([await step(0).getAttribute('aria-expanded'), await procPrev.isDisabled()]).toEqual(['true', true]);
      await step(0).click();
      expect(await shownPanels(page, 'proc')).toEqual(['proc-1-panel']);
      await page.locator('[data-ccf-widget="proc"] [data-ccf-arrow="next"]').click();
      expect([await shownPanels(page, 'proc'), await procPrev.isDisabled()]).toEqual([['proc-2-panel'], false]);

      const node = (n: number) => page.locator('[data-ccf-widget="tl"] .dm-widget-item').nth(n);
      expect(await shownPanels(page, 'tl')).toEqual([]);
      await node(1).click();
      expect(await shownPanels(page, 'tl')).toEqual(['tl-2-panel']);
      await node(1).click();
      expect(await shownPanels(page, 'tl')).toEqual([]);
      await node(1).focus();
      await page.keyboard.press('End');
      expect(await node(2).evaluate((el) => el === document.activeElement)).toBe(true);
      expect(await node(2).locator('.dm-widget-time').textContent()).toBe('2010');

      const card = (n: number) => page.locator('[data-ccf-widget="ctr"] .dm-widget-item').nth(n);
      await card(0).focus();
      await page.keyboard.press('Enter');
      expect(await shownPanels(page, 'ctr')).toEqual(['ctr-1-panel']);
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Enter');
      expect([await shownPanels(page, 'ctr'), await card(0).getAttribute('aria-expanded')]).toEqual([
        ['ctr-2-panel'],
        'false',
      ]);
      await page.keyboard.press('Enter');
      expect(await shownPanels(page, 'ctr')).toEqual([]);
      await page.close();
    },
    SLOW,
  );

  it(
    'axe-core finds no violation on the widget slides',
    async () => {
      for (const slide of ['widgets', 'widgets-2']) {
        const page = await open(slide);
        if (slide === 'widgets-2')
          await page.waitForFunction(() => !document.querySelector('[data-ccf-widget="hot"] [role="note"]'));
        await page.screenshot({ path: join(SHOTS, `runtime-${slide}.png`) });
        expect(await axe(page)).toEqual([]);
        await page.close();
      }
    },
    SLOW,
  );

  it(
    'a lesson page is revealed by its continue buttons while Next is held, and the embed loads nothing before its button',
    async () => {
      const page = await browser.newPage({ viewport: { width: 1000, height: 800 }, deviceScaleFactor: 1 });
      const embedRequests: string[] = [];
      page.on('request', (r) => {
        if (r.url().includes('embed.invalid')) embedRequests.push(r.url());
      });
      await loadDemo(page, `${base}?course=lesson&chrome=full`);
      await page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
      const shown = () =>
        page.evaluate(() =>
          [...document.querySelectorAll<HTMLElement>('[data-ccf-base] > [data-ccf-block]')]
            .filter((b) => !b.hidden)
            .map((b) => b.getAttribute('data-ccf-block')),
        );
      const held = () => page.locator('.dm-control-next').getAttribute('data-ccf-control-held');
      expect(await shown()).toEqual(['l-title', 'l-intro', 'l-full', 'l-keep', 'l-gate-1']);
      expect(await held()).not.toBeNull();
      await page.locator('[data-ccf-block="l-gate-1"] button').click();
      expect(await shown()).toEqual(['l-title', 'l-intro', 'l-full', 'l-keep', 'l-second', 'l-embed', 'l-gate-2']);
      expect(await page.evaluate(() => document.activeElement?.getAttribute('data-ccf-block'))).toBe('l-second');
      expect(await page.locator('[data-ccf-block="l-embed"] iframe').count()).toBe(0);
      expect(embedRequests).toEqual([]);
      await page.locator('[data-ccf-block="l-gate-2"] button').click();
      expect(await held()).toBeNull();
      // The lesson's accordion is a set of disclosures, one open at a time.
      const summary = (n: number) => page.locator('[data-ccf-block="l-acc"] summary').nth(n);
      const open = () =>
        page.evaluate(() =>
          [...document.querySelectorAll<HTMLDetailsElement>('[data-ccf-block="l-acc"] details')].map((d) => d.open),
        );
      await summary(0).click();
      await summary(1).click();
      await page.waitForFunction(
        () => !document.querySelector<HTMLDetailsElement>('[data-ccf-block="l-acc"] details')!.open,
      );
      expect(await open()).toEqual([false, true]);
      expect(
        await page.evaluate(() =>
          [...document.querySelectorAll('[data-ccf-block="l-acc"] [data-ccf-panel]')].map((h) =>
            h.getAttribute('data-ccf-panel-active'),
          ),
        ),
      ).toEqual(['false', 'true']);
      const snapshot = (await page.evaluate(() => (window as any).dmDemo.player.getState().widgets)).find(
        (w: any) => w.id === 'l-acc',
      );
      expect(snapshot).toEqual({ id: 'l-acc', family: 'accordion', activePanelIds: ['l-acc-2-panel'] });
      // Flowing widgets: a flip card turns by keyboard, hotspot pins sit on their picture.
      const face = page.locator('[data-ccf-flip-card="l-card-1"] .dm-flip-face');
      await face.focus();
      await page.keyboard.press('Enter');
      expect(await face.getAttribute('aria-pressed')).toBe('true');
      await page.waitForSelector('[data-ccf-block="l-hot"] [data-ccf-hotspot-image] img');
      const boxes = await page.evaluate(() => {
        const image = document
          .querySelector('[data-ccf-block="l-hot"] [data-ccf-hotspot-image]')!
          .getBoundingClientRect();
        const pins = [...document.querySelectorAll('[data-ccf-block="l-hot"] [data-ccf-marker-pin]')].map((p) => {
          const r = p.getBoundingClientRect();
          return [(r.x + r.width / 2 - image.x) / image.width, (r.y + r.height / 2 - image.y) / image.height];
        });
        return pins.map(([x, y]) => [Math.round(x! * 100), Math.round(y! * 100)]);
      });
      expect(boxes).toEqual([
        [30, 40],
        [60, 40],
      ]);
      await page.waitForSelector('[data-ccf-block="l-file"] a[href]');
      await page.screenshot({ path: join(SHOTS, 'runtime-lesson.png'), fullPage: true });
      expect(await axe(page)).toEqual([]);
      await page.locator('[data-ccf-block="l-embed"] button').click();
      expect(await page.locator('[data-ccf-block="l-embed"] iframe').getAttribute('sandbox')).toBe('');
      expect(await page.locator('[data-ccf-block="l-embed"] iframe').getAttribute('src')).toBe(
        'https://embed.invalid/page',
      );
      await page.close();
      // The block button follows its slide link (on a fresh page: the loaded embed's frame may take the pointer).
      const again = await browser.newPage({ viewport: { width: 1000, height: 800 }, deviceScaleFactor: 1 });
      await loadDemo(again, `${base}?course=lesson&chrome=full`);
      for (const gate of ['l-gate-1', 'l-gate-2']) await again.locator(`[data-ccf-block="${gate}"] button`).click();
      await again.locator('[data-ccf-block="l-next"] button').click();
      await again.waitForFunction(() => (window as any).dmDemo.player.getState().currentSlideId === 'end');
      await again.close();
    },
    SLOW,
  );

  it(
    'a picture sized 50 % fills a 400 px column with narrow "full" and keeps half with "keep"; a 900 px column halves both',
    async () => {
      const results: Record<string, number[]> = {};
      for (const column of [400, 900]) {
        const page = await open('lesson', '', column + 32, 700);
        results[column] = await page.evaluate(() =>
          ['l-full', 'l-keep'].map((id) => {
            const wrap = document.querySelector<HTMLElement>(`[data-ccf-block="${id}"]`)!;
            const fig = wrap.querySelector('figure')!;
            return Math.round((fig.getBoundingClientRect().width / wrap.clientWidth) * 100);
          }),
        );
        const width = await page.evaluate(
          () => document.querySelector<HTMLElement>('[data-ccf-block="l-full"]')!.clientWidth,
        );
        expect(width).toBe(column);
        await page.close();
      }
      expect(results).toEqual({ 400: [100, 50], 900: [50, 50] });
    },
    SLOW,
  );
});
