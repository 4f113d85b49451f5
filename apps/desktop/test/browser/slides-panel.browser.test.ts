// @vitest-environment node
// The slides panel on the sample course in Debian's Chromium: thumbnails, a drag between sections
// undone again, and the start slide's picture drawn into real PNG bytes.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { hasChromium, startEditor, type EditorHarness } from './harness';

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

const groupOf = (page: Page, slideId: string) =>
  page.evaluate(
    (id) =>
      document.querySelector(`[data-slide-id="${id}"]`)?.closest('[data-section-id]')?.getAttribute('data-section-id'),
    slideId,
  );

async function openSample(page: Page) {
  await page.click('.dm-empty-state [data-command="sample"]');
  await page.waitForSelector('.dm-slides-panel__entry');
}

describe.skipIf(!hasChromium)('slides panel in Chromium', () => {
  it('shows thumbnails, moves a slide by dragging it onto another section, and undo puts it back', async () => {
    const page = await h.open({ width: 1400, height: 900 });
    await openSample(page);
    const first = page.locator('[data-section-id="sec-lessons"] .dm-slides-panel__entry').first();
    const slideId = (await first.getAttribute('data-slide-id'))!;
    // Every entry carries a drawn stage scaled to its width.
    await page.waitForFunction(
      () => document.querySelectorAll('.dm-slides-panel__entry [data-edit-stage] [data-ccf-object]').length > 0,
    );
    const thumb = await page.locator(`[data-slide-id="${slideId}"] .dm-slide-thumb`).boundingBox();
    expect(thumb!.width).toBeGreaterThan(50);
    expect(thumb!.height).toBeGreaterThan(20);

    await first.dragTo(page.locator('[data-group-key="section:sec-start"]'));
    await page.waitForFunction(() =>
      document.querySelector('[data-status-toast]')?.textContent?.includes('Moved slide'),
    );
    expect(await groupOf(page, slideId)).toBe('sec-start');
    expect(await page.locator('[data-status-toast]').textContent()).toContain('to Getting started, position 2.');
    await page.locator('#dm-slides-panel').screenshot({ path: join(ARTIFACTS, 'slides-panel-after-drag.png') });

    const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
    await page.evaluate(axe);
    const found = await page.evaluate(async () => {
      const w = window as unknown as {
        axe: { run(c: unknown, o?: unknown): Promise<{ violations: Array<{ id: string; impact: string }> }> };
      };
      const serious = (r: { violations: Array<{ id: string; impact: string }> }) =>
        r.violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id} ${JSON.stringify((v as any).nodes.slice(0, 3).map((n: any) => n.target))}`);
      const out = serious(await w.axe.run({ include: [['#dm-slides-panel']] }));
      // The stage's marks in the thumbnails keep their contrast in every appearance.
      const root = document.documentElement;
      const before = root.getAttribute('data-dm-appearance');
      for (const appearance of ['light', 'dark', 'contrast']) {
        root.setAttribute('data-dm-appearance', appearance);
        const r = await w.axe.run({ include: [['#dm-slides-panel .dm-slide-thumb']] }, { runOnly: ['color-contrast'] });
        out.push(...serious(r).map((v) => `${appearance}: ${v}`));
      }
      if (before === null) root.removeAttribute('data-dm-appearance');
      else root.setAttribute('data-dm-appearance', before);
      return out;
    });
    expect(found).toEqual([]);

    await page.click('.dm-header [data-command="undo"]');
    await page.waitForFunction(
      (id) =>
        document
          .querySelector(`[data-slide-id="${id}"]`)
          ?.closest('[data-section-id]')
          ?.getAttribute('data-section-id') === 'sec-lessons',
      slideId,
    );
    await page.context().close();
  }, 60_000);
});

describe.skipIf(!hasChromium)('project picture in Chromium', () => {
  it('draws the sample course start slide as a 1,280 × 720 PNG with something on it', async () => {
    // Inside the app folder so the workspace packages resolve.
    const root = mkdtempSync(fileURLToPath(new URL('../../.picture-', import.meta.url)));
    const out = join(root, 'dist');
    const source = fileURLToPath(new URL('../../src/slides-panel/project-picture.ts', import.meta.url));
    const encoder = fileURLToPath(new URL('../../src/slides-panel/png-encoder.ts', import.meta.url));
    writeFileSync(
      join(root, 'index.html'),
      '<!doctype html><html><body><script type="module" src="./main.ts"></script></body></html>',
    );
    writeFileSync(
      join(root, 'main.ts'),
      `import { rasterizeWith, renderProjectPicture } from ${JSON.stringify(source)};
import { createPngEncoder } from ${JSON.stringify(encoder)};
import { buildSampleCourse } from '@dunmarrow/ops';
(window as any).picture = async (inWorker: boolean) => {
  const { doc } = await buildSampleCourse({ regular: new Uint8Array(4), bold: new Uint8Array(4) });
  const png = await renderProjectPicture(doc, inWorker ? { rasterize: rasterizeWith(createPngEncoder()) } : {});
  return png ? Array.from(png) : null;
};`,
    );
    await build({
      root,
      logLevel: 'warn',
      configFile: false,
      build: { outDir: out, emptyOutDir: true, target: 'es2022' },
    });
    const server = createServer((req, res) => {
      const path = join(out, req.url === '/' ? 'index.html' : decodeURIComponent(req.url!.split('?')[0]!));
      let body: Buffer;
      try {
        body = readFileSync(path);
      } catch {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': extname(path) === '.js' ? 'text/javascript' : 'text/html' }).end(body);
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const page = await h.browser.newPage();
      await page.goto(`http://127.0.0.1:${(server.address() as { port: number }).port}/`);
      await page.waitForFunction(() => typeof (window as any).picture === 'function');
      const bytes = Uint8Array.from((await page.evaluate(() => (window as any).picture(false))) as number[]);
      // Encoded in the worker, the same pixels give the same file.
      const inWorker = (await page.evaluate(() => (window as any).picture(true))) as number[];
      expect(Buffer.from(inWorker).equals(Buffer.from(bytes))).toBe(true);
      writeFileSync(join(ARTIFACTS, 'project-preview.png'), bytes);
      expect([...bytes.slice(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
      const view = new DataView(bytes.buffer);
      expect([view.getUint32(16), view.getUint32(20)]).toEqual([1280, 720]);
      // A white picture compresses to almost nothing; a drawn slide does not.
      expect(bytes.length).toBeGreaterThan(8000);
      await page.close();
    } finally {
      await new Promise<void>((resolve) => server.close(() => resolve()));
      rmSync(root, { recursive: true, force: true });
    }
  }, 120_000);
});
