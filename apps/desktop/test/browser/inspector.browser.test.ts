// @vitest-environment node
// The inspector on the sample course in Debian's Chromium: a slide title typed and committed by
// clicking another slide, interactions added and renamed, the script editor's snippet, outdent and
// reference hint, and axe scans of the tab, the trigger editor and the script dialog.
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, openSampleOnStage, startEditor, type EditorHarness } from './harness';

const ARTIFACTS = fileURLToPath(new URL('../../../../e2e/artifacts/browser', import.meta.url));
let h: EditorHarness;

beforeAll(async () => {
  if (!hasChromium) return;
  h = await startEditor();
  mkdirSync(ARTIFACTS, { recursive: true });
}, 120_000);
afterAll(async () => {
  await h?.close();
});

async function historyLabels(page: Page): Promise<string[]> {
  await page.click('[data-undo-options]');
  await page.locator('.dm-context-menu [data-item-id="history"]').click();
  await page.waitForSelector('[data-history][open]');
  const labels = await page.locator('[data-history] tbody tr').allTextContents();
  await page.click('[data-history-close]');
  return labels;
}

async function axeFindings(page: Page, selector: string): Promise<string[]> {
  const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(axe);
  return page.evaluate(async (s) => {
    const w = window as unknown as {
      axe: { run(c: unknown): Promise<{ violations: Array<{ id: string; impact: string; nodes: unknown[] }> }> };
    };
    const r = await w.axe.run(document.querySelector(s));
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.nodes.length})`);
  }, selector);
}

async function openInteractions(page: Page, slideId: string) {
  await page.click(`.dm-slides-panel__entry[data-slide-id="${slideId}"]`);
  await page.click('[data-inspector-scope="Slide"]');
  await page.click('#inspector-triggers-tab');
  await page.waitForSelector('[data-trigger-add]');
}

const announced = (page: Page) => page.locator('[data-trigger-announce]').textContent();

async function chooseAction(page: Page, row: string, query: string) {
  await page.click(`[data-action-row="${row}"] .dm-option-picker__button`);
  await page.keyboard.type(query);
  await page.keyboard.press('Enter');
}

describe.skipIf(!hasChromium)('inspector in Chromium', () => {
  it('a slide title typed and then another slide clicked is one batch on the slide it was typed for', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    const entries = page.locator('.dm-slides-panel__entry');
    const first = (await entries.nth(0).getAttribute('data-slide-id'))!;
    const second = (await entries.nth(1).getAttribute('data-slide-id'))!;
    await page.click(`.dm-slides-panel__entry[data-slide-id="${first}"]`);
    await page.click('[data-inspector-scope="Slide"]');
    const before = (await historyLabels(page)).length;
    const field = page.locator('#dm-inspector-panel [data-setting="slide-title"]');
    await field.fill('Hello there');
    await page.click(`.dm-slides-panel__entry[data-slide-id="${second}"]`);
    await expect
      .poll(() => page.locator(`.dm-slides-panel__entry[data-slide-id="${first}"]`).textContent())
      .toContain('Hello there');
    const labels = await historyLabels(page);
    expect(labels.length).toBe(before + 1);
    expect(await page.locator(`.dm-slides-panel__entry[data-slide-id="${second}"]`).textContent()).not.toContain(
      'Hello there',
    );
    // Escape puts the stored title back and adds nothing.
    await field.fill('Not kept');
    await field.press('Escape');
    expect(await field.inputValue()).not.toBe('Not kept');
    expect((await historyLabels(page)).length).toBe(before + 1);
    await page.context().close();
  }, 90_000);

  it('adds "the learner clicks → Show layer", renames a trigger in one batch, and the tab passes axe', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openInteractions(page, 's-habits');
    const cards = page.locator('[data-trigger-card]');
    const count = await cards.count();
    expect(count).toBeGreaterThan(0);
    await page.locator('#dm-inspector-panel').screenshot({ path: join(ARTIFACTS, 'inspector-interactions-list.png') });
    expect(await axeFindings(page, '#dm-inspector-panel')).toEqual([]);

    await page.click('[data-trigger-add]');
    await page.waitForSelector('[data-trigger-editor]');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toMatch(/^When \(event\): /);
    await chooseAction(page, 'Then-1', 'show layer');
    expect(await page.locator('[data-trigger-preview]').textContent()).toMatch(
      /^When the learner clicks .+: show layer /,
    );
    await page.locator('#dm-inspector-panel').screenshot({ path: join(ARTIFACTS, 'inspector-trigger-editor.png') });
    expect(await axeFindings(page, '#dm-inspector-panel')).toEqual([]);
    await page.click('[data-trigger-save]');
    await expect.poll(() => announced(page)).toMatch(/^Added interaction: When the learner clicks /);
    await expect.poll(() => cards.count()).toBe(count + 1);

    const before = (await historyLabels(page)).length;
    await page.locator('[data-trigger-card] button', { hasText: 'Edit' }).first().click();
    await page.fill('[data-trigger-name]', 'Open the why layer');
    await page.press('[data-trigger-name]', 'Enter');
    await expect.poll(() => announced(page)).toBe('Updated interaction: Open the why layer.');
    expect((await historyLabels(page)).length).toBe(before + 1);

    // Opening it again and saving unchanged adds nothing.
    await page.locator('[data-trigger-card] button', { hasText: 'Edit' }).first().click();
    await page.click('[data-trigger-save]');
    await expect.poll(() => announced(page)).toBe('No changes to save: Open the why layer.');
    expect((await historyLabels(page)).length).toBe(before + 1);
    await page.context().close();
  }, 120_000);

  it('the script editor inserts a snippet on an indented line, outdents a tab, hints at an unknown name and still saves', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openInteractions(page, 's-habits');
    await page.click('[data-trigger-add]');
    await chooseAction(page, 'Then-1', 'execute javascript');
    await page.click('[data-action-row="Then-1"] button[aria-label^="Expand the JavaScript editor"]');
    const dialog = page.locator('[data-script-dialog]');
    await dialog.waitFor();
    const area = dialog.locator('textarea');
    await area.fill('if (x) {\n    \n}');
    await area.evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(13, 13));
    await area.press('Control+Shift+K');
    await page.keyboard.type('When clicked');
    await page.keyboard.press('Enter');
    expect(await area.inputValue()).toBe("if (x) {\n    course.object('…').on('click', () => {\n      …\n    })\n}");
    expect(await area.evaluate((el: HTMLTextAreaElement) => el.value.slice(el.selectionStart, el.selectionEnd))).toBe(
      '…',
    );
    expect(await dialog.locator('[aria-label="Object references to check"] li').allTextContents()).toEqual([
      'Line 2: replace … with the script name of an object (Insert object reference).',
    ]);

    await area.fill('\tdone();');
    await area.evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(3, 3));
    await area.press('Shift+Tab');
    expect(await area.inputValue()).toBe('done();');

    await area.fill("course.object('Nope').show()");
    await expect
      .poll(() => dialog.locator('[aria-label="Object references to check"] li').allTextContents())
      .toEqual(['Line 1: this slide has no object with the script name "Nope".']);
    await dialog.screenshot({ path: join(ARTIFACTS, 'inspector-script-dialog.png') });
    expect(await axeFindings(page, '[data-script-dialog]')).toEqual([]);
    await area.press('Control+Enter');
    await expect.poll(() => announced(page)).toMatch(/^Added interaction: /);
    await dialog.waitFor({ state: 'hidden' });
    expect(await page.locator('[data-trigger-editor]').count()).toBe(1);
    await page.context().close();
  }, 120_000);
});
