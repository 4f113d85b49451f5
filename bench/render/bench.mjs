// Time to the first complete frame of a 500-object slide against plain divs, and the runtime bundle size.
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-render-'));
try {
  await build({
    root: join(here, 'page'),
    base: './',
    logLevel: 'silent',
    build: { outDir: join(out, 'page'), emptyOutDir: true },
  });
  await build({
    logLevel: 'silent',
    configFile: false,
    build: {
      outDir: join(out, 'lib'),
      emptyOutDir: true,
      minify: true,
      // One self-contained script, as packages carry it; the ES library format would keep its white space.
      lib: {
        entry: resolve(here, '../../packages/runtime/src/index.ts'),
        formats: ['iife'],
        name: 'DunmarrowRuntime',
        fileName: () => 'runtime.js',
      },
    },
  });
  const lib = await readFile(join(out, 'lib', 'runtime.js'));

  const root = join(out, 'page');
  const served = await servePage(root);
  const browser = served.browser;
  try {
    const page = await browser.newPage({ viewport: { width: 960, height: 540 } });
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const rounds = process.env.PELMAR_BENCH_QUICK ? 1 : 7;
    const times = await page.evaluate(async (n) => {
      const r = [];
      const p = [];
      for (let i = 0; i < n; i += 1) {
        p.push(await window.bench.reference(500));
        r.push(await window.bench.runtime(500));
      }
      return { r, p };
    }, rounds);
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const rt = median(times.r);
    const ref = median(times.p);
    console.log(`runtime first frame ${rt.toFixed(1)} ms, plain divs ${ref.toFixed(1)} ms (median of ${rounds})`);
    console.log(`FIGURE render_first_frame_ratio ${(rt / ref).toFixed(2)} <=3`);
    // The reference waits two frames; the same wait over an empty host shows how much of it is the
    // frame clock rather than drawing. Measured after the figure's rounds, so it cannot change them.
    const clock = await page.evaluate(async (n) => {
      const r = [];
      for (let i = 0; i < n; i += 1) r.push(await window.bench.reference(0));
      return r;
    }, rounds);
    console.log(`plain divs over an empty host ${median(clock).toFixed(1)} ms (median of ${rounds})`);
  } finally {
    await served.close();
  }
  console.log(`FIGURE runtime_bundle_min_kb ${(lib.length / 1024).toFixed(1)} <150`);
  console.log(`FIGURE runtime_bundle_gzip_kb ${(gzipSync(lib).length / 1024).toFixed(1)} <150`);
} finally {
  await rm(out, { recursive: true, force: true });
}
