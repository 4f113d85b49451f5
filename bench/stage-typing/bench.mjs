// Time per key when typing 200 characters into the in-place text editor, against a bare contenteditable.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import vue from '@vitejs/plugin-vue';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = import.meta.dirname;
const out = await mkdtemp(join(tmpdir(), 'dm-bench-typing-'));
const KEYS = 200;
const ROUNDS = 3;
const text = 'The quick brown fox jumps over the lazy dog. '.repeat(5).slice(0, KEYS);

try {
  await build({ root: join(here, 'page'), base: './', logLevel: 'silent', configFile: false, plugins: [vue()], build: { outDir: out, emptyOutDir: true, target: 'es2022' } });
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = createServer(async (req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    const file = join(out, path === '/' ? 'index.html' : path);
    if (!file.startsWith(out)) return res.writeHead(403).end();
    let body;
    try {
      body = await readFile(file);
    } catch {
      return res.writeHead(404).end();
    }
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1000, height: 600 } });
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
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
    console.log(`per key: editor ${ed.toFixed(3)} ms (median ${median(editor).toFixed(3)}), bare contenteditable ${ref.toFixed(3)} ms (median ${median(bare).toFixed(3)}), ${editor.length} and ${bare.length} keys`);
    console.log(`FIGURE stage_typing_key_ms ${ed.toFixed(3)} <=16.7`);
    console.log(`FIGURE stage_typing_ratio ${(ed / Math.max(ref, 0.001)).toFixed(2)} <=2`);
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
