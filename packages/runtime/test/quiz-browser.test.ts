// Plays the question, quiz, drag-and-drop and simulation fixtures in Debian's Chromium.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Server } from 'node:http';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  buildDemo,
  chromiumAvailable,
  launch,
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
const responseOf = async (page: Page, id: string) => (await state(page)).questionResponses[id];
const go = goToSlide;

async function open(query: string, options: { reducedMotion?: 'reduce' } = {}): Promise<Page> {
  const page = await browser.newPage({
    viewport: { width: 960, height: 640 },
    deviceScaleFactor: 1,
    ...(options.reducedMotion ? { reducedMotion: options.reducedMotion } : {}),
  });
  return loadDemo(page, `${base}?${query}`);
}

/** Serious and critical axe findings over the whole page, WCAG 2.2 AA and best practice. */
const seriousFindings = (page: Page): Promise<string[]> =>
  page.evaluate(async () => {
    const result = await (window as any).axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
    });
    return result.violations
      .filter((v: any) => v.impact === 'serious' || v.impact === 'critical')
      .map((v: any) => `${v.id}: ${v.nodes.map((n: any) => n.target.join(' ')).join(', ')}`);
  });

// Each test drives many page steps; a loaded shared machine can take far longer than a quiet one.
const SLOW = 180_000;

