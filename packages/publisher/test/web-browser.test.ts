// Web and preview packages played in Chromium with the real runtime module: the first slide
// shows, a web package resumes after a reload, and a preview copy opened from a folder (as the
// default browser opens it) plays and keeps nothing.
import { unzipSync } from 'fflate';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { Server } from 'node:http';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildPreviewPackage, buildWebPackage } from '../src/web';
import { buildModuleRuntime } from '../src/web/node-runtime';
import fixture from './fixtures/quiz-course.json';
import { chromiumAvailable, launchChromium, serve } from './helpers/lms-host';
import { INTERACTION_CLIENT_SCRIPT } from '@dunmarrow/runtime';

const SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="green"/></svg>';

// An outside interaction loaded by address from the package: it carries the client script itself,
// writes and reads a variable, then moves the course on.
const QUIZ_PAGE = `<!doctype html><html><head><script>${INTERACTION_CLIENT_SCRIPT}</script></head><body><p>Quiz</p><script>
Dunmarrow.set('score', 5)
  .then(() => Dunmarrow.get('score'))
  .then((v) => Dunmarrow.set('echo', 'got ' + v))
  .then(() => Dunmarrow.do('nextSlide'))
  .then(() => { window.done = true; }, (e) => { window.failed = e.message; });
</script></body></html>`;

function interactionCourse() {
  const doc = structuredClone(fixture) as any;
  doc.id = 'fixture-interaction-course';
  doc.variables = [
    {
      id: 'v-score',
      name: 'score',
      type: 'number',
      kind: 'user',
      defaultValue: 0,
      exposure: { read: true, write: true },
    },
    { id: 'v-echo', name: 'echo', type: 'text', kind: 'user', defaultValue: '', exposure: { write: true } },
  ];
  doc.assets.push({
    id: 'quiz-page',
    type: 'document',
    uri: 'assets/quiz.html',
    mimeType: 'text/html',
    availability: 'present',
  });
  doc.slides[1].objects.push({
    id: 'quiz',
    type: 'webObject',
    name: 'Quiz',
    bounds: { x: 40, y: 140, width: 400, height: 300 },
    web: { url: 'assets/quiz.html', interaction: { id: 'quiz', entryAssetId: 'quiz-page', writes: ['score', 'echo'] } },
  });
  return doc;
}

