// Seeking 300 animated objects and 2,000 hover pairs on a live slide, against plain Web Animations and class toggles.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-stage-live-'));
try {
  await build({
    root: join(here, 'page'),
    base: './',
    logLevel: 'silent',
    build: { outDir: join(out, 'page'), emptyOutDir: true },
  });
  const served = await servePage(join(out, 'page'));
  try {
    const page = await served.browser.newPage({ viewport: { width: 960, height: 540 } });
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const quick = !!process.env.PELMAR_BENCH_QUICK;
    const pairs = quick ? 200 : 2000;
    const r = await page.evaluate(async (n) => {
      const b = window.bench;
      const ref = await b.referenceSeek();
      const rt = await b.runtimeSeek();
      const hoverRef = await b.referenceHover(n);
      const hoverRt = await b.runtimeHover(n);
      return {
        seekRatio: b.median(rt) / b.median(ref),
        rtMedian: b.median(rt),
        refMedian: b.median(ref),
        p95: b.p95(rt),
        hoverRt,
        hoverRef,
      };
    }, pairs);
    console.log(
      `sync median ${r.rtMedian.toFixed(3)} ms, plain currentTime ${r.refMedian.toFixed(3)} ms; hover ${r.hoverRt.toFixed(1)} ms vs ${r.hoverRef.toFixed(1)} ms for ${pairs} pairs`,
    );
    console.log(`FIGURE stage_seek_sync_ratio ${r.seekRatio.toFixed(2)} <=2`);
    console.log(`FIGURE stage_seek_sync_p95_ms ${r.p95.toFixed(2)} <8`);
    console.log(`FIGURE stage_hover_ratio ${(r.hoverRt / r.hoverRef).toFixed(2)} <=3`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
