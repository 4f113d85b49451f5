// @vitest-environment node
// The object panel, focus order and block editor on the sample course in Debian's Chromium:
// an aspect-locked resize, a refused script link, a slider Min above its Max, a block slide built
// block by block, axe scans of each section and screenshots of the panel kept for a look.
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
}, 180_000);
afterAll(async () => {
  await h?.close();
});

const panel = '#dm-inspector-panel';
const object = (page: Page, id: string) => page.locator(`[data-stage-canvas] [data-edit-object="${id}"]`).first();

async function axeFindings(page: Page, selector: string): Promise<string[]> {
  const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(axe);
  return page.evaluate(async (s) => {
    const w = window as unknown as {
      axe: { run(c: unknown): Promise<{ violations: Array<{ id: string; impact: string; nodes: unknown[] }> }> };
    };
    const r = await w.axe.run({ include: [s] });
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.nodes.length})`);
  }, selector);
}

async function historyLabels(page: Page): Promise<string[]> {
  await page.click('[data-undo-options]');
  await page.locator('.dm-context-menu [data-item-id="history"]').click();
  await page.waitForSelector('[data-history][open]');
  const labels = await page.locator('[data-history] tbody tr td:nth-child(2)').allTextContents();
  await page.click('[data-history-close]');
  return labels;
}

/** Every section of the object panel, opened, passes axe with no serious or critical finding. */
async function sectionsPassAxe(page: Page): Promise<void> {
  const toggles = page.locator(`${panel} [data-object-panel] .dm-inspector-section__toggle[aria-expanded="false"]`);
  while ((await toggles.count()) > 0) await toggles.first().click();
  const keys = await page
    .locator(`${panel} [data-object-panel] [data-inspector-section]`)
    .evaluateAll((els) => els.map((e) => e.getAttribute('data-inspector-section') ?? ''));
  expect(keys.length).toBeGreaterThan(0);
  for (const key of keys)
    expect(await axeFindings(page, `${panel} [data-inspector-section="${key}"]`), key).toEqual([]);
}

/** Opens a slide panel section that starts closed (its open state is remembered per key). */
async function openSection(page: Page, key: string) {
  const toggle = page.locator(`#dm-inspector-panel [data-inspector-section="${key}"] .dm-inspector-section__toggle`);
  if ((await toggle.getAttribute('aria-expanded')) === 'false') await toggle.click();
}

async function selectOnStage(page: Page, id: string) {
  await object(page, id).click();
  await page.waitForSelector(`${panel} [data-object-panel][data-object-id="${id}"]`);
}

