// Plays the stage fixture in Debian's Chromium: states, input, radio groups, media, animations, transitions and auto-fit.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Server } from 'node:http';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDemo, chromiumAvailable, ffmpegAvailable, launch, makeFixtureMedia, serve } from './browser-harness';

// Kept with the whole-app screenshots, outside version control.
const SHOTS = resolve(import.meta.dirname, '../../../e2e/artifacts');
let browser: Browser;
let server: Server;
let base = '';
let outDir = '';

const events = (page: Page) => page.evaluate(() => (window as any).dmDemo.events.map((e: any) => ({ ...e })));
const variable = (page: Page, id: string) => page.evaluate((v) => (window as any).dmDemo.player.getVariable(v), id);
const stateOf = (page: Page, id: string) =>
  page.locator(`[data-ccf-object="${id}"]`).first().getAttribute('data-ccf-state');

async function open(query = '', init?: () => void): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 960, height: 540 }, deviceScaleFactor: 1 });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (init) await page.addInitScript(init);
  await page.goto(`${base}?course=stage${query}`);
  await page.waitForSelector('[data-ccf-object="btn"]');
  await page.evaluate(() => document.fonts.ready);
  expect(errors).toEqual([]);
  return page;
}

describe.skipIf(!chromiumAvailable || !ffmpegAvailable)('stage fixture in Chromium', () => {
  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), 'dm-runtime-stage-'));
    await buildDemo(outDir);
    makeFixtureMedia(outDir);
    const s = await serve(outDir);
    server = s.server;
    base = s.url;
    // Chromium's desktop autoplay rule: sound needs a gesture on the page first.
    browser = await launch(['--autoplay-policy=document-user-activation-required']);
    mkdirSync(SHOTS, { recursive: true });
  });
  afterAll(async () => {
    await browser?.close();
    server?.close();
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  });

  it('moves a button through its states by pointer and keyboard, with screenshots of both looks', async () => {
    const page = await open();
    await page.mouse.move(5, 530);
    writeFileSync(join(SHOTS, 'stage-normal.png'), await page.screenshot());
    const btn = page.locator('[data-ccf-object="btn"]');
    const fill = () => btn.evaluate((el) => getComputedStyle(el.querySelector('.dm-shape') as Element).backgroundColor);
    expect(await stateOf(page, 'btn')).toBe('Normal');
    const normalFill = await fill();
    await btn.hover();
    expect(await stateOf(page, 'btn')).toBe('Hover');
    expect(await fill()).toBe('rgb(245, 158, 11)');
    writeFileSync(join(SHOTS, 'stage-hover.png'), await page.screenshot());
    await page.mouse.down();
    expect(await stateOf(page, 'btn')).toBe('Down');
    await page.mouse.move(5, 530);
    expect(await stateOf(page, 'btn')).toBe('Normal');
    expect(await fill()).toBe(normalFill);
    await page.mouse.up();
    await btn.focus();
    await page.keyboard.press('Enter');
    expect(await stateOf(page, 'btn')).toBe('Visited');
    expect(await stateOf(page, 'lamp')).toBe('On');
    const changed = (await events(page))
      .filter((e: any) => e.type === 'stateChanged' && e.objectId === 'btn')
      .map((e: any) => e.state);
    expect(changed).toEqual(['Hover', 'Down', 'Hover', 'Normal', 'Visited']);
    await page.close();
  });

  it('passes a click on a picture to its group, and crops the picture exactly', async () => {
    const page = await open();
    await page.locator('[data-ccf-object="pic"] img').click();
    expect(await variable(page, 'groupClicks')).toBe(1);
    const win = await page.locator('[data-ccf-object="pic"] [data-ccf-image-crop]').evaluate((el) => {
      const s = (el as HTMLElement).style;
      const img = el.querySelector('img') as HTMLImageElement;
      return [s.left, s.top, s.width, s.height, img.style.left, img.style.width, img.complete && img.naturalWidth];
    });
    expect(win).toEqual(['0px', '-25px', '150px', '150px', '-50px', '200px', 400]);
    await page.close();
  });

  it('the input guard stops a blocked click before the object sees it, and Tab still moves focus', async () => {
    const page = await open();
    await page.evaluate(() => {
      const frame = document.querySelector('[data-ccf-object="locked"]')!;
      frame.addEventListener('click', () => ((window as any).lockedSeen = true));
    });
    await page.locator('[data-ccf-object="locked"]').click({ force: true });
    expect(await page.evaluate(() => (window as any).lockedSeen ?? false)).toBe(false);
    expect(await stateOf(page, 'lamp')).toBe('Off');
    const skipped = (await events(page)).filter((e: any) => e.type === 'actionSkipped' && e.action === 'event.click');
    expect(skipped[0].detail).toMatchObject({ objectId: 'locked', problem: 'objectStateBlocksInteraction' });
    await page.locator('[data-ccf-object="btn"]').focus();
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() =>
      document.activeElement?.closest('[data-ccf-object]')?.getAttribute('data-ccf-object'),
    );
    expect(focused).not.toBe('btn');
    expect(focused).toBeTruthy();
    await page.close();
  });

  it("arrow keys move the radio group's single tab stop and selection", async () => {
    const page = await open();
    const radios = page.getByRole('radio');
    await radios.nth(0).check();
    await page.keyboard.press('ArrowDown');
    const facts = await page.evaluate(() =>
      [...document.querySelectorAll('input[type="radio"]')].map((r) => [
        (r as HTMLInputElement).checked,
        (r as HTMLInputElement).tabIndex,
      ]),
    );
    expect(facts).toEqual([
      [false, -1],
      [true, 0],
      [false, -1],
    ]);
    expect(await variable(page, 'choice')).toBe('b');
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).getAttribute('data-ccf-input'))).toBe(
      'radio-b',
    );
    await page.close();
  });

  it('refuses the autoplaying video, plays it for the learner, fires the bookmark and shows the cue at once', async () => {
    const page = await open('&captions=on');
    await page.waitForFunction(() => (window as any).dmDemo.events.some((e: any) => e.type === 'mediaBlocked'), null, {
      timeout: 10_000,
    });
    const blocked = (await events(page)).filter((e: any) => e.type === 'mediaBlocked');
    expect(blocked).toHaveLength(1);
    expect(blocked[0]).toMatchObject({ mediaId: 'vid', kind: 'object', reason: 'playRejected', slideId: 'stage-1' });
    const captions = page.locator('.dm-captions');
    expect(await captions.isVisible()).toBe(true);
    expect(await captions.innerText()).toContain('Narrator: The clip is playing');
    expect(await variable(page, 'bookmarkHit')).toBe(false);
    await page.locator('[data-ccf-object="vid"] video').click();
    await page.waitForFunction(
      () => !(document.querySelector('[data-ccf-object="vid"] video') as HTMLVideoElement).paused,
      null,
      { timeout: 10_000 },
    );
    await page.waitForFunction(() => (window as any).dmDemo.player.getVariable('bookmarkHit') === true, null, {
      timeout: 10_000,
    });
    const reached = (await events(page)).filter((e: any) => e.type === 'mediaBookmarkReached');
    expect(reached).toEqual([expect.objectContaining({ objectId: 'vid', bookmarkId: 'bm1', timeSeconds: 0.4 })]);
    expect((await events(page)).filter((e: any) => e.type === 'mediaBlocked')).toHaveLength(1);
    await page.close();
  });

  it('keeps a caption size chosen in this browser session across slides', async () => {
    const page = await open('&captions=on', () => sessionStorage.setItem('dunmarrow.player.captionSize', 'large'));
    const size = () =>
      page
        .locator('.dm-captions')
        .evaluate((el) => [el.getAttribute('data-ccf-caption-size'), getComputedStyle(el).fontSize]);
    expect(await size()).toEqual(['large', '24px']);
    await page.getByRole('button', { name: 'Next slide' }).click();
    await page.waitForFunction(() => (window as any).dmDemo.player.getState().currentSlideId === 'stage-2');
    expect(await size()).toEqual(['large', '24px']);
    expect(await page.locator('.dm-captions').innerText()).toBe('Second slide cue');
    await page.close();
  });

  it('replays an entrance after a backward seek', async () => {
    const page = await open();
    const progress = () =>
      page
        .locator('[data-ccf-object="flyer"]')
        .evaluate((el) => el.getAnimations().map((a) => [a.currentTime, a.playState]));
    await page.waitForFunction(() => (window as any).dmDemo.player.getState().timelines.base.currentTime > 1);
    const [[t1]] = (await progress()) as any;
    expect(t1).toBe(400);
    const x = () => page.locator('[data-ccf-object="flyer"]').evaluate((el) => el.getBoundingClientRect().left);
    expect(await x()).toBeCloseTo(720, 0);
    await page.getByRole('button', { name: 'Rewind' }).click();
    // Before the object's start the entrance is gone; when the time comes again it plays from its start.
    await page.waitForFunction(
      () => {
        const el = document.querySelector('[data-ccf-object="flyer"]')!;
        // Mid-entrance, the frame is on its way in from the left.
        const moving = el.getAnimations().some((a) => Number(a.currentTime) > 0 && Number(a.currentTime) < 400);
        return moving && el.getBoundingClientRect().left < 719;
      },
      null,
      { timeout: 5000, polling: 'raf' },
    );
    await page.waitForFunction(
      () => document.querySelector('[data-ccf-object="flyer"]')!.getBoundingClientRect().left > 719.5,
    );
    expect(await x()).toBeCloseTo(720, 0);
    await page.close();
  });

  it('reduced motion: the entrance is skipped once and the push transition is reported skipped', async () => {
    const ctx = await browser.newContext({ reducedMotion: 'reduce', viewport: { width: 960, height: 540 } });
    const page = await ctx.newPage();
    await page.goto(`${base}?course=stage`);
    await page.waitForSelector('[data-ccf-object="btn"]');
    await page.waitForFunction(() => (window as any).dmDemo.player.getState().timelines.base.currentTime > 0.5);
    await page.getByRole('button', { name: 'Next slide' }).click();
    const list = await events(page);
    const skips = list.filter((e: any) => e.type === 'actionSkipped' && e.detail?.problem === 'reducedMotion');
    expect(skips.map((e: any) => [e.action, e.detail.objectId])).toEqual([['animation.timeline', 'flyer']]);
    expect(list.filter((e: any) => e.type === 'transitionSkipped')).toEqual([
      expect.objectContaining({ slideId: 'stage-2', effect: 'push' }),
    ]);
    await ctx.close();
  });

  it('a push to the right brings the next slide in from the left', async () => {
    const page = await open();
    await page.getByRole('button', { name: 'Next slide' }).click();
    const during = await page.evaluate(() => {
      const stage = document.querySelector('.dm-stage')!;
      const incoming = stage.querySelector('[data-ccf-transition-layer="incoming"]') as HTMLElement;
      return {
        effect: stage.getAttribute('data-ccf-transition'),
        direction: stage.getAttribute('data-ccf-transition-direction'),
        from: incoming?.getAttribute('data-ccf-transition-from'),
        left: incoming.getBoundingClientRect().left,
        stage: stage.getBoundingClientRect().left,
      };
    });
    expect(during).toMatchObject({
      effect: 'push',
      direction: 'right',
      from: '{"transform":"translate3d(-100%, 0%, 0px)"}',
    });
    expect(during.left).toBeLessThan(during.stage);
    await page.waitForFunction(() => !document.querySelector('.dm-stage')!.hasAttribute('data-ccf-transition'), null, {
      timeout: 5000,
    });
    expect(await page.locator('[data-ccf-transition-outgoing]').count()).toBe(0);
    await page.close();
  });

  it('fits text with the course font on the 1/64 grid and grows the button to its text', async () => {
    const page = await open();
    await page.waitForFunction(() => document.querySelector('[data-ccf-object="fit"] [data-ccf-autofit-scale]'));
    const fit = await page.locator('[data-ccf-object="fit"] .dm-text-box').evaluate((box) => ({
      scale: Number(box.getAttribute('data-ccf-autofit-scale')),
      fits: box.scrollHeight <= box.clientHeight + 0.5 && box.scrollWidth <= box.clientWidth + 0.5,
      family: getComputedStyle(box.querySelector('span')!).fontFamily,
      size: parseFloat(getComputedStyle(box.querySelector('span')!).fontSize),
    }));
    expect(fit.family).toContain('Atkinson Hyperlegible');
    expect(fit.fits).toBe(true);
    expect(fit.scale).toBeLessThan(1);
    expect(Math.abs(fit.scale * 64 - Math.round(fit.scale * 64))).toBeLessThan(1e-6);
    expect(Math.abs(fit.size - 24 * fit.scale)).toBeLessThan(0.5);
    const never = await page
      .locator('[data-ccf-object="never-fits"] .dm-text-box')
      .getAttribute('data-ccf-autofit-scale');
    expect(never).toBe('0.25');
    const grow = await page.locator('[data-ccf-object="grow"]').evaluate((frame) => ({
      height: (frame as HTMLElement).style.height,
      path: frame.querySelector('.dm-shape > svg path')?.getAttribute('d'),
      box: frame.getBoundingClientRect().height,
    }));
    expect(grow.height).toBe('64px');
    expect(grow.path).toBe('M0 0 H160 V64 H0 Z');
    await page.close();
  });
});
