// Serves imported courses to the runtime player in Debian's Chromium: one built page, one folder per course.
import { createServer, type Server } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { build } from 'vite';
import { chromium, type Browser, type Page } from 'playwright-core';

export const CHROMIUM = '/usr/bin/chromium';
const PAGE = resolve(import.meta.dirname, 'player-page');
const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.svg': 'image/svg+xml',
};

export interface PlayerHarness {
  /** Writes the course and its asset bytes (by uri) and opens the page on its first slide. */
  open(name: string, course: unknown, assets?: Map<string, Uint8Array>): Promise<Page>;
  close(): Promise<void>;
}

export async function startPlayerHarness(): Promise<PlayerHarness> {
  const outDir = mkdtempSync(join(tmpdir(), 'dm-import-player-'));
  await build({ configFile: join(PAGE, 'vite.config.ts'), logLevel: 'silent', build: { outDir, emptyOutDir: true } });
  const server: Server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname));
    const file = join(outDir, path === sep ? 'index.html' : path);
    if (!file.startsWith(outDir + sep) || !existsSync(file)) return void res.writeHead(404).end();
    res
      .writeHead(200, { 'content-type': TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream' })
      .end(readFileSync(file));
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  const base = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/`;
  const browser: Browser = await chromium.launch({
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
    async open(name, course, assets = new Map()) {
      const folder = join(outDir, name);
      mkdirSync(folder, { recursive: true });
      writeFileSync(join(folder, 'course.json'), JSON.stringify(course));
      for (const [uri, bytes] of assets) {
        const file = join(folder, 'assets', uri);
        if (!file.startsWith(join(folder, 'assets') + sep))
          throw new Error(`Asset path leaves the course folder: ${uri}`);
        mkdirSync(dirname(file), { recursive: true });
        writeFileSync(file, bytes);
      }
      const page = await browser.newPage({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1 });
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`${base}?course=${encodeURIComponent(name)}`);
      await page.waitForSelector('[data-ccf-object], [data-ccf-block]', { timeout: 20_000 }).catch(() => undefined);
      if (errors.length) throw new Error(`The player page failed: ${errors.join('; ')}`);
      return page;
    },
    async close() {
      await browser.close();
      server.close();
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}
