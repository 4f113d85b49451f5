// @vitest-environment node
// Importing in a plain browser: a deck chosen through the page's own file input is inspected and
// imported in memory; its import report measures the text boxes in the real player; an archive
// over the page's size limit is refused before it is read.
import { closeSync, mkdtempSync, openSync, rmSync, writeFileSync, ftruncateSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import PptxGenJS from 'pptxgenjs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, startEditor, type EditorHarness } from './harness';

let h: EditorHarness;
const dir = mkdtempSync(join(tmpdir(), 'pelmar-import-browser-'));

/** Inter is one of the bundled course fonts, so the measured numbers hold on every machine. */
async function crowdedDeck(): Promise<string> {
  const pres = new PptxGenJS();
  pres.layout = 'LAYOUT_16x9';
  pres.title = 'Crowded deck';
  const first = pres.addSlide();
  first.addText('Fits', { x: 0.5, y: 0.3, w: 4, h: 0.8, fontFace: 'Inter', fontSize: 20 });
  first.addText(
    'This paragraph is far too long for the small box it was given, so several of its lines cannot be seen at all on the slide.',
    { x: 0.5, y: 1.5, w: 2.5, h: 0.5, fontFace: 'Inter', fontSize: 18, valign: 'top', fit: 'none' },
  );
  first.addText('Past the edge', { x: 8.5, y: 4.6, w: 3, h: 0.6, fontFace: 'Inter', fontSize: 18, fit: 'none' });
  const file = join(dir, 'Crowded deck.pptx');
  writeFileSync(file, new Uint8Array((await pres.write({ outputType: 'arraybuffer' })) as ArrayBuffer));
  return file;
}

beforeAll(async () => {
  if (!hasChromium) return;
  h = await startEditor();
}, 180_000);
afterAll(async () => {
  await h?.close();
  rmSync(dir, { recursive: true, force: true });
});

describe.skipIf(!hasChromium)('importing in a plain browser', () => {
  it('imports a deck through the file input and its report finds the boxes that do not fit', async () => {
    const page = await h.open();
    const chooser = page.waitForEvent('filechooser');
    await page.click('.dm-empty-state [data-command="import"]');
    await (await chooser).setFiles(await crowdedDeck());
    const dialog = page.locator('dialog.dm-import-dialog');
    await dialog.locator('[data-import-confirm]').waitFor();
    expect(await dialog.locator('[data-import-file]').textContent()).toBe('Crowded deck.pptx');
    expect(await dialog.locator('#dm-import-folder-name').count()).toBe(0);
    await dialog.locator('[data-import-confirm]').click();
    await dialog.waitFor({ state: 'detached', timeout: 60_000 });
    expect(await page.locator('.dm-header__title').textContent()).toBe('Crowded deck');

    await page.click('[data-findings]');
    const report = page.locator('dialog.dm-import-report-dialog');
    await report.waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Close report');
    const section = report.locator('[data-report-section="text-fit"]');
    await section.locator('h4', { hasText: /\(\d+\)/ }).waitFor({ timeout: 60_000 });
    const items = await section.locator('[data-report-item] p:first-child').allTextContents();
    expect(items.some((t) => /^Text does not fit: about \d+ lines? cut off/.test(t))).toBe(true);
    expect(
      items.some((t) =>
        /^Text box is off the slide: the box runs past the (right|bottom|right and bottom) edges? of the slide$/.test(
          t,
        ),
      ),
    ).toBe(true);
    expect(items).toHaveLength(2);
    expect(await section.textContent()).not.toContain('Measured with a substitute');

    await page.keyboard.press('Escape');
    await report.waitFor({ state: 'detached' });
    await page.click('[data-findings]');
    await report.waitFor();
    await section.locator('[data-report-target]').first().click();
    await report.waitFor({ state: 'detached' });
    await page.close();
  }, 180_000);

  it('refuses an archive of 536,870,913 bytes before reading it', async () => {
    const big = join(dir, 'huge.zip');
    const fd = openSync(big, 'w');
    ftruncateSync(fd, 536_870_913);
    closeSync(fd);
    const page = await h.open();
    const chooser = page.waitForEvent('filechooser');
    await page.click('.dm-empty-state [data-command="import"]');
    await (await chooser).setFiles(big);
    const error = page.locator('dialog.dm-import-dialog [data-import-error]');
    await error.waitFor({ timeout: 60_000 });
    expect(await error.textContent()).toMatch(/huge\.zip|512 MB|536/);
    expect(await page.locator('dialog.dm-import-dialog [data-import-confirm]').count()).toBe(0);
    await page.close();
  }, 120_000);
});
