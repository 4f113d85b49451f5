// First complete frame of 100 question panels against labelled native controls, and pointer moves of a stage drag.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-questions-'));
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
    const rounds = quick ? 1 : 7;
    const times = await page.evaluate(async (n) => {
      const r = [];
      const p = [];
      for (let i = 0; i < n; i += 1) {
        p.push(await window.bench.reference(100));
        r.push(await window.bench.runtime(100));
      }
      return { r, p };
    }, rounds);
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const rt = median(times.r);
    const ref = median(times.p);
    console.log(
      `100 panels first frame ${rt.toFixed(1)} ms, native controls ${ref.toFixed(1)} ms (median of ${rounds})`,
    );
    console.log(`FIGURE question_panels_first_frame_ratio ${(rt / ref).toFixed(2)} <=3`);
    const moves = await page.evaluate((n) => window.bench.drag(n), quick ? 100 : 1000);
    const sorted = [...moves].sort((a, b) => a - b);
    const p95 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))];
    console.log(`stage drag over 40 targets: ${moves.length} moves, median ${median(moves).toFixed(3)} ms`);
    console.log(`FIGURE stage_drag_move_p95_ms ${p95.toFixed(3)} <4`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
