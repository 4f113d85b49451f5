// @vitest-environment node
// Placing armed objects on the editor stage in Debian's Chromium: click, drag, the undo toast.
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

async function insert(page: Page, command: string) {
  await page.click('.dm-command-bar [data-tab="Insert"]');
  await page.click(`.dm-command-bar [data-command="${command}"]`);
  await page.waitForSelector('[data-placement-layer]');
}

const objectCount = (page: Page) => page.locator('[data-stage-canvas] [data-edit-stage] > [data-edit-object]').count();

describe.skipIf(!hasChromium)('placing objects on the editor stage', { timeout: 60_000 }, () => {
  it('places a text box by a click and opens it for typing; once typed, the toast no longer offers undo', async () => {
    const page = await h.open();
    await openSample(page);
    const before = await objectCount(page);
    await insert(page, 'insert-text');
    expect(await page.locator('[data-placement-layer]').getAttribute('aria-label')).toBe('Place text box on the slide');
    const canvas = (await page.locator('[data-stage-canvas]').boundingBox())!;
    await page.mouse.move(canvas.x + canvas.width * 0.7, canvas.y + canvas.height * 0.8);
    await page.waitForSelector('[data-placement-ghost]');
    await page.screenshot({ path: `${ARTIFACTS}stage-placement-ghost.png` });
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForSelector('[data-direct-text][role="textbox"]');
    expect(await objectCount(page)).toBe(before + 1);
    // The default text is selected, so typing replaces it.
    await page.keyboard.type('Take a break');
    await page.keyboard.press('Control+Enter');
    await expect.poll(() => page.locator('[data-direct-text]').count()).toBe(0);
    await expect
      .poll(() => page.locator('[data-stage-canvas] [data-edit-object]', { hasText: 'Take a break' }).count())
      .toBeGreaterThan(0);
    await page.screenshot({ path: `${ARTIFACTS}stage-placement-typed.png` });
    // The text edit is now the last change, so the placement toast offers no undo.
    expect(await page.locator('[data-place-toast-host] .dm-toast-action').count()).toBe(0);
    await page.context().close();
  });

  it('sizes a button by a drag and undoes the placement from the toast', async () => {
    const page = await h.open();
    await openSample(page);
    const before = await objectCount(page);
    await insert(page, 'insert-button');
    const canvas = (await page.locator('[data-stage-canvas]').boundingBox())!;
    const x = canvas.x + canvas.width * 0.6;
    const y = canvas.y + canvas.height * 0.75;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 80, y + 30, { steps: 4 });
    await expect.poll(() => page.locator('[data-placement-size]').textContent()).toMatch(/^\d+ × \d+$/);
    await page.mouse.up();
    await expect.poll(() => objectCount(page)).toBe(before + 1);
    const undo = page.locator('[data-place-toast-host] .dm-toast-action');
    expect(await undo.getAttribute('aria-label')).toBe('Undo: Added Button 1.');
    await page.screenshot({ path: `${ARTIFACTS}stage-placement-toast.png` });
    await undo.click();
    await expect.poll(() => objectCount(page)).toBe(before);
    await page.context().close();
  });

  it('Escape disarms without placing anything', async () => {
    const page = await h.open();
    await openSample(page);
    const before = await objectCount(page);
    await insert(page, 'insert-hotspot');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('[data-placement-layer]').count()).toBe(0);
    expect(await objectCount(page)).toBe(before);
    await page.context().close();
  });
});