describe.skipIf(!chromiumAvailable)('questions and quizzes in Chromium', () => {
  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), 'dm-runtime-quiz-'));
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
    'answers every kind by keyboard alone, with the stored responses in the shapes scoring reads',
    async () => {
      const page = await open('course=panels');
      const focus = (sel: string) => page.locator(sel).first().focus();
      const key = (k: string) => page.keyboard.press(k);
      const steps: Array<[string, Array<() => Promise<unknown>>, unknown]> = [
        ['mc', [() => focus('[data-ccf-choice="mc1"]'), () => key('ArrowDown')], { choiceId: 'mc2' }],
        [
          'mr',
          [() => focus('[data-ccf-choice="mr1"]'), () => key('Space'), () => key('Tab'), () => key('Space')],
          { choiceIds: ['mr1', 'mr2'] },
        ],
        ['tf', [() => focus('[data-ccf-tf="true"]'), () => key('ArrowDown')], false],
        [
          'fib',
          [() => focus('[data-ccf-question-input="fill_in_blank"]'), () => page.keyboard.type('car park')],
          'car park',
        ],
        ['num', [() => focus('[data-ccf-question-input="numeric"]'), () => page.keyboard.type('3.5')], 3.5],
        ['essay', [() => focus('textarea'), () => page.keyboard.type('x'.repeat(50))], 'x'.repeat(40)],
        ['wb', [() => focus('[data-ccf-blank="b1"]'), () => key('ArrowDown')], null],
        ['cat', [() => focus('[data-ccf-item="ci1"]'), () => key('ArrowDown')], null],
        ['lik', [() => focus('[data-ccf-statement-radio="ls1"]'), () => key('ArrowRight')], { ratings: { ls1: 2 } }],
        ['mat', [() => focus('[data-ccf-source="ms1"]'), () => key('ArrowDown')], null],
        [
          'matr',
          [() => focus('[data-ccf-matching-target="rt1"] [data-ccf-move="down"]'), () => key('Enter')],
          {
            pairs: [
              { sourceId: 'rs1', targetId: 'rt2' },
              { sourceId: 'rs2', targetId: 'rt1' },
            ],
          },
        ],
        [
          'seq',
          [() => focus('[data-ccf-sequence-item="sq1"] [data-ccf-move="down"]'), () => key('Enter')],
          { order: ['sq2', 'sq1', 'sq3'] },
        ],
        ['hot', [() => focus('[data-ccf-region="r2"]'), () => key('Enter')], { point: { x: 220, y: 60 } }],
        [
          'dnd',
          [
            () => focus('[data-ccf-draggable="dd1"]'),
            () => key('Enter'),
            () => focus('[data-ccf-drop-target="dt2"]'),
            () => key('Enter'),
          ],
          { placements: [{ draggableId: 'dd1', dropTargetId: 'dt2' }] },
        ],
      ];
      for (const [id, acts, expected] of steps) {
        await go(page, `s-${id}`);
        await page.waitForSelector(`[data-ccf-question="${id}"]`);
        for (const act of acts) await act();
        const got = await responseOf(page, id);
        if (expected !== null) expect(got, id).toEqual(expected);
        else expect(got, id).toBeDefined();
        writeFileSync(join(SHOTS, `question-${id}.png`), await page.screenshot());
      }
      // Drop-downs answer with whichever option the arrow reached first, always a known one.
      expect((await responseOf(page, 'wb')).tokens).toEqual([
        { blankId: 'b1', tokenId: expect.stringMatching(/^tok[123]$/) },
      ]);
      expect((await responseOf(page, 'cat')).assignments).toEqual([
        { itemId: 'ci1', categoryId: expect.stringMatching(/^cc[12]$/) },
      ]);
      expect((await responseOf(page, 'mat')).pairs).toEqual([
        { sourceId: 'ms1', targetId: expect.stringMatching(/^mt[12]$/) },
      ]);
      await page.close();
    },
    SLOW,
  );

  it(
    'answers every kind by pointer',
    async () => {
      const page = await open('course=panels');
      const click = (sel: string) => page.locator(sel).first().click();
      const pick = (sel: string, value: string) => page.locator(sel).first().selectOption(value);
      const steps: Array<[string, Array<() => Promise<unknown>>, unknown]> = [
        ['mc', [() => click('[data-ccf-choice-row="mc3"]')], { choiceId: 'mc3' }],
        [
          'mr',
          [() => click('[data-ccf-choice="mr3"]'), () => click('[data-ccf-choice="mr1"]')],
          { choiceIds: ['mr1', 'mr3'] },
        ],
        ['tf', [() => click('[data-ccf-tf="true"]')], true],
        [
          'wb',
          [() => pick('[data-ccf-blank="b2"]', 'tok2'), () => pick('[data-ccf-blank="b1"]', 'tok1')],
          {
            tokens: [
              { blankId: 'b1', tokenId: 'tok1' },
              { blankId: 'b2', tokenId: 'tok2' },
            ],
          },
        ],
        [
          'mat',
          [() => pick('[data-ccf-source="ms2"]', 'mt2'), () => pick('[data-ccf-source="ms1"]', 'mt1')],
          {
            pairs: [
              { sourceId: 'ms1', targetId: 'mt1' },
              { sourceId: 'ms2', targetId: 'mt2' },
            ],
          },
        ],
        [
          'matr',
          [() => click('[data-ccf-use-order]')],
          {
            pairs: [
              { sourceId: 'rs1', targetId: 'rt1' },
              { sourceId: 'rs2', targetId: 'rt2' },
            ],
          },
        ],
        [
          'seq',
          [() => page.locator('[data-ccf-sequence-item="sq3"]').dragTo(page.locator('[data-ccf-sequence-item="sq1"]'))],
          { order: ['sq3', 'sq1', 'sq2'] },
        ],
        [
          'dnd',
          [
            () => click('[data-ccf-draggable="dd1"]'),
            () => click('[data-ccf-drop-target="dt1"]'),
            () => click('[data-ccf-draggable="dd2"]'),
            () => click('[data-ccf-drop-target="dt1"]'),
          ],
          { placements: [{ draggableId: 'dd1', dropTargetId: 'dt1' }] },
        ],
      ];
      for (const [id, acts, expected] of steps) {
        await go(page, `s-${id}`);
        await page.waitForSelector(`[data-ccf-question="${id}"]`);
        for (const act of acts) await act();
        expect(await responseOf(page, id), id).toEqual(expected);
      }
      expect(await page.locator('[data-ccf-drag-status]').textContent()).toBe('Target occupied');
      // A pointer click on the image answers the point under it, in image pixels.
      await go(page, 's-hot');
      const plane = page.locator('[data-ccf-question-image]');
      const box = (await plane.boundingBox())!;
      // The mouse lands on whole pixels, so the expected point is read from where it really landed.
      const at = { x: Math.round(box.x + box.width * 0.675), y: Math.round(box.y + box.height * 0.5) };
      await page.mouse.click(at.x, at.y);
      const point = (await responseOf(page, 'hot')).point;
      expect(point.x).toBeCloseTo(((at.x - box.x) / box.width) * 400, 0);
      expect(point.y).toBeCloseTo(((at.y - box.y) / box.height) * 200, 0);
      expect(await page.locator('[data-ccf-question-point]').textContent()).toMatch(
        /^Selected point: 27\d(\.\d+)?, (99|100|101)(\.\d+)?$/,
      );
      // A numeric field holding text keeps the last number; emptying it clears the answer.
      await go(page, 's-num');
      const num = page.locator('[data-ccf-question-input="numeric"]');
      await num.fill('4');
      expect(await responseOf(page, 'num')).toBe(4);
      await num.pressSequentially('e');
      expect(await responseOf(page, 'num')).toBe(4);
      await num.fill('');
      expect(await responseOf(page, 'num')).toBeUndefined();
      await page.close();
    },
    SLOW,
  );

  it(
    'finds no WCAG violation on any panel',
    async () => {
      const page = await open('course=panels');
      await page.addScriptTag({ path: AXE });
      const ids = ['mc', 'mr', 'tf', 'fib', 'num', 'essay', 'wb', 'cat', 'lik', 'mat', 'matr', 'seq', 'hot', 'dnd'];
      for (const id of ids) {
        await go(page, `s-${id}`);
        await page.waitForSelector(`[data-ccf-question="${id}"]`);
        const violations = await page.evaluate(async (q) => {
          const result = await (window as any).axe.run(`[data-ccf-question="${q}"]`, {
            runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
          });
          return result.violations.map(
            (v: any) => `${v.id}: ${v.nodes.map((n: any) => n.target.join(' ')).join(', ')}`,
          );
        }, id);
        expect(violations, id).toEqual([]);
      }
      await page.close();
    },
    SLOW,
  );

  const tabTo = async (page: Page, selector: string) => {
    for (let i = 0; i < 60; i += 1) {
      if (await page.evaluate((sel) => !!document.activeElement?.closest(sel), selector)) return;
      await page.keyboard.press('Tab');
    }
    throw new Error(`Tab never reached ${selector}`);
  };

  it(
    'every kind is reached by Tab, answered and submitted by keys, and the whole player stays clean under axe',
    async () => {
      const page = await open('course=panels');
      await page.addScriptTag({ path: AXE });
      const key = (k: string) => page.keyboard.press(k);
      const typed = (text: string) => page.keyboard.type(text);
      // Each kind: where Tab first has to land, then the keys that answer from there.
      const steps: Array<[string, string, Array<() => Promise<unknown>>]> = [
        ['mc', '[data-ccf-choice]', [() => key('ArrowDown')]],
        ['mr', '[data-ccf-choice]', [() => key('Space'), () => key('Tab'), () => key('Space')]],
        ['tf', '[data-ccf-tf]', [() => key('ArrowDown')]],
        ['fib', '[data-ccf-question-input]', [() => typed('car park')]],
        ['num', '[data-ccf-question-input]', [() => typed('3')]],
        ['essay', 'textarea', [() => typed('Down the stairs')]],
        ['wb', '[data-ccf-blank="b1"]', [() => key('ArrowDown')]],
        ['cat', '[data-ccf-item="ci1"]', [() => key('ArrowDown')]],
        ['lik', '[data-ccf-statement-radio]', [() => key('ArrowRight')]],
        ['mat', '[data-ccf-source="ms1"]', [() => key('ArrowDown')]],
        ['matr', '[data-ccf-matching-target="rt1"] [data-ccf-move="down"]', [() => key('Enter')]],
        ['seq', '[data-ccf-sequence-item="sq1"] [data-ccf-move="down"]', [() => key('Enter')]],
        ['hot', '[data-ccf-region="r2"]', [() => key('Enter')]],
        [
          'dnd',
          '[data-ccf-draggable="dd1"]',
          [() => key('Enter'), () => tabTo(page, '[data-ccf-drop-target="dt2"]'), () => key('Enter')],
        ],
      ];
      const findings: Record<string, string[]> = {};
      const scan = async (name: string) => {
        const found = await seriousFindings(page);
        if (found.length) findings[name] = found;
      };
      for (const [id, first, acts] of steps) {
        await go(page, `s-${id}`);
        await page.waitForSelector(`[data-ccf-question="${id}"]`);
        await scan(`${id} before`);
        await tabTo(page, `[data-ccf-question="${id}"] ${first}`);
        for (const act of acts) await act();
        expect(await responseOf(page, id), id).toBeDefined();
        await tabTo(page, '[data-ccf-question-submit], [data-ccf-control="submit"]');
        await key('Enter');
        await page.waitForFunction(
          (q) => (window as any).dmDemo.events.some((e: any) => e.type === 'questionSubmitted' && e.questionId === q),
          id,
          { timeout: 5000 },
        );
        await scan(`${id} submitted`);
      }
      await page.close();

      // Drag and drop drawn on the stage: picked up and dropped by keys, clean in each state.
      const drag = await open('course=drag');
      await drag.addScriptTag({ path: AXE });
      const scanDrag = async (name: string) => {
        const found = await seriousFindings(drag);
        if (found.length) findings[name] = found;
      };
      await scanDrag('stage drag');
      await tabTo(drag, '[data-ccf-object="plate"]');
      await drag.keyboard.press('Enter');
      expect(await drag.locator('[data-ccf-object="plate"]').getAttribute('aria-pressed')).toBe('true');
      await scanDrag('stage drag, picked up');
      await drag.keyboard.press('ArrowRight');
      await drag.keyboard.press('Enter');
      expect((await responseOf(drag, 'place')).placements).toHaveLength(1);
      await scanDrag('stage drag, dropped');
      await go(drag, 'order-slide');
      await scanDrag('stage sequence');
      await drag.close();
      expect(findings).toEqual({});
    },
    SLOW,
  );
  const current = async (page: Page) => (await state(page)).currentSlideId as string;
  const quizState = async (page: Page) => (await state(page)).quizzes.quiz;

  /** Plays the drawn quiz to its results slide, by mouse or by keyboard alone. */
  async function takeQuiz(page: Page, byKeyboard: boolean) {
    const press = async (selector: string) => {
      if (byKeyboard) {
        await tabTo(page, selector);
        await page.keyboard.press(
          selector.includes('data-ccf-tf') || selector.includes('data-ccf-choice') ? 'Space' : 'Enter',
        );
      } else await page.locator(selector).first().click();
    };
    const presented: string[] = (await quizState(page)).presentedQuestionIds;
    expect(presented).toHaveLength(2);
    for (const qid of presented) {
      expect(await current(page)).toBe(`draw__${qid}`);
      await page.waitForSelector(`[data-ccf-generated-question][data-ccf-question="${qid}"]`);
      const timer = await page.locator('[data-ccf-attempt-timer="quiz"]').textContent();
      expect(timer).toMatch(/^Quiz time remaining — Safety quiz: (10:00|9:5\d)$/);
      await press(qid === 'qb' ? '[data-ccf-choice="qb1"]' : '[data-ccf-tf="true"]');
      await press('[data-ccf-question-submit]');
      if (byKeyboard) {
        await tabTo(page, '[data-ccf-object="next"]');
        await page.keyboard.press('Enter');
      } else await page.locator('[data-ccf-object="next"]').click();
    }
    expect(await current(page)).toBe('results');
  }

  it.for([
    ['mouse', false],
    ['keyboard alone', true],
  ] as const)(
    'takes a timed, drawn quiz by %s to its results, reviews it and retakes it',
    { timeout: SLOW },
    async ([, byKeyboard]) => {
      const page = await open('course=quiz&seed=11');
      if (byKeyboard) {
        await tabTo(page, '[data-ccf-object="start"]');
        await page.keyboard.press('Enter');
      } else await page.locator('[data-ccf-object="start"]').click();
      await takeQuiz(page, byKeyboard);
      const done = await quizState(page);
      expect(done).toMatchObject({ complete: true, attemptCount: 1, questionCount: 2 });
      const choice = (await events(page)).filter((e: any) => e.type === 'resultsLayerSelected');
      expect(choice).toEqual([
        expect.objectContaining({
          slideId: 'results',
          quizId: 'quiz',
          source: 'results',
          passed: done.passed,
          layerId: done.passed ? 'passed' : 'failed',
        }),
      ]);
      expect(await page.locator('[data-ccf-object="score-text"]').textContent()).toContain(
        `Score: ${done.scorePercent}`,
      );

      // Review: read-only, confined, with a summary per slide.
      if (byKeyboard) {
        await tabTo(page, '[data-ccf-object="review"]');
        await page.keyboard.press('Enter');
      } else await page.locator('[data-ccf-object="review"]').click();
      expect(await current(page)).toBe(`draw__${done.presentedQuestionIds[0]}`);
      await page.waitForSelector('[data-ccf-review-summary] [data-ccf-review-question]');
      expect(await page.locator('[data-ccf-review-answer]').first().textContent()).toMatch(/^Correct answer: /);
      expect(await page.locator('[data-ccf-question] input').first().isDisabled()).toBe(true);
      if (!byKeyboard) writeFileSync(join(SHOTS, 'quiz-review-summary.png'), await page.screenshot());
      const review = async (attr: string) => {
        if (byKeyboard) {
          await tabTo(page, `[${attr}]`);
          await page.keyboard.press('Enter');
        } else await page.locator(`[${attr}]`).click();
      };
      await review('data-ccf-review-next');
      expect(await current(page)).toBe(`draw__${done.presentedQuestionIds[1]}`);
      expect(await page.locator('[data-ccf-review-next]').isDisabled()).toBe(true);
      await review('data-ccf-review-exit');
      expect(await current(page)).toBe('results');

      // Retake: a fresh draw for attempt 1, and the quiz timer starts again with the full limit.
      if (byKeyboard) {
        await tabTo(page, '[data-ccf-object="retry"]');
        await page.keyboard.press('Enter');
      } else await page.locator('[data-ccf-object="retry"]').click();
      const again = await quizState(page);
      expect(again).toMatchObject({ complete: false, attemptCount: 1 });
      expect(await current(page)).toMatch(/^draw__q[abc]$/);
      const timers = (await state(page)).attemptTimers;
      expect(timers).toEqual([
        expect.objectContaining({
          kind: 'quiz',
          id: 'quiz',
          status: 'running',
          quizAttempt: 1,
          remainingMs: expect.any(Number),
        }),
      ]);
      expect(timers[0].remainingMs).toBeGreaterThan(595_000);
      await page.close();
    },
  );

  it(
    'relaunches a quiz answered half-way with its answers, draws and timer from the saved record',
    async () => {
      const page = await open('course=quiz&seed=3');
      await page.locator('[data-ccf-object="start"]').click();
      const first: string[] = (await quizState(page)).presentedQuestionIds;
      const qid = first[0]!;
      await page.locator(qid === 'qb' ? '[data-ccf-choice="qb2"]' : '[data-ccf-tf="false"]').click();
      await page.waitForTimeout(1200);
      // Read the timer before saving: it keeps running, so the record holds at most this much.
      const before = (await state(page)).attemptTimers[0];
      const saved: string = await page.evaluate(() => (window as any).dmDemo.resume.save());
      await page.close();

      // Another seed draws differently on a fresh start; the record brings the first draw back.
      const again = await open('course=quiz&seed=999');
      expect(await again.evaluate((d) => (window as any).dmDemo.resume.restore(d), saved)).toBe(true);
      const st = await state(again);
      expect(st.currentSlideId).toBe(`draw__${qid}`);
      expect(st.quizzes.quiz.presentedQuestionIds).toEqual(first);
      expect(Object.keys(st.questionResponses)).toEqual([qid]);
      expect(st.attemptTimers[0]).toMatchObject({ kind: 'quiz', status: 'running', quizAttempt: 0 });
      expect(st.attemptTimers[0].remainingMs).toBeLessThanOrEqual(before.remainingMs);
      expect(st.attemptTimers[0].remainingMs).toBeGreaterThan(before.remainingMs - 2000);
      const checked = qid === 'qb' ? '[data-ccf-choice="qb2"]' : '[data-ccf-tf="false"]';
      expect(await again.locator(checked).isChecked()).toBe(true);
      await again.close();
    },
    SLOW,
  );

  const frameBox = (page: Page, id: string) =>
    page.locator(`[data-ccf-object="${id}"]`).evaluate((el: HTMLElement) => ({
      x: Number.parseFloat(el.style.left),
      y: Number.parseFloat(el.style.top),
      width: Number.parseFloat(el.style.width),
      height: Number.parseFloat(el.style.height),
    }));
  const centre = async (page: Page, id: string) => {
    const b = (await page.locator(`[data-ccf-object="${id}"]`).boundingBox())!;
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  const dropOns = async (page: Page) =>
    (await events(page)).filter((e: any) => e.type === 'triggerFired' && e.event === 'dropOn').length;

  it(
    'drags stage objects by pointer: the 2 px threshold, snapping above the strip, one item per target, return on a miss',
    async () => {
      const page = await open('course=drag');
      const cup = await centre(page, 'cup');
      await page.mouse.move(cup.x, cup.y);
      await page.mouse.down();
      await page.mouse.move(cup.x + 1, cup.y);
      expect(await page.locator('[data-ccf-object="cup"]').getAttribute('data-ccf-dragging')).toBeNull();
      const shelf = await centre(page, 'shelf');
      await page.mouse.move(shelf.x, shelf.y, { steps: 8 });
      expect(await page.locator('[data-ccf-object="shelf"]').getAttribute('data-ccf-drag-over')).toBe('true');
      await page.mouse.up();
      // The cup is taller than the shelf's free part above the 25 px strip, so it shrinks to fit it.
      expect(await frameBox(page, 'cup')).toEqual({ x: 445, y: 40, width: 110, height: 55 });
      expect(await responseOf(page, 'place')).toEqual({ placements: [{ draggableId: 'pd1', dropTargetId: 'pt1' }] });
      expect(await page.locator('[data-ccf-slide-announcement]').textContent()).toBe('Drop on: Cup → Shelf');

      const plate = await centre(page, 'plate');
      await page.mouse.move(plate.x, plate.y);
      await page.mouse.down();
      await page.mouse.move(shelf.x, shelf.y, { steps: 8 });
      await page.mouse.up();
      expect(await page.locator('[data-ccf-slide-announcement]').textContent()).toBe('Target occupied');
      expect(await frameBox(page, 'plate')).toEqual({ x: 40, y: 140, width: 120, height: 60 });

      // A free drop: outside every target it goes home and fires nothing; on the bin its trigger runs.
      const token = await centre(page, 'token');
      await page.mouse.move(token.x, token.y);
      await page.mouse.down();
      await page.mouse.move(token.x + 200, token.y - 20, { steps: 5 });
      await page.mouse.up();
      expect(await frameBox(page, 'token')).toEqual({ x: 40, y: 400, width: 100, height: 60 });
      expect(await dropOns(page)).toBe(0);
      const bin = await centre(page, 'bin');
      await page.mouse.move(token.x, token.y);
      await page.mouse.down();
      await page.mouse.move(bin.x, bin.y, { steps: 8 });
      await page.mouse.up();
      expect(await dropOns(page)).toBe(1);
      expect(await page.evaluate(() => (window as any).dmDemo.player.getVariable('binned'))).toBe(true);
      await page.close();
    },
    SLOW,
  );

  it(
    'drags by keyboard: Enter picks up, arrows choose the target, Enter drops, Escape cancels',
    async () => {
      const page = await open('course=drag');
      await page.locator('[data-ccf-object="plate"]').focus();
      await page.keyboard.press('Enter');
      expect(await page.locator('[data-ccf-object="plate"]').getAttribute('aria-pressed')).toBe('true');
      expect(await page.locator('[data-ccf-slide-announcement]').textContent()).toMatch(/^Pick up: Plate\. Drop on: /);
      await page.keyboard.press('Escape');
      expect(await page.locator('[data-ccf-object="plate"]').getAttribute('aria-pressed')).toBe('false');
      expect(await page.locator('[data-ccf-slide-announcement]').textContent()).toBe('Plate');
      await page.keyboard.press('Enter');
      const announced = async () => page.locator('[data-ccf-slide-announcement]').textContent();
      for (let i = 0; i < 4 && (await announced()) !== 'Drop on: Sink'; i += 1) await page.keyboard.press('ArrowRight');
      expect(await announced()).toBe('Drop on: Sink');
      await page.keyboard.press('Enter');
      expect(await responseOf(page, 'place')).toEqual({ placements: [{ draggableId: 'pd2', dropTargetId: 'pt2' }] });
      // Keyboard drops always snap; centred in the tall sink the plate stays clear of its strip.
      expect(await frameBox(page, 'plate')).toEqual({ x: 440, y: 310, width: 120, height: 60 });
      await page.close();
    },
    SLOW,
  );

  it(
    'never starts a storyline sequence in the correct order, even with a source that always returns 0',
    async () => {
      const page = await open('course=drag&profile=storyline&random=zero');
      await go(page, 'order-slide');
      const order = (await responseOf(page, 'order')).order;
      expect(order).toHaveLength(3);
      expect(order).not.toEqual(['os1', 'os2', 'os3']);
      const tops = await Promise.all(['step-a', 'step-b', 'step-c'].map(async (id) => (await frameBox(page, id)).y));
      const byTop = ['step-a', 'step-b', 'step-c'].sort(
        (a, b) => tops[['step-a', 'step-b', 'step-c'].indexOf(a)]! - tops[['step-a', 'step-b', 'step-c'].indexOf(b)]!,
      );
      expect(byTop.map((id) => ({ 'step-a': 'os1', 'step-b': 'os2', 'step-c': 'os3' })[id])).toEqual(order);
      await page.close();
    },
    SLOW,
  );

  it(
    'runs a simulation in training and assessment, and a demo under reduced motion without pointer travel',
    async () => {
      const demo = await open('course=simulation', { reducedMotion: 'reduce' });
      await demo.waitForFunction(
        () => (window as any).dmDemo.events.filter((e: any) => e.type === 'simulationStepCompleted').length === 2,
      );
      expect(await demo.locator('.dm-stage').getAttribute('data-ccf-simulation-reduced-motion')).toBe('true');
      const pointer = demo.locator('[data-ccf-simulation-pointer]');
      expect(await pointer.evaluate((el: HTMLElement) => el.style.transition)).toBe('none');
      await demo.close();

      const page = await open('course=simulation');
      await go(page, 'training');
      const completed = async () => (await events(page)).filter((e: any) => e.type === 'simulationStepCompleted');
      await page.mouse.click(800, 450);
      expect(await page.locator('[data-ccf-simulation-feedback]').textContent()).toBe('That is not the File menu.');
      await page.mouse.click(700, 450);
      expect((await completed()).at(-1)).toMatchObject({
        slideId: 'training',
        objectId: 'training-menu',
        mode: 'training',
        correct: false,
        attempt: 2,
      });

      await go(page, 'assessment');
      await page.mouse.click(800, 450);
      await page.locator('[data-ccf-object="assessment-menu"]').click();
      expect((await completed()).at(-1)).toMatchObject({
        objectId: 'assessment-menu',
        mode: 'assessment',
        correct: true,
        points: 10,
        maxPoints: 10,
        attempt: 2,
      });
      const field = page.locator('[data-ccf-object="assessment-name"] input');
      await field.fill('   ');
      await field.press('Enter');
      await field.fill('Report');
      await field.press('Enter');
      expect((await completed()).at(-1)).toMatchObject({ objectId: 'assessment-name', correct: true, attempt: 2 });
      expect(await page.evaluate(() => (window as any).dmDemo.player.getVariable('fileName'))).toBe('Report');
      await page.close();
    },
    SLOW,
  );
});
