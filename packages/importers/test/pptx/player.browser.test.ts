// A converted deck played by the course player in Debian's Chromium: text, shape and picture where the deck put them.
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { unzlibSync } from 'fflate';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { importCourseFile } from '../../src/index.js';
import { CHROMIUM, startPlayerHarness, type PlayerHarness } from '../helpers/player-harness.js';
import { generatedDeck } from './generated-deck.js';

const SHOTS = resolve(import.meta.dirname, 'screens');

/** The colour of one page pixel, from a 1x1 screenshot (a one-pixel row reads the same under every PNG filter). */
async function pixel(page: Page, x: number, y: number): Promise<string> {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  let at = 8;
  const data: Uint8Array[] = [];
  let colourType = 6;
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') colourType = body[9]!;
    if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const raw = unzlibSync(Buffer.concat(data));
  const rgb = [...raw.subarray(1, 4)];
  expect([2, 6]).toContain(colourType);
  return `#${rgb.map((v) => v.toString(16).padStart(2, '0')).join('')}`.toUpperCase();
}

const near = (hex: string, want: string) =>
  [1, 3, 5].every((i) => Math.abs(parseInt(hex.slice(i, i + 2), 16) - parseInt(want.slice(i, i + 2), 16)) <= 24);

describe.skipIf(!existsSync(CHROMIUM))('a converted deck in the player', () => {
  let harness: PlayerHarness;
  beforeAll(async () => {
    harness = await startPlayerHarness();
  }, 120_000);
  afterAll(async () => harness?.close());

  it('draws the first slide with its text, shape and picture at their positions', async () => {
    const { bytes } = await generatedDeck();
    const result = await importCourseFile(bytes, { fileName: 'Generated.pptx' });
    const course = result.document as Record<string, any>;
    const page = await harness.open('deck', course, result.assets);
    const slide = course.slides[0];
    const stage = (await page.locator(`.dm-stage[data-ccf-slide="${slide.id}"]`).boundingBox())!;
    expect(stage).not.toBeNull();
    const scale = stage.width / course.canvas.width;
    for (const object of slide.objects) {
      const box = (await page.locator(`[data-ccf-object="${object.id}"]`).boundingBox())!;
      expect(box, object.id).not.toBeNull();
      const at = {
        x: (box.x - stage.x) / scale,
        y: (box.y - stage.y) / scale,
        width: box.width / scale,
        height: box.height / scale,
      };
      for (const key of ['x', 'y', 'width', 'height'] as const)
        expect(Math.abs(at[key] - object.bounds[key]), `${object.id} ${key}`).toBeLessThan(2);
    }
    const [text, shape, picture] = slide.objects;
    await expect.poll(() => page.locator(`[data-ccf-object="${text.id}"]`).innerText()).toContain('Exit routes');
    const centre = (b: { x: number; y: number; width: number; height: number }, dy = 0.5) =>
      [Math.round(stage.x + (b.x + b.width / 2) * scale), Math.round(stage.y + (b.y + b.height * dy) * scale)] as const;
    expect(near(await pixel(page, ...centre(shape.bounds)), '#C00000')).toBe(true);
    // The player draws pictures with its media elements, which are not built yet: the picture's frame
    // holds its place and type until then.
    expect(await page.locator(`[data-ccf-object="${picture.id}"]`).getAttribute('data-ccf-type')).toBe('image');
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, 'deck-slide.png') });
    await page.close();
  }, 60_000);
});
