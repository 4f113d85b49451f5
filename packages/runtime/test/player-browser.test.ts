// Plays the full-player fixture in Debian's Chromium: layers, chrome, bar, theme and the player sheet.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Server } from 'node:http';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  buildDemo,
  chromiumAvailable,
  ffmpegAvailable,
  launch,
  makeFixtureMedia,
  serve,
  demoEvents,
  demoState,
  goToSlide,
  loadDemo,
} from './browser-harness';

const SHOTS = resolve(import.meta.dirname, '../../../e2e/artifacts');
const AXE = resolve(import.meta.dirname, '../../../node_modules/axe-core/axe.min.js');
let browser: Browser;
let server: Server;
let base = '';
let outDir = '';

const events = demoEvents;
const state = demoState;
const hits = (page: Page) => page.evaluate(() => (window as any).dmDemo.player.getVariable('hits'));
const go = goToSlide;
const object = (page: Page, id: string) => page.locator(`[data-ccf-object="${id}"]`).first();
const focusedObject = (page: Page) =>
  page.evaluate(() => document.activeElement?.closest('[data-ccf-object]')?.getAttribute('data-ccf-object') ?? null);

async function open(query: string, width = 960, height = 640, colorScheme: 'light' | 'dark' = 'light'): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: 1, colorScheme });
  return loadDemo(page, `${base}?${query}`);
}

const SLOW = 180_000;

