// A real published course, converted by the importers and published as a web package, played in
// Debian's Chromium by keys alone: every slide reached is checked with axe-core. PELMAR_CORPUS
// names a folder of real packages (<corpus>/storyline/<name>/, <corpus>/rise/<name>/); the first
// package of each kind is played.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join, relative, sep } from 'node:path';

import { unzipSync, zipSync } from 'fflate';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { convertToProject } from '../../packages/importers/cli/convert';
import { openZipPackage } from '../../packages/importers/src/index';
import { buildWebPackage } from '../../packages/publisher/src/web';
import { buildModuleRuntime } from '../../packages/publisher/src/web/node-runtime';
import { collectCourseFontFiles, collectPackageAssets } from '../../packages/publisher/src/index';
import { nodeFontSource } from '../../packages/publisher/src/node/font-files';
import { chromiumAvailable, launchChromium, serve } from '../../packages/publisher/test/helpers/lms-host';

const CORPUS = process.env.PELMAR_CORPUS;
const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

function firstPackages(): Array<[string, string]> {
  if (!CORPUS) return [];
  return ['storyline', 'rise'].flatMap((kind) => {
    const dir = join(CORPUS, kind);
    if (!existsSync(dir)) return [];
    const names = readdirSync(dir, { withFileTypes: true })
      .filter((e) => e.isDirectory() || e.isSymbolicLink())
      .map((e) => e.name)
      .sort();
    return names.length ? [[kind, names[0]!] as [string, string]] : [];
  });
}

/** The package folder zipped, as a published course is handed to the importer. */
function zipFolder(root: string): Uint8Array {
  const files: Record<string, Uint8Array> = {};
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.name === '.git') continue;
      const full = join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) files[relative(root, full).split(sep).join('/')] = readFileSync(full);
    }
  };
  walk(root);
  return zipSync(files, { level: 0 });
}

async function axeFindings(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(AXE);
  return page.evaluate(async (tags) => {
    const w = window as unknown as {
      axe: {
        run(
          ctx: unknown,
          o: unknown,
        ): Promise<{ violations: Array<{ id: string; impact: string; nodes: Array<{ target: unknown[] }> }> }>;
      };
    };
    const r = await w.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] });
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .flatMap((v) => v.nodes.map((n) => `${v.id} ${JSON.stringify(n.target)}`));
  }, TAGS);
}

// Findings accepted on purpose, each for its own reason; anything else fails the test.
const EXCEPTIONS: Array<{ rule: string; target: RegExp; reason: string }> = [
  {
    rule: 'target-size',
    target: /^\["#dm-widget-\d+-pin-\d+"\]$/,
    reason:
      'A labelled picture keeps its markers where the author put them, so markers set closer than a marker is wide overlap; each is still its own Tab stop that opens by Enter.',
  },
  {
    rule: 'target-size',
    target: /^\["div\[data-ccf-object=/,
    reason:
      "A fixed slide draws each object at the size and place the course gives it, overlaps included; a small or covered hit area is the course's own, and every such object is still its own Tab stop.",
  },
];
const excused = (finding: string) =>
  EXCEPTIONS.some((e) => finding.startsWith(`${e.rule} `) && e.target.test(finding.slice(e.rule.length + 1)));

const cases = firstPackages();

describe.skipIf(!cases.length || !chromiumAvailable)('a converted real course in Chromium (PELMAR_CORPUS)', () => {
  let browser: Browser;
  let runtime: Uint8Array;
  const made: string[] = [];
  const servers: Server[] = [];

  beforeAll(async () => {
    runtime = new TextEncoder().encode(await buildModuleRuntime());
    browser = await launchChromium();
  }, 120000);
  afterAll(async () => {
    await browser?.close();
    for (const s of servers) s.close();
    for (const dir of made) rmSync(dir, { recursive: true, force: true });
  });

  it.each(cases)(
    '%s package %s: every slide reached by keys has no serious or critical axe finding',
    async (kind, name) => {
      const target = join(mkdtempSync(join(tmpdir(), 'pelmar-real-a11y-')), `real-${kind}`);
      made.push(target);
      await convertToProject(
        { reader: openZipPackage(zipFolder(join(CORPUS!, kind, name))), fileName: `${name}.zip` },
        target,
      );
      // The project's own course file, whose media addresses point into its folder, is what publishes.
      const doc = JSON.parse(readFileSync(join(target, 'course.zoz.json'), 'utf8')) as Record<string, any>;
      const store = {
        exists: (p: string) => existsSync(join(target, p)),
        readFile: (p: string) => new Uint8Array(readFileSync(join(target, p))),
      };
      const built = buildWebPackage({
        document: doc,
        assets: await collectPackageAssets(doc, store),
        fontFiles: collectCourseFontFiles(doc, nodeFontSource),
        runtimeBundle: runtime,
      });
      const files = new Map<string, Uint8Array>();
      for (const [file, bytes] of Object.entries(unzipSync(built.zip))) files.set(`/${file}`, bytes);
      const { server, url } = await serve(files);
      servers.push(server);

      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      page.on('response', (r) => {
        if (r.status() >= 400) errors.push(`${r.status()} ${r.url()}`);
      });
      await page.goto(`${url}/index.html`);
      await page.waitForSelector('.dm-stage[data-ccf-slide]');
      const slide = () =>
        page.evaluate(() => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide') ?? '');
      const onNext = () => page.evaluate(() => document.activeElement?.getAttribute('data-ccf-control') === 'next');

      // A package that names no language in its manifest or data gives the course none, so the
      // page can state none. Nothing else is excused.
      const noLanguage = typeof doc.language !== 'string';
      if (noLanguage) expect(await page.evaluate(() => document.documentElement.lang)).toBe('');
      else expect(await page.evaluate(() => document.documentElement.lang)).toBe(doc.language);
      const findings: Record<string, string[]> = {};
      const seen: string[] = [];
      for (;;) {
        const id = await slide();
        if (seen.includes(id)) break;
        seen.push(id);
        await page.waitForTimeout(600);
        const found = (await axeFindings(page)).filter(
          (f) => !excused(f) && !(noLanguage && f.startsWith('html-has-lang ')),
        );
        if (found.length) findings[`${seen.length} ${id}`] = found;
        // Keys only: Tab round the page to Next, then Enter; else Tab to the slide region and its arrow key.
        let reached = false;
        for (let i = 0; i < 80 && !reached; i++) {
          await page.keyboard.press('Tab');
          reached = await onNext();
        }
        if (reached && (await page.locator('[data-ccf-control="next"]').getAttribute('aria-disabled')) !== 'true') {
          await page.keyboard.press('Enter');
        } else {
          for (let i = 0; i < 80 && !(await page.evaluate(() => document.activeElement?.matches('.dm-stage'))); i++) {
            await page.keyboard.press('Tab');
          }
          await page.keyboard.press('ArrowRight');
        }
        const moved = await page
          .waitForFunction((was) => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide') !== was, id, {
            timeout: 3000,
          })
          .then(
            () => true,
            () => false,
          );
        if (!moved) break;
      }
      await page.close();
      expect(seen.length, `slides walked: ${seen.join(', ')}`).toBeGreaterThan(1);
      expect(findings).toEqual({});
      expect(errors).toEqual([]);
    },
    600000,
  );
});
