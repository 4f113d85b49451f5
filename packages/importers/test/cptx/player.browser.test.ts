// Converted Captivate Classic projects played by the course player in Debian's Chromium.
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { importCourseFile } from '../../src/index.js';
import { CHROMIUM, startPlayerHarness, type PlayerHarness } from '../helpers/player-harness.js';
import { block, box, Classic, params } from './project.js';

const SHOTS = resolve(import.meta.dirname, 'screens');

/** A button whose advanced action shows a hidden caption and jumps to the second slide. */
function buttonFixture(): Classic {
  const p = new Classic(960, 540);
  const one = p.page('Welcome');
  const two = p.page('Next steps');
  p.caption(one.list, 'A Classic slide', box(60, 40, 600, 60));
  const secret = p.caption(one.list, 'Shown by the action', box(60, 300, 600, 40), [
    [758, 6, true],
    [1184, 6, false],
  ]);
  const button = p.add(177, [[1038, 1, 'Go on'], [39, 1, 'Go on'], ...box(60, 150, 200, 60)], one.list);
  const inner = p.add(154, [
    [
      2543,
      1,
      block([
        [9, 'Param1'],
        [3, 'Param2'],
      ]),
    ],
    [2534, 1, params(['Param1', 0, String(secret)], ['Param2', 0, String(two.slide)])],
  ]);
  p.bind(button, 4, block([[8, String(inner)]]));
  p.caption(two.list, 'Arrived on slide two', box(60, 40, 600, 60));
  return p;
}

/** A question and a results slide whose timeline start submits the quiz. */
function resultsFixture(): Classic {
  const p = new Classic(960, 540);
  const manager = p.add(197, [], 1);
  const collection = p.add(10042, [], manager);
  const quiz = p.add(10003, [], collection);
  const review = p.add(10069, [], quiz);
  const passFail = p.add(
    10072,
    [
      [10129, 3, 1],
      [10130, 5, 50],
    ],
    review,
    { listed: false },
  );
  p.prop(review, [400, 2, passFail]);
  const { slide: question } = p.page('Question', 77);
  const answers = p.add(10043, []);
  const settings = p.add(10008, [
    [10071, 1, 'Pick one'],
    [10044, 2, answers],
    [10223, 6, false],
  ]);
  p.add(
    10020,
    [
      [10077, 1, 'Right'],
      [10074, 6, true],
    ],
    answers,
  );
  p.add(
    10020,
    [
      [10077, 1, 'Wrong'],
      [10074, 6, false],
    ],
    answers,
  );
  p.prop(question, [518, 2, settings]);
  const { slide: results, list } = p.page('Results', 102, [[1916, 2, quiz]]);
  p.caption(list, 'Quiz results', box(60, 20, 400, 40), [], 86);
  for (let role = 0; role < 6; role++) {
    p.caption(list, `Label ${role}`, box(60, 80 + role * 40, 200, 30), [[893, 3, role]], 112);
    p.caption(list, `${role}`, box(300, 80 + role * 40, 100, 30), [[893, 3, role]], 111);
  }
  void results;
  return p;
}

describe.skipIf(!existsSync(CHROMIUM))('imported Captivate Classic projects in the player', () => {
  let harness: PlayerHarness;
  beforeAll(async () => {
    harness = await startPlayerHarness();
  }, 120_000);
  afterAll(async () => harness?.close());

  it('a Classic button whose advanced action shows an object and jumps', async () => {
    const course = (await importCourseFile(buttonFixture().bytes(), { fileName: 'button.cptx' })).document as any;
    const page = await harness.open('cptx-button', course);
    const current = () => page.evaluate(() => (window as any).dmImported.player.getState().currentSlideId);
    expect(await current()).toBe(course.slides[0].id);
    await expect.poll(() => page.getByText('A Classic slide').isVisible()).toBe(true);
    expect(await page.getByText('Shown by the action').isVisible()).toBe(false);
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, 'classic-slide.png') });
    await page.getByRole('button', { name: 'Go on' }).click();
    await expect.poll(current).toBe(course.slides[1].id);
    const executed = await page.evaluate(() =>
      (window as any).dmImported.events
        .filter((e: any) => e.type === 'actionExecuted')
        .map((e: any) => [e.action, e.detail?.objectId ?? null]),
    );
    expect(executed).toContainEqual(['showObject', course.slides[0].objects[1].id]);
    await expect.poll(() => page.getByText('Arrived on slide two').isVisible()).toBe(true);
    await page.close();
  }, 60_000);

  it('a Classic results slide whose timeline start submits the quiz', async () => {
    const course = (await importCourseFile(resultsFixture().bytes(), { fileName: 'results.cptx' })).document as any;
    expect(course.slides[1].kind).toBe('results');
    const page = await harness.open('cptx-results', course);
    await page.evaluate(
      (id) => (window as any).dmImported.player.navigate({ kind: 'slide', slideId: id }),
      course.slides[1].id,
    );
    // The results trigger runs first on entering the slide and hands submitQuiz for its quiz to the player.
    await expect
      .poll(() =>
        page.evaluate(
          (slideId) =>
            (window as any).dmImported.events
              .filter(
                (e: any) =>
                  e.slideId === slideId &&
                  (e.type === 'triggerFired' || e.action === 'submitQuiz' || e.type === 'quizSubmitted'),
              )
              .map((e: any) => [e.type, e.triggerId ?? null, e.event ?? e.detail?.quizId ?? e.quizId ?? null]),
          course.slides[1].id,
        ),
      )
      .toEqual([
        ['triggerFired', course.slides[1].triggers[0].id, 'timelineStart'],
        [
          expect.stringMatching(/^(actionExecuted|actionSkipped|quizSubmitted)$/),
          // The quiz engine runs the action outside the trigger's own record.
          expect.toBeOneOf([null, course.slides[1].triggers[0].id]),
          course.quizzes[0].id,
        ],
      ]);
    await page.close();
  }, 60_000);
});
