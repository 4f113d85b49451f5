// Builds the demo page, serves it on the loopback address and opens Debian's Chromium.
import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { extname, join, normalize, resolve } from 'node:path';
import { build } from 'vite';
import { chromium, type Browser, type Page } from 'playwright-core';
import { expect } from 'vitest';

export const CHROMIUM = '/usr/bin/chromium';
export const chromiumAvailable = existsSync(CHROMIUM);

const DEMO = resolve(import.meta.dirname, '../demo');
const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.webm': 'video/webm',
  '.mp4': 'video/mp4',
  '.vtt': 'text/vtt',
  '.wav': 'audio/wav',
  '.mp3': 'audio/mpeg',
};

export async function buildDemo(outDir: string): Promise<void> {
  await build({ configFile: join(DEMO, 'vite.config.ts'), logLevel: 'silent', build: { outDir, emptyOutDir: true } });
}

export async function serve(dir: string): Promise<{ server: Server; url: string }> {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(
      /^(\.\.[/\\])+/,
      '',
    );
    const file = join(dir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dir)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      const type = TYPES[extname(file)] ?? 'application/octet-stream';
      // Media elements seek with range requests.
      const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
      if (range) {
        const start = range[1] ? Number(range[1]) : 0;
        const end = range[2] ? Math.min(Number(range[2]), body.length - 1) : body.length - 1;
        res
          .writeHead(206, {
            'content-type': type,
            'accept-ranges': 'bytes',
            'content-range': `bytes ${start}-${end}/${body.length}`,
            'content-length': end - start + 1,
          })
          .end(body.subarray(start, end + 1));
        return;
      }
      res.writeHead(200, { 'content-type': type, 'accept-ranges': 'bytes' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return { server, url: `http://127.0.0.1:${port}/` };
}

export async function launch(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--font-render-hinting=none',
      '--force-color-profile=srgb',
      '--hide-scrollbars',
      ...extraArgs,
    ],
  });
}

export const FFMPEG = '/usr/bin/ffmpeg';
export const ffmpegAvailable = existsSync(FFMPEG);

/** Small media for the fixture courses, made with Debian's ffmpeg into `dir`/`folder`. */
export function makeFixtureMedia(dir: string, folder = 'media'): void {
  const media = join(dir, folder);
  mkdirSync(media, { recursive: true });
  const run = (args: string[]) =>
    execFileSync(FFMPEG, ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: 'pipe' });
  run([
    '-f',
    'lavfi',
    '-i',
    'testsrc=size=320x180:rate=25:duration=4',
    '-f',
    'lavfi',
    '-i',
    'sine=frequency=440:duration=4',
    '-c:v',
    'libvpx',
    '-b:v',
    '300k',
    '-c:a',
    'libvorbis',
    '-shortest',
    join(media, 'clip.webm'),
  ]);
  run(['-f', 'lavfi', '-i', 'testsrc=size=400x300:duration=1', '-frames:v', '1', join(media, 'picture.png')]);
  writeFileSync(join(media, 'clip.vtt'), 'WEBVTT\n\n00:00.000 --> 00:30.000\nTrack cue\n');
}

/** Loads the demo page and waits for its first slide; a script error on the way fails the test. */
export async function loadDemo(page: Page, url: string): Promise<Page> {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForSelector('.dm-stage[data-ccf-slide]');
  expect(errors).toEqual([]);
  return page;
}

export const demoEvents = (page: Page) =>
  page.evaluate(() => (window as any).dmDemo.events.map((e: any) => ({ ...e })));
export const demoState = (page: Page) => page.evaluate(() => (window as any).dmDemo.player.getState());
export const goToSlide = (page: Page, slideId: string) =>
  page.evaluate((s) => (window as any).dmDemo.player.navigate({ kind: 'slide', slideId: s }, 'menu'), slideId);
