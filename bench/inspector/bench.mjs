// The object inspector's Design tab on a course of 1,000 slides × 60 objects, against a plain form of the
// same labelled inputs, in Debian's Chromium; and how often the missing alt text scan runs.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vue from '@vitejs/plugin-vue';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-inspector-'));
const PICKS = process.env.PELMAR_BENCH_QUICK ? 10 : 100;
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
  try {
    const page = await served.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const r = await page.evaluate((n) => window.bench.run(n), PICKS);
    const sorted = (xs) => [...xs].sort((a, b) => a - b);
    const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
    const p95 = (xs) => sorted(xs)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];
    const panel = median(r.times);
    const ref = median(r.refTimes);
    console.log(
      `${PICKS} objects picked: Design tab ${panel.toFixed(1)} ms (p95 ${p95(r.times).toFixed(1)} ms) against ${ref.toFixed(1)} ms for a plain form of ${r.inputs.toFixed(1)} inputs (medians); missing alt scans ${r.scans}`,
    );
    console.log(`FIGURE inspector_select_ratio ${(panel / ref).toFixed(3)} <=2`);
    console.log(`FIGURE inspector_select_p95_ms ${p95(r.times).toFixed(1)} -`);
    console.log(`FIGURE inspector_missing_alt_scans ${r.scans} <=1`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
