// @vitest-environment node
// Creating and closing a course in the editor page (browser mode, memory stores).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, startEditor, type EditorHarness } from './harness';

let h: EditorHarness;

beforeAll(async () => {
  if (!hasChromium) return;
  h = await startEditor();
}, 120_000);
afterAll(async () => {
  await h?.close();
});

describe.skipIf(!hasChromium)('project flows in Chromium', () => {
  it('New course opens the dialog, creates the course in memory, and Close project returns to the empty state', async () => {
    const page = await h.open();
    await page.click('.dm-empty-state [data-command="new-course"]');
    const dialog = page.locator('dialog.dm-new-course-dialog');
    await dialog.waitFor();
    expect(await dialog.locator('h2').textContent()).toBe('New course');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await page.locator('.dm-header__title').textContent()).toBe('No course open');

    await page.click('.dm-empty-state [data-command="new-course"]');
    await dialog.waitFor();
    await page.fill('dialog.dm-new-course-dialog input[name="title"]', 'Fire drill');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    expect(await page.locator('.dm-header__title').textContent()).toBe('Fire drill');
    expect(await page.locator('.dm-slides-panel__entry').count()).toBeGreaterThan(0);
    await page.waitForFunction(() =>
      document.querySelector('[data-status-toast]')?.textContent?.includes('Loaded "Fire drill"'),
    );

    await page.locator('[data-command="file"]').click();
    await page.locator('[data-file-panel] [data-item-id="close"]').click();
    await page.waitForFunction(() =>
      document.querySelector('[data-status-toast]')?.textContent?.includes('Project closed.'),
    );
    expect(await page.locator('.dm-header__title').textContent()).toBe('No course open');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-command') === 'open');
    await page.context().close();
  }, 60_000);
});
