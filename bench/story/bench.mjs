// Opening the story view on a generated 1,000-slide course against a reference page that draws the
// same cards and lines, in Debian's Chromium; then wheel zooms and pans.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vue from '@vitejs/plugin-vue';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-story-'));
const ROUNDS = process.env.PELMAR_BENCH_QUICK ? 1 : 5;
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
  const served = await servePage(out);
  const browser = served.browser;
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    // Both pages' heaps are read after a full collection. The reference keeps nothing but its DOM,
    // so V8's own heap alone would compare against almost nothing: the figure counts the DOM
    // objects the same collector keeps as well.
    const cdp = await page.context().newCDPSession(page);
    await page.exposeFunction('heapNow', async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const u = await cdp.send('Runtime.getHeapUsage');
      return { js: u.usedSize, all: u.usedSize + (u.embedderHeapUsedSize ?? 0) };
    });
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const r = await page.evaluate((n) => window.bench.run(n), ROUNDS);
    const story = median(r.story);
    const ref = median(r.reference);
    console.log(
      `1000 slides, 40 sections, ${r.links} links: story view ${story.toFixed(0)} ms, reference ${ref.toFixed(0)} ms to the end of the first frame's rendering (medians of ${ROUNDS})`,
    );
    console.log(`FIGURE story_open_ratio ${(story / ref).toFixed(2)} <=2`);
    console.log(`FIGURE story_wheel_zoom_p95_ms ${p95(r.wheel).toFixed(1)} <16.7`);
    console.log(`FIGURE story_pan_p95_ms ${p95(r.pans).toFixed(1)} <16.7`);
    console.log(
      `frame work p95 (to the end of each frame's rendering): reference wheel zoom ${p95(r.referenceWheel).toFixed(1)} ms, pan ${p95(r.referencePans).toFixed(1)} ms`,
    );
    const mb = (n) => (n / 1e6).toFixed(1);
    const storyHeap = { js: median(r.storyHeap.map((h) => h.js)), all: median(r.storyHeap.map((h) => h.all)) };
    const refHeap = { js: median(r.referenceHeap.map((h) => h.js)), all: median(r.referenceHeap.map((h) => h.all)) };
    console.log(
      `heap kept after opening (medians): story view ${mb(storyHeap.all)} MB (${mb(storyHeap.js)} MB in V8's own objects), reference ${mb(refHeap.all)} MB (${mb(refHeap.js)} MB)`,
    );
    console.log(`FIGURE story_heap_ratio ${(refHeap.all > 0 ? storyHeap.all / refHeap.all : 0).toFixed(2)} <=2`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
