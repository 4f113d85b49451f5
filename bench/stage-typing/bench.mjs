// Time per key when typing 200 characters into the in-place text editor, against a bare contenteditable.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vue from '@vitejs/plugin-vue';
import { servePage } from '../lib/chromium-page.mjs';
import { build } from 'vite';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-typing-'));
const KEYS = 200;
const ROUNDS = process.env.PELMAR_BENCH_QUICK ? 1 : 3;
const text = 'The quick brown fox jumps over the lazy dog. '.repeat(5).slice(0, KEYS);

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
    const page = await browser.newPage({ viewport: { width: 1000, height: 600 } });
    await page.goto(served.url);
    await page.waitForSelector('body[data-ready]');
    const bare = [];
    const editor = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      await page.click('[data-bare]');
      await page.keyboard.press('End');
      await page.keyboard.type(text);
      bare.push(...(await page.evaluate(() => window.bench.take())));
    }
    await page.evaluate(() => window.bench.startEditor());
    await page.waitForSelector('[data-box][role="textbox"]');
    for (let round = 0; round < ROUNDS; round += 1) {
      await page.keyboard.press('End');
      await page.keyboard.type(text);
      editor.push(...(await page.evaluate(() => window.bench.take())));
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
    const ed = mean(editor);
    const ref = mean(bare);
    console.log(
      `per key: editor ${ed.toFixed(3)} ms (median ${median(editor).toFixed(3)}), bare contenteditable ${ref.toFixed(3)} ms (median ${median(bare).toFixed(3)}), ${editor.length} and ${bare.length} keys`,
    );
    console.log(`FIGURE stage_typing_key_ms ${ed.toFixed(3)} <=16.7`);
    console.log(`FIGURE stage_typing_ratio ${(ed / Math.max(ref, 0.001)).toFixed(2)} <=2`);
  } finally {
    await served.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