describe.skipIf(!hasChromium)('the object panel in Chromium', () => {
  it('an aspect-locked width through the fields sets the height in one batch; the text box panel passes axe', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await selectOnStage(page, 'w-intro');
    await page.locator('[data-stage-aspect]').click();
    expect(await page.locator('[data-stage-aspect]').getAttribute('aria-pressed')).toBe('true');
    const width = page.locator(`${panel} [data-geometry="width"]`);
    const height = page.locator(`${panel} [data-geometry="height"]`);
    expect([await width.inputValue(), await height.inputValue()]).toEqual(['560', '170']);
    await width.fill('280');
    await width.press('Enter');
    await expect.poll(() => height.inputValue()).toBe('85');
    expect((await historyLabels(page)).at(-1)).toBe('Edit object geometry (Introduction)');
    await page.locator(panel).screenshot({ path: join(ARTIFACTS, 'object-panel-text-box.png') });
    await sectionsPassAxe(page);
    await page.context().close();
  }, 120_000);

  it('a javascript: address on a button is refused under the link fields and nothing is stored', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await selectOnStage(page, 'w-start');
    await page.selectOption(`${panel} [data-link-destination]`, 'url');
    const url = page.locator(`${panel} [data-link-url]`);
    await expect.poll(() => url.inputValue()).toBe('https://example.com/');
    const before = (await historyLabels(page)).length;
    await url.fill('javascript:alert(1)');
    await url.press('Enter');
    await expect
      .poll(() => page.locator(`${panel} [data-link-error]`).textContent())
      .toBe('Unsafe or invalid hyperlink URL "javascript:alert(1)". Try: use an http, https, mailto, or relative URL.');
    expect((await historyLabels(page)).length).toBe(before);
    await page.context().close();
  }, 120_000);

  it('the picture panel passes axe; a card no longer decorative is found by the checker and jumped to', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await selectOnStage(page, 'w-picture');
    expect(await page.locator(`${panel} [data-setting="object.alt-text"]`).inputValue()).toBe(
      'A tidy desk with the monitor raised on a riser',
    );
    await page.locator(panel).screenshot({ path: join(ARTIFACTS, 'object-panel-picture.png') });
    await sectionsPassAxe(page);

    // The card is decorative, so it is picked from the focus order list rather than the stage.
    await page.keyboard.press('Escape');
    await page.click('[data-inspector-scope="Slide"]');
    await openSection(page, 'slide:accessibility');
    await page.locator(`${panel} [data-focus-row="w-hero"] button`).click();
    await page.waitForSelector(`${panel} [data-object-panel][data-object-id="w-hero"]`);
    await page.locator(`${panel} [data-setting="object.decorative"]`).uncheck();
    expect((await historyLabels(page)).at(-1)).toBe('Describe image (Hero panel)');
    await page.click('[data-inspector-scope="Slide"]');
    const row = page.locator(`${panel} [data-missing-alt="w-hero"]`);
    await row.waitFor();
    expect(await row.textContent()).toContain('Shape · Slide 1 (Welcome)');
    expect(await axeFindings(page, `${panel} .dm-focus-order`)).toEqual([]);
    await row.locator('button').click();
    await page.waitForSelector(`${panel} [data-object-panel][data-object-id="w-hero"]`);
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-setting')))
      .toBe('object.alt-text');
    await page.context().close();
  }, 120_000);

  it('a slider Min typed above its Max shows the builder sentence and changes nothing', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await page.locator('.dm-ribbon [role="tab"][data-tab="Insert"]').click();
    await page.locator('.dm-ribbon [data-command="insert-slider"]').click();
    const stage = (await page.locator('[data-stage-canvas] [data-edit-stage]').boundingBox())!;
    await page.mouse.click(stage.x + stage.width * 0.6, stage.y + stage.height * 0.85);
    const min = page.locator(`${panel} [data-input-setting="min"]`);
    await min.waitFor();
    const maxField = page.locator(`${panel} [data-input-setting="max"]`);
    await maxField.fill('10');
    await maxField.press('Tab');
    const was = await min.inputValue();
    const before = (await historyLabels(page)).length;
    const [max, above] = ['10', '60'];
    await min.fill(above);
    await min.press('Tab');
    await expect
      .poll(() => page.locator(`${panel} [data-control-error]`).textContent())
      .toBe(`min (${above}) cannot be greater than max (${max}). Try: pass a min that is at most max.`);
    expect(await min.inputValue()).toBe(was);
    expect((await historyLabels(page)).length).toBe(before);
    await page.context().close();
  }, 120_000);

  it('a custom state added, edited and renamed keeps edit mode under its new name; leaving a preview clears it', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await selectOnStage(page, 'w-start');
    await page.click('#inspector-states-tab');
    const tab = page.locator(`${panel} [data-setting="states.list"]`);
    await tab.locator('[data-state-add]').selectOption('__custom__');
    await tab.locator('[data-state-add-name]').fill('Chosen');
    await tab.locator('[data-state-add-submit]').click();
    const row = tab.locator('[data-state="Chosen"]');
    await row.waitFor();
    expect(await axeFindings(page, `${panel} [data-setting="states.list"]`)).toEqual([]);
    await row.getByRole('button', { name: 'Edit look of Chosen' }).click();
    await page.waitForSelector(`${panel} [data-object-panel]`);
    expect(await page.locator(`${panel} .dm-state-banner`).textContent()).toContain('Editing Chosen');
    await page.click('#inspector-states-tab');
    await tab.locator('[data-state="Chosen"]').getByRole('button', { name: 'Rename' }).click();
    const field = tab.locator('[data-state-new-name]');
    expect(await field.inputValue()).toBe('Chosen');
    await field.fill('Picked');
    await field.press('Enter');
    await tab.locator('[data-state="Picked"]').waitFor();
    expect(await tab.locator('[data-state-mode]').textContent()).toBe('Editing: Picked');
    expect(await page.locator(`${panel} .dm-state-banner`).textContent()).toContain('Editing Picked');

    // A preview alone ends when the tab goes.
    await tab.getByRole('button', { name: 'Show initial appearance' }).click();
    await tab.getByRole('button', { name: 'Preview Hover' }).click();
    expect(await tab.locator('[data-state-mode]').textContent()).toBe('Preview: Hover');
    await page.click('#inspector-properties-tab');
    await page.click('#inspector-states-tab');
    expect(await tab.getByRole('button', { name: 'Preview Hover' }).getAttribute('aria-pressed')).toBe('false');
    await page.context().close();
  }, 120_000);

  it('a state an interaction switches to offers "Show in Interactions", which filters the tab to that interaction', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    // An interaction that shows the start button's Hover state, made in the Interactions tab.
    await page.click('[data-inspector-scope="Slide"]');
    await page.click('#inspector-triggers-tab');
    await page.click('[data-trigger-add]');
    await page.click('[data-action-row="Then-1"] .dm-option-picker__button');
    await page.keyboard.type('change state');
    await page.keyboard.press('Enter');
    await page.selectOption('[data-action-row="Then-1"] select[aria-label="Target object"]', 'w-start');
    await page.selectOption('[data-action-row="Then-1"] select[aria-label="State"]', 'Hover');
    await page.click('[data-trigger-save]');
    await expect.poll(() => page.locator('[data-trigger-announce]').textContent()).toMatch(/^Added interaction: /);

    await object(page, 'w-start').click();
    await page.click('#inspector-states-tab');
    const row = page.locator(`${panel} [data-state="Hover"]`);
    await row.getByRole('button', { name: 'Delete', exact: true }).click();
    const dialog = row.getByRole('alertdialog', { name: 'Delete state Hover' });
    expect(await dialog.locator('p').first().textContent()).toBe(
      '"Hover" is used by an interaction. Change or delete it first.',
    );
    expect(await dialog.getByRole('button', { name: 'Delete state' }).count()).toBe(0);
    expect(await axeFindings(page, `${panel} [data-setting="states.list"]`)).toEqual([]);
    await dialog.getByRole('button', { name: 'Show in Interactions' }).click();
    const references = page.locator(`${panel} [data-trigger-references]`);
    await references.waitFor();
    expect(await references.locator('strong').textContent()).toBe('Used by 1 interaction');
    expect(await page.locator('#inspector-triggers-tab').getAttribute('aria-selected')).toBe('true');
    await page.context().close();
  }, 120_000);

  it('a block slide: switch, add a heading, Alt+Up on the first block does nothing, and a button runs an interaction', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    const entries = page.locator('.dm-slides-panel__entry');
    await entries.nth((await entries.count()) - 1).click();
    await page.click('[data-inspector-scope="Slide"]');
    await openSection(page, 'slide:blocks');
    const section = page.locator(`${panel} [data-blocks-section]`);
    await section.locator('button[data-setting="slide.blocks"]').click();
    await expect.poll(() => section.getAttribute('data-slide-layout')).toBe('blocks');
    await section.locator('select[data-setting="slide.blocks"]').selectOption('heading');
    await section.locator('[data-blocks-add]').click();
    const rows = section.locator('[data-block-row]');
    await expect
      .poll(async () => (await rows.last().locator('.dm-blocks__select').textContent())?.trim())
      .toBe('heading — Section heading');
    expect(await rows.last().locator('.dm-blocks__select').getAttribute('aria-pressed')).toBe('true');

    const before = (await historyLabels(page)).length;
    const first = rows.first().locator('.dm-blocks__select');
    await first.focus();
    await page.keyboard.press('Alt+ArrowUp');
    expect((await historyLabels(page)).length).toBe(before);
    expect(await section.locator('[data-blocks-error]').count()).toBe(0);

    await section.locator('select[data-setting="slide.blocks"]').selectOption('button');
    await section.locator('[data-blocks-add]').click();
    await section.locator('.dm-blocks__click label', { hasText: 'Go to slide' }).click();
    await section.locator('.dm-blocks__click select').waitFor();
    await page.locator(panel).screenshot({ path: join(ARTIFACTS, 'object-panel-block-slide.png') });
    expect(await axeFindings(page, `${panel} [data-blocks-section]`)).toEqual([]);
    await section.locator('.dm-blocks__click label', { hasText: 'Run an interaction' }).click();
    await page.waitForSelector(`${panel} [data-trigger-editor]`);
    expect(await page.locator('#inspector-triggers-tab').getAttribute('aria-selected')).toBe('true');
    expect((await historyLabels(page)).at(-1)).toMatch(/^Edit block .+ content$/);
    await page.context().close();
  }, 150_000);
});
