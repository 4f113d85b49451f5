// 10,000 "get" round trips from an inline interaction through the player: the 95th percentile,
// and its ratio to the same client answered by a bare echo in the same page.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-interaction-'));
try {
  await build({ root: join(here, 'page'), base: './', logLevel: 'silent', build: { outDir: out, emptyOutDir: true } });
  const served = await servePage(out);
  try {
    const page = await served.browser.newPage();
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const n = process.env.PELMAR_BENCH_QUICK ? 200 : 10000;
    const { player, reference } = await page.evaluate(async (count) => {
      const reference = await window.bench.reference(count);
      const player = await window.bench.player(count);
      return { player, reference };
    }, n);
    console.log(`p95 of ${n} round trips: player ${player.toFixed(3)} ms, bare echo ${reference.toFixed(3)} ms`);
    console.log(`FIGURE interaction_get_p95_ms ${player.toFixed(3)} <2`);
    console.log(`FIGURE interaction_get_p95_ratio ${(player / Math.max(reference, 0.001)).toFixed(2)} <=3`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
