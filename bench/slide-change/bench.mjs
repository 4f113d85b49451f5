// Slide changes through a 300-slide course in the full player frame against the same course without chrome,
// and a modal layer opened and closed 500 times against setting the same marks by hand.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const quick = !!process.env.PELMAR_BENCH_QUICK;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-slide-change-'));
try {
  await build({ root: join(here, 'page'), base: './', logLevel: 'silent', build: { outDir: out, emptyOutDir: true } });
  const served = await servePage(out);
  try {
    const page = await served.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const slides = quick ? 20 : 300;
    const bare = await page.evaluate((n) => window.bench.slideChanges(n, false), slides);
    const full = await page.evaluate((n) => window.bench.slideChanges(n, true), slides);
    const sorted = (xs) => [...xs].sort((a, b) => a - b);
    const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
    const p95 = (xs) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
    console.log(
      `slide change: full player ${median(full).toFixed(2)} ms, bare stage ${median(bare).toFixed(2)} ms (medians of ${full.length})`,
    );
    console.log(`FIGURE slide_change_chrome_ratio ${(median(full) / median(bare)).toFixed(2)} <=1.3`);
    console.log(`FIGURE slide_change_p95_ms ${p95(full).toFixed(1)} <16`);
    const layer = await page.evaluate((r) => window.bench.modalLayer(300, r), quick ? 20 : 500);
    console.log(`modal layer: player ${layer.player.toFixed(1)} ms, by hand ${layer.hand.toFixed(1)} ms`);
    console.log(`FIGURE modal_layer_ratio ${(layer.player / layer.hand).toFixed(2)} <=2`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
