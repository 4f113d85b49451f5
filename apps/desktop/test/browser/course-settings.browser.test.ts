// @vitest-environment node
// The course settings workspace on the sample course in Debian's Chromium: search, closing rules,
// themes, templates, variables CSV, Player properties with its staging and live preview, and axe scans.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import Papa from 'papaparse';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, openSampleOnStage, startEditor, type EditorHarness } from './harness';

const ARTIFACTS = fileURLToPath(new URL('../../../../e2e/artifacts/browser/course-settings', import.meta.url));
let h: EditorHarness;

beforeAll(async () => {
  if (!hasChromium) return;
  h = await startEditor();
  mkdirSync(ARTIFACTS, { recursive: true });
}, 120_000);
afterAll(async () => {
  await h?.close();
});

const WORKSPACE = '[data-course-settings-workspace]';
const PLAYER = '[data-player-properties]';

async function openWorkspace(page: Page, section?: string) {
  await page.click('[data-course-settings]');
  await page.waitForSelector(`${WORKSPACE}[open]`);
  if (section) {
    await page.click(`[data-section-nav="${section}"]`);
    await page.waitForSelector(`[data-section="${section}"]:visible`);
  }
}

// The page's own document store, read through the mounted app; nothing here is a hook the page sets for tests.
type DocumentStore = {
  doc: Record<string, unknown> | undefined;
  historyEntries: Array<{ label: string }>;
  undo(): boolean;
  validateNow(): { valid: boolean; schemaErrors: unknown[]; semanticErrors: unknown[] };
};
const labels = (page: Page) =>
  page.evaluate(() => {
    const s = (
      document.querySelector('#app') as never as {
        __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, DocumentStore> } } } };
      }
    ).__vue_app__.config.globalProperties.$pinia._s.get('document')!;
    return s.historyEntries.map((e) => e.label);
  });
const course = (page: Page) =>
  page.evaluate(() => {
    const s = (
      document.querySelector('#app') as never as {
        __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, DocumentStore> } } } };
      }
    ).__vue_app__.config.globalProperties.$pinia._s.get('document')!;
    return JSON.parse(JSON.stringify(s.doc)) as Record<string, any>;
  });
const undoInPage = (page: Page) =>
  page.evaluate(() => {
    const s = (
      document.querySelector('#app') as never as {
        __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, DocumentStore> } } } };
      }
    ).__vue_app__.config.globalProperties.$pinia._s.get('document')!;
    return s.undo();
  });
const currentSlide = (page: Page) =>
  page.evaluate(() => {
    const s = (
      document.querySelector('#app') as never as {
        __vue_app__: {
          config: { globalProperties: { $pinia: { _s: Map<string, { currentSlideId: string | null }> } } };
        };
      }
    ).__vue_app__.config.globalProperties.$pinia._s.get('selection')!;
    return s.currentSlideId;
  });
const validation = (page: Page) =>
  page.evaluate(() => {
    const s = (
      document.querySelector('#app') as never as {
        __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, DocumentStore> } } } };
      }
    ).__vue_app__.config.globalProperties.$pinia._s.get('document')!;
    const v = s.validateNow();
    return { valid: v.valid, problems: [...v.schemaErrors, ...v.semanticErrors].length };
  });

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

