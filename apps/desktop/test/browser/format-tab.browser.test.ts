// @vitest-environment node
// The Format tab's size fields, shape effects, transparency and outline controls in Debian's Chromium
// on the sample course: each change one batch, refused input answered in the ribbon's words.
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, openSampleOnStage, startEditor, type EditorHarness } from './harness';

const ARTIFACTS = fileURLToPath(new URL('../../../../e2e/artifacts/browser/ribbon', import.meta.url));
let h: EditorHarness;

beforeAll(async () => {
  if (!hasChromium) return;
  h = await startEditor();
  mkdirSync(ARTIFACTS, { recursive: true });
}, 120_000);
afterAll(async () => {
  await h?.close();
});

const object = (page: Page, id: string) => page.locator(`[data-stage-canvas] [data-edit-object="${id}"]`).first();
const field = (page: Page, name: string) => page.locator(`.dm-ribbon [data-geometry-field="${name}"]`);
const command = (page: Page, id: string) => page.locator(`.dm-ribbon [data-command="${id}"]`).first();
const notice = (page: Page) => page.locator('[data-ribbon-notice]').textContent();

async function formatTab(ids: string[]): Promise<Page> {
  const page = await h.open({ width: 1600, height: 900 });
  await openSampleOnStage(page);
  await object(page, ids[0]!).click();
  for (const id of ids.slice(1)) await object(page, id).click({ modifiers: ['Shift'] });
  await page.locator('.dm-ribbon [role="tab"][data-tab="Format"]').click();
  return page;
}
async function historyLabels(page: Page): Promise<string[]> {
  await page.click('[data-undo-options]');
  await page.locator('.dm-context-menu [data-item-id="history"]').click();
  await page.waitForSelector('[data-history][open]');
  const labels = await page.locator('[data-history] tbody tr td:nth-child(2)').allTextContents();
  await page.click('[data-history-close]');
  return labels;
}

