// The course settings workspace on a generated course of 1,000 slides, 500 variables, 2,000 assets and
// 40 action groups, in Debian's Chromium: opening at Variables against one walk of the course plus 500
// plain rows, the first search against opening each section once, and one player preview rebuild.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vue from '@vitejs/plugin-vue';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-settings-'));
const ROUNDS = process.env.PELMAR_BENCH_QUICK ? 1 : 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  await build({
    root: join(here, 'page'),
    base: './',
    logLevel: 'silent',
    configFile: false,
    plugins: [vue()],
    build: { outDir: out, emptyOutDir: true, target: 'es2022' },
  });
  // Precise heap figures and a callable collector, so both pages are measured after a collection.
  const served = await servePage(out, { args: ['--enable-precise-memory-info', '--js-flags=--expose-gc'] });
  const browser = served.browser;
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
    page.on('crash', () => console.log('page crashed'));
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const r = await page.evaluate((n) => window.bench.run(n), ROUNDS);
    const open = median(r.open);
    const walk = median(r.walk);
    const search = median(r.search);
    const sections = median(r.sections);
    console.log(
      `Variables: workspace ${open.toFixed(0)} ms, walk and 500 rows ${walk.toFixed(0)} ms; search ${search.toFixed(0)} ms, seven sections ${sections.toFixed(0)} ms (medians of ${ROUNDS})`,
    );
    console.log(`FIGURE settings_variables_open_ratio ${(open / walk).toFixed(2)} <=3`);
    console.log(`FIGURE settings_search_ratio ${(search / sections).toFixed(2)} <=1.5`);
    console.log(`FIGURE settings_preview_rebuild_ms ${median(r.rebuild).toFixed(1)} <150`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
