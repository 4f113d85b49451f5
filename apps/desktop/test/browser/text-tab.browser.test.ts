// @vitest-environment node
// The Text tab's paragraph, effect, size and style controls in Debian's Chromium on the sample course:
// each change one batch over the selected objects, drawn on the slide and undone in one step.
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

async function textTab(ids: string[], width = 1400): Promise<Page> {
  const page = await h.open({ width, height: 860 });
  await openSampleOnStage(page);
  await object(page, ids[0]!).click();
  for (const id of ids.slice(1)) await object(page, id).click({ modifiers: ['Shift'] });
  await page.locator('.dm-ribbon [role="tab"][data-tab="Text"]').click();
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
const undo = (page: Page) => page.click('.dm-header__quick [data-command="undo"]');
const notice = (page: Page) => page.locator('[data-ribbon-notice]').textContent();
/** A computed style of every paragraph the stage draws for an object. */
const paragraphs = (page: Page, id: string, property: string) =>
  page.evaluate(
    ([id, property]) =>
      [
        ...document.querySelectorAll(
          `[data-stage-canvas] [data-edit-object="${id}"] p, [data-stage-canvas] [data-edit-object="${id}"] li`,
        ),
      ].map((p) => getComputedStyle(p).getPropertyValue(property)),
    [id, property] as const,
  );
const control = (page: Page, key: string) => page.locator(`.dm-ribbon [data-ribbon-control$="/${key}"]`);

describe.skipIf(!hasChromium)('the Text tab in Chromium', () => {
  it('bullets, alignment and line spacing on two objects: one batch each, drawn on the slide, undone in one step', async () => {
    const page = await textTab(['w-eyebrow', 'w-intro']);
    const bullets = page.locator('.dm-ribbon [data-command="paragraph-bullets"]');
    await bullets.click();
    await expect.poll(() => bullets.getAttribute('aria-pressed')).toBe('true');
    await expect
      .poll(() => page.locator('[data-stage-canvas] [data-edit-object="w-intro"] .dm-bullet-list li').count())
      .toBe(2);

    const centre = control(page, 'align-center');
    await centre.click();
    await expect.poll(() => paragraphs(page, 'w-intro', 'text-align')).toEqual(['center', 'center']);
    expect(await centre.getAttribute('aria-pressed')).toBe('true');
    // Choosing the alignment the text already has clears it.
    await centre.click();
    await expect.poll(() => centre.getAttribute('aria-pressed')).toBe('false');

    await control(page, 'paragraph-spacing').click();
    await page.locator('[data-popover] [data-spacing-preset="1.5"]').click();
    await expect.poll(() => paragraphs(page, 'w-eyebrow', 'line-height')).toEqual(['28px']);
    const field = page.locator('[data-popover] [data-spacing-field="spaceAfterPt"]');
    await field.fill('-2');
    await field.press('Enter');
    await expect
      .poll(() => page.locator('[data-popover] [role="alert"]').textContent())
      .toBe('Enter the space in points, 0 or more.');
    await page.keyboard.press('Escape');

    expect(await historyLabels(page)).toEqual([
      'Bullets on 2 objects',
      'Align text on 2 objects',
      'Align text on 2 objects',
      'Line spacing on 2 objects',
    ]);
    await undo(page);
    await expect.poll(() => paragraphs(page, 'w-eyebrow', 'line-height')).not.toEqual(['28px']);
    expect(await page.locator('[data-stage-canvas] [data-edit-object="w-intro"] .dm-bullet-list li').count()).toBe(2);
    await page.context().close();
  }, 90_000);

  it('indents step by 24 px, and paragraphs with different indents are refused', async () => {
    const page = await textTab(['w-intro']);
    const more = control(page, 'indent-increase');
    await more.click();
    await more.click();
    await expect.poll(() => paragraphs(page, 'w-intro', 'margin-left')).toEqual(['48px', '48px']);
    await control(page, 'indent-decrease').click();
    await expect.poll(() => paragraphs(page, 'w-intro', 'margin-left')).toEqual(['24px', '24px']);
    // The eyebrow has no indent; with both selected the indents differ.
    await object(page, 'w-eyebrow').click({ modifiers: ['Shift'] });
    await control(page, 'indent-increase').click();
    await expect
      .poll(() => notice(page))
      .toBe('The selected paragraphs have different indents. Change them one at a time.');
    expect(await historyLabels(page)).toHaveLength(3);
    await page.context().close();
  }, 90_000);

  it('grow and shrink step the size list, and a mixed size asks for one size first', async () => {
    const page = await textTab(['w-intro']);
    const size = page.locator('.dm-ribbon [data-command="font-size"] input');
    expect(await size.inputValue()).toBe('18');
    await control(page, 'font-grow').click();
    await expect.poll(() => size.inputValue()).toBe('20');
    await control(page, 'font-shrink').click();
    await control(page, 'font-shrink').click();
    await expect.poll(() => size.inputValue()).toBe('16');
    // The eyebrow is 14 pt: together the sizes differ.
    await object(page, 'w-eyebrow').click({ modifiers: ['Shift'] });
    await control(page, 'font-grow').click();
    await expect
      .poll(() => notice(page))
      .toBe('Set a size first: the selected text has more than one size, or none recorded.');
    expect(await historyLabels(page)).toHaveLength(3);
    await page.context().close();
  }, 90_000);

  it('text effects toggle a shadow and refuse an outline width that is not a number', async () => {
    const page = await textTab(['w-intro']);
    await control(page, 'text-effects').click();
    const shadow = page.locator('[data-popover] [data-text-effect="shadow"]');
    await shadow.click();
    await expect.poll(() => shadow.getAttribute('aria-pressed')).toBe('true');
    const drawn = () =>
      page.evaluate(
        () =>
          getComputedStyle(document.querySelector('[data-stage-canvas] [data-edit-object="w-intro"] p span')!)
            .textShadow,
      );
    await expect.poll(drawn).toContain('2px 2px 4px');
    const width = page.locator('[data-popover] [data-text-outline-width]');
    await width.fill('thick');
    await width.press('Enter');
    await expect
      .poll(() => page.locator('[data-popover] [role="alert"]').textContent())
      .toBe('Enter an outline width in pixels, or clear the box to remove the outline.');
    await shadow.click();
    await expect.poll(drawn).toBe('none');
    await page.keyboard.press('Escape');
    expect(await historyLabels(page)).toHaveLength(2);
    await page.context().close();
  }, 90_000);

  it('a text style applies to both objects, and a new style joins the list', async () => {
    const page = await textTab(['w-eyebrow', 'w-intro']);
    const style = page.locator('.dm-ribbon [data-text-style]');
    expect(await style.inputValue()).toBe('__mixed');
    await style.selectOption({ label: 'Heading 2' });
    await expect.poll(() => style.inputValue()).toBe('style-heading-2');
    await expect
      .poll(() =>
        page
          .locator('[data-stage-canvas] [data-edit-object="w-intro"] [data-ccf-text-style="style-heading-2"]')
          .count(),
      )
      .toBe(2);
    await control(page, 'new-style').click();
    await page.locator('[data-popover] [data-new-style-name]').fill('Callout');
    await page.locator('[data-popover] [data-new-style-save]').click();
    await expect.poll(() => style.locator('option').allTextContents()).toContain('Callout');
    const labels = await historyLabels(page);
    expect(labels[0]).toBe('Text style on 2 objects');
    expect(labels[1]).toBe('Create "Callout" text style from selection');
    await page.context().close();
  }, 90_000);

  it('vertical alignment and right-to-left text are one batch each over the objects', async () => {
    const page = await textTab(['w-eyebrow', 'w-intro']);
    await control(page, 'valign-middle').click();
    await expect.poll(() => control(page, 'valign-middle').getAttribute('aria-pressed')).toBe('true');
    await control(page, 'rtl').click();
    await expect.poll(() => control(page, 'rtl').getAttribute('aria-pressed')).toBe('true');
    expect(await historyLabels(page)).toEqual(['Align text middle on 2 objects', 'Right-to-left text on 2 objects']);
    await undo(page);
    await expect.poll(() => control(page, 'rtl').getAttribute('aria-pressed')).toBe('false');
    await page.screenshot({ path: `${ARTIFACTS}/text-tab-1400.png`, clip: { x: 0, y: 0, width: 1400, height: 220 } });
    await page.context().close();
  }, 90_000);

  it('a text setting found at 780 px that does not fit the ribbon opens in the Text formatting panel, and Escape closes it', async () => {
    const page = await textTab(['w-intro'], 780);
    // At this width the Styles group waits in More.
    await expect.poll(() => page.locator('.dm-ribbon [data-ribbon-more]').count()).toBe(1);
    expect(await control(page, 'text-style').count()).toBe(0);
    await page.locator('#dm-inspector-panel [data-inspector-scope="Object"]').press('Control+f');
    const box = page.getByRole('combobox', { name: 'Find a setting' });
    await box.fill('text style');
    await box.press('Enter');
    const panel = page.getByRole('dialog', { name: 'Text formatting' });
    await expect.poll(() => panel.count()).toBe(1);
    const style = page.locator('[data-text-format-panel] [data-text-style]');
    await expect.poll(() => style.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await style.getAttribute('class')).toContain('dm-setting-found');
    await page.screenshot({
      path: `${ARTIFACTS}/text-formatting-panel-780.png`,
      clip: { x: 0, y: 0, width: 780, height: 320 },
    });
    await style.selectOption({ label: 'Caption' });
    await expect
      .poll(() =>
        page.locator('[data-stage-canvas] [data-edit-object="w-intro"] [data-ccf-text-style="style-caption"]').count(),
      )
      .toBe(2);
    await style.press('Escape');
    await expect.poll(() => panel.count()).toBe(0);
    await page.context().close();
  }, 90_000);

  it('while text is edited in place, shadow and glow toggle on the selected words and the outline width goes to them', async () => {
    const page = await h.open({ width: 1400, height: 860 });
    await openSampleOnStage(page);
    await object(page, 'w-intro').dblclick();
    await page.waitForSelector('[data-direct-text]');
    await page.locator('.dm-ribbon [role="tab"][data-tab="Text"]').click();
    await page.locator('[data-direct-text]').focus();
    await page.evaluate(() => {
      const first = document
        .createTreeWalker(document.querySelector('[data-direct-text]')!, NodeFilter.SHOW_TEXT)
        .nextNode()!;
      const range = document.createRange();
      range.setStart(first, 0);
      range.setEnd(first, 'Small'.length);
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(range);
    });
    await expect.poll(() => control(page, 'text-effects').getAttribute('aria-disabled')).toBeNull();
    // The style of the span holding the first word, in the editor or, once finished, on the stage.
    const word = (root: string, property: string) =>
      page.evaluate(
        ([root, property]) => {
          const span = [...document.querySelectorAll(`${root} span`)].find((s) => s.textContent?.startsWith('Small'));
          return span ? getComputedStyle(span).getPropertyValue(property) : 'no span';
        },
        [root, property] as const,
      );
    await control(page, 'text-effects').click();
    const effect = (id: string) => page.locator(`[data-popover] [data-text-effect="${id}"]`);
    await effect('shadow').click();
    await expect.poll(() => word('[data-direct-text]', 'text-shadow')).toContain('2px 2px 4px');
    await effect('shadow').click();
    await expect.poll(() => word('[data-direct-text]', 'text-shadow')).toBe('none');
    await effect('glow').click();
    await expect.poll(() => word('[data-direct-text]', 'text-shadow')).toContain('8px');
    const width = page.locator('[data-popover] [data-text-outline-width]');
    await width.fill('2');
    await width.press('Enter');
    await expect.poll(() => word('[data-direct-text]', '-webkit-text-stroke-width')).toBe('2px');
    expect(await page.locator('[data-ribbon-notice]').textContent()).not.toBe(
      'Finish editing the text on the slide to change this.',
    );
    await width.fill('thick');
    await width.press('Enter');
    await expect
      .poll(() => page.locator('[data-popover] [role="alert"]').textContent())
      .toBe('Enter an outline width in pixels, or clear the box to remove the outline.');
    await page.keyboard.press('Escape');
    await page.locator('[data-direct-text]').focus();
    await page.keyboard.press('Control+Enter');
    await expect.poll(() => page.locator('[data-direct-text]').count()).toBe(0);
    expect(await historyLabels(page)).toHaveLength(1);
    const stage = '[data-stage-canvas] [data-edit-object="w-intro"]';
    expect(await word(stage, '-webkit-text-stroke-width')).toBe('2px');
    expect(await word(stage, 'text-shadow')).toContain('8px');
    await page.context().close();
  }, 90_000);

  it('while text is edited in place, Bold and alignment change the selected words, and finishing is one batch', async () => {
    const page = await h.open({ width: 1400, height: 860 });
    await openSampleOnStage(page);
    await object(page, 'w-intro').dblclick();
    await page.waitForSelector('[data-direct-text]');
    // Only a caret: character changes ask for words first.
    await page.locator('.dm-ribbon [role="tab"][data-tab="Text"]').click();
    const bold = page.locator('.dm-ribbon [data-command="text-bold"]');
    expect(await bold.getAttribute('aria-description')).toBe('Select words in the in-place text editor first.');
    await page.locator('[data-direct-text]').focus();
    // The first word selected, as a double-click on it would.
    await page.evaluate(() => {
      const editor = document.querySelector('[data-direct-text]')!;
      const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
      const first = walker.nextNode()!;
      const range = document.createRange();
      range.setStart(first, 0);
      range.setEnd(first, 'Small'.length);
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(range);
    });
    await expect.poll(() => bold.getAttribute('aria-description')).toBeNull();
    await bold.click();
    await control(page, 'align-right').click();
    await expect
      .poll(() =>
        page.evaluate(() => {
          const editor = document.querySelector('[data-direct-text]')!;
          const strong = [...editor.querySelectorAll('span')].find((s) => getComputedStyle(s).fontWeight === '700');
          return [strong?.textContent?.trim(), getComputedStyle(editor.querySelector('p') ?? editor).textAlign];
        }),
      )
      .toEqual(['Small', 'right']);
    // Vertical alignment is a setting of the whole box.
    expect(await control(page, 'valign-middle').getAttribute('aria-description')).toBe(
      'Finish editing the text on the slide to change this.',
    );
    await page.locator('[data-direct-text]').focus();
    await page.keyboard.press('Control+Enter');
    await expect.poll(() => page.locator('[data-direct-text]').count()).toBe(0);
    expect(await historyLabels(page)).toHaveLength(1);
    await page.context().close();
  }, 90_000);
});
