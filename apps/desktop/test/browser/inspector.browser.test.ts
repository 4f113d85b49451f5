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

    const narrow = (await page.locator('#dm-inspector-panel').boundingBox())!.width;
    await page.click('[data-trigger-add]');
    await page.waitForSelector('[data-trigger-editor]');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toMatch(/^When \(event\): /);
    // The inspector widens while an interaction is edited: min(440, 0.34 × 1400) at the least.
    await expect
      .poll(async () => (await page.locator('#dm-inspector-panel').boundingBox())!.width)
      .toBe(Math.max(narrow, 440));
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

    // Ctrl+Shift+O lists the slide's script names and the objects still to be named.
    await area.press('Control+Shift+O');
    const objects = page.locator('[data-script-dialog] .dm-option-picker__popover');
    await objects.waitFor();
    expect(
      await objects.locator('[role="group"]').evaluateAll((gs) => gs.map((g) => g.getAttribute('aria-label'))),
    ).toContain('Give a script name…');
    await page.keyboard.press('Escape');
    await objects.waitFor({ state: 'detached' });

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

  it('Find a setting explains an object setting without a selection and takes a slide setting to its control', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await page.click('.dm-slides-panel__entry[data-slide-id="s-habits"]');
    await page.click('[data-inspector-scope="Slide"]');
    await page.locator('#dm-inspector-panel [data-inspector-scope="Slide"]').press('Control+f');
    const box = page.getByRole('combobox', { name: 'Find a setting' });
    await box.waitFor();
    await box.fill('add interaction');
    const options = page.locator('#dm-find-setting-list [role="option"]');
    expect(await options.allTextContents()).toEqual([
      'Add interactionDesign › Settings for this object type · not for this selection',
      'Add interactionInteractions › Interactions · not for this selection',
      'Add slide interactionSlide Interactions › Interactions',
    ]);
    await box.press('ArrowDown');
    await box.press('Enter');
    expect(await page.locator('[data-find-setting-status]').textContent()).toBe(
      'Add interaction is an object setting. Select an object first; it applies to every object.',
    );
    await box.press('ArrowDown');
    await box.press('Enter');
    await page.waitForFunction(() => document.activeElement?.hasAttribute('data-trigger-add'));
    expect(await page.locator('#inspector-triggers-tab').getAttribute('aria-selected')).toBe('true');
    expect(await page.locator('[data-trigger-add]').getAttribute('class')).toContain('dm-setting-found');
    await page.context().close();
  }, 90_000);

  it('a copied trigger shows its finding with the fix previewed, and the fix is one batch', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openInteractions(page, 's-habits');
    await page.click('[data-trigger-add]');
    await page.selectOption('[data-trigger-event-object]', 'habits-why-button');
    await chooseAction(page, 'Then-1', 'show layer');
    await page.click('[data-trigger-save]');
    await expect.poll(() => announced(page)).toMatch(/^Added interaction: /);
    expect(await page.locator('#inspector-triggers-tab').textContent()).toBe('Interactions, 2');
    const before = (await historyLabels(page)).length;
    const group = page.locator('.dm-trigger-group');
    await expect
      .poll(() => group.locator('.dm-trigger-group__warnings').textContent())
      .toMatch(/about the order of these interactions\./);
    await group.locator('.dm-trigger-group__warnings button').click();
    const fix = page.locator('[data-trigger-fix][data-fix-id="deleteCopy"]').first();
    expect(await fix.textContent()).toContain('Delete the copy');
    const after = await page.locator(`#${await fix.getAttribute('aria-describedby')}`).textContent();
    expect(after).toBe('After: the trigger runs once instead of twice.');
    await page.locator('#dm-inspector-panel').screenshot({ path: join(ARTIFACTS, 'inspector-trigger-finding.png') });
    await fix.click();
    await expect.poll(() => page.locator('[data-trigger-card]').count()).toBe(1);
    expect((await historyLabels(page)).length).toBe(before + 1);
    expect(await page.locator('[data-trigger-findings]').count()).toBe(0);
    await page.context().close();
  }, 90_000);

  it('an object on the stage gives the Object scope its heading, tabs, filter and highlighted card', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await page
      .locator('[data-stage-canvas] [data-edit-stage] > [data-edit-object]', { hasText: 'Start the course' })
      .first()
      .click();
    await expect.poll(() => page.locator('[data-inspector-scope="Object"]').getAttribute('aria-selected')).toBe('true');
    expect(await page.locator('.dm-inspector__object-name').textContent()).toBe('Start the course');
    expect(await page.locator('.dm-inspector__object-type').textContent()).toBe('Button · Base layer');
    expect(
      await page
        .locator('#dm-inspector-panel [role="tablist"][aria-label="Inspector tabs"] [role="tab"]')
        .allTextContents(),
    ).toEqual(['Design', 'Animation', 'States', 'Interactions, 1']);
    await page.click('#inspector-triggers-tab');
    const filter = page.getByRole('radiogroup', { name: 'Show interactions for' });
    expect(await filter.getByRole('radio').allTextContents()).toEqual([
      'Start the course\u00a0(1)',
      'Whole slide\u00a0(1)',
    ]);
    expect(await page.locator('[data-trigger-owner].is-highlighted').count()).toBe(1);
    expect(await axeFindings(page, '#dm-inspector-panel')).toEqual([]);
    // Arrow keys move between the tabs; leaving the object drops the object-only tab.
    await page.locator('#inspector-triggers-tab').press('ArrowLeft');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('inspector-states-tab');
    await page.click('[data-inspector-scope="Slide"]');
    expect(await page.locator('#inspector-properties-tab').getAttribute('aria-selected')).toBe('true');
    expect(await page.locator('#inspector-states-tab').count()).toBe(0);
    await page.context().close();
  }, 90_000);

  it('an edit that would flatten mixed formatting asks first; Cancel keeps the text and adds no batch', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await page.click('.dm-slides-panel__entry[data-slide-id="s-breaks"]');
    await page
      .locator('[data-stage-canvas] [data-edit-stage] > [data-edit-object]', { hasText: 'Breaks in your plan' })
      .first()
      .click();
    // With the slide open the text is typed on the stage; locked there, it is edited in the inspector's field.
    // Selected, the object wears its resize handles; the menu is asked for away from them.
    const text = page
      .locator('[data-stage-canvas] [data-edit-stage] > [data-edit-object]', { hasText: 'Breaks in your plan' })
      .first();
    const box = (await text.boundingBox())!;
    await text.click({ button: 'right', position: { x: box.width / 4, y: box.height / 2 } });
    await page.locator('.dm-context-menu [data-item-id="stage-lock"]').click();
    const field = page.locator('#dm-inspector-panel [data-setting="object.text"]');
    await field.waitFor();
    const original = await field.inputValue();
    expect(original).toMatch(/^Breaks in your plan: /);
    const before = (await historyLabels(page)).length;
    await field.fill('Breaks so far: 3');
    await field.press('Control+Enter');
    const dialog = page.locator('dialog.dm-draft-dialog[open]');
    await dialog.waitFor();
    expect(await dialog.locator('h2').textContent()).toBe('Apply text edit?');
    expect(await axeFindings(page, 'dialog.dm-draft-dialog')).toEqual([]);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await field.inputValue()).toBe(original);
    expect((await historyLabels(page)).length).toBe(before);
    await page.context().close();
  }, 90_000);
});
