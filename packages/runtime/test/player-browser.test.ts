// Plays the full-player fixture in Debian's Chromium: layers, chrome, bar, theme and the player sheet.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Server } from 'node:http';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDemo, chromiumAvailable, launch, serve } from './browser-harness';

const SHOTS = resolve(import.meta.dirname, '../../../e2e/artifacts');
let browser: Browser;
let server: Server;
let base = '';
let outDir = '';

const events = (page: Page) => page.evaluate(() => (window as any).dmDemo.events.map((e: any) => ({ ...e })));
const state = (page: Page) => page.evaluate(() => (window as any).dmDemo.player.getState());
const hits = (page: Page) => page.evaluate(() => (window as any).dmDemo.player.getVariable('hits'));
const go = (page: Page, slideId: string) =>
  page.evaluate((s) => (window as any).dmDemo.player.navigate({ kind: 'slide', slideId: s }, 'menu'), slideId);
const object = (page: Page, id: string) => page.locator(`[data-ccf-object="${id}"]`).first();
const focusedObject = (page: Page) =>
  page.evaluate(() => document.activeElement?.closest('[data-ccf-object]')?.getAttribute('data-ccf-object') ?? null);

async function open(query: string, width = 960, height = 640): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: 1 });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${base}?${query}`);
  await page.waitForSelector('.dm-stage[data-ccf-slide]');
  expect(errors).toEqual([]);
  return page;
}

const SLOW = 180_000;

describe.skipIf(!chromiumAvailable)('the full player in Chromium', () => {
  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), 'dm-runtime-player-'));
    await buildDemo(outDir);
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
});
