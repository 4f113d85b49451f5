// @vitest-environment node
// Opening the built-in sample course in the editor page (browser mode, memory store).
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, startEditor, type EditorHarness } from './harness';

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

describe.skipIf(!hasChromium)('sample course in Chromium', () => {
  it('opens from the empty state as a course without a folder, with all its slides', async () => {
    const page = await h.open({ width: 1400, height: 860 });
    await page.click('.dm-empty-state [data-command="sample"]');
    await page.waitForFunction(() =>
      document.querySelector('[data-status-toast]')?.textContent?.includes('Loaded "A healthier desk setup"'),
    );
    expect(await page.locator('.dm-header__title').textContent()).toBe('A healthier desk setup');
    expect(await page.locator('.dm-slides-panel__entry').count()).toBe(10);
    await page.screenshot({ path: `${ARTIFACTS}/sample-course.png` });
    await page.context().close();
  }, 60_000);
});
