// The sample course as a learner meets it in Debian's Chromium, from a preview copy on disk: every
// slide reached by keys and scanned by axe, and the slide region found again by Tab.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { buildSampleCourse } from '@dunmarrow/ops';
import { buildModuleRuntime } from '../../../../packages/publisher/src/web/node-runtime';
import { openPreviewCopyInBrowser, type PreviewCopyHost } from '../../src/preview/browser';

const CHROMIUM = '/usr/bin/chromium';
const ROOT = join(import.meta.dirname, '../../../..');
const AXE = join(ROOT, 'node_modules/axe-core/axe.min.js');
const FONTS = join(ROOT, 'node_modules/@fontsource/ibm-plex-sans/files');
const SHOTS = join(ROOT, 'e2e/artifacts/preview-browser');

describe.skipIf(!existsSync(CHROMIUM))('the sample course in Chromium', { timeout: 120_000 }, () => {
  let browser: Browser;
  let root: string;
  let index = '';
  let slideIds: string[] = [];

  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), 'pelmar-sample-copy-'));
    const { doc, files } = await buildSampleCourse({
      regular: readFileSync(join(FONTS, 'ibm-plex-sans-latin-400-normal.woff2')),
      bold: readFileSync(join(FONTS, 'ibm-plex-sans-latin-700-normal.woff2')),
    });
    slideIds = (doc.slides as Array<{ id: string }>).map((s) => s.id);
    const host: PreviewCopyHost = {
      begin: async () => 'a'.repeat(32),
      write: async (session, path, bytes) => {
        const target = join(root, session, path);
        mkdirSync(dirname(target), { recursive: true });
        writeFileSync(target, bytes, { flag: 'wx' });
      },
      open: async (session) => {
        index = join(root, session, 'index.html');
      },
    };
    const plain = (p: string) => decodeURIComponent(p);
    const store = { exists: (p: string) => files.has(plain(p)), readFile: (p: string) => files.get(plain(p))! };
    const runtime = new TextEncoder().encode(await buildModuleRuntime());
    await openPreviewCopyInBrowser(doc, store, runtime, host);
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-sync'],
    });
    mkdirSync(SHOTS, { recursive: true });
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  async function open(): Promise<Page> {
    const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
    // A loaded machine can take longer than Playwright's 30 s to load the copy.
    page.setDefaultTimeout(60_000);
    await page.goto(`file://${index}`);
    await page.waitForSelector(`.dm-stage[data-ccf-slide="${slideIds[0]}"]`);
    return page;
  }
  const shown = (page: Page) => page.getAttribute('.dm-stage', 'data-ccf-slide');
  const stageFocused = (page: Page) =>
    page.evaluate(() => document.activeElement === document.querySelector('.dm-stage'));

  it('every slide, reached with the arrow key, has no serious or critical axe finding', async () => {
    const page = await open();
    await page.addScriptTag({ path: AXE });
    const findings: Record<string, string[]> = {};
    const seen: string[] = [];
    for (let n = 0; n < slideIds.length; n++) {
      const id = (await shown(page))!;
      seen.push(id);
      findings[id] = await page.evaluate(async () => {
        const w = window as unknown as {
          axe: {
            run(
              c: unknown,
              o: unknown,
            ): Promise<{ violations: Array<{ id: string; impact: string; nodes: Array<{ target: unknown }> }> }>;
          };
        };
        const r = await w.axe.run(document, {
          runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
        });
        return r.violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .flatMap((v) => v.nodes.map((x) => `${v.id} ${JSON.stringify(x.target)}`));
      });
      expect(await stageFocused(page), `the slide region holds the focus on ${id}`).toBe(true);
      if (n < slideIds.length - 1) {
        await page.keyboard.press('ArrowRight');
        await page.waitForFunction(
          (was) => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide') !== was,
          id,
        );
      }
    }
    expect(seen).toEqual(slideIds);
    expect(findings).toEqual(Object.fromEntries(slideIds.map((id) => [id, []])));
    await page.close();
  });

  it('the slide region shows its focus to a keyboard user and Tab finds it again after leaving', async () => {
    const page = await open();
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(
      (was) => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide') !== was,
      slideIds[0],
    );
    expect(await stageFocused(page)).toBe(true);
    const outline = await page.evaluate(() => getComputedStyle(document.querySelector('.dm-stage')!).outlineStyle);
    expect(outline).not.toBe('none');
    await page.screenshot({ path: join(SHOTS, 'sample-slide-focus.png') });
    await page.keyboard.press('Tab');
    expect(await stageFocused(page)).toBe(false);
    let back = false;
    for (let i = 0; i < 40 && !back; i++) {
      await page.keyboard.press('Shift+Tab');
      back = await stageFocused(page);
    }
    expect(back).toBe(true);
    const before = await shown(page);
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(
      (was) => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide') !== was,
      before,
    );
    await page.close();
  });
});
