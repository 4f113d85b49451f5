// The accessibility check in Chromium: the real player, the real axe-core,
// a course with a known violation.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import fixture from './fixtures/a11y-course.json';
import { chromiumAvailable, launchChromium, serve } from './helpers/lms-host';

const AXE = readFileSync(resolve(import.meta.dirname, '../../../node_modules/axe-core/axe.min.js'), 'utf8');

async function scanBundle(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: {
        entry: resolve(import.meta.dirname, 'fixtures/scan-entry.ts'),
        formats: ['iife'],
        name: 'Scan',
        fileName: () => 'scan.js',
      },
    },
  });
  const out = (Array.isArray(result) ? result[0] : result) as { output: Array<{ type: string; code?: string }> };
  return out.output.find((c) => c.type === 'chunk')!.code!;
}

describe.skipIf(!chromiumAvailable)('accessibility scan in Chromium', () => {
  let browser: Browser;
  let page: Page;
  let close: () => void;

  beforeAll(async () => {
    const files = new Map<string, string>([
      [
        '/index.html',
        '<!DOCTYPE html><html lang="en"><head><title>Scan</title></head><body><main></main><script src="axe.js"></script><script src="scan.js"></script></body></html>',
      ],
      ['/axe.js', AXE],
      ['/scan.js', await scanBundle()],
    ]);
    const { server, url } = await serve(files);
    close = () => server.close();
    browser = await launchChromium();
    page = await browser.newPage();
    await page.goto(`${url}/index.html`);
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    close?.();
  });

  it('finds the known failure with its criterion, level and object, walks every screen, and cleans up', async () => {
    const report = await page.evaluate((doc) => (window as any).runScan(doc, (window as any).axe), fixture as unknown);
    expect(report.screensScanned).toBe(3);
    expect(report.screens.map((s: any) => [s.kind, s.slideId, s.layerId])).toEqual([
      ['slide', 'intro', null],
      ['slide', 'details', null],
      ['layer', 'details', 'tip'],
    ]);
    // The checkbox role without its checked state is the fixture's known failure: on the intro slide, and
    // on the Tip layer only while that layer is shown.
    expect(report.failingCriteria).toEqual(['4.1.2']);
    expect(report.byCriterion['4.1.2']).toMatchObject({
      ruleIds: ['aria-required-attr'],
      level: 'A',
      impact: 'critical',
      mappedObjectIds: ['fake-check', 'tip-slider'],
    });
    expect(report.byCriterion['4.1.2'].sampleTargets).toEqual([
      {
        selector: '[data-ccf-object="fake-check"] .dm-object-shape',
        slideId: 'intro',
        layerId: null,
        objectId: 'fake-check',
        questionId: null,
      },
      expect.objectContaining({ slideId: 'details', layerId: 'tip', objectId: 'tip-slider' }),
    ]);
    expect(report.screens[0].violations.map((v: any) => [v.ruleId, v.criteria, v.level])).toEqual([
      ['aria-required-attr', ['4.1.2'], 'A'],
    ]);
    expect(report.screens[1].violations).toEqual([]);
    expect(report.screens[2].violations.map((v: any) => v.ruleId)).toEqual(['aria-required-attr']);
    expect(report.totalViolations).toBe(2);
    expect(report.passingCriteria.length).toBeGreaterThan(0);
    expect(await page.evaluate(() => document.querySelectorAll('[data-accessibility-scan-host]').length)).toBe(0);
  });

  it('reports an inert host and a missing axe run function, cleaning up each time', async () => {
    const inert = await page.evaluate(
      (doc) =>
        (window as any).runScan(doc, (window as any).axe, true).then(
          () => 'ok',
          (e: Error) => e.message,
        ),
      fixture as unknown,
    );
    expect(inert).toBe(
      'Accessibility scan evaluated zero WCAG rules on screen intro (scan host may be inert or detached).',
    );
    const noRun = await page.evaluate(
      (doc) =>
        (window as any).runScan(doc, {}).then(
          () => 'ok',
          (e: Error) => e.message,
        ),
      fixture as unknown,
    );
    expect(noRun).toBe('axe-core run function is unavailable');
    expect(await page.evaluate(() => document.querySelectorAll('[data-accessibility-scan-host]').length)).toBe(0);
  });
});
