// Published Captivate packages converted and played by the course player in Debian's Chromium.
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { importPublishedCaptivate } from '../../src/index.js';
import { CHROMIUM, startPlayerHarness, type PlayerHarness } from '../helpers/player-harness.js';
import { memoryReader } from '../helpers/memory-reader.js';
import { award, captivateFiles, cpm, newerScript, v11Item } from './package.js';

const SHOTS = resolve(import.meta.dirname, 'screens');

const version11 = cpm(
  [
    `Slide1:{lb:'Start',id:11,si:[{n:'Heading_1',t:589},{n:'Go_1',t:13}],bc:'#f4f1de'}`,
    v11Item(
      'Heading_1',
      `type:589,apsn:'Slide1',vt:'<div style="text-align:left;"><span style="color:#3d405b;font-size:28px;">Published version 11</span></div>'`,
      `[60,60,660,120]`,
    ),
    v11Item(
      'Go_1',
      `type:13,apsn:'Slide1',oca:'cpCmndGotoSlideByUIDAndResume = 22;'`,
      `[60,200,360,300],bc:'#81b29a',fa:100`,
    ),
    `Slide2:{lb:'End',id:22,si:[{n:'Done_1',t:589}],bc:'#ffffff'}`,
    v11Item('Done_1', `type:589,apsn:'Slide2',vt:'<p>You arrived</p>'`, `[60,60,660,120]`),
  ].join(','),
);

describe.skipIf(!existsSync(CHROMIUM))('published Captivate packages in the player', () => {
  let harness: PlayerHarness;
  beforeAll(async () => {
    harness = await startPlayerHarness();
  }, 120_000);
  afterAll(async () => harness?.close());

  it('a version-11 slide whose click script goes to another slide', async () => {
    const { document: course } = await importPublishedCaptivate(
      memoryReader(captivateFiles({ script: version11, slides: ['Slide1', 'Slide2'] })),
    );
    const page = await harness.open('captivate-v11', course);
    const slides = (course as any).slides;
    const current = () => page.evaluate(() => (window as any).dmImported.player.getState().currentSlideId);
    expect(await current()).toBe(slides[0].id);
    await expect.poll(() => page.getByText('Published version 11').isVisible()).toBe(true);
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, 'version-11-slide.png') });
    await page.locator(`[data-ccf-object="${slides[0].objects[1].id}"]`).click();
    await expect.poll(current).toBe(slides[1].id);
    await expect.poll(() => page.getByText('You arrived').isVisible()).toBe(true);
    await page.close();
  }, 60_000);

  it('a newer radio question scored from its option scripts', async () => {
    const options = '[{"text":"Red","optionId":"a"},{"text":"Blue","optionId":"b"}]';
    const { document: course } = await importPublishedCaptivate(
      memoryReader(
        captivateFiles({
          version: '12.3.0',
          scripts: ['project.js'],
          slides: ['Slide10'],
          script: newerScript(options, [award(0), award(10)]),
          contentReporting: { CCCriteria: 'quiz', CCData: 80 },
        }),
      ),
    );
    const question = (course as any).questions[0];
    const page = await harness.open('captivate-radio', course);
    await expect.poll(() => page.getByText('Pick the colour').first().isVisible()).toBe(true);
    // Blue is the option whose script awards the points.
    await page.locator(`[data-ccf-choice-row="${question.choices[1].id}"]`).first().click();
    // The slide's question is submitted from the player's bar.
    await page.locator('[data-ccf-question-submit], [data-ccf-control="submit"]').first().click();
    const submitted = () =>
      page.evaluate((id) => (window as any).dmImported.player.getState().questionSubmissions[id] ?? null, question.id);
    await expect.poll(async () => (await submitted())?.outcome).toBe('correct');
    expect(await submitted()).toMatchObject({ correct: true, answerKeyStatus: 'inferred' });
    await page.close();
  }, 60_000);
});
