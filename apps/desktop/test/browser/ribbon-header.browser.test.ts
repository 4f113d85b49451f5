// @vitest-environment node
// The header, the ribbon's pickers and the general dialogs in Debian's Chromium, on the sample course.
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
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
const tabs = (page: Page) => page.locator('.dm-ribbon [role="tab"]').allTextContents();
const selectedTab = (page: Page) => page.locator('.dm-ribbon [role="tab"][aria-selected="true"]').textContent();
const status = (page: Page) => page.locator('[data-status-toast] .dm-status-toast__text').textContent();

async function sample(width = 1400, height = 860): Promise<Page> {
  const page = await h.open({ width, height });
  await openSampleOnStage(page);
  return page;
}
async function openHistory(page: Page) {
  await page.click('[data-undo-options]');
  await page.locator('.dm-context-menu [data-item-id="history"]').click();
  await page.waitForSelector('[data-history][open]');
}
async function axeFindings(page: Page, include: string): Promise<string[]> {
  const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(axe);
  return page.evaluate(async (selector) => {
    const w = window as unknown as {
      axe: { run(ctx: unknown): Promise<{ violations: Array<{ id: string; impact: string; nodes: unknown[] }> }> };
    };
    const r = await w.axe.run({ include: [selector] });
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.nodes.length})`);
  }, include);
}

describe.skipIf(!hasChromium)('the header and ribbon in Chromium', () => {
  it('selecting an object adds Format after Text, and deselecting on Format returns to Home', async () => {
    const page = await sample();
    expect(await tabs(page)).toEqual([
      'Home',
      'Insert',
      'Slides',
      'Design',
      'Transitions',
      'Animations',
      'View',
      'Help',
    ]);
    await object(page, 'w-intro').click();
    expect((await tabs(page)).slice(-2)).toEqual(['Text', 'Format Text']);
    await page.locator('.dm-ribbon [role="tab"][data-tab="Format"]').click();
    expect(await selectedTab(page)).toContain('Format');
    await page.keyboard.press('Escape');
    await expect.poll(() => tabs(page)).not.toContain('Text');
    expect((await selectedTab(page))?.trim()).toBe('Home');
    await page.context().close();
  }, 60_000);

  it('a disabled button keeps focus, never runs, and shows its reason for 6 seconds', async () => {
    const page = await sample();
    const duplicate = page.locator('.dm-ribbon [data-command="duplicate-object"]');
    expect(await duplicate.getAttribute('aria-disabled')).toBe('true');
    const reason = await duplicate.getAttribute('aria-description');
    expect(reason).toBeTruthy();
    const before = await page.locator('.dm-header__quick [data-command="undo"]').getAttribute('aria-disabled');
    await duplicate.click({ force: true });
    expect(await duplicate.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await page.textContent('[data-ribbon-notice]')).toBe(reason);
    await page.waitForTimeout(5000);
    expect(await page.textContent('[data-ribbon-notice]')).toBe(reason);
    await page.waitForTimeout(1500);
    expect(await page.textContent('[data-ribbon-notice]')).toBe('');
    expect(await page.locator('.dm-header__quick [data-command="undo"]').getAttribute('aria-disabled')).toBe(before);
    await page.context().close();
  }, 60_000);

  it('walks the ribbon with one tab stop: arrows, Ctrl+arrows between groups, Home and End', async () => {
    const page = await sample();
    const focused = () =>
      page.evaluate(
        () => (document.activeElement as HTMLElement | null)?.dataset.ribbonControl ?? document.activeElement?.tagName,
      );
    await page.locator('.dm-ribbon [role="tab"][data-tab="Home"]').focus();
    await page.keyboard.press('ArrowDown');
    expect(await focused()).toBe('Clipboard/paste');
    expect(await page.locator('.dm-ribbon [role="tabpanel"] [tabindex="0"]').count()).toBe(1);
    await page.keyboard.press('ArrowRight');
    expect(await focused()).toBe('Clipboard/cut');
    await page.keyboard.press('Control+ArrowRight');
    const slideStart = await focused();
    expect(slideStart).toMatch(/^Slide\//);
    await page.keyboard.press('ArrowRight');
    expect(await focused()).not.toBe(slideStart);
    await page.keyboard.press('Control+ArrowLeft');
    expect(await focused()).toBe(slideStart);
    await page.keyboard.press('Control+ArrowLeft');
    expect(await focused()).toBe('Clipboard/paste');
    await page.keyboard.press('ArrowLeft');
    const last = await focused();
    await page.keyboard.press('Home');
    expect(await focused()).toBe('Clipboard/paste');
    await page.keyboard.press('End');
    expect(await focused()).toBe(last);
    // The stop follows the last focused control.
    expect(await page.locator(`.dm-ribbon [data-ribbon-control="${last}"]`).getAttribute('tabindex')).toBe('0');
    await page.keyboard.press('Escape');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-tab'))).toBe('Home');
    await page.context().close();
  }, 60_000);

  it('Bold on two text objects is one "Format text on 2 objects" batch, shown pressed, undone in one step', async () => {
    const page = await sample();
    await object(page, 'w-eyebrow').click();
    await object(page, 'w-intro').click({ modifiers: ['Shift'] });
    await page.locator('.dm-ribbon [role="tab"][data-tab="Text"]').click();
    const bold = page.locator('.dm-ribbon [data-command="text-bold"]');
    const before = await bold.getAttribute('aria-pressed');
    expect(before).not.toBe('true');
    await bold.click();
    await expect.poll(() => bold.getAttribute('aria-pressed')).toBe('true');
    await openHistory(page);
    const rows = page.locator('[data-history] tbody tr');
    expect(await rows.count()).toBe(1);
    expect(await rows.first().locator('td').nth(1).textContent()).toBe('Format text on 2 objects');
    await page.click('[data-history-close]');
    await page.click('.dm-header__quick [data-command="undo"]');
    await expect.poll(() => bold.getAttribute('aria-pressed')).toBe(before);
    await page.context().close();
  }, 60_000);

  it('sets a transition direction and duration and an object’s start and duration, each undone by one Undo', async () => {
    const page = await sample();
    const ribbon = (selector: string) => page.locator(`.dm-ribbon ${selector}`).first();
    const tab = (name: string) => ribbon(`[role="tab"][data-tab="${name}"]`).click();
    const undo = () => page.click('.dm-header__quick [data-command="undo"]');
    const directionPressed = async () => {
      await ribbon('[data-command="transition-effect"]').click();
      const pressed = await page
        .locator('[data-popover] [data-transition-direction][aria-pressed="true"]')
        .allTextContents();
      await page.keyboard.press('Escape');
      return pressed.map((t) => t.trim());
    };
    await tab('Transitions');
    expect(await ribbon('[data-command="transition-effect"]').getAttribute('aria-disabled')).toBe('true');
    await ribbon('[data-command="transition-push"]').click();
    await expect.poll(() => ribbon('[data-command="transition-effect"]').getAttribute('aria-disabled')).toBeNull();
    await ribbon('[data-command="transition-effect"]').click();
    await page.locator('[data-popover] [data-transition-direction="down"]').click();
    expect(await directionPressed()).toEqual(['Down']);
    const duration = ribbon('[data-transition-duration]');
    await duration.fill('abc');
    await duration.press('Enter');
    await expect.poll(() => page.locator('[data-ribbon-notice]').textContent()).toBe('Enter seconds, such as 1.5.');
    await duration.fill('1.5 sec');
    await duration.press('Enter');
    await expect.poll(() => duration.inputValue()).toBe('1.5');

    await object(page, 'w-accent').click();
    await tab('Animations');
    const start = ribbon('[data-timing-field="startSeconds"]');
    const length = ribbon('[data-timing-field="durationSeconds"]');
    await start.fill('2 s');
    await start.press('Enter');
    await expect.poll(() => start.inputValue()).toBe('2');
    await length.press('Shift+ArrowUp');
    await expect.poll(() => length.inputValue()).toBe('1');

    await openHistory(page);
    expect(await page.locator('[data-history] tbody tr').count()).toBe(5);
    await page.click('[data-history-close]');
    await undo();
    await expect.poll(() => length.inputValue()).toBe('');
    expect(await start.inputValue()).toBe('2');
    await undo();
    await expect.poll(() => start.inputValue()).toBe('');
    await tab('Transitions');
    expect(await duration.inputValue()).toBe('1.5');
    await undo();
    await expect.poll(() => duration.inputValue()).toBe('');
    expect(await directionPressed()).toEqual(['Down']);
    await undo();
    await expect.poll(directionPressed).toEqual([]);
    await undo();
    await expect.poll(() => ribbon('[data-command="transition-effect"]').getAttribute('aria-disabled')).toBe('true');
    await page.context().close();
  }, 90_000);

  it('the font picker lists the groups, previews each course font in its typeface, and applies the choice', async () => {
    const page = await sample();
    await object(page, 'w-intro').click();
    await page.locator('.dm-ribbon [role="tab"][data-tab="Text"]').click();
    const field = page.locator('.dm-ribbon [data-font-picker]');
    await field.focus();
    await page.keyboard.press('Alt+ArrowDown');
    const list = page.locator('[data-font-list]');
    await list.waitFor();
    const groups = await list
      .locator('[data-font-group]')
      .evaluateAll((els) => els.map((e) => e.getAttribute('data-font-group')));
    expect(groups[0]).toBe('Included with every course');
    expect(groups).toContain('Standard fonts');
    expect(
      await list
        .locator('[data-font="Caveat"] .dm-font-picker__name')
        .evaluate((el) => getComputedStyle(el).fontFamily),
    ).toContain('Caveat');
    await field.fill('Cav');
    await expect.poll(() => page.textContent('[data-font-count]')).toBe('1 font matches');
    await page.keyboard.press('Enter');
    await expect.poll(() => field.inputValue()).toBe('Caveat');
    await openHistory(page);
    expect(await page.locator('[data-history] tbody tr').count()).toBe(1);
    await page.context().close();
  }, 60_000);

  it('the format details window refills on a change made elsewhere before a touch, and goes stale after one', async () => {
    const page = await sample();
    await object(page, 'w-accent').click();
    await page.locator('.dm-ribbon [role="tab"][data-tab="Format"]').click();
    await page.locator('.dm-ribbon [data-command="format-pane"]').click();
    const win = page.locator('[data-format-details]');
    await win.waitFor();
    const fillColour = async (hex: string) => {
      await page.locator('.dm-ribbon [data-command="fill"] .dm-colour-picker__trigger').click();
      await page.fill('[data-popover] [data-hex-field]', hex);
      await page.keyboard.press('Enter');
    };
    await win.locator('select[name="fillType"]').waitFor();
    await fillColour('#123456');
    await expect.poll(() => win.locator('input[name="fillColour"]').inputValue()).toBe('#123456');
    expect(await win.locator('[data-format-stale]').count()).toBe(0);
    await win.locator('input[name="opacity"]').fill('50');
    await fillColour('#654321');
    await win.locator('[data-format-stale]').waitFor();
    expect(await win.locator('[data-format-stale]').textContent()).toBe(
      'The course changed while these settings were being edited. Cancel to read the object again.',
    );
    expect(await win.locator('[data-format-apply]').isDisabled()).toBe(true);
    expect(await win.locator('input[name="opacity"]').inputValue()).toBe('50');
    await page.context().close();
  }, 60_000);

  it('replacing 3 matches in 2 places reads so, and one undo restores the text', async () => {
    const page = await sample();
    await page.click('.dm-ribbon [data-command="find-replace"]');
    const dialog = page.locator('[data-find-replace]');
    await dialog.locator('input[name="find"]').fill('break');
    await dialog.locator('input[name="replace"]').fill('pause');
    await page.click('[data-find-preview]');
    expect(await page.textContent('[data-find-status]')).toBe(
      'Found 10 matches across 9 places; 9 of 9 (10 matches) selected for replacement.',
    );
    const places = dialog.locator('[data-find-place]');
    const n = await places.count();
    let keptTwo = false;
    let keptOne = false;
    for (let i = 0; i < n; i++) {
      const place = places.nth(i);
      const text = (await place.locator('label').textContent()) ?? '';
      const keep = (!keptTwo && text.includes('2 matches')) || (!keptOne && text.includes('· 1 match'));
      if (keep && text.includes('2 matches')) keptTwo = true;
      else if (keep) keptOne = true;
      if (!keep) await place.locator('input[type="checkbox"]').uncheck();
    }
    expect(await page.textContent('[data-find-status]')).toBe(
      'Found 10 matches across 9 places; 2 of 9 (3 matches) selected for replacement.',
    );
    await page.click('[data-find-apply]');
    expect(await page.textContent('[data-find-status]')).toBe('Replaced 3 matches across 2 places.');
    expect(await dialog.locator('input[name="find"]').evaluate((el) => el === document.activeElement)).toBe(true);
    await dialog.locator('input[name="find"]').fill('pause');
    await page.click('[data-find-preview]');
    expect(await page.textContent('[data-find-status]')).toMatch(/^Found 3 matches across 2 places/);
    await page.keyboard.press('Escape');
    await page.click('.dm-header__quick [data-command="undo"]');
    await page.click('.dm-ribbon [data-command="find-replace"]');
    await page.click('[data-find-preview]');
    expect(await page.textContent('[data-find-status]')).toBe('No matches found for "pause".');
    await dialog.locator('input[name="find"]').fill('break');
    await page.click('[data-find-preview]');
    expect(await page.textContent('[data-find-status]')).toMatch(/^Found 10 matches across 9 places/);
    await page.context().close();
  }, 60_000);

  it('creates two banks, moves a question into one and inserts a random-draw slide from it', async () => {
    const page = await sample();
    const slidesBefore = await page.locator('.dm-slides-panel__entry').count();
    await page.locator('.dm-ribbon [role="tab"][data-tab="Slides"]').click();
    await page.click('.dm-ribbon [data-command="question-banks"]');
    const dialog = page.locator('[data-question-banks]');
    const title = dialog.locator('input[name="newBank"]');
    expect(await title.inputValue()).toBe('Question Bank 1');
    await page.click('[data-create-bank]');
    await expect.poll(() => status(page)).toBe('Created question bank "Question Bank 1".');
    expect(await title.inputValue()).toBe('Question Bank 2');
    await page.click('[data-create-bank]');
    await expect.poll(() => title.inputValue()).toBe('Question Bank 3');
    expect(await dialog.locator('h3').first().textContent()).toBe('Banks (2)');
    expect(await page.locator('[data-insert-draw-slide]').isDisabled()).toBe(true);
    await dialog.locator('[data-move-to-bank]').first().click();
    await expect.poll(() => status(page)).toMatch(/^Moved question \S+ to bank \S+\.$/);
    await expect.poll(() => page.locator('[data-insert-draw-slide]').isDisabled()).toBe(false);
    await page.click('[data-insert-draw-slide]');
    await expect.poll(() => status(page)).toMatch(/^Inserted random-draw slide from bank \S+\.$/);
    await dialog.waitFor({ state: 'hidden' });
    expect(await page.locator('.dm-slides-panel__entry').count()).toBe(slidesBefore + 1);
    await page.context().close();
  }, 60_000);

  it('"Undo to here" on the first of three rows leaves the cursor at 1', async () => {
    const page = await sample();
    await object(page, 'w-intro').click();
    await page.locator('.dm-ribbon [role="tab"][data-tab="Text"]').click();
    for (const id of ['text-bold', 'text-italic', 'text-underline'])
      await page.click(`.dm-ribbon [data-command="${id}"]`);
    await openHistory(page);
    const point = page.locator('[data-history-point]');
    expect(await point.textContent()).toBe('Current point: after change 3 of 3.');
    const rows = page.locator('[data-history] tbody tr');
    expect(await rows.nth(2).locator('[data-history-move]').count()).toBe(0);
    expect(await rows.nth(2).textContent()).toContain('— Current point');
    await rows.nth(0).locator('[data-history-move="undo"]').click();
    expect(await point.textContent()).toBe('Current point: after change 1 of 3.');
    expect(await point.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await rows.nth(1).locator('td').nth(3).textContent()).toContain('Undone');
    expect(await rows.nth(1).locator('[data-history-move]').textContent()).toContain('Redo to here');
    await page.context().close();
  }, 60_000);

  it('the user guide reads offline, with nothing clickable in it, and About shows the build information', async () => {
    const page = await sample();
    await page.locator('.dm-ribbon [role="tab"][data-tab="Help"]').click();
    await page.click('.dm-ribbon [data-command="guide"]');
    const dialog = page.locator('[data-help-dialog]');
    await dialog.locator('[data-help-contents]').waitFor();
    expect(await dialog.locator('h2').textContent()).toBe('Pelmar user guide');
    expect(await dialog.locator('[data-help-contents] h3').count()).toBe(14);
    expect(await dialog.locator('[data-help-contents] a').count()).toBe(0);
    // Browser mode has no help website button.
    expect(await dialog.locator('[data-help-site]').count()).toBe(0);
    expect(await axeFindings(page, '[data-help-dialog]')).toEqual([]);
    await page.keyboard.press('Escape');
    await page.click('.dm-ribbon [data-command="about"]');
    const info = (await dialog.locator('[data-build-info]').textContent())!.split('\n');
    expect(info).toHaveLength(7);
    expect(info[0]).toBe('Product: Pelmar');
    expect(info[6]).toMatch(/^Target platform: linux-(x64|arm64)$/);
    await page.keyboard.press('Escape');
    await page.click('.dm-ribbon [data-command="third-party-notices"]');
    await expect
      .poll(() => dialog.locator('[aria-label="Third-party notices"]').textContent())
      .toContain('WebKitGTK 4.1');
    expect(await dialog.locator('[aria-label="Third-party notices"]').textContent()).toContain('vue 3.');
    await page.context().close();
  }, 60_000);

  it('the header, the File panel and each dialog have no serious or critical axe findings', async () => {
    const page = await sample();
    expect(await axeFindings(page, '[data-region="header"]')).toEqual([]);
    await page.click('[data-command="file"]');
    await page.waitForSelector('[data-file-panel][open]');
    expect(await axeFindings(page, '[data-file-panel]')).toEqual([]);
    await page.keyboard.press('Escape');
    await page.click('.dm-ribbon [data-command="find-replace"]');
    await page.locator('[data-find-replace] input[name="find"]').fill('desk');
    await page.click('[data-find-preview]');
    expect(await axeFindings(page, '[data-find-replace]')).toEqual([]);
    await page.keyboard.press('Escape');
    await page.locator('.dm-ribbon [role="tab"][data-tab="Slides"]').click();
    await page.click('.dm-ribbon [data-command="question-banks"]');
    await page.click('[data-create-bank]');
    expect(await axeFindings(page, '[data-question-banks]')).toEqual([]);
    await page.keyboard.press('Escape');
    await openHistory(page);
    expect(await axeFindings(page, '[data-history]')).toEqual([]);
    await page.keyboard.press('Escape');
    await object(page, 'w-accent').click();
    await page.locator('.dm-ribbon [role="tab"][data-tab="Format"]').click();
    await page.locator('.dm-ribbon [data-command="format-pane"]').click();
    for (const tab of ['fill', 'line', 'shadow', 'picture', 'textBox']) {
      await page.click(`[data-format-details] [data-format-tab="${tab}"]`);
      expect(await axeFindings(page, '[data-format-details]'), tab).toEqual([]);
    }
    await page.context().close();
  }, 90_000);

  const sizes = [780, 1024, 1200, 1600] as const;
  const looks = ['light', 'dark', 'contrast'] as const;
  it.each(sizes.flatMap((w) => looks.map((a) => [w, a] as const)))(
    'at %i px in the %s appearance the header fits and a screenshot is kept',
    async (width, appearance) => {
      const page = await h.open({ width, height: 760 });
      await page.evaluate((a) => localStorage.setItem('dunmarrow.appearance', a), appearance);
      await page.reload();
      await page.waitForSelector('[data-status="ready"]');
      await openSampleOnStage(page);
      await object(page, 'w-intro').click();
      await page.locator('.dm-ribbon [role="tab"][data-tab="Text"]').click();
      const fitsNow = () =>
        page.evaluate(() => {
          const header = document.querySelector('[data-region="header"]')!;
          const panel = document.querySelector('.dm-ribbon [role="tabpanel"]')!;
          return {
            header: header.scrollWidth <= header.clientWidth + 1,
            panel: panel.scrollWidth <= panel.clientWidth + 1,
          };
        });
      expect(await fitsNow()).toEqual({ header: true, panel: true });
      await page.screenshot({
        path: `${ARTIFACTS}/header-${width}-${appearance}.png`,
        clip: { x: 0, y: 0, width, height: 200 },
      });
      await page.locator('.dm-ribbon [role="tab"][data-tab="Format"]').click();
      expect(await fitsNow()).toEqual({ header: true, panel: true });
      await page.screenshot({
        path: `${ARTIFACTS}/format-${width}-${appearance}.png`,
        clip: { x: 0, y: 0, width, height: 200 },
      });
      await page.context().close();
    },
    60_000,
  );
});
