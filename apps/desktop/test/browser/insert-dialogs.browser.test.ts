// @vitest-environment node
// The insert dialogs and the slide panel on the sample course in Debian's Chromium: a grid of three
// pictures, a pasted screenshot, a shrunk table, a question after the current slide, a QTI file
// previewed and imported, a flip-card widget placed by a click, a button block on a block slide,
// axe scans of every dialog and panel, and screenshots of them.
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, openSampleOnStage, startEditor, type EditorHarness } from './harness';

const ARTIFACTS = fileURLToPath(new URL('../../../../e2e/artifacts/browser', import.meta.url));
const QTI = fileURLToPath(new URL('../../../../packages/importers/test/fixtures/qti/', import.meta.url));
let h: EditorHarness;

beforeAll(async () => {
  if (!hasChromium) return;
  h = await startEditor();
  mkdirSync(ARTIFACTS, { recursive: true });
}, 120_000);
afterAll(async () => {
  await h?.close();
});

/** A real PNG of one colour. */
function png(width: number, height: number, rgb: [number, number, number]): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf: Buffer) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff]! ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => rgb).flat())]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

async function axeFindings(page: Page, selector: string): Promise<string[]> {
  const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(axe);
  return page.evaluate(async (s) => {
    const w = window as unknown as {
      axe: { run(c: unknown): Promise<{ violations: Array<{ id: string; impact: string; nodes: unknown[] }> }> };
    };
    const r = await w.axe.run(document.querySelector(s));
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.nodes.length})`);
  }, selector);
}

async function historyLabels(page: Page): Promise<string[]> {
  await page.click('[data-undo-options]');
  await page.locator('.dm-context-menu [data-item-id="history"]').click();
  await page.waitForSelector('[data-history][open]');
  const labels = await page.locator('[data-history] tbody tr').allTextContents();
  await page.click('[data-history-close]');
  return labels;
}

async function command(page: Page, tab: string, id: string) {
  await page.click(`[role="tab"][data-tab="${tab}"]`);
  await page.click(`.dm-ribbon [data-command="${id}"]`);
}

async function shoot(page: Page, selector: string, name: string) {
  await page.locator(selector).screenshot({ path: join(ARTIFACTS, name) });
}

const slideIds = (page: Page) =>
  page.locator('.dm-slides-panel__entry').evaluateAll((els) => els.map((e) => e.getAttribute('data-slide-id')));

describe.skipIf(!hasChromium)('insert dialogs in Chromium', () => {
  it('three pictures with alt text go in as one grid batch and are selected; the dialog passes axe', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    const before = (await historyLabels(page)).length;
    await command(page, 'Insert', 'insert-image');
    await page.waitForSelector('[data-insert-content-dialog][open]');
    const colours: Array<[number, number, number]> = [
      [200, 40, 40],
      [40, 160, 60],
      [40, 60, 200],
    ];
    await page.setInputFiles(
      '[data-image-files]',
      colours.map((c, i) => ({ name: `photo-${i + 1}.png`, mimeType: 'image/png', buffer: png(64, 48, c) })),
    );
    await expect.poll(() => page.locator('[data-image-row]').count()).toBe(3);
    expect(await page.locator('[data-dialog-submit]').isDisabled()).toBe(true);
    const alts = page.locator('[data-image-alt]');
    for (let i = 0; i < 3; i++) await alts.nth(i).fill(`Swatch ${i + 1}`);
    await page.selectOption('[data-placement]', 'grid');
    expect(await page.locator('[data-dialog-submit]').textContent()).toBe('Insert 3 images');
    await shoot(page, '[data-insert-content-dialog]', 'insert-images-dialog.png');
    expect(await axeFindings(page, '[data-insert-content-dialog]')).toEqual([]);
    await page.click('[data-dialog-submit]');
    await page.waitForSelector('[data-insert-content-dialog]:not([open])', { state: 'attached' });
    await expect
      .poll(() => page.locator('[data-status-toast] .dm-status-toast__text').textContent())
      .toMatch(/Insert 3 images on/);
    await expect.poll(() => page.locator('[data-region="stage"]').textContent()).toContain('3 selected');
    const labels = await historyLabels(page);
    expect(labels.length).toBe(before + 1);
    await page.context().close();
  }, 120_000);

  it('a screenshot pasted from the clipboard is inserted', async () => {
    const context = await h.browser.newContext({ viewport: { width: 1400, height: 900 } });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.url });
    const page = await h.open({ context });
    await openSampleOnStage(page);
    const bytes = [...png(32, 32, [10, 120, 200])];
    await page.evaluate(async (data) => {
      const blob = new Blob([new Uint8Array(data)], { type: 'image/png' });
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
    }, bytes);
    await command(page, 'Insert', 'insert-image');
    await page.waitForSelector('[data-insert-content-dialog][open]');
    await page.click('[data-action="paste-image"]');
    await expect.poll(() => page.locator('[data-image-row]').count()).toBe(1);
    await page.fill('[data-image-alt]', 'A blue square');
    // One picture on a free-layout slide is placed by a click on the slide.
    expect(await page.locator('[data-dialog-submit]').textContent()).toBe('Place on slide');
    await page.click('[data-dialog-submit]');
    await page.waitForSelector('[data-insert-content-dialog]:not([open])', { state: 'attached' });
    const stage = (await page.locator('[data-stage-canvas]').boundingBox())!;
    const before = (await historyLabels(page)).length;
    await page.mouse.click(stage.x + stage.width * 0.3, stage.y + stage.height * 0.3);
    await expect.poll(async () => (await historyLabels(page)).length).toBe(before + 1);
    await context.close();
  }, 120_000);

  it('a 3 × 3 table shrunk to 2 × 2 keeps its cells; the slide content dialog passes axe', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await command(page, 'Insert', 'insert-table');
    await page.waitForSelector('[data-slide-content-dialog][open]');
    await page.fill('[data-table-rows]', '3');
    await page.fill('[data-table-columns]', '3');
    await page.locator('[data-table-columns]').dispatchEvent('change');
    const texts: Record<string, string> = {
      '0-0': 'North',
      '0-1': 'South',
      '1-0': 'Left',
      '1-1': 'Right',
      '2-2': 'Dropped',
    };
    for (const [cell, text] of Object.entries(texts)) await page.fill(`[data-cell="${cell}"]`, text);
    await page.fill('[data-table-rows]', '2');
    await page.fill('[data-table-columns]', '2');
    await page.locator('[data-table-columns]').dispatchEvent('change');
    expect(await page.locator('[data-cell]').count()).toBe(4);
    expect(await page.inputValue('[data-cell="1-1"]')).toBe('Right');
    await shoot(page, '[data-slide-content-dialog]', 'insert-table-dialog.png');
    expect(await axeFindings(page, '[data-slide-content-dialog]')).toEqual([]);
    await page.click('[data-dialog-submit]');
    const stage = (await page.locator('[data-stage-canvas]').boundingBox())!;
    await page.mouse.click(stage.x + stage.width * 0.5, stage.y + stage.height * 0.6);
    await expect.poll(() => page.locator('[data-stage-canvas]').textContent()).toContain('Right');
    expect(await page.locator('[data-stage-canvas]').textContent()).not.toContain('Dropped');
    await page.context().close();
  }, 120_000);

  it('a multiple-choice question goes on a new slide after the current one', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    const ids = await slideIds(page);
    await page.click(`.dm-slides-panel__entry[data-slide-id="${ids[1]}"]`);
    await command(page, 'Insert', 'insert-question');
    await page.waitForSelector('[data-insert-content-dialog][open]');
    await page.fill('[data-question-prompt]', 'Which chair height is right?');
    await page.fill('[data-choice="0"]', 'Feet flat on the floor');
    await page.fill('[data-choice="1"]', 'Knees above the hips');
    await shoot(page, '[data-insert-content-dialog]', 'insert-question-dialog.png');
    expect(await axeFindings(page, '[data-insert-content-dialog]')).toEqual([]);
    await page.click('[data-dialog-submit]');
    await page.waitForSelector('[data-insert-content-dialog]:not([open])', { state: 'attached' });
    await expect.poll(async () => (await slideIds(page)).length).toBe(ids.length + 1);
    const after = await slideIds(page);
    expect(after[1]).toBe(ids[1]);
    expect(ids).not.toContain(after[2]);
    // The new question slide shows its question editor in the slide panel.
    await page.click(`.dm-slides-panel__entry[data-slide-id="${after[2]}"]`);
    await page.click('[data-inspector-scope="Slide"]');
    await page.waitForSelector('[data-question-editor]');
    await shoot(page, '[data-question-editor]', 'question-editor-new-multiple-choice.png');
    expect(await axeFindings(page, '#dm-inspector-panel')).toEqual([]);
    await page.context().close();
  }, 120_000);

  it('a QTI file is previewed with its answer-key labels and imported', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    const ids = await slideIds(page);
    await command(page, 'Insert', 'insert-question');
    await page.waitForSelector('[data-insert-content-dialog][open]');
    await page.check('input[type="radio"][value="import"]');
    await page.check('input[type="radio"][value="qti"]');
    const file = readdirSync(QTI).find((f) => f === 'match-2p1.xml')!;
    await page.setInputFiles('[data-qti-file]', join(QTI, file));
    await page.waitForSelector('[data-qti-preview] li, [data-dialog-error]');
    expect(await page.locator('[data-dialog-error]').allTextContents()).toEqual([]);
    expect(await page.locator('[data-qti-preview]').textContent()).toMatch(
      /Matching · (answer key stated in the file|answer key worked out from the scoring rules: check it)/,
    );
    await shoot(page, '[data-insert-content-dialog]', 'insert-qti-preview.png');
    expect(await page.locator('[data-dialog-submit]').textContent()).toBe('Import questions');
    await page.click('[data-dialog-submit]');
    await page.waitForSelector('[data-insert-content-dialog]:not([open])', { state: 'attached' });
    await expect.poll(async () => (await slideIds(page)).length).toBe(ids.length + 1);
    await page.context().close();
  }, 120_000);

  it('a flip-card widget is placed by a click on the slide', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    const before = (await historyLabels(page)).length;
    await command(page, 'Insert', 'insert-widget');
    await page.waitForSelector('[data-insert-content-dialog][open]');
    expect(await page.locator('[data-widget-preview]').getAttribute('aria-label')).toBe(
      'Preview of flip cards with 3 items',
    );
    await shoot(page, '[data-insert-content-dialog]', 'insert-widget-dialog.png');
    expect(await axeFindings(page, '[data-insert-content-dialog]')).toEqual([]);
    expect(await page.locator('[data-dialog-submit]').textContent()).toBe('Place on slide');
    await page.click('[data-dialog-submit]');
    await page.waitForSelector('[data-insert-content-dialog]:not([open])', { state: 'attached' });
    const stage = (await page.locator('[data-stage-canvas]').boundingBox())!;
    await page.mouse.click(stage.x + stage.width * 0.5, stage.y + stage.height * 0.5);
    await expect.poll(async () => (await historyLabels(page)).length).toBe(before + 1);
    await expect.poll(() => page.locator('[data-stage-canvas]').textContent()).toContain('Card 1');
    await page.context().close();
  }, 120_000);

  it('on a block slide Insert › Button opens the block dialog and adds a button block with its sentence', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    const ids = await slideIds(page);
    await page.click(`.dm-slides-panel__entry[data-slide-id="${ids[ids.length - 1]}"]`);
    await page.click('[data-inspector-scope="Slide"]');
    const toggle = page.locator('#inspector-section-slide-blocks-toggle');
    if ((await toggle.getAttribute('aria-expanded')) === 'false') await toggle.click();
    const switchButton = page.locator('button[data-setting="slide.blocks"]', { hasText: 'Switch to flow' });
    await switchButton.press('Enter');
    await expect.poll(() => switchButton.count()).toBe(0);
    await command(page, 'Insert', 'insert-button');
    await page.waitForSelector('[data-block-insert-dialog][open]');
    await page.fill('[data-block-label]', 'Back to start');
    await shoot(page, '[data-block-insert-dialog]', 'block-insert-dialog.png');
    expect(await axeFindings(page, '[data-block-insert-dialog]')).toEqual([]);
    await page.click('[data-dialog-submit]');
    await expect
      .poll(() => page.locator('[data-status-toast] .dm-status-toast__text').textContent())
      .toMatch(
        /^Added a button block \(“Back to start”\) (below the selected block|at the end of the slide)\. Undo removes it\.$/,
      );
    await page.context().close();
  }, 120_000);

  it("the sample's true/false and hotspot questions show their editors, which pass axe", async () => {
    const page = await h.open({ width: 1400, height: 1000 });
    await openSampleOnStage(page);
    await page.click('[data-inspector-scope="Slide"]');
    const seen: string[] = [];
    for (const id of await slideIds(page)) {
      await page.click(`.dm-slides-panel__entry[data-slide-id="${id}"]`);
      await page.click('[data-inspector-scope="Slide"]');
      const editor = page.locator('[data-question-editor]').first();
      if ((await editor.count()) === 0) continue;
      const type = (await editor.locator('.dm-question-editor__header .dm-badge').last().textContent())!.trim();
      if (seen.includes(type)) continue;
      seen.push(type);
      await shoot(page, '[data-question-editor]', `question-editor-${type.toLowerCase().replace(/[^a-z]+/g, '-')}.png`);
      expect(await axeFindings(page, '#dm-inspector-panel')).toEqual([]);
    }
    expect(seen).toEqual(expect.arrayContaining(['Multiple choice', 'True/false', 'Hotspot']));
    await page.context().close();
  }, 120_000);

  it('the slide panel and the background dialog pass axe, and an opacity of 100.5 disables Apply', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await page.click('[data-inspector-scope="Slide"]');
    await page.waitForSelector('[data-slide-properties]');
    await shoot(page, '#dm-inspector-panel', 'slide-properties.png');
    expect(await axeFindings(page, '#dm-inspector-panel')).toEqual([]);
    // The shape gallery's "More options…" opens the shape form of the insert dialog.
    await command(page, 'Insert', 'insert-shape');
    await page.locator('button', { hasText: 'More options…' }).click();
    await page.waitForSelector('[data-insert-content-dialog][open][data-mode="shape"]');
    expect(await axeFindings(page, '[data-insert-content-dialog]')).toEqual([]);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-insert-content-dialog]:not([open])', { state: 'attached' });
    await command(page, 'Design', 'background-properties');
    await page.waitForSelector('[data-slide-content-dialog][open]');
    await page.fill('[data-background-opacity]', '100.5');
    expect(await page.locator('[data-dialog-submit]').isDisabled()).toBe(true);
    expect(await axeFindings(page, '[data-slide-content-dialog]')).toEqual([]);
    await page.context().close();
  }, 120_000);
});
