// Built SCORM packages played in Chromium inside a parent page that provides
// the LMS API of scorm-again: the launch page, the classic runtime, the
// adapter and the tracking controller working together.
import { unzipSync } from 'fflate';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { Server } from 'node:http';
import type { Browser, Frame, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { collectCourseFontFiles } from '../src/fonts/bundle';
import { buildAdapterScript, buildClassicRuntime } from '../src/node/build-scripts';
import { nodeFontSource } from '../src/node/font-files';
import { buildLmsPackage } from '../src/package/builder';
import fixture from './fixtures/quiz-course.json';
import { SCORM_AGAIN, chromiumAvailable, launchChromium, parentPage, serve, type Edition } from './helpers/lms-host';
import { INTERACTION_CLIENT_SCRIPT } from '@dunmarrow/runtime';

type Call = { name: string; args: string[]; result: unknown; error: string };
const SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="green"/></svg>';
// An outside interaction in the package that completes the course as passed when it is done.
const FINISH_PAGE = `<!doctype html><html><head><script>${INTERACTION_CLIENT_SCRIPT}</script></head><body>
<button id="done">Done</button><script>
document.getElementById('done').addEventListener('click', () => Dunmarrow.do('completeCourse', { status: 'passed' }));
</script></body></html>`;

describe.skipIf(!chromiumAvailable)('packages in an LMS', () => {
  let browser: Browser;
  let server: Server;
  let base: string;
  let folder: string;

  beforeAll(async () => {
    const files = new Map<string, string | Uint8Array>();
    const runtime = new TextEncoder().encode(await buildClassicRuntime());
    // The fixture as it is, and a variant that completes by slides viewed.
    const slidesCourse = structuredClone(fixture) as any;
    slidesCourse.tracking.completion = { criterion: 'slidesViewed', slidesViewedPercent: 50 };
    // A finish button on the lesson: the course action that completes the course as passed.
    slidesCourse.slides[1].objects.push({
      id: 'finish',
      type: 'button',
      name: 'Finish',
      bounds: { x: 40, y: 400, width: 200, height: 60 },
      text: { plain: 'Finish' },
    });
    slidesCourse.slides[1].triggers = [
      {
        id: 'finish-click',
        event: { type: 'click', objectId: 'finish' },
        actions: [{ type: 'completeCourse', status: 'passed' }],
      },
    ];
    // The interaction variant: the lesson holds an outside interaction whose page completes the course.
    const interactionCourse = structuredClone(fixture) as any;
    interactionCourse.assets.push({
      id: 'finish-page',
      type: 'document',
      uri: 'assets/finish.html',
      mimeType: 'text/html',
      availability: 'present',
    });
    interactionCourse.slides[1].objects.push({
      id: 'finish-interaction',
      type: 'webObject',
      name: 'Finish',
      bounds: { x: 40, y: 140, width: 300, height: 200 },
      web: { url: 'assets/finish.html', interaction: { id: 'finish', entryAssetId: 'finish-page' } },
    });
    for (const [edition, variant, doc] of [
      ['scorm12', 'pkg', structuredClone(fixture)],
      ['scorm2004', 'pkg', structuredClone(fixture)],
      ['scorm12', 'slides', structuredClone(slidesCourse)],
      ['scorm2004', 'slides', structuredClone(slidesCourse)],
      ['scorm12', 'interaction', structuredClone(interactionCourse)],
      ['scorm2004', 'interaction', structuredClone(interactionCourse)],
    ] as const) {
      const result = buildLmsPackage({
        document: doc,
        assets: new Map([
          ['assets/exit%20sign.svg', new TextEncoder().encode(SVG)],
          ...(variant === 'interaction'
            ? ([['assets/finish.html', new TextEncoder().encode(FINISH_PAGE)]] as const)
            : []),
        ]),
        fontFiles: collectCourseFontFiles(doc, nodeFontSource),
        runtimeScript: runtime,
        adapterBundle: new TextEncoder().encode(await buildAdapterScript(edition)),
        standard: edition,
      });
      for (const [name, bytes] of Object.entries(unzipSync(result.zip)))
        files.set(`/${edition}/${variant}/${name}`, bytes);
      if (edition === 'scorm12' && variant === 'pkg') {
        // The same package unpacked into a folder, as a learner might open it without an LMS.
        folder = mkdtempSync(join(tmpdir(), 'pelmar-package-'));
        for (const [name, bytes] of Object.entries(unzipSync(result.zip))) {
          mkdirSync(dirname(join(folder, name)), { recursive: true });
          writeFileSync(join(folder, name), bytes);
        }
      }
      files.set(`/${edition}/parent.html`, parentPage(edition));
    }
    ({ server, url: base } = await serve(files, { '/scorm-again/': SCORM_AGAIN }));
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
    await new Promise((ok) => server?.close(ok));
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  async function launch(
    page: Page,
    edition: Edition,
    saved: unknown,
    variant = 'pkg',
  ): Promise<{ frame: Frame; errors: string[] }> {
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${base}/${edition}/parent.html`);
    await page.evaluate((s) => (window as any).startLms(s), saved);
    await page.evaluate((src) => (window as any).openContent(src), `/${edition}/${variant}/index.html?pelmarLms=1`);
    const frame = (await (await page.waitForSelector('#content')).contentFrame())!;
    await frame.waitForSelector('#course > *');
    return { frame, errors };
  }

  it.each(['scorm12', 'scorm2004'] as const)(
    '%s: the launch page mounts the player and its adapter finds the LMS API',
    async (edition) => {
      const page = await browser.newPage();
      const { frame, errors } = await launch(page, edition, null);
      expect(errors).toEqual([]);
      const facts = await frame.evaluate(() => ({
        status: (document.getElementById('launch-status') as HTMLElement).hidden,
        fallback: (document.getElementById('launch-fallback') as HTMLElement).hidden,
        title: document.title,
        lang: document.documentElement.lang,
        fonts: [...document.styleSheets].some((s) => (s.href ?? '').endsWith('dunmarrow-fonts/fonts.css')),
        api: (() => {
          const lms = (window as any).DunmarrowScorm12 ?? (window as any).DunmarrowScorm2004;
          const found = lms.discover(window);
          return (
            found !== null && (found === (window.parent as any).API || found === (window.parent as any).API_1484_11)
          );
        })(),
      }));
      expect(facts).toEqual({
        status: true,
        fallback: true,
        title: 'Workplace safety',
        lang: 'en',
        fonts: true,
        api: true,
      });
      // The packaged asset resolves to the file of exactly its name, served by the LMS.
      await frame.waitForFunction(() =>
        [...document.querySelectorAll('#course *')].some((el) =>
          getComputedStyle(el).backgroundImage.includes('exit%20sign.svg'),
        ),
      );
      const image = await frame.evaluate(async () => {
        const el = [...document.querySelectorAll('#course *')].find((e) =>
          getComputedStyle(e).backgroundImage.includes('exit%20sign.svg'),
        )!;
        const src = /url\("(.*)"\)/.exec(getComputedStyle(el).backgroundImage)![1]!;
        return { src, ok: (await fetch(src)).ok };
      });
      expect(image).toEqual({ src: expect.stringMatching(/\/pkg\/assets\/exit%20sign\.svg$/), ok: true });
      await page.close();
    },
  );

  it('opened from a folder without an LMS, the package falls back to offline tracking', async () => {
    const page = await browser.newPage();
    const logs: string[] = [];
    page.on('console', (m) => logs.push(m.text()));
    await page.goto(`${base}/scorm12/pkg/index.html`);
    await page.waitForSelector('#course > *');
    expect(logs).toContain('Pelmar: no LMS found; using offline tracking.');
    expect(await page.evaluate(() => (document.getElementById('launch-status') as HTMLElement).hidden)).toBe(true);
    await page.close();
  });

  it.each([
    ['served with pelmarLms=1 and no LMS anywhere', (b: string) => `${b}/scorm12/pkg/index.html?pelmarLms=1`, false],
    ['inside a frame of a page without an LMS', (b: string) => `${b}/scorm2004/parent.html`, true],
  ])('%s, the package reports that no LMS was found', async (_name, url, framed) => {
    const page = await browser.newPage();
    const warnings: string[] = [];
    page.on('console', (m) => warnings.push(m.text()));
    await page.goto(url(base));
    let frame: Page | Frame = page;
    if (framed) {
      await page.evaluate(() => (window as any).openContent('/scorm2004/pkg/index.html'));
      frame = (await (await page.waitForSelector('#content')).contentFrame())!;
    }
    const notice = await frame.waitForSelector('[data-ccf-tracking-notice]');
    expect(await notice.textContent()).toContain('Your progress is not being saved.');
    const api = framed ? 'API_1484_11' : 'API';
    expect(warnings).toContain(
      `[Pelmar tracking] LMS initialization failed (API_NOT_FOUND): No LMS API was found. Discovery tried this window, its parent chain and reachable opener parent chains for ${api} (up to 500 hops per chain; inaccessible properties are skipped).`,
    );
    await page.close();
  });

  it('opened from a folder on disk, the package plays offline, and says so plainly when a file is missing', async () => {
    const page = await browser.newPage();
    const logs: string[] = [];
    page.on('console', (m) => logs.push(m.text()));
    await page.goto(`file://${folder}/index.html`);
    await page.waitForSelector('#course > *');
    expect(logs).toContain('Pelmar: no LMS found; using offline tracking.');
    rmSync(join(folder, 'runtime.js'));
    await page.reload();
    const status = await page.waitForSelector('#launch-status:not([hidden])');
    expect(await status.textContent()).toBe(
      'This course could not be opened from a folder on this computer. To view it, upload the package to your learning system, or open the folder through a local web server.',
    );
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
    await page.close();
  });

  const E = {
    scorm12: {
      init: 'LMSInitialize',
      fin: 'LMSFinish',
      location: 'cmi.core.lesson_location',
      get: 'LMSGetValue',
      set: 'LMSSetValue',
    },
    scorm2004: { init: 'Initialize', fin: 'Terminate', location: 'cmi.location', get: 'GetValue', set: 'SetValue' },
  } as const;

  const currentSlide = (frame: Frame) =>
    frame.evaluate(() => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide') ?? null);
  const next = (frame: Frame) =>
    frame.evaluate(() => {
      const stage = document.querySelector('.dm-stage')!;
      stage.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    });

  async function closeAndRead(page: Page, edition: Edition): Promise<{ calls: Call[]; cmi: any }> {
    await page.evaluate(() => {
      (document.getElementById('content') as HTMLIFrameElement).src = 'about:blank';
    });
    await page.waitForFunction((fin) => (window as any).lmsCalls.some((c: Call) => c.name === fin), E[edition].fin);
    const result = await page.evaluate(() => ({
      calls: (window as any).lmsCalls as Call[],
      cmi: (window as any).cmiJson(),
    }));
    await page.evaluate(() => (window as any).closeContent());
    return result;
  }

  // A first SCORM 2004 launch reads elements nothing was stored in yet; the data model answers 403 for those.
  const lmsErrors = (edition: Edition, calls: Call[]) =>
    calls.filter(
      (c) =>
        c.error !== '0' &&
        !(
          edition === 'scorm2004' &&
          c.name === 'GetValue' &&
          c.error === '403' &&
          ['cmi.location', 'cmi.suspend_data'].includes(c.args[0]!)
        ),
    );

  it.for(['scorm12', 'scorm2004'] as const)(
    '%s: slides viewed and a course action are reported, and a relaunch resumes at the saved slide',
    async (edition) => {
      const e = E[edition];
      const page = await browser.newPage();
      const { frame, errors } = await launch(page, edition, null, 'slides');
      await page.waitForFunction((init) => (window as any).lmsCalls.some((c: Call) => c.name === init), e.init);
      expect(await currentSlide(frame)).toBe('welcome');
      await next(frame);
      await frame.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
      await frame.click('[data-ccf-object="finish"]');
      await page.waitForFunction(
        (success) => (window as any).lmsCalls.some((c: Call) => c.args[0] === success && c.args[1] === 'passed'),
        edition === 'scorm12' ? 'cmi.core.lesson_status' : 'cmi.success_status',
      );

      const first = await closeAndRead(page, edition);
      expect(errors).toEqual([]);
      expect(lmsErrors(edition, first.calls)).toEqual([]);
      const names = first.calls.map((c) => c.name);
      expect(names[0]).toBe(e.init);
      expect(names.slice(-2)).toEqual([edition === 'scorm12' ? 'LMSCommit' : 'Commit', e.fin]);
      const sets = first.calls.filter((c) => c.name === e.set).map((c) => [c.args[0], c.args[1]]);
      // Saved when ready, on entering the lesson, after the finish button and once more at the end.
      expect(sets.filter(([el]) => el === e.location).map(([, v]) => v)).toEqual([
        'welcome',
        'lesson',
        'lesson',
        'lesson',
      ]);
      const record = JSON.parse(edition === 'scorm12' ? first.cmi.cmi.suspend_data : first.cmi.cmi.suspend_data);
      expect(record).toMatchObject({
        v: 1,
        c: 'fixture-quiz-course',
        d: '0.1.0',
        s: 'lesson',
        h: ['welcome', 'lesson'],
      });
      // One of four slides is not half of them; two are; then the course action passes it.
      if (edition === 'scorm12') {
        expect(sets.filter(([el]) => el === 'cmi.core.lesson_status').map(([, v]) => v)).toEqual([
          'incomplete',
          'completed',
          'passed',
        ]);
        expect(first.cmi.cmi.core.lesson_status).toBe('passed');
        expect(first.cmi.cmi.core.exit).toBe('');
        expect(sets.find(([el]) => el === 'cmi.core.session_time')?.[1]).toMatch(/^\d{4}:\d{2}:\d{2}\.\d{2}$/);
      } else {
        expect(sets.filter(([el]) => el === 'cmi.completion_status').map(([, v]) => v)).toEqual([
          'incomplete',
          'completed',
        ]);
        expect(sets.filter(([el]) => el === 'cmi.success_status').map(([, v]) => v)).toEqual(['passed']);
        expect(first.cmi.cmi.completion_status).toBe('completed');
        expect(first.cmi.cmi.success_status).toBe('passed');
        expect(first.cmi.cmi.exit).toBe('normal');
        expect(sets.find(([el]) => el === 'cmi.session_time')?.[1]).toMatch(/^PT\d+H\d+M\d+\.\d{2}S$/);
      }

      const again = await launch(page, edition, first.cmi, 'slides');
      await again.frame.waitForSelector('.dm-stage[data-ccf-slide="lesson"]');
      const second = await page.evaluate(() => (window as any).lmsCalls as Call[]);
      expect(second.filter((c) => c.error !== '0')).toEqual([]);
      expect(
        second.some(
          (c) => c.name === e.get && c.args[0] === 'cmi.suspend_data' && c.result === first.cmi.cmi.suspend_data,
        ),
      ).toBe(true);
      await page.close();
    },
  );

  it.for(['scorm12', 'scorm2004'] as const)(
    '%s: an outside interaction that completes the course as passed is reported to the LMS',
    async (edition) => {
      const page = await browser.newPage();
      const { frame, errors } = await launch(page, edition, null, 'interaction');
      await next(frame);
      const inner = (await (await frame.waitForSelector('[data-ccf-interaction="finish"] iframe')).contentFrame())!;
      await inner.click('#done');
      const status = edition === 'scorm12' ? 'cmi.core.lesson_status' : 'cmi.success_status';
      await page.waitForFunction(
        (el) => (window as any).lmsCalls.some((c: Call) => c.args[0] === el && c.args[1] === 'passed'),
        status,
      );
      const { calls, cmi } = await closeAndRead(page, edition);
      expect(errors).toEqual([]);
      expect(lmsErrors(edition, calls)).toEqual([]);
      if (edition === 'scorm12') expect(cmi.cmi.core.lesson_status).toBe('passed');
      else expect([cmi.cmi.completion_status, cmi.cmi.success_status]).toEqual(['completed', 'passed']);
      await page.close();
    },
  );

  it.for(['scorm12', 'scorm2004'] as const)(
    '%s: a graded quiz played to completion is reported and resumed',
    async (edition) => {
      const e = E[edition];
      const page = await browser.newPage();
      const { frame } = await launch(page, edition, null);
      // The learner moves on with the arrow keys on the slide, as the player offers without a bar.
      const hook = () =>
        frame.evaluate(() => document.querySelector('.dm-stage')?.getAttribute('data-ccf-slide') ?? null);
      const next = async () => {
        await frame.locator('.dm-stage').focus();
        await frame.locator('.dm-stage').press('ArrowRight');
      };
      await next();
      await next();
      expect(await hook()).toBe('question-1');
      await frame.getByRole('radio', { name: /false/i }).click();
      await frame.getByRole('button', { name: /submit/i }).click();
      await next();
      expect(await hook()).toBe('results');

      const { calls, cmi } = await closeAndRead(page, edition);
      expect(lmsErrors(edition, calls)).toEqual([]);
      const sets = calls.filter((c) => c.name === e.set).map((c) => [c.args[0], c.args[1]]);
      expect(sets.filter(([el]) => el === e.location).at(-1)).toEqual([e.location, 'results']);
      if (edition === 'scorm12') {
        expect(cmi.cmi.core.lesson_status).toBe('passed');
        const { raw, min, max } = cmi.cmi.core.score;
        expect([raw, min, max].map(Number)).toEqual([100, 0, 100]);
      } else {
        expect(cmi.cmi.success_status).toBe('passed');
        expect(cmi.cmi.completion_status).toBe('completed');
        const { raw, min, max, scaled } = cmi.cmi.score;
        expect([raw, min, max, scaled].map(Number)).toEqual([100, 0, 100, 1]);
      }
      expect(JSON.parse(cmi.cmi.suspend_data)).toMatchObject({ v: 1, c: 'fixture-quiz-course', s: 'results' });

      const again = await launch(page, edition, cmi);
      await again.frame.waitForSelector('.dm-stage[data-ccf-slide="results"]');
      const second = await page.evaluate(() => (window as any).lmsCalls as Call[]);
      expect(second.filter((c) => c.error !== '0')).toEqual([]);
      await page.close();
    },
  );
});
