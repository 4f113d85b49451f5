// Opening the story view on a generated 1,000-slide course against a reference page that draws the
// same cards and lines, in Debian's Chromium; then wheel zooms and pans.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, sep } from 'node:path';
import vue from '@vitejs/plugin-vue';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-story-'));
const ROUNDS = process.env.PELMAR_BENCH_QUICK ? 1 : 5;
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];

try {
  await build({
    root: join(here, 'page'),
    base: './',
    logLevel: 'silent',
    configFile: false,
    plugins: [vue()],
    build: { outDir: out, emptyOutDir: true, target: 'es2022' },
  });
  const server = createServer(async (req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    const file = join(out, path === '/' ? 'index.html' : path);
    if (!file.startsWith(out + sep)) return res.writeHead(403).end();
    let body;
    try {
      body = await readFile(file);
    } catch {
      return res.writeHead(404).end();
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  // Precise heap figures and a callable collector, so both pages are measured after a collection.
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--enable-precise-memory-info', '--js-flags=--expose-gc'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => 'bench' in window);
    const r = await page.evaluate((n) => window.bench.run(n), ROUNDS);
    const story = median(r.story);
    const ref = median(r.reference);
    console.log(
      `1000 slides, 40 sections, ${r.links} links: story view ${story.toFixed(0)} ms, reference ${ref.toFixed(0)} ms to the first frame (medians of ${ROUNDS})`,
    );
    console.log(`FIGURE story_open_ratio ${(story / ref).toFixed(2)} <=2`);
    console.log(`FIGURE story_wheel_zoom_p95_ms ${p95(r.wheel).toFixed(1)} <16.7`);
    console.log(`FIGURE story_pan_p95_ms ${p95(r.pans).toFixed(1)} <16.7`);
    const heapRatio = r.referenceHeap > 0 ? r.storyHeap / r.referenceHeap : 0;
    console.log(
      `heap after opening: story view ${(r.storyHeap / 1e6).toFixed(1)} MB, reference ${(r.referenceHeap / 1e6).toFixed(1)} MB`,
    );
    console.log(`FIGURE story_heap_ratio ${heapRatio.toFixed(2)} <=2`);
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