describe.skipIf(!hasChromium)('the Format tab in Chromium', () => {
  it('position and size fields move and size the object, keep the aspect when locked, and refuse bad input', async () => {
    const page = await formatTab(['w-accent']);
    expect(await page.locator('.dm-ribbon [role="tab"][data-tab="Format"]').textContent()).toContain('Format Shape');
    const width = field(page, 'width');
    const height = field(page, 'height');
    expect([await width.inputValue(), await height.inputValue()]).toEqual(['96', '6']);
    await width.fill('192');
    await width.press('Enter');
    await expect.poll(() => width.inputValue()).toBe('192');
    expect(await height.inputValue()).toBe('6');
    await command(page, 'lock-aspect-ratio').click();
    await expect.poll(() => command(page, 'lock-aspect-ratio').getAttribute('aria-pressed')).toBe('true');
    await width.fill('96');
    await width.press('Enter');
    await expect.poll(() => height.inputValue()).toBe('3');
    const x = field(page, 'x');
    await x.press('ArrowUp');
    await expect.poll(() => x.inputValue()).toBe('81');
    await height.fill('-4');
    await height.press('Enter');
    await expect.poll(() => notice(page)).toBe('Enter a size of 0 px or more.');
    expect(await height.inputValue()).toBe('3');
    await x.fill('left');
    await x.press('Enter');
    await expect.poll(() => notice(page)).toBe('Enter a position in pixels, such as 120.');
    expect(await historyLabels(page)).toHaveLength(3);
    await page.screenshot({
      path: `${ARTIFACTS}/format-shape-1600.png`,
      clip: { x: 0, y: 0, width: 1600, height: 200 },
    });
    await page.context().close();
  }, 90_000);

  it('shadow, glow, no fill, outline weight and transparency on a shape and a button: one batch each', async () => {
    const page = await formatTab(['w-accent', 'w-start']);
    const shadow = command(page, 'shape-effects');
    await shadow.click();
    await expect.poll(() => shadow.getAttribute('aria-pressed')).toBe('true');
    await command(page, 'shape-glow').click();
    await command(page, 'fill-none').click();
    await page.locator('.dm-ribbon [data-command="outline"] button').first().click();
    await page.locator('[data-popover] [data-outline-weight="3"]').click();
    await expect
      .poll(() => page.locator('[data-popover] [data-outline-weight="3"]').getAttribute('aria-pressed'))
      .toBe('true');
    await page.keyboard.press('Escape');
    await command(page, 'opacity').click();
    await page.locator('[data-popover] [data-transparency-preset="50"]').click();
    await expect.poll(() => command(page, 'opacity').textContent()).toContain('50 %');
    const percent = page.locator('[data-popover] [data-transparency-field]');
    await percent.fill('101');
    await percent.press('Enter');
    await expect
      .poll(() => page.locator('[data-popover] [role="alert"]').textContent())
      .toBe('Enter a transparency from 0 to 100 %.');
    await page.keyboard.press('Escape');
    expect(await historyLabels(page)).toEqual([
      'Shape shadow on 2 objects',
      'Shape glow on 2 objects',
      'No fill on 2 objects',
      'Outline weight on 2 objects',
      'Transparency on 2 objects',
    ]);
    await page.click('.dm-header__quick [data-command="undo"]');
    await expect.poll(() => command(page, 'opacity').textContent()).not.toContain('50 %');
    await page.context().close();
  }, 90_000);

  it.each([1024, 1280, 1600, 1920])(
    'at %i px every control of the Format tab lies inside its group and takes the pointer there',
    async (width) => {
      const page = await h.open({ width, height: 900 });
      await openSampleOnStage(page);
      await object(page, 'w-accent').click();
      await page.locator('.dm-ribbon [role="tab"][data-tab="Format"]').click();
      await page.locator('.dm-ribbon [data-custom="shape-styles"]').waitFor();
      const cut = await page.evaluate(() => {
        const out: string[] = [];
        for (const group of document.querySelectorAll<HTMLElement>('.dm-ribbon .dm-command-bar__group')) {
          const box = group.getBoundingClientRect();
          for (const el of group.querySelectorAll<HTMLElement>('button, input')) {
            const r = el.getBoundingClientRect();
            if (r.width === 0 || getComputedStyle(el).visibility === 'hidden') continue;
            const name = `${group.getAttribute('aria-label')}: ${el.getAttribute('data-command') ?? el.textContent?.trim()}`;
            if (r.left < box.left - 0.5 || r.right > box.right + 0.5) out.push(`${name} outside its group`);
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            if (!hit || !(el === hit || el.contains(hit))) out.push(`${name} does not take the pointer`);
          }
        }
        return out;
      });
      expect(cut).toEqual([]);
      if (width === 1600) {
        // Save style, Set as default and Format details are the fourth column: the pointer reaches them.
        for (const id of ['save-style', 'set-default-shape', 'format-pane'])
          await expect.poll(() => command(page, id).isVisible()).toBe(true);
        await page.screenshot({
          path: `${ARTIFACTS}/format-shape-styles-columns-1600.png`,
          clip: { x: 0, y: 0, width: 1600, height: 160 },
        });
      }
      await page.context().close();
    },
    90_000,
  );

  it('the outline picker opens Format details at Line, and a quick style is one batch', async () => {
    const page = await formatTab(['w-accent']);
    await page.locator('.dm-ribbon [data-command="outline"] button').first().click();
    await page.locator('[data-popover] [data-format-launcher="line"]').click();
    await expect
      .poll(() =>
        page.locator('[data-format-details] [role="tab"][aria-selected="true"]').getAttribute('data-format-tab'),
      )
      .toBe('line');
    await page.click('[data-format-details] [aria-label="Close Format details"]');
    await page.screenshot({
      path: `${ARTIFACTS}/format-shape-styles-1600.png`,
      clip: { x: 0, y: 0, width: 1600, height: 160 },
    });
    await command(page, 'quick-styles').click();
    const choice = page.locator('[data-popover] [data-quick-style]').first();
    await choice.waitFor();
    await page.screenshot({
      path: `${ARTIFACTS}/format-quick-styles-1600.png`,
      clip: { x: 0, y: 0, width: 1600, height: 420 },
    });
    const name = (await choice.textContent())!.trim();
    await choice.click();
    expect(await historyLabels(page)).toEqual([`Apply "${name}" quick style`]);
    await page.context().close();
  }, 90_000);
});