describe.skipIf(!hasChromium)('course settings in Chromium', { timeout: 60_000 }, () => {
  it('searching "csv" marks Variables and lists the CSV controls; a result opens its section at the control', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page);
    await page.fill('[data-settings-search]', 'csv');
    await expect
      .poll(async () =>
        (await page.locator('[data-section-nav][data-match="true"]').allTextContents()).map((t) => t.trim()),
      )
      .toEqual(['Variables']);
    const results = await page.locator('[data-settings-result]').allTextContents();
    expect(results.join('|')).toContain('Export CSV');
    expect(results.join('|')).toContain('Import CSV');
    await page.locator('[data-settings-result]', { hasText: 'Export CSV' }).click();
    await page.waitForSelector('[data-section="variables"]:visible');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-action'))).toBe('export-csv');
    await page.close();
  });

  it('Escape in the title field only leaves the field; a second Escape closes the workspace', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page, 'general');
    await page.click('[data-section="general"] [data-setting="course.title"]');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(50);
    expect(await page.locator(`${WORKSPACE}[open]`).count()).toBe(1);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-setting'))).not.toBe('course.title');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator(`${WORKSPACE}[open]`).count()).toBe(0);
    await page.close();
  });

  it('a search result inside Player properties opens the dialog at its group and focuses the control', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page);
    await page.fill('[data-settings-search]', 'player title');
    await page.locator('[data-settings-result]', { hasText: 'Player title' }).first().click();
    await page.waitForSelector(`${PLAYER}[open]`);
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-setting')))
      .toBe('player.title');
    expect(await page.getAttribute('[data-player-group-tab="course"]', 'aria-selected')).toBe('true');
    await page.close();
  });

  it('choosing an asset’s first use on another slide selects it, which closes the workspace', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    const before = await currentSlide(page);
    await openWorkspace(page, 'assets');
    const other = page
      .locator('[data-section="assets"] button', { hasText: 'First use:' })
      .filter({ hasNotText: 'Welcome' });
    await other.first().click();
    await expect.poll(() => page.locator(`${WORKSPACE}[open]`).count()).toBe(0);
    const after = await currentSlide(page);
    expect(after).not.toBe(before);
    expect(after).not.toBeNull();
    await page.close();
  });

  it('the "ocean" preset applied with restyling is one batch, and the toast’s Undo puts the theme back', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page, 'appearance');
    const name = (await course(page)).theme.name;
    const batches = (await labels(page)).length;
    await page.click('[data-theme-preset="ocean"] [data-action="apply-theme"]');
    const toast = page.locator('[data-theme-section-toast]');
    await expect.poll(() => toast.textContent()).toContain('restyled');
    expect((await course(page)).theme.name).not.toBe(name);
    expect((await labels(page)).length).toBe(batches + 1);
    await toast.locator('button', { hasText: 'Undo' }).click();
    await expect.poll(async () => (await course(page)).theme.name).toBe(name);
    await expect.poll(() => page.locator('[data-theme-status]').textContent()).toBe('Theme change undone.');
    await page.close();
  });

  it('an exported .dmtheme imports back to the same theme', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page, 'appearance');
    const original = (await course(page)).theme;
    await page.click('[data-action="export-theme"]');
    const exported = await page.evaluate(
      () =>
        (globalThis as { __dunmarrowLastThemeExport?: { filename: string; content: string } })
          .__dunmarrowLastThemeExport,
    );
    expect(exported?.filename).toBe('desk-well.dmtheme');
    await page.click('[data-section="appearance"] button:has-text("Reset theme")');
    await expect.poll(async () => (await course(page)).theme?.name).toBeUndefined();
    await page.setInputFiles('[data-theme-import]', {
      name: exported!.filename,
      mimeType: 'application/json',
      buffer: Buffer.from(exported!.content),
    });
    await expect.poll(async () => (await course(page)).theme?.name).toBe(original.name);
    const back = (await course(page)).theme;
    for (const key of ['name', 'colors', 'fonts', 'objectStyles']) expect(back[key]).toEqual(original[key]);
    await page.close();
  });

  it('a template saved, loaded back from its file and used for a new course that validates', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page, 'advanced');
    await page.fill('[data-template-name]', 'Onboarding 2025!');
    await page.click('[data-action="save-template"]');
    await expect
      .poll(() => page.locator('[data-templates-message]').textContent())
      .toMatch(/^Saved template "Onboarding 2025!" \(\d+ slides\)\.$/);
    const file = await page.evaluate(
      () =>
        (globalThis as { __dunmarrowLastTemplateExport?: { filename: string; content: string } })
          .__dunmarrowLastTemplateExport,
    );
    expect(file?.filename).toBe('onboarding-2025.dmtemplate.json');
    await page.setInputFiles('[data-template-file]', {
      name: file!.filename,
      mimeType: 'application/json',
      buffer: Buffer.from(file!.content),
    });
    await expect
      .poll(() => page.locator('[data-templates-message]').textContent())
      .toMatch(/^Loaded template "Onboarding 2025!"/);
    const options = await page.locator('[data-template-source] option').allTextContents();
    expect(options.filter((o) => o.startsWith('Onboarding 2025! (Saved template)'))).toHaveLength(2);
    const sourceId = (await course(page)).id;
    await page.click('[data-action="new-from-template"]');
    await expect.poll(async () => (await course(page))?.id).not.toBe(sourceId);
    expect(await validation(page)).toEqual({ valid: true, problems: 0 });
    await page.close();
  });

  it('a broken template file is refused with the reader’s sentence and changes nothing', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page, 'advanced');
    const before = await page.locator('[data-template-source] option').count();
    for (const content of ['not json', '{"format":"something-else","version":1}']) {
      await page.setInputFiles('[data-template-file]', {
        name: 'x.dmtemplate.json',
        mimeType: 'application/json',
        buffer: Buffer.from(content),
      });
      await expect.poll(() => page.locator('[data-templates-error]').count()).toBe(1);
    }
    expect(await page.locator('[data-template-source] option').count()).toBe(before);
    await page.close();
  });

  it('a CSV with two bad rows is refused whole, naming both; an export lists every variable', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page, 'variables');
    const variables = (await course(page)).variables.length;
    await page.click('[data-section="variables"] [data-action="import-csv"]');
    await page.fill(
      '[data-variables-csv-text]',
      'name,type,initialValue\nGood,number,1\nbad name!,number,2\nOther,colour,3\n',
    );
    await page.click('[data-action="apply-csv"]');
    const message = page.locator('[data-section="variables"] [data-variables-message]');
    await expect.poll(() => message.locator('p').textContent()).toMatch(/^CSV import refused \(2 row error\(s\)\): /);
    const items = await message.locator('li').allTextContents();
    expect(items).toHaveLength(2);
    for (const item of items) expect(item).toContain(' — ');
    expect((await course(page)).variables).toHaveLength(variables);

    await page.fill('[data-variables-csv-text]', 'name,type,initialValue\nLink,text,"=HYPERLINK(""http://x"")"\n');
    await page.click('[data-action="apply-csv"]');
    await expect
      .poll(async () => (await course(page)).variables.find((v: { name: string }) => v.name === 'Link')?.defaultValue)
      .toBe('=HYPERLINK("http://x")');

    await page.click('[data-section="variables"] [data-action="export-csv"]');
    const text = await page.locator('[data-section="variables"] .dm-variables-tab__csv textarea').inputValue();
    // Read back by a standard CSV reader: every user variable with its type and initial value.
    const read = Papa.parse<{ name: string; type: string; initialValue: string }>(text, {
      header: true,
      skipEmptyLines: true,
    });
    expect(read.errors).toEqual([]);
    expect(read.meta.fields).toEqual(['name', 'type', 'initialValue']);
    const users = (await course(page)).variables.filter((x: { kind: string }) => x.kind === 'user');
    const initial = (v: { type: string; defaultValue?: unknown }) =>
      v.type === 'boolean' ? String(v.defaultValue === true) : String(v.defaultValue ?? (v.type === 'number' ? 0 : ''));
    expect(read.data).toEqual(
      users.map((v: { name: string; type: string; defaultValue?: unknown }) => ({
        name: v.name,
        type: v.type,
        initialValue: initial(v),
      })),
    );
    await page.close();
  });

  async function openPlayer(page: Page) {
    await openWorkspace(page, 'appearance');
    await page.click('[data-open-player-properties]');
    await page.waitForSelector(`${PLAYER}[open]`);
  }
  const group = (page: Page, id: string) => page.click(`[data-player-group-tab="${id}"]`);
  const control = (page: Page, key: string, value: string) =>
    page.selectOption(`[data-player-control="${key}"] select`, value);

  it('three controls and the text direction apply as one batch "Updated player properties"; controls alone "Change player settings"', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openPlayer(page);
    await group(page, 'controls');
    await control(page, 'replay', 'off');
    await control(page, 'seekBar', 'on');
    await control(page, 'volume', 'off');
    expect(await page.textContent('[data-player-footer]')).toBe('3 changes not applied yet');
    await group(page, 'course');
    await page.selectOption('[data-setting="player.text-direction"]', 'rtl');
    expect((await course(page)).textDirection).toBeUndefined();
    const batches = (await labels(page)).length;
    await page.click('[data-action="apply-player"]');
    await expect.poll(() => page.locator(`${PLAYER}[open]`).count()).toBe(0);
    const after = await labels(page);
    expect(after.length).toBe(batches + 1);
    expect(after.at(-1)).toBe('Updated player properties');
    const doc = await course(page);
    expect([
      doc.textDirection,
      doc.player.controls.replay,
      doc.player.controls.seekBar,
      doc.player.controls.volume,
    ]).toEqual(['rtl', false, true, false]);

    await page.click('[data-open-player-properties]');
    await page.waitForSelector(`${PLAYER}[open]`);
    await group(page, 'controls');
    await control(page, 'fullscreen', 'off');
    await control(page, 'tooltips', 'off');
    await page.click('[data-action="apply-player"]');
    await expect.poll(async () => (await labels(page)).at(-1)).toBe('Change player settings');
    await page.close();
  });

  it('an undo elsewhere makes the open dialog stale and disables Apply', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page, 'general');
    await page.fill('[data-setting="course.title"]', 'Renamed course');
    await page.keyboard.press('Tab');
    await expect.poll(async () => (await course(page)).title).toBe('Renamed course');
    await page.click('[data-section-nav="appearance"]');
    await page.click('[data-open-player-properties]');
    await page.waitForSelector(`${PLAYER}[open]`);
    await group(page, 'controls');
    await control(page, 'replay', 'off');
    expect(await page.isDisabled('[data-action="apply-player"]')).toBe(false);
    expect(await undoInPage(page)).toBe(true);
    await expect.poll(() => page.locator('[data-player-stale]').count()).toBe(1);
    expect(await page.isDisabled('[data-action="apply-player"]')).toBe(true);
    expect(await page.isDisabled('[data-player-control="replay"] select')).toBe(true);
    expect(await page.textContent('[data-player-footer]')).toBe('');
    await page.close();
  });

  it('opacity 57 is stored as 0.57; a refused 150 followed by a good change still applies', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openPlayer(page);
    await group(page, 'captions');
    const opacity = '[data-setting="player.caption-opacity"]';
    await page.fill(opacity, '150');
    await page.keyboard.press('Tab');
    await expect
      .poll(() => page.textContent('[data-player-alert]'))
      .toBe('Enter a background opacity from 0 to 100 per cent, or leave it empty for Auto.');
    expect(await page.isDisabled('[data-action="apply-player"]')).toBe(true);
    await page.fill(opacity, '57');
    await page.keyboard.press('Tab');
    await expect.poll(() => page.locator('[data-player-alert]').count()).toBe(0);
    await page.click('[data-action="apply-player"]');
    await expect.poll(async () => (await course(page)).player.captionStyle?.backgroundOpacity).toBe(0.57);
    await page.close();
  });

  it('a title typed and applied without leaving the field is staged and applied', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openPlayer(page);
    await group(page, 'course');
    await page.fill('[data-setting="player.title"]', 'Desk Well player');
    await page.keyboard.press('Enter');
    await page.click('[data-action="apply-player"]');
    await expect.poll(async () => (await course(page)).player.title).toBe('Desk Well player');
    await page.close();
  });

  it('the live preview shows the outline, the caption sample and the heading, and stays inert', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openPlayer(page);
    const preview = page.locator('[data-player-preview]');
    await expect.poll(() => preview.textContent(), { timeout: 10_000 }).toContain('Captions look like this.');
    const text = (await preview.textContent()) ?? '';
    const doc = await course(page);
    for (const slide of doc.slides.slice(0, 3)) if (slide.title) expect(text).toContain(slide.title);
    expect(await preview.locator('[data-ccf-object="dm-player-preview-heading"]').textContent()).toContain(
      doc.slides[0].title,
    );
    expect(await preview.getAttribute('inert')).not.toBeNull();
    await page.screenshot({ path: join(ARTIFACTS, 'player-properties.png') });
    await page.close();
  });

  it('every workspace section passes axe without serious findings; screenshots kept', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page);
    const found: Record<string, string[]> = {};
    for (const id of ['general', 'appearance', 'defaults', 'completion', 'variables', 'assets', 'advanced']) {
      await page.click(`[data-section-nav="${id}"]`);
      await page.waitForSelector(`[data-section="${id}"]:visible`);
      await page.screenshot({ path: join(ARTIFACTS, `section-${id}.png`) });
      found[id] = await axeFindings(page, WORKSPACE);
    }
    writeFileSync(join(ARTIFACTS, 'axe-sections.json'), JSON.stringify(found, null, 2));
    expect(found).toEqual(Object.fromEntries(Object.keys(found).map((k) => [k, []])));
    await page.close();
  });

  it('every group of the player dialog passes axe without serious findings', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page, 'appearance');
    await page.click('[data-open-player-properties]');
    await page.waitForSelector(`${PLAYER}[open]`);
    const found: Record<string, string[]> = {};
    for (const g of ['layout', 'controls', 'colours-text', 'captions', 'resources-glossary', 'wording', 'course']) {
      await group(page, g);
      found[g] = await axeFindings(page, PLAYER);
    }
    writeFileSync(join(ARTIFACTS, 'axe-player.json'), JSON.stringify(found, null, 2));
    expect(found).toEqual(Object.fromEntries(Object.keys(found).map((k) => [k, []])));
    await page.close();
  });

  it('hostile theme files are refused with the import builder’s sentence and leave no batch', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await openWorkspace(page, 'appearance');
    const before = (await labels(page)).length;
    const files: Array<[string, RegExp]> = [
      ['', /^Theme import failed: /],
      ['x'.repeat(256_001), /^Theme import failed: /],
      ['{"name":"a","__proto__":{"x":1}}', /^Theme rejected: /],
      ['{"constructor":{"prototype":{}}}', /^Theme rejected: /],
      ['{"format":"other","version":1,"theme":{}}', /^Theme import failed: /],
      ['{"format":"dunmarrow-theme","version":2,"theme":{}}', /^Theme import failed: /],
      ['{"name":"x","surprise":true}', /^Theme (import failed|rejected): /],
      ['{"name":"javascript:alert(1)"}', /^Theme (import failed|rejected): /],
      ['{"name":"url(http://x)"}', /^Theme (import failed|rejected): /],
      ['{"fonts":{"major":"Wingdings Remote"}}', /^Theme (import failed|rejected): /],
    ];
    for (const [content, sentence] of files) {
      await page.setInputFiles('[data-theme-import]', {
        name: 'bad.dmtheme',
        mimeType: 'application/json',
        buffer: Buffer.from(content),
      });
      await expect.poll(() => page.locator('[data-theme-error]').textContent()).toMatch(sentence);
      await page.click('[data-section="appearance"] [data-action="export-theme"]');
    }
    expect((await labels(page)).length).toBe(before);
    await page.close();
  });

  it('a hostile course stays inert in the preview: markup is text and its scripts never run', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSampleOnStage(page);
    await page.evaluate(() => {
      const s = (
        document.querySelector('#app') as never as {
          __vue_app__: {
            config: {
              globalProperties: {
                $pinia: { _s: Map<string, { doc: Record<string, any>; edit(l: string, ops: unknown[]): unknown }> };
              };
            };
          };
        }
      ).__vue_app__.config.globalProperties.$pinia._s.get('document')!;
      const slide = s.doc.slides[0];
      s.edit('Hostile', [
        {
          kind: 'insert',
          target: { type: 'slide', id: slide.id },
          prop: ['triggers'],
          index: (slide.triggers ?? []).length,
          value: {
            id: 'hostile-trigger',
            event: { type: 'timelineStart' },
            actions: [{ type: 'executeJavaScript', code: 'window.__dmPreviewRan = true;' }],
          },
        },
      ]);
    });
    await openPlayer(page);
    await group(page, 'wording');
    const label = page.locator(`${PLAYER} [data-draft-kind="label"]`).first();
    await label.fill('<img src=x onerror="window.__dmPreviewRan=true">');
    await label.press('Enter');
    await group(page, 'resources-glossary');
    const add = page.locator(`${PLAYER} [data-add="resource"]`);
    await add.locator('input').nth(0).fill('<b>bold</b>');
    await add.locator('input').nth(1).fill('javascript:alert(1)');
    await add.locator('button', { hasText: 'Add resource' }).click();
    await expect
      .poll(() => page.textContent('[data-player-alert]'))
      .toBe('Use a web address (http or https), a mailto address, or a file attached to the course.');
    await page.waitForTimeout(300);
    const preview = page.locator('[data-player-preview]');
    expect(await preview.locator('img[src="x"]').count()).toBe(0);
    expect(await page.evaluate(() => (window as { __dmPreviewRan?: boolean }).__dmPreviewRan)).toBeUndefined();
    expect(page.url()).toBe(h.url);
    await page.close();
  });
});
