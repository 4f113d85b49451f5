// Open in browser in the desktop app: the sample course goes to the default browser through GIO.
// The default text/html handler is a stub desktop file in the session's private XDG data folder
// that records the path it was given; that copy then plays in Debian's Chromium, and no copy is
// left after the app exits.
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { chromium, type Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ROOT, startSession, type Session } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const CHROMIUM = '/usr/bin/chromium';

async function click(s: Session, css: string) {
  const el = await s.waitFor(css);
  await s.request('POST', `/session/${s.id}/element/${el}/click`, {});
}

async function waitUntil<T>(probe: () => T | undefined | null, timeoutMs = 30000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = probe();
    if (v !== undefined && v !== null && v !== '') return v;
    if (Date.now() > end) throw new Error('Timed out');
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe('open in browser from the desktop app', () => {
  let s: Session;
  let browser: Browser | undefined;
  let record = '';
  let stubHome = '';

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    // The stub handler lives in a data folder of our own; the session's home is made inside startSession.
    stubHome = join(ROOT, 'e2e', 'artifacts', `open-in-browser-${process.pid}`);
    const data = join(stubHome, 'data');
    const config = join(stubHome, 'config');
    mkdirSync(join(data, 'applications'), { recursive: true });
    mkdirSync(config, { recursive: true });
    record = join(stubHome, 'opened.txt');
    writeFileSync(
      join(data, 'applications', 'pelmar-test-browser.desktop'),
      '[Desktop Entry]\nType=Application\nName=Test browser\nMimeType=text/html;\n' +
        `Exec=/bin/sh -c 'printf %s "$1" >> ${record}; printf "\\\\n" >> ${record}' sh %f\nTerminal=false\n`,
    );
    writeFileSync(join(config, 'mimeapps.list'), '[Default Applications]\ntext/html=pelmar-test-browser.desktop\n');
    s = await startSession([], { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config, XDG_DATA_DIRS: '/usr/share' });
    await s.waitFor('[data-editor-root][data-status="ready"]');
    if (existsSync(CHROMIUM)) {
      browser = await chromium.launch({
        executablePath: CHROMIUM,
        args: [
          '--headless',
          '--no-sandbox',
          '--disable-gpu',
          '--disable-background-networking',
          '--disable-component-update',
          '--disable-sync',
        ],
      });
    }
  });

  afterAll(async () => {
    await browser?.close();
    await s?.close();
    if (stubHome) rmSync(stubHome, { recursive: true, force: true });
  });

  it('writes a copy, hands its launch page to the default browser, and the copy plays there', async () => {
    await click(s, '.dm-empty-state [data-command="sample"]');
    await s.waitFor('.dm-editor-workspace .dm-slides-panel__list');
    await click(s, '[data-ribbon-preview-options]');
    await click(s, '[data-item-id="preview-in-browser"]');
    const opened = await waitUntil(() => (existsSync(record) ? readFileSync(record, 'utf8').trim() : ''), 60000);
    const path = opened.split('\n').at(-1)!;
    expect(path).toMatch(
      new RegExp(`^${s.home}/\\.cache/pelmar/tmp/dunmarrow-preview-[A-Za-z0-9._-]+/[0-9a-f]{32}/index\\.html$`),
    );
    expect(existsSync(join(path, '..', '.dunmarrow-preview'))).toBe(true);
    const statusText = await s.execute<string>(
      `return document.querySelector('[data-status-toast]')?.textContent ?? '';`,
    );
    expect(statusText).toContain('Opened a preview copy in your default browser.');
    writeFileSync(join(ARTIFACTS, 'open-in-browser-editor.png'), await s.screenshot());

    if (browser) {
      const page = await browser.newPage();
      await page.goto(`file://${path}`);
      await page.waitForSelector('.dm-stage[data-ccf-slide]', { timeout: 30000 });
      expect(await page.isVisible('[data-preview-device-toolbar]')).toBe(true);
      expect(await page.title()).toMatch(/^Preview: /);
      await page.screenshot({ path: join(ARTIFACTS, 'open-in-browser-chromium.png') });
      await page.close();
    }

    // A second run makes a second copy and opens a second tab.
    await click(s, '[data-ribbon-preview-options]');
    await click(s, '[data-item-id="preview-in-browser"]');
    await waitUntil(() => (readFileSync(record, 'utf8').trim().split('\n').length === 2 ? 'two' : ''), 60000);
    const paths = readFileSync(record, 'utf8').trim().split('\n');
    expect(new Set(paths).size).toBe(2);

    const root = join(path, '..', '..');
    expect(readdirSync(root).filter((n) => /^[0-9a-f]{32}$/.test(n))).toHaveLength(2);
    // Exit through the editor's own close flow: the host clears its copies on the way out.
    await s.execute(`document.querySelector('[data-command="file"]')?.click();`);
    await s.execute(`document.querySelector('[data-item-id="exit"]')?.click();`).catch(() => undefined);
    await waitUntil(
      () => (existsSync(root) && readdirSync(root).some((n) => /^[0-9a-f]{32}$/.test(n)) ? '' : 'gone'),
      20000,
    );
  });
});