describe.skipIf(!chromiumAvailable)('web packages in Chromium', () => {
  let browser: Browser;
  let server: Server;
  let base: string;
  let folder: string;

  beforeAll(async () => {
    const runtimeBundle = new TextEncoder().encode(await buildModuleRuntime());
    const input = {
      document: structuredClone(fixture),
      assets: new Map([['assets/exit%20sign.svg', new TextEncoder().encode(SVG)]]),
      fontFiles: new Map<string, Uint8Array>(),
      runtimeBundle,
    };
    const files = new Map<string, string | Uint8Array>();
    for (const [name, bytes] of Object.entries(unzipSync(buildWebPackage(input).zip))) files.set(`/web/${name}`, bytes);
    const withInteraction = {
      ...input,
      document: interactionCourse(),
      assets: new Map([...input.assets, ['assets/quiz.html', new TextEncoder().encode(QUIZ_PAGE)]]),
    };
    for (const [name, bytes] of Object.entries(unzipSync(buildWebPackage(withInteraction).zip)))
      files.set(`/interaction/${name}`, bytes);
    ({ server, url: base } = await serve(files));
    folder = mkdtempSync(join(tmpdir(), 'pelmar-preview-copy-'));
    for (const [name, bytes] of buildPreviewPackage(input).files) {
      mkdirSync(dirname(join(folder, name)), { recursive: true });
      writeFileSync(join(folder, name), bytes);
    }
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
    server?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const slide = (page: Page) =>
    page.evaluate(() => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide') ?? null);
  const next = (page: Page) =>
    page.evaluate(() => {
      document
        .querySelector('.dm-stage')!
        .dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    });
  const watchErrors = (page: Page) => {
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => {
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
    });
    page.on('response', (r) => {
      if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) errors.push(`${r.status()} ${r.url()}`);
    });
    return errors;
  };

  it('plays the first slide and resumes at the slide reached after a reload', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = watchErrors(page);
    await page.goto(`${base}/web/index.html`);
    await page.waitForSelector('.dm-stage[data-ccf-slide="welcome"]');
    expect(await page.title()).toBe(fixture.title);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
    expect(await page.isVisible('#resume-status')).toBe(false);
    expect(await page.isVisible('#launch-fallback')).toBe(false);
    await next(page);
    await page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
    await page.waitForFunction(() =>
      Object.keys(localStorage).some(
        (k) => k.startsWith('dunmarrow.web.v1:') && JSON.parse(localStorage.getItem(k)!).location !== '',
      ),
    );
    const stored = await page.evaluate(() => Object.entries(localStorage));
    expect(stored).toHaveLength(1);
    expect(stored[0]![0]).toMatch(/^dunmarrow\.web\.v1:[0-9a-f]{64}$/);
    expect(JSON.parse(stored[0]![1]).version).toBe(1);

    await page.reload();
    await page.waitForSelector('.dm-stage');
    await page.waitForFunction(() => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide') === 'lesson');
    expect(await slide(page)).toBe('lesson');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('an interaction page loaded by address from the package drives the course through the player', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = watchErrors(page);
    await page.goto(`${base}/interaction/index.html`);
    await page.waitForSelector('.dm-stage[data-ccf-slide="welcome"]');
    // The page moves the course on as soon as it runs, taking its own frame away.
    const loaded = page.waitForEvent('framenavigated', (f) => f.url().endsWith('/quiz.html'));
    expect(await page.evaluate(() => (window as any).DunmarrowPlayer.next())).toBe(true);
    expect((await loaded).url()).toBe(`${base}/interaction/assets/quiz.html`);
    await page.waitForSelector('.dm-stage[data-ccf-slide="question-1"]');
    expect(await page.evaluate(() => (window as any).DunmarrowPlayer.getCurrentSlide().id)).toBe('question-1');
    await page.waitForFunction(() =>
      Object.keys(localStorage).some((k) => JSON.parse(localStorage.getItem(k)!).location === 'question-1'),
    );
    const record = await page.evaluate(() => JSON.parse(JSON.parse(Object.values(localStorage)[0]!).suspend));
    expect(Object.fromEntries(record.u)).toEqual({ 'v-score': 5, 'v-echo': 'got 5' });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('plays with storage disabled and shows the resume notice once', async () => {
    const context = await browser.newContext();
    await context.addInitScript(() => {
      Object.defineProperty(window, 'localStorage', {
        get() {
          throw new DOMException('The operation is insecure.', 'SecurityError');
        },
      });
    });
    const page = await context.newPage();
    await page.goto(`${base}/web/index.html`);
    await page.waitForSelector('.dm-stage[data-ccf-slide="welcome"]');
    const status = await page.waitForSelector('#resume-status:not([hidden])');
    expect(await status.textContent()).toBe(
      'Resume is unavailable in this browser. You can continue; progress is kept only for this session.',
    );
    await next(page);
    await page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
    expect(await page.locator('#resume-status').count()).toBe(1);
    await context.close();
  });

  it('plays a preview copy from a folder on disk with its banner and stores nothing', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = watchErrors(page);
    await page.goto(`file://${folder}/index.html`);
    await page.waitForSelector('.dm-stage[data-ccf-slide="welcome"]');
    expect(await page.title()).toBe(`Preview: ${fixture.title}`);
    expect(await page.isVisible('#preview-banner')).toBe(true);
    await next(page);
    await page.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
    expect(await page.evaluate(() => localStorage.length)).toBe(0);
    await page.screenshot({ path: join(tmpdir(), 'pelmar-preview-copy.png') });
    expect(errors).toEqual([]);
    await context.close();
  });
});
