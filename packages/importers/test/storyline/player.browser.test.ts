// Imported Storyline fixtures played by the course player in Debian's Chromium.
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { importCourseFile } from '../../src/index.js';
import { CHROMIUM, startPlayerHarness, type PlayerHarness } from '../helpers/player-harness.js';
import { richText, storyZip } from './story-writer.js';

const SHOTS = resolve(import.meta.dirname, 'screens');
const loc = (l: number, t: number, r: number, b: number) => `<loc l="${l}" t="${t}" r="${r}" b="${b}"/>`;

/** The fixture project: a button that goes to the next slide, then a scored multiple-choice question. */
function fixture(): Uint8Array {
  const next = `<btn g="next" name="Next">${loc(300, 220, 420, 270)}<plain>Next</plain><solidFill><srgbClr val="2255AA"/></solidFill><trigLst><trig g="t-next"><data event="OnClick" action="jumpToSlide" actSubType="next"></data></trig></trigLst></btn>`;
  const heading = `<textBox g="h1">${loc(40, 40, 680, 100)}${richText([[{ text: 'Welcome', attrs: 'FontSize="28" Bold="true"' }]])}</textBox>`;
  const choice = (g: string, text: string, y: number, init = 'Normal') =>
    `<radio g="${g}" parentG="q1" initState="${init}">${loc(60, y, 400, y + 40)}<plain>${text}</plain></radio>`;
  const question = [
    '<shapeLst>',
    `<textBox g="prompt">${loc(40, 40, 680, 100)}${richText([[{ text: 'Which city is the capital of France?' }]])}</textBox>`,
    `<multiChoiceIntr g="q1" titleBoxG="prompt"><intrProps score="intr" corPts="10" attempts="one"/><childLst><g>c1</g><g>c2</g></childLst></multiChoiceIntr>`,
    choice('c1', 'Paris', 140, 'Selected'),
    choice('c2', 'Rome', 200),
    `<btn g="submit" name="Submit">${loc(300, 300, 420, 350)}<plain>Submit</plain><trigLst><trig g="t-sub"><data event="OnClick" action="submitInteraction"><interaction submitG="q1"/></data></trig></trigLst></btn>`,
    '</shapeLst>',
  ].join('');
  return storyZip({
    slides: {
      rId1: { g: 'intro', name: 'Intro', body: `<shapeLst>${heading}${next}</shapeLst>` },
      rId2: { g: 'quiz', name: 'Question', body: question },
    },
  });
}

describe.skipIf(!existsSync(CHROMIUM))('imported Storyline project in the player', () => {
  let course: Record<string, any>;
  let harness: PlayerHarness;
  beforeAll(async () => {
    course = (await importCourseFile(fixture(), { fileName: 'fixture.story' })).document;
    harness = await startPlayerHarness();
  }, 120_000);

  afterAll(async () => harness?.close());

  it('goes to the next slide by the button trigger and scores the question', async () => {
    const page = await harness.open('storyline', course);
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, 'intro.png') });
    const current = () => page.evaluate(() => (window as any).dmImported.player.getState().currentSlideId);
    expect(await current()).toBe(course.slides[0].id);
    // The slide's own button, not the player bar's Next.
    await page.locator('.dm-stage').getByRole('button', { name: 'Next' }).click();
    await expect.poll(current).toBe(course.slides[1].id);
    await page.screenshot({ path: join(SHOTS, 'question.png') });
    await page.getByRole('radio', { name: 'Paris' }).check();
    await page.getByRole('button', { name: 'Submit' }).click();
    await expect
      .poll(() =>
        page.evaluate(() => (window as any).dmImported.events.find((e: any) => e.type === 'questionSubmitted') ?? null),
      )
      .toMatchObject({ questionId: course.questions[0].id, correct: true, points: 10 });
    await page.close();
  }, 60_000);
});
