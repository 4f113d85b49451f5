// @vitest-environment node
// The whole editor in Debian's Chromium: Preview opens the panel in place of the editing
// workspace, plays the sample course, steps with the keyboard and Escape returns to editing.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, startEditor, type EditorHarness } from '../browser/harness';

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

describe.skipIf(!hasChromium)('Preview in the editor', () => {
  it('previews the sample course, steps through three slides and leaves with Escape', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await page.click('.dm-empty-state [data-command="sample"]');
    await page.waitForSelector('.dm-editor-workspace .dm-slides-panel__list');
    await page.click('.dm-header [data-command="toggle-preview"]');
    await page.waitForSelector('section[aria-label="Course preview"] [data-preview-player] .dm-player .dm-stage');
    expect(await page.locator('.dm-editor-workspace').count()).toBe(0);
    expect(await page.getAttribute('.dm-preview', 'data-preview-mode')).toBe('off');
    expect(await page.textContent('.dm-header [data-command="toggle-preview"]')).toContain('Exit preview');

    const current = page.locator('[data-preview-current-slide]');
    const seen = [await current.textContent()];
    await page.locator('[data-preview-player] .dm-stage').focus();
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('ArrowRight');
      await page.waitForFunction(
        (before) => document.querySelector('[data-preview-current-slide]')?.textContent !== before,
        seen.at(-1),
      );
      seen.push(await current.textContent());
    }
    expect(new Set(seen).size).toBe(4);
    expect(await page.locator('[data-preview-log] li').count()).toBeGreaterThanOrEqual(4);
    await page.screenshot({ path: join(ARTIFACTS, 'preview-panel-sample.png') });

    await page.keyboard.press('Escape');
    await page.waitForSelector('.dm-editor-workspace');
    expect(await page.locator('section[aria-label="Course preview"]').count()).toBe(0);
    await page.context().close();
  }, 90_000);
});
