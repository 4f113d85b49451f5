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
  return page.evaluate(async ([x, y]) => {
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
      if (Math.abs(pa[i]! - pb[i]!) > 40 || Math.abs(pa[i + 1]! - pb[i + 1]!) > 40 || Math.abs(pa[i + 2]! - pb[i + 2]!) > 40) differing += 1;
    }
    return { share: differing / (pa.length / 4), sameSize: true };
  }, [a.toString('base64'), b.toString('base64')] as const);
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
      order.push(await page.evaluate(() => document.activeElement?.closest('[data-ccf-object]')?.getAttribute('data-ccf-object') ?? ''));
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
      return { width: r.width, height: r.height, left: r.left, top: r.top, scale: stage.style.getPropertyValue('--dm-stage-scale') };
    });
    expect(Number(box.scale)).toBeCloseTo(scale, 5);
    expect(box.width).toBeCloseTo(sw, 0);
    expect(box.height).toBeCloseTo(sh, 0);
    expect(box.left).toBeCloseTo((w - sw) / 2, 0);
    expect(box.top).toBeCloseTo((h - sh) / 2, 0);
    await page.close();
  });
});
