// Preview open time against mounting the same first slide directly, in Debian's Chromium.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import vue from '@vitejs/plugin-vue';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-preview-open-'));
const ROUNDS = 15;
try {
  await build({ root: join(here, 'page'), base: './', logLevel: 'silent', configFile: false, plugins: [vue()], build: { outDir: out, emptyOutDir: true, target: 'es2022' } });
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = createServer(async (req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    const file = join(out, path === '/' ? 'index.html' : path);
    if (!file.startsWith(out)) return res.writeHead(403).end();
    let body;
    try {
      body = await readFile(file);
    } catch {
      return res.writeHead(404).end();
    }
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => 'bench' in window);
    const r = await page.evaluate((n) => window.bench.run(n), ROUNDS);
    const targets = { sample: '<=1.5', generated200: '<=2.5' };
    for (const [name, { panel, direct, panelSync, directSync }] of Object.entries(r)) {
      console.log(`${name}: Preview to first slide painted ${panel.toFixed(1)} ms (${panelSync.toFixed(1)} ms to mount), the runtime alone ${direct.toFixed(1)} ms (${directSync.toFixed(1)} ms to mount); medians of ${ROUNDS}`);
      console.log(`FIGURE preview_open_${name}_ratio ${(panel / direct).toFixed(3)} ${targets[name]}`);
    }
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
