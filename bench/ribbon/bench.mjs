// The ribbon in Debian's Chromium: Bold over 200 selected text objects against the same batch through
// the document store in the same page, and refitting every tab over 40 window widths.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build, loadConfigFromFile } from 'vite';
import { servePage } from '../lib/chromium-page.mjs';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-ribbon-'));
const ROUNDS = process.env.PELMAR_BENCH_QUICK ? 3 : 21;

// The ribbon's deferred controls bring the editor's late parts into the build, and with them the
// build-time modules only the desktop app's own plugins provide.
const app = await loadConfigFromFile(
  { command: 'build', mode: 'production' },
  join(here, '../../apps/desktop/vite.config.ts'),
  undefined,
  'silent',
);
if (!app) throw new Error('apps/desktop/vite.config.ts could not be loaded');

try {
  await build({
    root: join(here, 'page'),
    base: './',
    logLevel: 'silent',
    configFile: false,
    plugins: app.config.plugins,
    build: { outDir: out, emptyOutDir: true, target: 'es2022' },
  });
  const served = await servePage(out);
  try {
    const page = await served.browser.newPage({ viewport: { width: 1400, height: 900 } });
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
    await page.goto(served.url);
    await page.waitForFunction(() => 'bench' in window);
    const r = await page.evaluate((n) => window.bench.run(n), ROUNDS);
    console.log(
      `Bold on 200 objects: ribbon ${r.ribbon.toFixed(1)} ms, store edit and a frame ${r.direct.toFixed(1)} ms (medians of ${ROUNDS})`,
    );
    console.log(`FIGURE bold_200_objects_ms ${r.ribbon.toFixed(2)} -`);
    console.log(`FIGURE bold_200_to_direct_batch ${(r.ribbon / r.direct).toFixed(3)} <=2`);
    console.log(`FIGURE refit_all_tabs_ms_p95 ${r.refitP95.toFixed(4)} <4`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
