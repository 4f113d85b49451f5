// @vitest-environment node
// The views that read the course follow every batch, undo and redo: the stage bar, the slides
// panel and the inspector's counts, on the sample course in Debian's Chromium.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, openSampleOnStage, startEditor, type EditorHarness } from './harness';

let h: EditorHarness;

beforeAll(async () => {
  if (!hasChromium) return;
  h = await startEditor();
}, 120_000);
afterAll(async () => {
  await h?.close();
});

/** What the three views say about the course right now. */
const views = (page: Page) =>
  page.evaluate(() => {
    const text = (s: string) => document.querySelector(s)?.textContent?.trim() ?? '';
    const current = document.querySelector('.dm-slides-panel__entry[aria-current="true"]');
    return {
      label: text('.dm-stage-slide-label'),
      count: text('.dm-stage-slide-count'),
      footer: [...document.querySelectorAll('.dm-inspector__footer span')]
        .map((s) => s.textContent?.trim())
        .join(' · '),
      entries: document.querySelectorAll('.dm-slides-panel__entry').length,
      current: current?.getAttribute('data-slide-id') ?? '',
      currentTitle: current?.querySelector('.dm-slides-panel__title')?.textContent?.trim() ?? '',
    };
  });

async function pressCommand(page: Page, tab: string, id: string) {
  await page.locator(`[data-tab="${tab}"]`).click();
  await page.locator(`[data-command="${id}"]`).click();
}

describe.skipIf(!hasChromium)('views follow the course', () => {
  it('deleting the third slide and undoing it brings back its number, label and the counts', async () => {
    const page = await h.open({ width: 1600, height: 900 });
    await openSampleOnStage(page);
    const start = await views(page);
    expect(start.count).toBe('Slide 1 of 10');
    await page.locator('.dm-slides-panel__entry').nth(2).click();
    const third = await views(page);
    expect(third.count).toBe('Slide 3 of 10');
    await pressCommand(page, 'Slides', 'delete-slide');
    await page.locator('dialog.dm-structure-delete-dialog [data-answer="delete"]').click();
    await expect.poll(async () => (await views(page)).entries).toBe(9);
    const after = await views(page);
    expect(after.count).toBe('Slide 3 of 9');
    expect(after.footer).toMatch(/^Slides 9 · /);
    expect(after.label).toBe(`3 · ${after.currentTitle}`);

    await page.locator('[data-stage-viewport]').focus();
    await page.keyboard.press('Control+z');
    await expect.poll(async () => (await views(page)).entries).toBe(10);
    const back = await views(page);
    expect(back.footer).toBe(start.footer);
    // Whatever slide is current, the bar's number is its place in the course.
    const order = await page
      .locator('.dm-slides-panel__entry')
      .evaluateAll((els) => els.map((e) => e.getAttribute('data-slide-id')));
    const n = order.indexOf(back.current) + 1;
    expect(back.count).toBe(`Slide ${n} of 10`);
    expect(back.label).toBe(`${n} · ${back.currentTitle}`);
    await page.context().close();
  }, 90_000);

  it('adding a slide updates the bar, the panel and the counts at once', async () => {
    const page = await h.open({ width: 1600, height: 900 });
    await openSampleOnStage(page);
    const before = await views(page);
    await pressCommand(page, 'Slides', 'add-slide-blank');
    const dialog = page.locator('dialog.dm-structure-add-dialog');
    await dialog.waitFor();
    await dialog.locator('input').first().fill('Stretch breaks');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await views(page)).entries).toBe(11);
    const after = await views(page);
    expect(after.count).toBe('Slide 2 of 11');
    expect(after.label).toBe('2 · Stretch breaks');
    expect(after.currentTitle).toBe('Stretch breaks');
    expect(after.footer).not.toBe(before.footer);
    expect(after.footer).toMatch(/^Slides 11 · /);
    await page.context().close();
  }, 90_000);

  it('retyping a slide title on the slide renames the slide in the panel and the bar; undo puts both back', async () => {
    const page = await h.open({ width: 1600, height: 900 });
    await openSampleOnStage(page);
    await page.locator('.dm-slides-panel__entry').nth(1).click();
    const before = await views(page);
    const title = page
      .locator('[data-stage-canvas] [data-edit-object]')
      .filter({ hasText: before.currentTitle })
      .first();
    await title.dblclick();
    const box = page.locator('[data-direct-text]');
    await box.waitFor();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Your desk, set up');
    await page.keyboard.press('Escape');
    await expect.poll(async () => (await views(page)).currentTitle).toBe('Your desk, set up');
    expect((await views(page)).label).toBe('2 · Your desk, set up');
    await page.locator('[data-stage-viewport]').focus();
    await page.keyboard.press('Control+z');
    await expect.poll(async () => (await views(page)).currentTitle).toBe(before.currentTitle);
    expect((await views(page)).label).toBe(before.label);
    await page.context().close();
  }, 90_000);
});