describe.skipIf(!chromiumAvailable)('the full player in Chromium', () => {
  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), 'dm-runtime-player-'));
    await buildDemo(outDir);
    if (ffmpegAvailable) makeFixtureMedia(outDir);
    const s = await serve(outDir);
    server = s.server;
    base = s.url;
    browser = await launch();
    mkdirSync(SHOTS, { recursive: true });
  });
  afterAll(async () => {
    await browser?.close();
    server?.close();
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  }, SLOW);

  it(
    'stacks layers by slide order in the generic profile and keeps one under the storyline profile',
    async () => {
      for (const [profile, expected] of [
        ['generic', ['A', 'B']],
        ['storyline', ['A']],
      ] as const) {
        const page = await open(`course=player&profile=${profile}`);
        await go(page, 'layers');
        await object(page, 'open-b').click();
        await object(page, 'open-a').click();
        expect((await state(page)).openLayerIds).toEqual(expected);
        const z = await page.evaluate(() =>
          [...document.querySelectorAll<HTMLElement>('section.dm-layer')].map((s) => [
            s.getAttribute('data-ccf-layer'),
            getComputedStyle(s).zIndex,
          ]),
        );
        expect(Object.fromEntries(z)).toEqual(profile === 'generic' ? { A: '1', B: '2' } : { A: '1' });
        await page.close();
      }
    },
    SLOW,
  );

  it(
    'blocks a base click and a base key press under a modal, runs the modal key, traps focus and gives it back',
    async () => {
      const page = await open('course=player');
      await go(page, 'layers');
      await object(page, 'open-m').click();
      expect((await state(page)).openLayerIds).toEqual(['M']);
      // Focus moved into the modal; Tab wraps inside it.
      expect(await focusedObject(page)).toBe('m-first');
      await page.keyboard.press('Tab');
      expect(await focusedObject(page)).toBe('m-close');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      const inside = await page.evaluate(() => !!document.activeElement?.closest('[data-ccf-layer="M"]'));
      expect(inside).toBe(true);
      // A real pointer click on the base lands on the modal, and a dispatched one is refused.
      const under = (await object(page, 'base-btn').boundingBox())!;
      await page.mouse.click(under.x + under.width / 2, under.y + under.height / 2);
      await page.evaluate(() =>
        document
          .querySelector('[data-ccf-object="base-btn"]')!
          .dispatchEvent(new MouseEvent('click', { bubbles: true })),
      );
      await page.keyboard.press('k');
      await page.keyboard.press('m');
      expect(await hits(page)).toBe(100);
      const problems = (await events(page))
        .filter((e: any) => e.type === 'actionSkipped')
        .map((e: any) => e.detail?.problem);
      expect(problems).toContain('layerBlocksTrigger');
      await object(page, 'm-close').click();
      expect((await state(page)).openLayerIds).toEqual([]);
      expect(await focusedObject(page)).toBe('open-m');
      expect(await page.locator('[data-ccf-base][inert]').count()).toBe(0);
      await page.close();
    },
    SLOW,
  );

  it(
    'lays the chrome out at 1280, 700 and 400 px: tabs, the drawer below 720 px, and the sidebar back when widened',
    async () => {
      const page = await open('course=player', 1280, 800);
      const sidebar = page.locator('aside.dm-sidebar');
      expect(await page.locator('.dm-tablist [role="tab"]').allTextContents()).toEqual([
        'Outline',
        'Resources',
        'Glossary',
      ]);
      expect(await sidebar.isVisible()).toBe(true);
      expect(await page.locator('[data-ccf-header-position]').textContent()).toBe('Section 1 of 2');
      // The unsafe resource stays text; the safe one is reported, never followed.
      await page.locator('[data-ccf-tab="resources"]').click();
      expect(await page.locator('.dm-resource a').count()).toBe(1);
      await page.locator('.dm-resource a').click();
      const opened = (await events(page)).filter((e: any) => e.type === 'openUrlRequested');
      expect(opened.map((e: any) => e.url)).toEqual(['https://example.org/handbook']);
      await page.locator('[data-ccf-tab="resources"]').press('ArrowRight');
      expect(await page.locator('[data-ccf-tab="glossary"]').getAttribute('aria-selected')).toBe('true');
      await page.screenshot({ path: join(SHOTS, 'player-chrome-1280.png') });

      await page.setViewportSize({ width: 700, height: 800 });
      await page.waitForSelector('.dm-player[data-ccf-narrow]');
      expect(await sidebar.isHidden()).toBe(true);
      const menuButton = page.locator('.dm-header [data-ccf-control="menuButton"]');
      expect(await menuButton.getAttribute('aria-expanded')).toBe('false');
      await menuButton.click();
      expect(await sidebar.isVisible()).toBe(true);
      await page.screenshot({ path: join(SHOTS, 'player-chrome-700-drawer.png') });
      await page.keyboard.press('Escape');
      expect(await sidebar.isHidden()).toBe(true);
      expect(await page.evaluate(() => document.activeElement?.getAttribute('data-ccf-control'))).toBe('menuButton');

      await page.setViewportSize({ width: 400, height: 800 });
      await page.waitForSelector('.dm-player[data-ccf-compact]');
      await page.screenshot({ path: join(SHOTS, 'player-chrome-400.png') });
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.waitForSelector('.dm-player:not([data-ccf-narrow])');
      expect(await sidebar.isVisible()).toBe(true);
      await page.close();
    },
    SLOW,
  );

  it(
    'holds Next at the last slide with its reason as title and description',
    async () => {
      const page = await open('course=player');
      await go(page, 'last');
      const next = page.locator('.dm-player-bar [data-ccf-control="next"]');
      expect(await next.isDisabled()).toBe(true);
      expect(await next.getAttribute('title')).toBe('This is the last slide');
      const described = await next.evaluate(
        (b) => document.getElementById(b.getAttribute('aria-describedby')!)?.textContent,
      );
      expect(described).toBe('This is the last slide');
      expect(await page.locator('.dm-player-bar [data-ccf-control="slideCount"]').textContent()).toBe('5 / 5');
      await page.close();
    },
    SLOW,
  );

  it(
    'prints the current slide through window.print with the print sheet in place during the call',
    async () => {
      const page = await open('course=player');
      await page.evaluate(() => {
        (window as any).printed = [];
        window.print = () =>
          (window as any).printed.push({
            sheet: !!document.getElementById('dm-print-stylesheet'),
            marked: document.querySelector('[data-ccf-printing]')?.className ?? null,
          });
      });
      await page.locator('.dm-stage').focus();
      await page.keyboard.press('p');
      expect(await page.evaluate(() => (window as any).printed)).toEqual([{ sheet: true, marked: 'dm-stage' }]);
      expect(await page.evaluate(() => !!document.getElementById('dm-print-stylesheet'))).toBe(false);
      expect((await events(page)).some((e: any) => e.type === 'actionExecuted' && e.action === 'printSlide')).toBe(
        true,
      );
      await page.close();
    },
    SLOW,
  );

  it(
    'draws a 10 px check box at stage scale 0.5 at 48.2 canvas px, that is 24.1 px on screen',
    async () => {
      const page = await open('course=player');
      const size = await page.evaluate(() => {
        const stage = document.querySelector<HTMLElement>('.dm-stage')!;
        stage.style.setProperty('--dm-stage-scale', '0.5');
        stage.style.transform = 'translate(-50%, -50%) scale(0.5)';
        const box = document.querySelector<HTMLInputElement>('[data-ccf-object="agree-box"] input[type="checkbox"]')!;
        const r = box.getBoundingClientRect();
        return { canvas: box.offsetWidth, screen: r.width };
      });
      expect(size.canvas).toBeCloseTo(48.2, 0);
      expect(size.screen).toBeCloseTo(24.1, 0);
      await page.close();
    },
    SLOW,
  );

  it(
    'shares one sheet between two players in a page and removes it with the last',
    async () => {
      const page = await open('course=player');
      const counts = await page.evaluate(() => {
        const count = () =>
          document.adoptedStyleSheets.length + document.querySelectorAll('#dm-player-a11y-stylesheet').length;
        const demo = (window as any).dmDemo;
        const host = document.createElement('div');
        document.body.append(host);
        const second = demo.createPlayer({ document: demo.document });
        second.mount(host);
        const both = count();
        second.dispose();
        const one = count();
        demo.player.dispose();
        return [both, one, count()];
      });
      expect(counts).toEqual([1, 1, 0]);
      await page.close();
    },
    SLOW,
  );

  it.each(['light', 'dark'] as const)(
    'finds no WCAG violation on the chrome with an open modal layer in %s colours',
    async (scheme) => {
      const page = await open('course=player', 1280, 800, scheme);
      await go(page, 'layers');
      await object(page, 'open-m').click();
      await page.addScriptTag({ path: AXE });
      const violations = await page.evaluate(async () => {
        const result = await (window as any).axe.run('.dm-player', {
          runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
        });
        return result.violations.map((v: any) => `${v.id}: ${v.nodes.map((n: any) => n.target.join(' ')).join(', ')}`);
      });
      expect(violations).toEqual([]);
      await page.screenshot({ path: join(SHOTS, `player-chrome-modal-${scheme}.png`) });
      await page.close();
    },
    SLOW,
  );

  it.skipIf(!ffmpegAvailable)(
    "opens the video overlay with its controls group and the bar's captions controls, and puts them back",
    async () => {
      const page = await open('course=player', 1280, 800);
      await go(page, 'media');
      await object(page, 'overlay').click();
      const group = page.locator('[data-ccf-media-overlay] [data-ccf-video-overlay-controls]');
      expect(await group.getAttribute('role')).toBe('group');
      expect(await group.getAttribute('aria-label')).toBe('Video controls');
      expect(await group.locator('[data-ccf-video-overlay-toggle]').textContent()).toBe('Play video');
      expect(await group.locator('[data-ccf-control="captions"]').count()).toBe(1);
      expect(await page.locator('[data-ccf-lightbox-close]').getAttribute('aria-label')).toBe('Close video overlay');
      await group.locator('[data-ccf-video-overlay-toggle]').click();
      expect(await group.locator('[data-ccf-video-overlay-toggle]').textContent()).toBe('Pause video');
      const before = (await events(page)).length;
      await page.locator('[data-ccf-lightbox-close]').click();
      expect(await page.locator('.dm-player-bar [data-ccf-control="captions"]').count()).toBe(1);
      // Other events (a profile applied late on a loaded machine) may follow the close.
      expect((await events(page)).slice(before)).toContainEqual(
        expect.objectContaining({ type: 'lightboxClosed', slideId: 'media' }),
      );
      await page.close();
    },
    SLOW,
  );

  it(
    'opens a lightbox over the whole player, keeps focus in it, and closes on Escape with focus back',
    async () => {
      const page = await open('course=player', 1280, 800);
      await page.locator('.dm-stage').focus();
      await page.keyboard.press('l');
      const dialog = page.locator('[data-ccf-lightbox]');
      expect(await dialog.getAttribute('aria-modal')).toBe('true');
      expect(await dialog.getAttribute('aria-label')).toBe('More about layers');
      expect(await page.locator('.dm-lightbox-backdrop').evaluate((b) => getComputedStyle(b).zIndex)).toBe(
        '2147483647',
      );
      expect(await page.locator('#player > .dm-player > .dm-header').getAttribute('inert')).toBe('');
      for (let i = 0; i < 12; i += 1) {
        await page.keyboard.press('Tab');
        expect(await page.evaluate(() => !!document.activeElement?.closest('[data-ccf-lightbox]'))).toBe(true);
      }
      // The child plays its own slide in its own player, on the shared variables.
      expect(await dialog.locator('.dm-stage').getAttribute('data-ccf-slide')).toBe('extra');
      const before = (await events(page)).length;
      await page.keyboard.press('Escape');
      expect(await page.locator('.dm-lightbox-backdrop').count()).toBe(0);
      expect(await page.evaluate(() => document.activeElement?.classList.contains('dm-stage'))).toBe(true);
      expect(await page.locator('#player [inert]').count()).toBe(0);
      // A profile applied late on a loaded machine may follow the close.
      expect((await events(page)).slice(before)).toContainEqual(
        expect.objectContaining({ type: 'lightboxClosed', slideId: 'welcome', targetSlideId: 'extra' }),
      );
      await page.close();
    },
    SLOW,
  );

  it(
    'fits the stage at mount to the size the bar and header settle at, so the first frame keeps that scale',
    async () => {
      const page = await open('course=player', 960, 540);
      const scales = await page.evaluate(async () => {
        const demo = (window as any).dmDemo;
        demo.player.dispose();
        const host = document.getElementById('player')!;
        // A slide without media: the bar drops its media controls when the slide is shown.
        const player = demo.createPlayer({
          document: {
            id: 'fit',
            canvas: { width: 960, height: 540 },
            slides: [{ id: 's', objects: [{ id: 'o', type: 'text', bounds: { x: 0, y: 0, width: 90, height: 20 } }] }],
          },
        });
        player.mount(host);
        const stage = () =>
          document.querySelector<HTMLElement>('.dm-stage')!.style.getPropertyValue('--dm-stage-scale');
        const atMount = stage();
        await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
        return { atMount, drawn: stage() };
      });
      expect(Number(scales.atMount)).toBeGreaterThan(0);
      expect(scales.drawn).toBe(scales.atMount);
      await page.close();
    },
    SLOW,
  );

  it(
    "moves an open layer's objects with the breakpoint when the player is resized",
    async () => {
      const page = await open('course=player', 500, 700);
      const left = await page.evaluate(() => {
        const demo = (window as any).dmDemo;
        demo.player.dispose();
        const host = document.getElementById('player')!;
        const player = demo.createPlayer({
          document: {
            id: 'bp',
            canvas: {
              width: 800,
              height: 450,
              layout: 'responsive',
              breakpoints: [{ id: 'narrow', minWidth: 0, maxWidth: 600, canvasWidth: 400, canvasHeight: 600 }],
            },
            player: { controls: { playbar: false }, menu: { enabled: false } },
            slides: [
              {
                id: 's',
                objects: [],
                triggers: [
                  { id: 't', event: { type: 'keyPress', key: 'o' }, actions: [{ type: 'showLayer', layerId: 'L' }] },
                ],
                layers: [
                  {
                    id: 'L',
                    objects: [
                      {
                        id: 'inside',
                        type: 'shape',
                        bounds: { x: 600, y: 20, width: 100, height: 50 },
                        shape: { kind: 'rectangle' },
                        breakpointOverrides: [
                          { breakpointId: 'narrow', bounds: { x: 30, y: 20, width: 100, height: 50 } },
                        ],
                      },
                    ],
                  },
                ],
              },
            ],
          },
        });
        player.mount(host);
        player.fire({ type: 'keyPress', key: 'o' });
        return {
          breakpoint: player.getState().activeBreakpointId,
          left: (document.querySelector('[data-ccf-object="inside"]') as HTMLElement).style.left,
        };
      });
      expect(left).toEqual({ breakpoint: 'narrow', left: '30px' });
      // Widening past the breakpoint while the layer is open puts its object back, narrowing moves it again.
      const leftNow = () => page.locator('[data-ccf-object="inside"]').evaluate((f) => (f as HTMLElement).style.left);
      await page.setViewportSize({ width: 900, height: 700 });
      await expect.poll(leftNow).toBe('600px');
      await page.setViewportSize({ width: 500, height: 700 });
      await expect.poll(leftNow).toBe('30px');
      await page.close();
    },
    SLOW,
  );
});
