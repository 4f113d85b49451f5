// @vitest-environment node
// Importing in a plain browser: a deck chosen through the page's own file input is inspected and
// imported in memory; its import report measures the text boxes in the real player; an archive
// over the page's size limit is refused before it is read.
import { closeSync, mkdtempSync, openSync, rmSync, writeFileSync, ftruncateSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import PptxGenJS from 'pptxgenjs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, openSampleOnStage, startEditor, type EditorHarness } from './harness';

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

const LONG = 'This paragraph is far too long for the small box it was given, so several of its lines cannot be seen.';
/** A text box in Inter (a bundled course font) unless told otherwise, 18 pt, that never grows. */
const box = (
  name: string,
  bounds: [number, number, number, number],
  text: string,
  options: { fontFamily?: string; wrap?: boolean } = {},
) => ({
  id: name.toLowerCase(),
  type: 'text',
  name: `${name} box`,
  bounds: { x: bounds[0], y: bounds[1], width: bounds[2], height: bounds[3] },
  text: {
    plain: text,
    paragraphs: [{ runs: [{ text, style: { fontFamily: options.fontFamily ?? 'Inter', fontSizePt: 18 } }] }],
  },
  textBox: { verticalAlign: 'top', autoFit: 'none', ...(options.wrap === false ? { wrap: false } : {}) },
});
/** One slide with each kind of misfit, a box on a layer hidden at the start, and a doubled space. */
const FIT_COURSE = {
  schemaVersion: '0.1.0',
  id: 'fit-course',
  title: 'Fit course',
  source: { format: 'native', artifact: 'sourceProject' },
  canvas: { layout: 'fixed', width: 1280, height: 720 },
  variables: [],
  slides: [
    {
      id: 's1',
      kind: 'content',
      layout: 'fixed',
      title: 'Fit checks',
      objects: [
        box('Roomy', [40, 40, 400, 60], 'Short  text'),
        box('Cramped', [40, 140, 240, 40], LONG),
        box('Narrow', [40, 260, 90, 80], 'Incomprehensibilities', { wrap: false }),
        box('Corner', [1180, 660, 200, 80], 'Corner'),
        box('Foreign', [600, 140, 240, 40], LONG, { fontFamily: 'Nonexistent Sans' }),
      ],
      layers: [
        {
          id: 'details',
          name: 'Details',
          kind: 'layer',
          initiallyVisible: false,
          objects: [box('Layered', [40, 400, 240, 40], LONG)],
        },
      ],
    },
  ],
};

/** Runs `body` with the page's own document store, reached through the mounted app as the other browser tests do. */
const inStore = <T>(page: Page, fn: string, arg?: unknown) =>
  page.evaluate(
    ([body, value]) => {
      const store = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get(
        'document',
      );
      return new Function('store', 'value', body)(store, value);
    },
    [fn, arg] as const,
  ) as Promise<T>;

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

  it('measures every box in the real player and fixes a slip as one undoable edit', async () => {
    const page = await h.open();
    await openSampleOnStage(page);
    await inStore(page, 'store.open(value)', FIT_COURSE);
    await page.click('[data-findings]');
    const report = page.locator('dialog.dm-import-report-dialog');
    const section = report.locator('[data-report-section="text-fit"]');
    await section.locator('h4', { hasText: /\(\d+\)/ }).waitFor({ timeout: 60_000 });
    const items = await section
      .locator('[data-report-item]')
      .evaluateAll((els) =>
        els.map((el) => [
          el.querySelector('[data-report-target]')?.textContent?.trim(),
          el.querySelector('p')?.textContent?.trim(),
          [...el.querySelectorAll('p')].map((p) => p.textContent?.trim()).find((t) => t?.startsWith('Measured')) ?? '',
        ]),
      );
    const substitute =
      'Measured with a substitute for Nonexistent Sans, which is not in the project. With the original font the text may fit.';
    // The layer's box is measured once, on its own screen; the roomy box fits and is not listed.
    expect(items).toEqual([
      ['Fit checks — Cramped box', 'Text does not fit: about 5 lines cut off', ''],
      ['Fit checks — Narrow box', 'Text does not fit: text runs past the side of its box', ''],
      [
        'Fit checks — Corner box',
        'Text box is off the slide: the box runs past the right and bottom edges of the slide',
        '',
      ],
      ['Fit checks — Foreign box', expect.stringMatching(/^Text does not fit: about \d+ lines cut off$/), substitute],
      ['Fit checks — Details — Layered box', 'Text does not fit: about 5 lines cut off', ''],
    ]);
    expect(await section.textContent()).toContain(
      'Some fonts are not in the project, so a similar standard font was measured instead.',
    );

    const before = await inStore<number>(page, 'return store.historyEntries.length');
    const fix = report.locator('[data-report-section="slips"] [data-report-fix]');
    expect(await fix.getAttribute('aria-label')).toMatch(/^Fix: .+, Fit checks — Roomy box$/);
    await fix.click();
    const roomy = 'return store.doc.slides[0].objects[0].text.plain';
    expect(await inStore(page, roomy)).toBe('Short text');
    expect(await inStore<number>(page, 'return store.historyEntries.length')).toBe(before + 1);
    // The report follows the edit: the fixed slip is gone and comes back with the undo.
    await report.locator('[data-report-section="slips"]').waitFor({ state: 'detached' });
    expect(await inStore(page, 'return store.undo()')).toBe(true);
    expect(await inStore(page, roomy)).toBe('Short  text');
    await report.locator('[data-report-section="slips"] [data-report-fix]').waitFor();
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
