// Plays the question, quiz, drag-and-drop and simulation fixtures in Debian's Chromium.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Server } from 'node:http';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDemo, chromiumAvailable, launch, serve } from './browser-harness';

const SHOTS = resolve(import.meta.dirname, '../../../e2e/artifacts');
const AXE = resolve(import.meta.dirname, '../../../node_modules/axe-core/axe.min.js');
let browser: Browser;
let server: Server;
let base = '';
let outDir = '';

const events = (page: Page) => page.evaluate(() => (window as any).dmDemo.events.map((e: any) => ({ ...e })));
const state = (page: Page) => page.evaluate(() => (window as any).dmDemo.player.getState());
const responseOf = async (page: Page, id: string) => (await state(page)).questionResponses[id];
const go = (page: Page, slideId: string) =>
  page.evaluate((s) => (window as any).dmDemo.player.navigate({ kind: 'slide', slideId: s }, 'menu'), slideId);

async function open(query: string, options: { reducedMotion?: 'reduce' } = {}): Promise<Page> {
  const page = await browser.newPage({
    viewport: { width: 960, height: 640 },
    deviceScaleFactor: 1,
    ...(options.reducedMotion ? { reducedMotion: options.reducedMotion } : {}),
  });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${base}?${query}`);
  await page.waitForSelector('.dm-stage[data-ccf-slide]');
  expect(errors).toEqual([]);
  return page;
}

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
  });

  it('answers every kind by keyboard alone, with the stored responses in the shapes scoring reads', async () => {
    const page = await open('course=panels');
    const focus = (sel: string) => page.locator(sel).first().focus();
    const key = (k: string) => page.keyboard.press(k);
    const steps: Array<[string, Array<() => Promise<unknown>>, unknown]> = [
      ['mc', [() => focus('[data-ccf-choice="mc1"]'), () => key('ArrowDown')], { choiceId: 'mc2' }],
      ['mr', [() => focus('[data-ccf-choice="mr1"]'), () => key('Space'), () => key('Tab'), () => key('Space')], { choiceIds: ['mr1', 'mr2'] }],
      ['tf', [() => focus('[data-ccf-tf="true"]'), () => key('ArrowDown')], false],
      ['fib', [() => focus('[data-ccf-question-input="fill_in_blank"]'), () => page.keyboard.type('car park')], 'car park'],
      ['num', [() => focus('[data-ccf-question-input="numeric"]'), () => page.keyboard.type('3.5')], 3.5],
      ['essay', [() => focus('textarea'), () => page.keyboard.type('x'.repeat(50))], 'x'.repeat(40)],
      ['wb', [() => focus('[data-ccf-blank="b1"]'), () => key('ArrowDown')], null],
      ['cat', [() => focus('[data-ccf-item="ci1"]'), () => key('ArrowDown')], null],
      ['lik', [() => focus('[data-ccf-statement-radio="ls1"]'), () => key('ArrowRight')], { ratings: { ls1: 2 } }],
      ['mat', [() => focus('[data-ccf-source="ms1"]'), () => key('ArrowDown')], null],
      ['matr', [() => focus('[data-ccf-matching-target="rt1"] [data-ccf-move="down"]'), () => key('Enter')], { pairs: [{ sourceId: 'rs1', targetId: 'rt2' }, { sourceId: 'rs2', targetId: 'rt1' }] }],
      ['seq', [() => focus('[data-ccf-sequence-item="sq1"] [data-ccf-move="down"]'), () => key('Enter')], { order: ['sq2', 'sq1', 'sq3'] }],
      ['hot', [() => focus('[data-ccf-region="r2"]'), () => key('Enter')], { point: { x: 220, y: 60 } }],
      ['dnd', [() => focus('[data-ccf-draggable="dd1"]'), () => key('Enter'), () => focus('[data-ccf-drop-target="dt2"]'), () => key('Enter')], { placements: [{ draggableId: 'dd1', dropTargetId: 'dt2' }] }],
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
    expect((await responseOf(page, 'wb')).tokens).toEqual([{ blankId: 'b1', tokenId: expect.stringMatching(/^tok[123]$/) }]);
    expect((await responseOf(page, 'cat')).assignments).toEqual([{ itemId: 'ci1', categoryId: expect.stringMatching(/^cc[12]$/) }]);
    expect((await responseOf(page, 'mat')).pairs).toEqual([{ sourceId: 'ms1', targetId: expect.stringMatching(/^mt[12]$/) }]);
    await page.close();
  });

  it('answers every kind by pointer', async () => {
    const page = await open('course=panels');
    const click = (sel: string) => page.locator(sel).first().click();
    const pick = (sel: string, value: string) => page.locator(sel).first().selectOption(value);
    const steps: Array<[string, Array<() => Promise<unknown>>, unknown]> = [
      ['mc', [() => click('[data-ccf-choice-row="mc3"]')], { choiceId: 'mc3' }],
      ['mr', [() => click('[data-ccf-choice="mr3"]'), () => click('[data-ccf-choice="mr1"]')], { choiceIds: ['mr1', 'mr3'] }],
      ['tf', [() => click('[data-ccf-tf="true"]')], true],
      ['wb', [() => pick('[data-ccf-blank="b2"]', 'tok2'), () => pick('[data-ccf-blank="b1"]', 'tok1')], { tokens: [{ blankId: 'b1', tokenId: 'tok1' }, { blankId: 'b2', tokenId: 'tok2' }] }],
      ['mat', [() => pick('[data-ccf-source="ms2"]', 'mt2'), () => pick('[data-ccf-source="ms1"]', 'mt1')], { pairs: [{ sourceId: 'ms1', targetId: 'mt1' }, { sourceId: 'ms2', targetId: 'mt2' }] }],
      ['matr', [() => click('[data-ccf-use-order]')], { pairs: [{ sourceId: 'rs1', targetId: 'rt1' }, { sourceId: 'rs2', targetId: 'rt2' }] }],
      ['seq', [() => page.locator('[data-ccf-sequence-item="sq3"]').dragTo(page.locator('[data-ccf-sequence-item="sq1"]'))], { order: ['sq3', 'sq1', 'sq2'] }],
      ['dnd', [() => click('[data-ccf-draggable="dd1"]'), () => click('[data-ccf-drop-target="dt1"]'), () => click('[data-ccf-draggable="dd2"]'), () => click('[data-ccf-drop-target="dt1"]')], { placements: [{ draggableId: 'dd1', dropTargetId: 'dt1' }] }],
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
    await page.mouse.click(box.x + box.width * 0.675, box.y + box.height * 0.5);
    const point = (await responseOf(page, 'hot')).point;
    expect(point.x).toBeCloseTo(270, 0);
    expect(point.y).toBeCloseTo(100, 0);
    expect(await page.locator('[data-ccf-question-point]').textContent()).toMatch(/^Selected point: 27\d(\.\d+)?, (99|100|101)(\.\d+)?$/);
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
  });

  it('finds no WCAG violation on any panel', async () => {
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
        return result.violations.map((v: any) => `${v.id}: ${v.nodes.map((n: any) => n.target.join(' ')).join(', ')}`);
      }, id);
      expect(violations, id).toEqual([]);
    }
    await page.close();
  });
});
