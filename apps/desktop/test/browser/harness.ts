// Serves the editor's build, made once per run, to Debian's Chromium in browser mode.
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

import { editorBuild } from './build-once';

export const CHROMIUM = '/usr/bin/chromium';
export const hasChromium = existsSync(CHROMIUM);
export const LOADED_MACHINE_MS = 60_000;

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
};

export interface EditorHarness {
  browser: Browser;
  url: string;
  open(options?: { width?: number; height?: number; forcedColors?: boolean; context?: BrowserContext }): Promise<Page>;
  close(): Promise<void>;
}

export async function startEditor(): Promise<EditorHarness> {
  const root = fileURLToPath(new URL('../..', import.meta.url));
  const out = await editorBuild(root);
  const server: Server = createServer((req, res) => {
    const wanted = decodeURIComponent((req.url ?? '/').split('?')[0]!);
    let path = normalize(join(out, wanted));
    if (!path.startsWith(out) || !existsSync(path) || wanted === '/') path = join(out, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[extname(path)] ?? 'application/octet-stream' }).end(readFileSync(path));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${(server.address() as { port: number }).port}/`;
  const browser = await chromium.launch({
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
  return {
    browser,
    url,
    async open(options = {}) {
      const context =
        options.context ??
        (await browser.newContext({
          viewport: { width: options.width ?? 1280, height: options.height ?? 800 },
          ...(options.forcedColors ? { forcedColors: 'active' as const } : {}),
        }));
      const page = await context.newPage();
      // A loaded machine can take longer than Playwright's 30 s to load or settle the editor.
      page.setDefaultTimeout(LOADED_MACHINE_MS);
      await page.goto(url);
      await page.waitForSelector('[data-editor-root][data-status="ready"]');
      return page;
    },
    async close() {
      await browser.close();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}

/** Opens the sample course from the empty editor and waits for its first slide on the stage. */
export async function openSampleOnStage(page: Page): Promise<void> {
  await page.click('.dm-empty-state [data-command="sample"]');
  await page.waitForSelector('[data-stage-canvas] [data-edit-stage] [data-edit-object]');
}
