// @vitest-environment node
// The stage on the sample course in Chromium: real pointer gestures and keys, one batch each.
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';

import { hasChromium, openSampleOnStage as openSample, startEditor, type EditorHarness } from './harness';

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

/** The top-level frame on the stage whose text includes the words. */
function frameWith(page: Page, words: string): Locator {
  return page.locator('[data-stage-canvas] [data-edit-stage] > [data-edit-object]', { hasText: words }).first();
}

async function slideBox(frame: Locator) {
  return frame.evaluate((el) => {
    const s = (el as HTMLElement).style;
    return { x: parseFloat(s.left), y: parseFloat(s.top), width: parseFloat(s.width), height: parseFloat(s.height) };
  });
}

async function scale(page: Page): Promise<number> {
  return page.locator('[data-stage-canvas]').evaluate((el) => {
    const stage = el.querySelector('[data-edit-stage]') as HTMLElement;
    return el.getBoundingClientRect().width / parseFloat(stage.style.width);
  });
}

const focusedFrame = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return { frame: el?.hasAttribute('data-stage-selection') ?? false, name: el?.getAttribute('aria-label') ?? null };
  });
const undoDisabled = (page: Page) =>
  page.locator('.dm-header__quick [data-command="undo"]').getAttribute('aria-disabled');
const announcement = (page: Page) => page.locator('.dm-stage-announcement').textContent();

