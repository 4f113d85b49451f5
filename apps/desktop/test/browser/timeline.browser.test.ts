// @vitest-environment node
// The timeline, the story view and both galleries on the sample course in Debian's Chromium.
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, openSampleOnStage, startEditor, type EditorHarness } from './harness';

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

async function axeFindings(page: Page, selector: string): Promise<string[]> {
  const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(axe);
  return page.evaluate(async (sel) => {
    const w = window as unknown as {
      axe: {
        run(
          context: unknown,
        ): Promise<{ violations: Array<{ id: string; impact: string; nodes: Array<{ target: unknown }> }> }>;
      };
    };
    const r = await w.axe.run(document.querySelector(sel));
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} ${JSON.stringify(v.nodes.map((n) => n.target))}`);
  }, selector);
}

const status = (page: Page) => page.locator('[data-timeline-status]').textContent();

describe.skipIf(!hasChromium)('timeline in Chromium', () => {
  it('times an object by dragging its end to the track end and by typing 1e1, and plays from 0 at the end', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await page.waitForSelector('[data-row-id]');
    const id = (await page.locator('[data-row-id]').first().getAttribute('data-row-id'))!;
    // Give it a duration first, so the drag has a bar end to move.
    await page.click(`[data-row-select="${id}"]`);
    await page.fill('[data-timing-field="duration"]', '0.5');
    await page.press('[data-timing-field="duration"]', 'Enter');
    await page.locator('[data-timing-field="duration"]').dispatchEvent('change');
    await expect.poll(() => page.locator(`[data-bar="${id}"]`).getAttribute('aria-valuetext')).toMatch(/→ \d/);

    const handle = await page.locator(`[data-bar-end="${id}"]`).boundingBox();
    const track = await page.locator(`[data-row-id="${id}"] [data-timeline-track]`).boundingBox();
    await page.mouse.move(handle!.x + handle!.width / 2, handle!.y + handle!.height / 2);
    await page.mouse.down();
    await page.mouse.move(track!.x + track!.width + 30, handle!.y + 2, { steps: 6 });
    await page.mouse.up();
    await expect.poll(() => page.locator(`[data-bar="${id}"]`).getAttribute('aria-valuetext')).toMatch(/→ end$/);

    await page.fill('[data-timing-field="start"]', '1e1');
    await page.locator('[data-timing-field="start"]').dispatchEvent('change');
    await expect.poll(() => status(page)).toMatch(/: 10s → end\./);

    // At the end, Play starts again from 0.
    const length = Number((await page.locator('.dm-timeline__length').textContent())!.replace(' s', ''));
    await page.fill('[data-timeline-playhead]', String(length));
    await page.locator('[data-timeline-playhead]').dispatchEvent('change');
    await page.click('[data-action="timeline-play"]');
    const playhead = Number(await page.locator('[data-timeline-playhead]').inputValue());
    expect(playhead).toBeLessThan(length);
    await page.click('[data-action="timeline-pause"]');

    await page.click('[data-action="add-cue-point"]');
    await expect.poll(() => status(page)).toMatch(/^Added cue point "Cue point \d+" at /);
    expect(await axeFindings(page, '.dm-timeline-region')).toEqual([]);
    await page.locator('.dm-timeline-region').screenshot({ path: join(ARTIFACTS, 'timeline.png') });
    await page.context().close();
  }, 90_000);

  it('on a slide of many objects draws rows near the view only, and Tab walks to far rows and shows them', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await page.waitForSelector('[data-row-id]');
    const setSize = async () => Number(await page.locator('[data-row-id]').first().getAttribute('aria-setsize'));
    // Select everything and duplicate it until the slide holds a dense page's worth of objects.
    for (let i = 0; i < 8 && (await setSize()) < 150; i += 1) {
      const n = await setSize();
      await page.locator('[data-stage-viewport]').focus();
      await page.keyboard.press('Control+a');
      await page.keyboard.press('Control+d');
      await expect.poll(setSize).toBeGreaterThan(n);
    }
    const total = await setSize();
    expect(total).toBeGreaterThanOrEqual(150);
    const drawn = () => page.locator('.dm-timeline__rows > [data-row-id]').count();
    expect(await drawn()).toBeLessThan(60);

    // Focus walks row by row; each focused row is drawn, in view, and the rows after it follow.
    const focused = () =>
      page.evaluate(() => {
        const el = document.activeElement as HTMLElement;
        const row = el.closest<HTMLElement>('[data-row-id]');
        const view = document.querySelector('.dm-timeline__scroll')!.getBoundingClientRect();
        const box = el.getBoundingClientRect();
        return {
          position: Number(row?.getAttribute('aria-posinset') ?? 0),
          inView: box.top >= view.top - 1 && box.bottom <= view.bottom + 1,
        };
      });
    await page.locator('[data-row-select]').first().focus();
    const target = 80;
    for (let presses = 0; presses < 4 * target && (await focused()).position < target; presses += 1)
      await page.keyboard.press('Tab');
    expect(await focused()).toEqual({ position: target, inView: true });
    expect(await drawn()).toBeLessThan(60);

    // The rows' one playhead line crosses a row's track at the playhead's time, half way here.
    const length = Number((await page.locator('.dm-timeline__length').textContent())!.replace(' s', ''));
    await page.fill('[data-timeline-playhead]', String(length / 2));
    await page.locator('[data-timeline-playhead]').dispatchEvent('change');
    const playheadOff = await page.evaluate(() => {
      const seconds = Number(document.querySelector<HTMLInputElement>('[data-timeline-playhead]')!.value);
      const length = Number(document.querySelector('.dm-timeline__length')!.textContent!.replace(' s', ''));
      const track = document
        .querySelector('.dm-timeline__rows > [data-row-id] [data-timeline-track]')!
        .getBoundingClientRect();
      const line = document.querySelector('.dm-timeline__body > .dm-timeline__playhead')!.getBoundingClientRect();
      return Math.abs(line.left + line.width / 2 - (track.left + (track.width * seconds) / length));
    });
    expect(playheadOff).toBeLessThan(1.5);

    // Scrolled to the end, the last row is drawn at the bottom of the list.
    await page.locator('.dm-timeline__scroll').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(() => page.locator(`.dm-timeline__rows > [aria-posinset="${total}"]`).count()).toBe(1);
    const gapBelow = await page.evaluate(() => {
      const list = document.querySelector('.dm-timeline__rows')!.getBoundingClientRect();
      const rows = document.querySelectorAll('.dm-timeline__rows > [data-row-id]');
      return list.bottom - rows[rows.length - 1]!.getBoundingClientRect().bottom;
    });
    expect(Math.abs(gapBelow)).toBeLessThan(1);

    // Dragging a row to the bottom edge scrolls the list, and the drop line sits on a gap between rows.
    const scroller = page.locator('.dm-timeline__scroll');
    await scroller.evaluate((el) => (el.scrollTop = 0));
    const rowButton = page.locator('[data-row-select]').first();
    await rowButton.scrollIntoViewIfNeeded();
    const start = (await rowButton.boundingBox())!;
    const view = (await scroller.boundingBox())!;
    const scrolledFrom = await scroller.evaluate((el) => el.scrollTop);
    await page.mouse.move(start.x + 20, start.y + start.height / 2);
    await page.mouse.down();
    await page.mouse.move(start.x + 20, start.y + start.height / 2 + 10, { steps: 2 });
    for (let i = 0; i < 6; i += 1) await page.mouse.move(start.x + 20, view.y + view.height - 6 - (i % 2));
    expect(await scroller.evaluate((el) => el.scrollTop)).toBeGreaterThan(scrolledFrom);
    const offGap = await page.evaluate(() => {
      const line = document.querySelector('.dm-timeline__drop-line')!.getBoundingClientRect().top;
      const edges = [...document.querySelectorAll('.dm-timeline__rows > [data-row-id]')].flatMap((r) => {
        const b = r.getBoundingClientRect();
        return [b.top, b.bottom];
      });
      return Math.min(...edges.map((e) => Math.abs(e - line)));
    });
    expect(offGap).toBeLessThan(1.5);
    await page.keyboard.press('Escape');
    expect(await status(page)).toBe('Reorder cancelled. The stacking order did not change.');
    await page.mouse.up();
    await page.context().close();
  }, 180_000);

  it('shows the story map with its links, and both galleries pass an axe scan', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await page.click('[role="tab"][data-tab="View"]');
    await page.click('[data-tab-panel] [data-command="story-view"]');
    await page.waitForSelector('[data-story-map] [data-story-card]');
    expect(await page.locator('[data-story-counts]').textContent()).toMatch(/sections? · \d+ slides · \d+ links?/);
    // Pictures are drawn for the cards near the view.
    await page.waitForSelector('[data-thumb-slide][data-drawn="true"] [data-edit-stage]');
    expect(await axeFindings(page, '[data-story-view]')).toEqual([]);
    await page.locator('[data-story-view]').screenshot({ path: join(ARTIFACTS, 'story-map.png') });
    await page.click('[data-story-view] [aria-label="Close story view"]');
    await page.waitForSelector('[data-stage-canvas]');

    await page.click('[role="tab"][data-tab="Insert"]');
    await page.click('[data-tab-panel] [data-command="insert-shape"]');
    await page.waitForSelector('[data-shape-gallery]');
    expect(await axeFindings(page, '[data-shape-gallery]')).toEqual([]);
    await page.locator('[data-shape-gallery]').screenshot({ path: join(ARTIFACTS, 'shape-gallery.png') });
    await page.keyboard.press('Escape');

    await page.locator('[data-row-select]').first().click();
    await page.click('[role="tab"][data-tab="Animations"]');
    await page.click('[data-tab-panel] [data-command="entrance-animation"]');
    await page.waitForSelector('[data-animation-gallery]');
    expect(await axeFindings(page, '[data-animation-gallery]')).toEqual([]);
    await page.locator('[data-animation-gallery]').screenshot({ path: join(ARTIFACTS, 'animation-gallery.png') });
    await page.context().close();
  }, 90_000);

  it('reorders a row by dragging it to the top, and chooses Fade for three rows in one batch', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await page.waitForSelector('[data-row-id]');
    const order = () =>
      page
        .locator('.dm-timeline__rows > [data-row-id]')
        .evaluateAll((rows) => rows.map((r) => r.getAttribute('data-row-id')));
    const before = await order();
    const third = page.locator(`[data-row-select="${before[2]}"]`);
    const top = await page.locator(`[data-row-select="${before[0]}"]`).boundingBox();
    const box = await third.boundingBox();
    await page.mouse.move(box!.x + 20, box!.y + box!.height / 2);
    await page.mouse.down();
    await page.mouse.move(box!.x + 20, top!.y + 2, { steps: 8 });
    await page.mouse.up();
    await expect.poll(order).toEqual([before[2], before[0], before[1], ...before.slice(3)]);
    expect(await page.locator('[data-timeline-status]').textContent()).toMatch(
      /\. Now at the front of the base layer\.$/,
    );

    for (const [i, id] of before.slice(0, 3).entries())
      await page.click(`[data-row-select="${id}"]`, i === 0 ? {} : { modifiers: ['Control'] });
    await page.click('[role="tab"][data-tab="Animations"]');
    await page.click('[data-tab-panel] [data-command="entrance-animation"]');
    await page.waitForSelector('[data-animation-gallery]');
    expect(await page.locator('[data-animation-target]').textContent()).toBe('Applies to 3 selected objects.');
    await page.click('[data-effect-tile="fade"]');
    await expect.poll(() => page.locator('[data-status-toast]').textContent()).toContain('(3 objects)');
    await page.context().close();
  }, 90_000);

  it('refuses to delete a cue point a "Next slide" interaction of the last slide uses, which the map shows unresolved', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    const last = page.locator('.dm-slides-panel__entry').last();
    const slideId = (await last.getAttribute('data-slide-id'))!;
    await last.click();
    await page.waitForSelector('[data-action="add-cue-point"]');
    const cuesBefore = await page.locator('[data-cue-point]').count();
    await page.click('[data-action="add-cue-point"]');
    await expect.poll(() => status(page)).toMatch(/^Added cue point "Cue point \d+" at /);
    const cueName = (await status(page))!.match(/"(Cue point \d+)"/)![1]!;

    // When the timeline reaches that cue point: next slide.
    await page.click('[data-inspector-scope="Slide"]');
    await page.click('#inspector-triggers-tab');
    await page.click('[data-trigger-add]');
    await page.waitForSelector('[data-trigger-editor]');
    await page.click('[data-trigger-editor] .dm-trigger-editor__when .dm-option-picker__button');
    await page.keyboard.type('cue point');
    await page.keyboard.press('Enter');
    const cueSelect = page.locator('[data-trigger-editor] select[aria-label="Choose a cue point…"]');
    const cueValue = await cueSelect.locator('option', { hasText: `${cueName} (` }).getAttribute('value');
    await cueSelect.selectOption(cueValue!);
    await page.click('[data-action-row="Then-1"] .dm-option-picker__button');
    await page.keyboard.type('next slide');
    await page.keyboard.press('Enter');
    await page.click('[data-trigger-save]');
    await expect.poll(() => page.locator('[data-trigger-announce]').textContent()).toMatch(/^Added interaction: /);

    const cue = page.locator('[data-cue-point]').nth(cuesBefore);
    expect(await cue.textContent()).toContain(cueName);
    await cue.click();
    await page.click('[data-action="delete-cue-point"]');
    const alert = page.locator('[data-timeline-alert]');
    await alert.waitFor();
    const lines = await alert.locator('li').allTextContents();
    expect(lines.some((l) => l.includes(`When timeline reaches cue point ${cueName}`) && /next slide/i.test(l))).toBe(
      true,
    );
    expect(await alert.textContent()).toContain('Try: remove or update references to this cue point first.');
    expect(await page.locator('[data-cue-point]').count()).toBe(cuesBefore + 1);

    await page.click('[role="tab"][data-tab="View"]');
    await page.click('[data-tab-panel] [data-command="story-view"]');
    await page.waitForSelector(`[data-story-map] [data-story-card="${slideId}"]`);
    const unresolved = page.locator('.dm-story-link text', { hasText: '⚠ Unresolved' });
    await expect.poll(() => unresolved.count()).toBeGreaterThan(0);
    expect(await unresolved.first().locator('title').textContent()).toBe('There is no next slide in course order.');
    expect(await page.locator(`[data-story-card="${slideId}"]`).getAttribute('aria-label')).toMatch(
      / Has an unresolved link\.$/,
    );
    await page.context().close();
  }, 120_000);

  it('a course where 30 of 100 slides jump to one slide draws markers above it, not 30 lines', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    const entries = page.locator('.dm-slides-panel__entry');
    const target = (await entries.nth(0).getAttribute('data-slide-id'))!;
    const linking = (await entries.nth(1).getAttribute('data-slide-id'))!;
    const plain = (await entries.nth(2).getAttribute('data-slide-id'))!;
    const before = await entries.count();

    // The second slide jumps to the first; its copies keep the jump.
    await entries.nth(1).click();
    await page.click('[data-inspector-scope="Slide"]');
    await page.click('#inspector-triggers-tab');
    await page.click('[data-trigger-add]');
    await page.waitForSelector('[data-trigger-editor]');
    await page.click('[data-action-row="Then-1"] .dm-option-picker__button');
    await page.keyboard.type('jump to slide');
    await page.keyboard.press('Enter');
    await page.selectOption('[data-trigger-editor] select[aria-label="Target slide"]', target);
    await page.click('[data-trigger-save]');
    await expect.poll(() => page.locator('[data-trigger-announce]').textContent()).toMatch(/^Added interaction: /);

    const duplicate = async (slideId: string, times: number) => {
      await page.click(`.dm-slides-panel__entry[data-slide-id="${slideId}"]`);
      for (let i = 0; i < times; i += 1) {
        const n = await entries.count();
        await page.keyboard.press('Control+Alt+Shift+D');
        await expect.poll(() => entries.count()).toBe(n + 1);
        // The copy is selected; copy the original again.
        await page.click(`.dm-slides-panel__entry[data-slide-id="${slideId}"]`);
      }
    };
    await duplicate(linking, 29);
    await duplicate(plain, 100 - before - 29);
    expect(await entries.count()).toBe(100);

    await page.click('[role="tab"][data-tab="View"]');
    await page.click('[data-tab-panel] [data-command="story-view"]');
    await page.waitForSelector(`[data-story-map] [data-story-card="${target}"]`);
    const marker = page.locator('[data-story-marker]');
    await expect.poll(() => marker.count()).toBe(1);
    expect(await marker.textContent()).toMatch(/^\s*(\d+) incoming\s*$/);
    expect(Number((await marker.textContent())!.match(/\d+/)![0])).toBeGreaterThanOrEqual(30);
    // No drawn line ends on the target card: the map's paths are read subpath by subpath.
    const ending = await page.evaluate((id) => {
      const card = document.querySelector(`[data-story-card="${id}"]`)!.closest('.dm-story-card') as HTMLElement;
      const [x0, y0, x1, y1] = [card.offsetLeft, card.offsetTop, card.offsetLeft + 152, card.offsetTop + 137];
      let subpaths = 0;
      let count = 0;
      for (const p of document.querySelectorAll('.dm-story-link path'))
        for (const part of (p.getAttribute('d') ?? '').split('M').slice(1)) {
          subpaths += 1;
          const n = part.match(/-?\d+(?:\.\d+)?/g)!.map(Number);
          const [x, y] = n.slice(-2) as [number, number];
          if (x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1) count += 1;
        }
      return { subpaths, count };
    }, target);
    expect(ending.subpaths).toBeGreaterThan(0);
    expect(ending.count).toBe(0);
    await page.context().close();
  }, 240_000);

  it('with reduced motion the preview never animates and says why', async () => {
    const context = await h.browser.newContext({ viewport: { width: 1400, height: 900 }, reducedMotion: 'reduce' });
    const page = await h.open({ context });
    await openSampleOnStage(page);
    await page.locator('[data-row-select]').first().click();
    await page.click('[role="tab"][data-tab="Animations"]');
    await page.click('[data-tab-panel] [data-command="entrance-animation"]');
    await page.waitForSelector('[data-animation-gallery]');
    expect(await page.locator('[data-animation-note]').textContent()).toBe(
      'Previews are off because your system asks for reduced motion.',
    );
    await page.click('[data-effect-tile="fade"]');
    expect(await page.locator('[data-animation-note]').textContent()).toBe(
      'Preview is off because your system asks for reduced motion. The effect is saved and plays in Preview for learners who allow motion.',
    );
    expect(await page.locator('[data-animation-previewing]').count()).toBe(0);
    await context.close();
  }, 90_000);
});
