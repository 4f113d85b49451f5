// Dragging one object across a 300-object slide on the stage against a plain positioned div, in Debian's Chromium.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import vue from '@vitejs/plugin-vue';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-stage-'));
const OBJECTS = 300;
const MOVES = process.env.PELMAR_BENCH_QUICK ? 20 : 120;
const ROUNDS = process.env.PELMAR_BENCH_QUICK ? 1 : 3;
const BUDGET = 16.7;
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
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
    const page = await browser.newPage({ viewport: { width: 1280, height: 1400 } });
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const r = await page.evaluate(([o, m, n]) => window.bench.run(o, m, n), [OBJECTS, MOVES, ROUNDS]);
    // The machine is shared: each side keeps its quietest round (lowest p95), measured alternately.
    const best = (runs) => runs.reduce((a, b) => (quantile(b.frames, 0.95) < quantile(a.frames, 0.95) ? b : a));
    const stage = best(r.stage);
    const reference = best(r.reference);
    const s50 = quantile(stage.frames, 0.5);
    const s95 = quantile(stage.frames, 0.95);
    const d50 = quantile(reference.frames, 0.5);
    const d95 = quantile(reference.frames, 0.95);
    const w50 = quantile(stage.work, 0.5);
    const w95 = quantile(stage.work, 0.95);
    const rw50 = quantile(reference.work, 0.5);
    console.log(
      `${OBJECTS} objects, ${MOVES} moves, best of ${ROUNDS} rounds: stage frames p50 ${s50.toFixed(2)} ms, p95 ${s95.toFixed(2)} ms; plain div p50 ${d50.toFixed(2)} ms, p95 ${d95.toFixed(2)} ms`,
    );
    console.log(
      `work per move (handler, style and layout): stage p50 ${w50.toFixed(3)} ms, p95 ${w95.toFixed(3)} ms; plain div p50 ${rw50.toFixed(3)} ms; ${ROUNDS} drags ended in ${r.batches} batches, the last "${r.label}"`,
    );
    if (process.env.STAGE_BENCH_DEBUG)
      console.log(JSON.stringify(stage.frames.map(Math.round)), JSON.stringify(reference.frames.map(Math.round)));
    console.log(`FIGURE stage_drag_frame_p50_ratio ${(s50 / d50).toFixed(3)} <=2`);
    console.log(`FIGURE stage_drag_frame_p95_ratio ${(s95 / d95).toFixed(3)} <=2`);
    console.log(`FIGURE stage_drag_frame_p95_ms ${s95.toFixed(2)} <${BUDGET}`);
    console.log(`FIGURE stage_drag_work_p95_ms ${w95.toFixed(3)} <${BUDGET}`);
    console.log(`FIGURE stage_drag_batches_per_drag ${(r.batches / ROUNDS).toFixed(2)} ==1`);
    // Typing: 200 characters into the in-place editor against a bare editable box, each measured
    // from the first key to the box showing the last one; the quieter of three rounds each.
    const refusal = await page.evaluate(() => window.bench.openText());
    if (refusal) console.log(`in-place editor did not open: ${refusal}`);
    else {
      await page.waitForSelector('[data-direct-text]');
      const TEXT = 'the quick brown fox jumps over the lazy dog '.repeat(5).slice(0, 200);
      const typed = async (selector) => {
        // Focus without a click: a click outside the in-place editor would end the edit.
        const before = await page.evaluate((sel) => {
          const el = document.querySelector(sel);
          el.focus();
          const range = document.createRange();
          range.selectNodeContents(el);
          range.collapse(false);
          const sel2 = getSelection();
          sel2.removeAllRanges();
          sel2.addRange(range);
          return (el.textContent ?? '').length;
        }, selector);
        const start = Date.now();
        await page.keyboard.type(TEXT);
        await page.waitForFunction(
          ([sel, n]) => (document.querySelector(sel)?.textContent ?? '').length >= n,
          [selector, before + TEXT.length],
        );
        return (Date.now() - start) / TEXT.length;
      };
      const editor = [];
      const bare = [];
      for (let round = 0; round < 3; round++) editor.push(await typed('[data-direct-text]'));
      for (let round = 0; round < 3; round++) bare.push(await typed('#bare'));
      const e = Math.min(...editor);
      const b = Math.min(...bare);
      console.log(
        `typing ${TEXT.length} characters: in-place editor ${e.toFixed(2)} ms per key, bare editable ${b.toFixed(2)} ms per key`,
      );
      console.log(`FIGURE stage_typing_per_key_ratio ${(e / b).toFixed(3)} <=2`);
    }
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
