// The Interactions tab on a slide of 400 triggers, against 400 cards of precomputed texts, in Debian's Chromium.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vue from '@vitejs/plugin-vue';
import { build } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-interactions-'));
const ROUNDS = process.env.PELMAR_BENCH_QUICK ? 1 : 7;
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
    const r = await page.evaluate((n) => window.bench.run(n), ROUNDS);
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const open = median(r.open);
    const openRef = median(r.openRef);
    const toggle = median(r.toggle);
    const toggleRef = median(r.toggleRef);
    const checker = median(r.checker);
    console.log(
      `${r.triggers} triggers under ${r.owners} owners, ${r.findings} findings: tab ${open.toFixed(1)} ms against ${openRef.toFixed(1)} ms of plain cards; toggle ${toggle.toFixed(1)} ms against ${toggleRef.toFixed(1)} ms of the plain cards drawn again; checker ${checker.toFixed(1)} ms (medians of ${ROUNDS})`,
    );
    console.log(`FIGURE interactions_open_ratio ${(open / openRef).toFixed(3)} <=3`);
    console.log(`FIGURE interactions_toggle_ratio ${(toggle / toggleRef).toFixed(3)} <=3`);
    console.log(`FIGURE interactions_checker_share ${(checker / open).toFixed(3)} -`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
