// Thumbnail upkeep after one batch against redrawing every thumbnail, in Debian's Chromium.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-slides-panel-'));
const SLIDES = 120;
const OBJECTS = 20;
const ROUNDS = process.env.PELMAR_BENCH_QUICK ? 1 : 9;
try {
  await build({
    root: join(here, 'page'),
    base: './',
    logLevel: 'silent',
    configFile: false,
    build: { outDir: out, emptyOutDir: true, target: 'es2022' },
  });
  const served = await servePage(out);
  const browser = served.browser;
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const r = await page.evaluate(([s, o, n]) => window.bench.run(s, o, n), [SLIDES, OBJECTS, ROUNDS]);
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const full = median(r.full);
    const text = median(r.text);
    const one = median(r.one);
    console.log(
      `${SLIDES} slides of ${OBJECTS} objects: open ${r.openMs.toFixed(0)} ms; after a text batch ${text.toFixed(2)} ms, after a one-slide batch ${one.toFixed(2)} ms, redrawing all ${full.toFixed(1)} ms (medians of ${ROUNDS})`,
    );
    console.log(`FIGURE slides_panel_text_batch_ratio ${(text / full).toFixed(4)} <=0.05`);
    console.log(`FIGURE slides_panel_one_slide_batch_ratio ${(one / full).toFixed(4)} <=0.05`);
    console.log(`FIGURE slides_panel_text_batch_redraws ${r.textDraws.toFixed(1)} ==0`);
    console.log(`FIGURE slides_panel_one_slide_batch_redraws ${r.oneDraws.toFixed(1)} ==1`);
    console.log(
      `opening draws every picture in ${r.openMs.toFixed(0)} ms; drawing only the ${r.lazyDrawn} near the view takes ${r.lazyOpenMs.toFixed(0)} ms`,
    );
    console.log(
      `FIGURE slides_panel_open_ms_per_slide ${(r.openMs / SLIDES).toFixed(2)} <=${((full / SLIDES) * 1.5).toFixed(2)}`,
    );
    console.log(`FIGURE slides_panel_lazy_open_ratio ${(r.lazyOpenMs / r.openMs).toFixed(3)} <=0.2`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
