// The browser store on Chromium's real origin-private file system.
import { createServer, type Server } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { AddressInfo } from 'node:net';
import { chromium, type Browser } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

let out: string;
let server: Server;
let browser: Browser;
let url: string;

beforeAll(async () => {
  out = mkdtempSync(join(tmpdir(), 'pelmar-browser-store-'));
  await build({
    logLevel: 'silent',
    configFile: false,
    build: {
      outDir: out,
      lib: { entry: resolve(__dirname, 'browser-entry.ts'), formats: ['es'], fileName: () => 'entry.js' },
    },
  });
  // The entry and the chunks it loads on first use (the schema validators).
  const scripts = new Map(
    readdirSync(out)
      .filter((name) => /\.m?js$/.test(name))
      .map((name) => [`/${name}`, readFileSync(join(out, name))]),
  );
  server = createServer((req, res) => {
    const script = scripts.get(req.url ?? '');
    if (script) {
      res.writeHead(200, { 'content-type': 'text/javascript' }).end(script);
    } else {
      res
        .writeHead(200, { 'content-type': 'text/html' })
        .end('<!doctype html><script type="module" src="/entry.js"></script>');
    }
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}, 90_000);

afterAll(async () => {
  await browser?.close();
  server?.close();
  rmSync(out, { recursive: true, force: true });
});

describe('browser project store', () => {
  it('reads, writes, lists, bounds and saves through a real directory handle', async () => {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => 'runStoreTest' in window);
    const results = await page.evaluate(() => (window as any).runStoreTest());
    expect(results).toMatchObject({
      list: ['assets/img/a.png', 'course.zoz.json'],
      assets: ['assets/img/a.png'],
      exists: [true, false],
      bounded: 'Preview asset exceeds its byte limit.',
      boundedOk: 100,
      missing: 'ProjectFileNotFoundError',
      url: true,
      notEmpty: 'Choose an empty project folder. Existing files will not be replaced.',
      save: { wroteCourseFile: true, savedCursor: 1, appendedLogEntries: 1 },
      reloadedX: 77,
      afterRemove: [],
    });
  }, 60_000);
});