describe.skipIf(!hasChromium)('stage in Chromium', () => {
  it('drags an object into one snapped "Move" batch, ignores a click under 3 pixels, and undoes the move', async () => {
    const page = await h.open();
    await openSample(page);
    await page.screenshot({ path: `${ARTIFACTS}stage-sample.png` });
    const button = frameWith(page, 'Start the course');
    const before = await slideBox(button);
    const s = await scale(page);
    const rect = (await button.boundingBox())!;
    const cx = rect.x + rect.width / 2;
    const cy = rect.y + rect.height / 2;

    // A click that moves 2 pixels selects without a batch.
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx + 2, cy, { steps: 2 });
    await page.mouse.up();
    expect(await page.locator('[data-stage-selection]').count()).toBe(1);
    expect(await undoDisabled(page)).toBe('true');
    expect(await slideBox(button)).toEqual(before);

    // A later press, not the second click of a double click.
    await page.waitForTimeout(700);
    // Drag so that the box's centre lands 2 slide pixels right of the slide centre: it snaps onto it.
    const target = 640 + 2 - (before.x + before.width / 2);
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx + (target * s) / 2, cy, { steps: 5 });
    await page.mouse.move(cx + target * s, cy, { steps: 5 });
    expect(await page.locator('[data-stage-guide]').count()).toBeGreaterThan(0);
    await page.screenshot({ path: `${ARTIFACTS}stage-drag-guides.png` });
    await page.mouse.up();
    const after = await slideBox(button);
    expect(after.y).toBe(before.y);
    expect(after.x + after.width / 2).toBeCloseTo(640, 2);
    expect(await announcement(page)).toMatch(/^Move /);
    expect(await page.locator('[data-stage-guide]').count()).toBe(0);
    // The moved object's frame takes the focus, named after the object and its kind.
    await expect.poll(() => focusedFrame(page)).toEqual({ frame: true, name: 'Start the course, Button' });

    // One batch: a single undo restores the position and leaves nothing more to undo.
    expect(await undoDisabled(page)).toBeNull();
    await page.keyboard.press('Control+z');
    await page.waitForFunction(
      () => document.querySelector('.dm-header__quick [data-command="undo"]')?.getAttribute('aria-disabled') === 'true',
    );
    expect(await slideBox(frameWith(page, 'Start the course'))).toEqual(before);
    await page.context().close();
  }, 90_000);

  it('copies and pastes twice with offsets of 20 and 40, and undoes each paste', async () => {
    const page = await h.open();
    await openSample(page);
    const title = frameWith(page, 'A healthier desk setup');
    const before = await slideBox(title);
    await title.click();
    await page.keyboard.press('Control+c');
    expect(await announcement(page)).toMatch(/^Copied /);
    await page.keyboard.press('Control+v');
    await page.keyboard.press('Control+v');
    const copies = page.locator('[data-stage-canvas] [data-edit-stage] > [data-edit-object]', {
      hasText: 'A healthier desk setup',
    });
    await page.waitForFunction(
      () =>
        document.querySelectorAll('[data-stage-canvas] [data-edit-stage] > [data-edit-object]').length > 0 &&
        document.querySelector('.dm-stage-announcement')?.textContent?.startsWith('Paste '),
    );
    const boxes = await copies.evaluateAll((els) =>
      els.map((el) => ({
        x: parseFloat((el as HTMLElement).style.left),
        y: parseFloat((el as HTMLElement).style.top),
      })),
    );
    const offsets = boxes.map((b) => [
      Math.round((b.x - before.x) * 100) / 100,
      Math.round((b.y - before.y) * 100) / 100,
    ]);
    expect(offsets).toEqual(
      expect.arrayContaining([
        [0, 0],
        [20, 20],
        [40, 40],
      ]),
    );
    expect(boxes).toHaveLength(3);
    await page.screenshot({ path: `${ARTIFACTS}stage-paste-twice.png` });
    await page.keyboard.press('Control+z');
    await page.waitForFunction(
      () => document.querySelectorAll('[data-stage-canvas] [data-edit-stage] > [data-edit-object]').length > 0,
    );
    await expect.poll(() => copies.count()).toBe(2);
    await page.keyboard.press('Control+z');
    await expect.poll(() => copies.count()).toBe(1);
    await page.context().close();
  }, 90_000);

  it('refuses to delete a button an interaction uses, naming the interaction, and links to it', async () => {
    const page = await h.open();
    await openSample(page);
    const button = frameWith(page, 'Start the course');
    await button.click();
    await page.keyboard.press('Delete');
    const status = page.locator('[data-stage-status]');
    await status.waitFor();
    expect(await status.textContent()).toMatch(
      /^Cannot delete “Start the course”? ?.*while an interaction uses it: “When the learner clicks .*”\. Edit or remove the interaction first\./,
    );
    expect(await status.getByRole('button', { name: 'Show interaction' }).count()).toBe(1);
    expect(
      await page
        .locator('[data-stage-canvas] [data-edit-stage] > [data-edit-object]', { hasText: 'Start the course' })
        .count(),
    ).toBe(1);
    expect(await undoDisabled(page)).toBe('true');
    await page.screenshot({ path: `${ARTIFACTS}stage-delete-refused.png` });
    // The object's menu offers Delete as unavailable, with the command's own reason.
    await button.click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'Start the course options' });
    await menu.waitFor();
    const del = menu.getByRole('menuitem', { name: /^Delete/ });
    expect(await del.getAttribute('aria-disabled')).toBe('true');
    expect(await del.getAttribute('title')).toMatch(
      /^This object is referenced by interactions: .+\. Update or remove those interactions first\.$/,
    );
    await page.keyboard.press('Escape');
    await page.context().close();
  }, 90_000);

  it('selects by marquee, groups with Ctrl+G and ungroups with Ctrl+Shift+G, and resizes from a handle', async () => {
    const page = await h.open();
    await openSample(page);
    const canvas = (await page.locator('[data-stage-canvas]').boundingBox())!;
    const s = await scale(page);
    // From the slide's top-left corner, over the title texts.
    await page.mouse.move(canvas.x + 4, canvas.y + 4);
    await page.mouse.down();
    await page.mouse.move(canvas.x + 420 * s, canvas.y + 300 * s, { steps: 6 });
    expect(await page.locator('[data-stage-marquee]').count()).toBe(1);
    await page.mouse.up();
    const count = Number((await page.locator('.dm-stage-count').textContent())?.split(' ')[0]);
    expect(count).toBeGreaterThan(1);
    await page.keyboard.press('Control+g');
    await expect.poll(() => announcement(page)).toMatch(/^Group /);
    expect(await page.locator('.dm-stage-count').count()).toBe(0);
    await page.keyboard.press('Control+Shift+G');
    await expect.poll(() => announcement(page)).toMatch(/^Ungroup /);
    expect(Number((await page.locator('.dm-stage-count').textContent())?.split(' ')[0])).toBe(count);

    await page.waitForTimeout(700);
    const button = frameWith(page, 'Start the course');
    await button.click();
    const before = await slideBox(button);
    const handle = (await page.locator('[data-stage-handle="e"]').boundingBox())!;
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(handle.x + handle.width / 2 + 50 * s, handle.y + handle.height / 2, { steps: 5 });
    expect(await page.locator('.dm-stage-size-badge').textContent()).toMatch(/^\d+(\.\d+)? × 60$/);
    await page.mouse.up();
    await expect.poll(() => announcement(page)).toBe('Resize Start the course');
    await expect.poll(() => focusedFrame(page)).toEqual({ frame: true, name: 'Start the course, Button' });
    // Keys still reach the stage from the focused frame: a nudge moves the object one pixel.
    const resized = await slideBox(frameWith(page, 'Start the course'));
    await page.keyboard.press('ArrowDown');
    await expect.poll(async () => (await slideBox(frameWith(page, 'Start the course'))).y).toBe(resized.y + 1);
    await page.keyboard.press('Control+z');
    const after = await slideBox(frameWith(page, 'Start the course'));
    expect(after.x).toBe(before.x);
    expect(after.width).toBeGreaterThan(before.width + 40);
    await page.screenshot({ path: `${ARTIFACTS}stage-resized.png` });
    await page.keyboard.press('Control+z');
    await expect.poll(async () => (await slideBox(frameWith(page, 'Start the course'))).width).toBe(before.width);
    await page.context().close();
  }, 90_000);
});
