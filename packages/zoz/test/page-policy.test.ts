import { createServer, type Server } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { chromium, type Browser } from 'playwright-core';
import { build } from 'vite';
import { FIXTURE_DIR } from './helpers';

// The editor page allows scripts from its own origin only, with no 'unsafe-eval'.
const POLICY = "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'";

let out = '';
let server: Server;
let browser: Browser;
let origin = '';

beforeAll(async () => {
  out = mkdtempSync(join(tmpdir(), 'zoz-policy-'));
  writeFileSync(
    join(out, 'entry.ts'),
    [
      `import { loadSchemaValidators, validateDocument } from ${JSON.stringify(join(__dirname, '..', 'src', 'index.ts'))};`,
      'let evalRefused = false;',
      'try { new Function("return 1")(); } catch { evalRefused = true; }',
      'await loadSchemaValidators();',
      'const doc = await (await fetch("/course.json")).json();',
      'const good = validateDocument(doc);',
      'doc.slides[0].objects[0].type = "nope";',
      'const bad = validateDocument(doc);',
      'document.title = JSON.stringify({ evalRefused, good: good.valid, bad: bad.valid, badPaths: bad.schemaErrors.map((e) => e.path) });',
    ].join('\n'),
  );
  await build({
    logLevel: 'silent',
    configFile: false,
    root: out,
    build: {
      outDir: join(out, 'dist'),
      lib: { entry: join(out, 'entry.ts'), formats: ['es'], fileName: () => 'main.js' },
      minify: false,
    },
  });
  const files: Record<string, [string, string]> = {
    '/': ['text/html', '<!doctype html><meta charset="utf-8"><script type="module" src="/main.js"></script>'],
    // The validators are a chunk of their own, fetched under the same policy.
    ...Object.fromEntries(
      readdirSync(join(out, 'dist'))
        .filter((name) => /\.m?js$/.test(name))
        .map((name) => [`/${name}`, ['text/javascript', readFileSync(join(out, 'dist', name), 'utf8')]]),
    ),
    '/course.json': ['application/json', readFileSync(join(FIXTURE_DIR, 'objects-and-triggers.json'), 'utf8')],
  };
  server = createServer((req, res) => {
    const file = files[req.url ?? ''];
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': file[0], 'Content-Security-Policy': POLICY }).end(file[1]);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  origin = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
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
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve(undefined)));
  if (out) rmSync(out, { recursive: true, force: true });
});

it('validates a course in Chromium under the page policy, where eval is refused', async () => {
  const page = await browser.newPage();
  const problems: string[] = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(origin + '/');
  await page.waitForFunction(() => document.title.startsWith('{'), undefined, { timeout: 60_000 });
  const outcome = JSON.parse(await page.title());
  expect(problems).toEqual([]);
  expect(outcome).toEqual({
    evalRefused: true,
    good: true,
    bad: false,
    badPaths: expect.arrayContaining(['/slides/0/objects/0/type']),
  });
}, 120_000);
