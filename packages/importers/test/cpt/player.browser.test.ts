// An imported .cpt fixed-canvas slide played by the course player in Debian's Chromium.
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { importCourseFile } from '../../src/index.js';
import { CHROMIUM, startPlayerHarness, type PlayerHarness } from '../helpers/player-harness.js';
import { CptProject, rich, T } from './project.js';

const SHOTS = resolve(import.meta.dirname, 'screens');
const geometry = (x: number, y: number, w: number, h: number): Array<[number, number, unknown]> => [
  [121, 5, x],
  [212, 5, y],
  [227, 5, w],
  [99, 5, h],
];

/** One fixed canvas: a heading, a filled box, a hidden text and a button whose trigger shows it. */
function fixture(): CptProject {
  const p = new CptProject();
  const slide = p.slide(p.manager(), 'Canvas');
  const canvas = p.container(slide.list, 'cp-custom-widget', {}, geometry(0, 0, 1280, 720));
  p.text(canvas.list, 'On a fixed canvas', geometry(80, 60, 600, 80));
  p.add(
    T.SHAPE,
    [
      [1038, 1, 'Box'],
      [
        11075,
        1,
        JSON.stringify({
          abstractObjData: {
            shapeId: 'RECTANGLE',
            showFill: true,
            fillControls: { fillType: 1, solidFillStyle: { fill: '#2a9d8f' } },
          },
        }),
      ],
      ...geometry(80, 200, 400, 200),
    ],
    canvas.list,
  );
  const secret = p.text(canvas.list, 'The secret is out', [[1184, 6, false], ...geometry(80, 450, 600, 60)], 'Secret');
  const reveal = p.add(
    T.BUTTON,
    [
      [1038, 1, 'Reveal'],
      ...geometry(600, 200, 200, 60),
      [11075, 1, JSON.stringify({ normal: { fill: { color: '#225599' } }, text: JSON.parse(rich('Reveal')) })],
    ],
    canvas.list,
  );
  p.trigger(reveal, 1, [
    [
      [4, 3, 9],
      [11013, 13, [secret]],
    ],
  ]);
  return p;
}

describe.skipIf(!existsSync(CHROMIUM))('imported .cpt project in the player', () => {
  let course: Record<string, any>;
  let harness: PlayerHarness;
  beforeAll(async () => {
    course = (await importCourseFile(fixture().bytes(), { fileName: 'fixture.cpt' })).document;
    harness = await startPlayerHarness();
  }, 120_000);

  afterAll(async () => harness?.close());

  it('draws the fixed canvas and shows an item by a button trigger', async () => {
    const page = await harness.open('cpt', course);
    mkdirSync(SHOTS, { recursive: true });
    expect(await page.evaluate(() => (window as any).dmImported.player.getState().currentSlideId)).toBe(
      course.slides[0].id,
    );
    await expect.poll(() => page.getByText('On a fixed canvas').isVisible()).toBe(true);
    await expect.poll(() => page.getByText('The secret is out').isVisible()).toBe(false);
    await page.getByRole('button', { name: 'Reveal' }).click();
    await expect.poll(() => page.getByText('The secret is out').isVisible()).toBe(true);
    await page.screenshot({ path: join(SHOTS, 'fixed-slide.png') });
    await page.close();
  }, 90_000);
});
