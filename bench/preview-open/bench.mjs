// Preview open time against mounting the same first slide directly, in Debian's Chromium.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vue from '@vitejs/plugin-vue';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-preview-open-'));
const ROUNDS = process.env.PELMAR_BENCH_QUICK ? 1 : 15;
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
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const r = await page.evaluate((n) => window.bench.run(n), ROUNDS);
    const targets = { sample: '<=1.5', generated200: '<=2.5' };
    for (const [name, { panel, direct, panelSync, directSync }] of Object.entries(r)) {
      console.log(
        `${name}: Preview to first slide painted ${panel.toFixed(1)} ms (${panelSync.toFixed(1)} ms to mount), the runtime alone ${direct.toFixed(1)} ms (${directSync.toFixed(1)} ms to mount); medians of ${ROUNDS}`,
      );
      console.log(`FIGURE preview_open_${name}_ratio ${(panel / direct).toFixed(3)} ${targets[name]}`);
    }
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
