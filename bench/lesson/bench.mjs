// The first complete frame of a 400-block lesson page (all block types, 20 widgets, 40 pictures) drawn by the
// player, against a reference that sets the same texts and pictures as static HTML through innerHTML.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const quick = !!process.env.PELMAR_BENCH_QUICK;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-lesson-'));
try {
  await build({ root: join(here, 'page'), base: './', logLevel: 'silent', build: { outDir: out, emptyOutDir: true } });
  const served = await servePage(out);
  try {
    const page = await served.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const rounds = quick ? 1 : 9;
    const player = [];
    const reference = [];
    for (let i = 0; i < rounds; i += 1) {
      reference.push(await page.evaluate(() => window.bench.reference()));
      player.push(await page.evaluate(() => window.bench.player()));
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    console.log(
      `lesson page: player ${median(player).toFixed(1)} ms, static HTML ${median(reference).toFixed(1)} ms (medians of ${rounds})`,
    );
    console.log(`FIGURE lesson_render_ratio ${(median(player) / median(reference)).toFixed(2)} <=4`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
