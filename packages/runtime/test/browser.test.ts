// Plays the demo page in Debian's Chromium: drawing, accessibility, fitting and a scripted run.
import { mkdtempSync, readFileSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Server } from 'node:http';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDemo, chromiumAvailable, launch, serve } from './browser-harness';

const REFERENCE = resolve(import.meta.dirname, 'reference/shapes-slide.png');
const UPDATE = process.env.DM_UPDATE_REFERENCE === '1';

let browser: Browser;
let server: Server;
let base = '';
let outDir = '';

async function open(course: string, width: number, height: number): Promise<Page> {
  const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: 1 });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${base}?course=${course}`);
  await page.waitForSelector('.dm-stage [data-ccf-object]');
  await page.evaluate(() => document.fonts.ready);
  expect(errors).toEqual([]);
  return page;
}

/** Share of pixels whose channels differ by more than a small amount, computed in the page. */
async function pixelDifference(page: Page, a: Buffer, b: Buffer): Promise<{ share: number; sameSize: boolean }> {
  return page.evaluate(
    async ([x, y]) => {
      const load = async (b64: string) => createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
      const [ia, ib] = await Promise.all([load(x), load(y)]);
      if (ia.width !== ib.width || ia.height !== ib.height) return { share: 1, sameSize: false };
      const pixels = (img: ImageBitmap) => {
        const c = new OffscreenCanvas(img.width, img.height);
        const g = c.getContext('2d')!;
        g.drawImage(img, 0, 0);
        return g.getImageData(0, 0, img.width, img.height).data;
      };
      const pa = pixels(ia);
      const pb = pixels(ib);
      let differing = 0;
      for (let i = 0; i < pa.length; i += 4) {
        if (
          Math.abs(pa[i]! - pb[i]!) > 40 ||
          Math.abs(pa[i + 1]! - pb[i + 1]!) > 40 ||
          Math.abs(pa[i + 2]! - pb[i + 2]!) > 40
        )
          differing += 1;
      }
      return { share: differing / (pa.length / 4), sameSize: true };
    },
    [a.toString('base64'), b.toString('base64')] as const,
  );
}

describe.skipIf(!chromiumAvailable)('player in Chromium', () => {
  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), 'dm-runtime-demo-'));
    await buildDemo(outDir);
    const s = await serve(outDir);
    server = s.server;
    base = s.url;
    browser = await launch();
  });

  afterAll(async () => {
    await browser?.close();
    server?.close();
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  });

  it('draws the fixture slide like the reference image', async () => {
    const page = await open('shapes', 960, 540);
    const shot = await page.screenshot();
    if (UPDATE || !existsSync(REFERENCE)) {
      if (!UPDATE) throw new Error(`No reference image at ${REFERENCE}; run with DM_UPDATE_REFERENCE=1 to create it.`);
      writeFileSync(REFERENCE, shot);
    }
    const { share, sameSize } = await pixelDifference(page, shot, readFileSync(REFERENCE));
    expect(sameSize).toBe(true);
    expect(share).toBeLessThan(0.01);
    // The paint the reference shows really comes from the shapes, not from chance.
    const facts = await page.evaluate(() => {
      const q = (s: string) => document.querySelector(s) as HTMLElement;
      return {
        star: q('[data-ccf-object="star"] path')?.getAttribute('fill') ?? '',
        dash: q('[data-ccf-object="dashed"] path')?.getAttribute('stroke-dasharray'),
        banner: getComputedStyle(q('[data-ccf-object="banner"] .dm-shape')).backgroundImage,
        bullets: document.querySelectorAll('[data-ccf-object="list"] li.dm-list-item').length,
        nested: !!document.querySelector('[data-ccf-object="list"] ul ul[data-ccf-bullet-char="–"]'),
      };
    });
    expect(facts.star).toMatch(/^url\(#dm-shape-paint-\d+\)$/);
    expect(facts.dash).toBe('4 2');
    expect(facts.banner).toContain('linear-gradient(90deg');
    expect(facts.bullets).toBe(3);
    expect(facts.nested).toBe(true);
    await page.close();
  });

  it('exposes names and roles and keeps the authored tab order', async () => {
    const page = await open('shapes', 960, 540);
    const tree = await page.locator('.dm-stage').ariaSnapshot();
    expect(tree).toContain('heading "Shapes and text" [level=1]');
    expect(tree).toContain('img "Gold star"');
    expect(tree).toContain('img "Gradient banner"');
    expect(tree).toContain('button "Open details"');
    expect(tree).toContain('button "Continue"');
    expect(tree).toMatch(/columnheader "Week"/);
    expect(tree).toMatch(/cell "Basics"/);
    expect(tree).toMatch(/listitem[^\n]*First point/);
    const order: string[] = [];
    for (let i = 0; i < 2; i += 1) {
      await page.keyboard.press('Tab');
      order.push(
        await page.evaluate(
          () => document.activeElement?.closest('[data-ccf-object]')?.getAttribute('data-ccf-object') ?? '',
        ),
      );
    }
    expect(order).toEqual(['hotspot', 'continue']);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    expect(await page.evaluate(() => (window as any).dmDemo.player.getVariable('opened'))).toBe(true);
    await page.close();
  });

  it.each([
    [480, 540, 0.5, 480, 270],
    [1920, 1080, 2, 1920, 1080],
  ])('fits the stage into a %ix%i window', async (w, h, scale, sw, sh) => {
    const page = await open('shapes', w, h);
    const box = await page.evaluate(() => {
      const stage = document.querySelector('.dm-stage') as HTMLElement;
      const r = stage.getBoundingClientRect();
      return {
        width: r.width,
        height: r.height,
        left: r.left,
        top: r.top,
        scale: stage.style.getPropertyValue('--dm-stage-scale'),
      };
    });
    expect(Number(box.scale)).toBeCloseTo(scale, 5);
    expect(box.width).toBeCloseTo(sw, 0);
    expect(box.height).toBeCloseTo(sh, 0);
    expect(box.left).toBeCloseTo((w - sw) / 2, 0);
    expect(box.top).toBeCloseTo((h - sh) / 2, 0);
    await page.close();
  });

  it('plays the four-slide course by clicks and keys and reports the expected sequence', async () => {
    const page = await open('interaction', 800, 450);
    const state = () => page.evaluate(() => (window as any).dmDemo.player.getState().currentSlideId);
    await page.getByRole('button', { name: 'Continue' }).click();
    expect(await state()).toBe('timed');
    const late = page.locator('[data-ccf-object="late"]');
    expect(await late.evaluate((el) => (el as HTMLElement).hidden)).toBe(true);
    await page.waitForFunction(
      () => !(document.querySelector('[data-ccf-object="late"]') as HTMLElement).hidden,
      null,
      { timeout: 5000 },
    );
    await page.waitForFunction(
      () => (window as any).dmDemo.events.some((e: any) => e.type === 'timelineEnded' && e.slideId === 'timed'),
      null,
      { timeout: 5000 },
    );
    await page.focus('.dm-stage');
    await page.keyboard.press('ArrowRight');
    expect(await state()).toBe('name');
    const greeting = page.locator('[data-ccf-object="greeting"]');
    expect(await greeting.evaluate((el) => (el as HTMLElement).hidden)).toBe(true);
    await page.getByRole('textbox', { name: 'Your name' }).fill('Ada');
    await page.waitForFunction(() => !(document.querySelector('[data-ccf-object="greeting"]') as HTMLElement).hidden);
    expect(await greeting.innerText()).toBe('Hello, Ada');
    await page.focus('.dm-stage');
    await page.keyboard.press('ArrowRight');
    expect(await state()).toBe('question');
    await page.getByRole('radio', { name: 'Paris' }).check();
    await page.getByRole('button', { name: 'Submit' }).click();
    await expect.poll(() => page.locator('[data-ccf-question-feedback="q1"]').innerText()).toBe('Well done, Ada!');
    const events = await page.evaluate(() => (window as any).dmDemo.events.map((e: any) => ({ ...e })));
    // Untimed slides last one second, so only the timed slide's end is certain to fall inside the run.
    const wanted = events.filter(
      (e: any) =>
        [
          'slideEntered',
          'triggerFired',
          'questionSubmitted',
          'completeCourseRequested',
          'questionResponseChanged',
        ].includes(e.type) ||
        (e.type === 'timelineEnded' && e.slideId === 'timed'),
    );
    const story = wanted.map((e: any) => [e.type, e.slideId ?? e.triggerId ?? e.questionId].join(':'));
    const compact = story.filter(
      (line: string, i: number) => line !== story[i - 1] || !line.startsWith('triggerFired:'),
    );
    expect(compact).toEqual([
      'slideEntered:intro',
      'triggerFired:intro',
      'slideEntered:timed',
      'timelineEnded:timed',
      'slideEntered:name',
      'triggerFired:name',
      'slideEntered:question',
      'questionResponseChanged:q1',
      'triggerFired:question',
      'questionSubmitted:q1',
      'triggerFired:question',
      'completeCourseRequested:question',
    ]);
    const submitted = events.find((e: any) => e.type === 'questionSubmitted');
    expect(submitted).toMatchObject({ questionId: 'q1', outcome: 'correct', correct: true, points: 10, attempt: 1 });
    expect(events.find((e: any) => e.type === 'questionResponseChanged').response).toEqual({ choiceId: 'paris' });
    expect(events.find((e: any) => e.type === 'completeCourseRequested')).toMatchObject({
      status: 'completed',
      triggerId: 'after-submit',
    });
    expect(events.map((e: any) => e.seq)).toEqual(events.map((_: unknown, i: number) => i));
    // One attempt: the radio buttons are now locked.
    expect(await page.getByRole('radio', { name: 'Rome' }).isDisabled()).toBe(true);
    await page.close();
  });

  it('branches straight to the question from the first slide', async () => {
    const page = await open('interaction', 800, 450);
    await page.getByRole('button', { name: 'Skip ahead' }).click();
    const events = await page.evaluate(() =>
      (window as any).dmDemo.events
        .filter((e: any) => e.type === 'slideEntered')
        .map((e: any) => [e.slideId, e.previousSlideId, e.entry]),
    );
    expect(events).toEqual([
      ['intro', null, 'fresh'],
      ['question', 'intro', 'fresh'],
    ]);
    await page.close();
  });
});
