// @vitest-environment node
// Typing on the stage of the whole editor, on the sample course, in Debian's Chromium.
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, openSampleOnStage as openSample, startEditor, type EditorHarness } from '../browser/harness';

const ARTIFACTS = fileURLToPath(new URL('../../../../e2e/artifacts/stage/', import.meta.url));
let h: EditorHarness;

beforeAll(async () => {
  if (!hasChromium) return;
  mkdirSync(ARTIFACTS, { recursive: true });
  h = await startEditor();
}, 180_000);
afterAll(async () => {
  await h?.close();
});

const undoDisabled = (page: Page) =>
  page.locator('.dm-header__quick [data-command="undo"]').getAttribute('aria-disabled');

describe.skipIf(!hasChromium)('in-place text on the editor stage', { timeout: 60_000 }, () => {
  it('types "%Br" into a text box, picks BreaksPlanned and applies one batch with its token; undo restores the text', async () => {
    const page = await h.open();
    await openSample(page);
    const title = page
      .locator('[data-stage-canvas] [data-edit-stage] > [data-edit-object]', { hasText: 'Desk' })
      .first();
    const before = (await title.innerText()).trim();
    await title.click();
    await page.keyboard.press('F2');
    const box = page.locator('[data-direct-text][role="textbox"]');
    await box.waitFor();
    expect(await page.locator('.dm-stage-editing').textContent()).toBe(
      'Editing text: click outside or press Esc to finish',
    );
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' %Br');
    await page.waitForSelector('[data-variable-option]');
    expect(await page.locator('[data-variable-option] .dm-variable-picker__name').allTextContents()).toContain(
      'BreaksPlanned',
    );
    await page.keyboard.press('Enter');
    await expect.poll(() => box.locator('.dm-variable-chip').allTextContents()).toEqual(['%BreaksPlanned%']);
    await page.screenshot({ path: `${ARTIFACTS}stage-text-editing.png` });
    expect(await undoDisabled(page)).toBe('true');
    await page.keyboard.press('Control+Enter');
    await expect.poll(() => page.locator('[data-direct-text]').count()).toBe(0);
    await expect.poll(() => undoDisabled(page)).not.toBe('true');
    await page.screenshot({ path: `${ARTIFACTS}stage-text-applied.png` });
    expect(await title.locator('[data-ccf-var]').getAttribute('data-ccf-var')).toBe('v-breaks-planned');
    expect((await title.innerText()).startsWith(`${before.replace(/\s*Title$/, '')} BreaksPlanned`)).toBe(true);
    await page.click('.dm-header__quick [data-command="undo"]');
    await expect.poll(() => undoDisabled(page)).toBe('true');
    expect((await title.innerText()).trim()).toBe(before);
    await page.context().close();
  });
});
