// The built worker bundle in Debian's Chromium.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createServer, type Server } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium, type Browser, type Page } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';
const out = mkdtempSync(join(tmpdir(), 'importers-browser-'));
let server: Server;
let browser: Browser;
let page: Page;

const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript' };

beforeAll(async () => {
  await build({
    root: fileURLToPath(new URL('./page', import.meta.url)),
    logLevel: 'warn',
    build: { outDir: out, emptyOutDir: true, minify: false, target: 'es2022' },
    worker: { format: 'es' },
  });
  server = createServer((req, res) => {
    const path = normalize(
      join(
        out,
        decodeURIComponent((req.url ?? '/').split('?')[0]!) === '/'
          ? 'index.html'
          : decodeURIComponent(req.url!.split('?')[0]!),
      ),
    );
    if (!path.startsWith(out) || !existsSync(path)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(path)] ?? 'application/octet-stream' }).end(readFileSync(path));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as { port: number }).port;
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
  page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForFunction(() => document.title === 'ready');
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await new Promise<void>((resolve) => (server ? server.close(() => resolve()) : resolve()));
  rmSync(out, { recursive: true, force: true });
});

type Harness = Record<string, () => Promise<unknown>>;
const call = (name: string) => page.evaluate((n) => (window as unknown as { harness: Harness }).harness[n]!(), name);

describe.skipIf(!existsSync(CHROMIUM))('import worker in Chromium', () => {
  it('inspects through the module worker', async () => {
    expect(await call('inspect')).toMatchObject({
      kind: 'cptx',
      title: 'Lesson',
      log: { created: 1, terminated: 0, requestIds: ['inspect:1'] },
    });
  }, 60_000);

  it('terminates the worker when a call is cancelled during a read, and the next call starts a new one', async () => {
    const result = (await call('cancelDuringRead')) as {
      outcome: string;
      nextKind: string;
      log: { created: number; terminated: number; requestIds: string[] };
    };
    expect(result.outcome).toBe('AbortError: Import cancelled.');
    expect(result.nextKind).toBe('cptx');
    expect(result.log.terminated).toBe(1);
    expect(result.log.created).toBe(2);
    expect(result.log.requestIds).toEqual(['inspect:1', 'inspect:2', 'inspect:3']);
  }, 60_000);

  it('imports with asset buffers transferred out of the worker', async () => {
    const result = (await call('importWithAssets')) as {
      kind: string;
      valid: boolean;
      errors: string[];
      bytes: number[];
      transferred: boolean;
    };
    expect(result.errors).toEqual([]);
    expect(result).toMatchObject({ kind: 'cptx', valid: true, bytes: [1, 2, 3, 4, 5], transferred: true });
  }, 60_000);

  it('reads only what the importer asks for', async () => {
    const result = (await call('readFailure')) as { kind: string; reads: string[] };
    expect(result.kind).toBe('cptx');
    expect(result.reads).not.toContain('media/missing.bin');
  }, 60_000);
});
