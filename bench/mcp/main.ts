// The connection server against the real window with a course open: get_outline calls from the
// SDK client through pelmar-mcp, the pipe and the editor, against the same calls from the C++
// pipe client directly, in the same run; the server's idle memory and its peak while it sends a
// 12 MB picture by path; render_slide against a bare off-screen snapshot of an empty page.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { crc32, deflateSync } from 'node:zlib';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { finish } from '../../e2e/support/app-process';
import { BUILD, plainSessionEnv, startSession, until, type Session } from '../../e2e/support/webdriver';

const QUICK = process.env.PELMAR_BENCH_QUICK === '1';
const CALLS = QUICK ? 20 : 500;

const figure = (key: string, value: number, target: string) =>
  console.log(`FIGURE ${key} ${value.toFixed(2)} ${target}`);
const memory = (pid: number, key: string) =>
  Number(
    /(\d+) kB/.exec(
      readFileSync(`/proc/${pid}/status`, 'utf8')
        .split('\n')
        .find((l) => l.startsWith(key))!,
    )![1],
  ) / 1024;
const click = (s: Session, css: string) =>
  s.execute<boolean>(
    'const el = document.querySelector(arguments[0]); if (!el || el.disabled) return false; el.click(); return true',
    [css],
  );

function writeProject(folder: string, title: string) {
  mkdirSync(join(folder, 'history'), { recursive: true });
  const slides = Array.from({ length: 12 }, (_, i) => ({
    id: `s${i + 1}`,
    kind: 'content',
    layout: 'fixed',
    title: `Slide ${i + 1}`,
    objects: [
      {
        id: `box${i}`,
        type: 'shape',
        bounds: { x: 0, y: 0, width: 480, height: 540 },
        shape: { fill: { type: 'solid', color: '#d03030' } },
      },
    ],
  }));
  const course = {
    schemaVersion: '0.1.0',
    id: 'c',
    title,
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides,
  };
  writeFileSync(join(folder, 'course.zoz.json'), JSON.stringify(course, null, 2) + '\n');
  writeFileSync(join(folder, 'history', 'log.jsonl'), '');
  writeFileSync(
    join(folder, 'project.json'),
    JSON.stringify({ formatVersion: 1, appVersion: '0.1.0', createdAt: '2026-01-01T00:00:00.000Z' }) + '\n',
  );
  writeFileSync(
    join(folder, `${title}.pelmar`),
    JSON.stringify({ format: 'dunmarrow-course', version: 1, course: 'course.zoz.json' }) + '\n',
  );
}

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

/** A 1 x 1 PNG padded to about `bytes` with a text chunk, so its size is what it says. */
function bigPng(bytes: number): Buffer {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(1, 0);
  ihdr.writeUInt32BE(1, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('tEXt', Buffer.concat([Buffer.from('Comment\0', 'latin1'), Buffer.alloc(bytes, 0x61)])),
    chunk('IDAT', deflateSync(Buffer.from([0, 255, 0, 0]))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

async function allowWhenAsked(app: Session) {
  await app.waitFor('[data-consent-dialog]', 60000);
  await click(app, '[data-consent="allow"]');
}

const home = mkdtempSync(join(tmpdir(), 'pelmar-bench-mcp-'));
const projects = join(home, 'Documents', 'Pelmar');
const folder = join(projects, 'Bench');
writeProject(folder, 'Bench');
const app = await startSession([join(folder, 'Bench.pelmar')], { GTK_USE_PORTAL: '0' }, { home });
try {
  await app.waitFor('[data-editor-root][data-status="ready"]');
  await click(app, '[data-assistant-status]');
  await app.waitFor('input[name="dm-allow-assistants"]');
  await click(app, 'input[name="dm-allow-assistants"]');
  await until(
    () => app.execute<string>('return document.querySelector("[data-assistant-settings-status]")?.textContent ?? ""'),
    (t) => t.includes('on'),
  );
  await app.execute('document.querySelector(".dm-settings-dialog [aria-label=\\"Close settings\\"]")?.click()');
  const env = plainSessionEnv(home) as Record<string, string>;

  // The reference first: the pipe client library straight to the editor.
  const direct = spawn(join(BUILD, 'bench', 'bench_mcp_direct'), [String(CALLS)], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const directRate = new Promise<number>((done, fail) => {
    createInterface({ input: direct.stdout }).on('line', (l) => l.startsWith('DIRECT ') && done(Number(l.slice(7))));
    direct.on('exit', (code) => code !== 0 && fail(new Error(`bench_mcp_direct exit ${code}`)));
  });
  await allowWhenAsked(app);
  const reference = await directRate;

  const transport = new StdioClientTransport({
    command: join(BUILD, 'pelmar-mcp'),
    args: ['--root', projects],
    env,
    cwd: home,
    stderr: 'inherit',
  });
  const client = new Client({ name: 'bench', version: '1' });
  await client.connect(transport);
  await new Promise((r) => setTimeout(r, 200));
  figure('mcp_idle_rss_mib', memory(transport.pid!, 'VmRSS:'), '<8');
  const first = client.callTool({ name: 'get_outline', arguments: {} });
  await allowWhenAsked(app);
  await first;
  const t = performance.now();
  for (let i = 0; i < CALLS; i++) {
    const r = await client.callTool({ name: 'get_outline', arguments: {} });
    if (r.isError) throw new Error(JSON.stringify(r.structuredContent));
  }
  const throughput = CALLS / ((performance.now() - t) / 1000);
  figure('mcp_calls_per_s', throughput, 'info');
  figure('direct_calls_per_s', reference, 'info');
  figure('mcp_throughput_ratio', throughput / reference, '>=0.8');

  // A 12 MB picture by path: the server reads and encodes it, the editor stores it.
  const picture = join(projects, 'big.png');
  writeFileSync(picture, bigPng(12_000_000));
  const sent = await client.callTool(
    { name: 'insert_image', arguments: { slideId: 's1', placement: 'center', filePath: picture, decorative: true } },
    undefined,
    { timeout: 120000 },
  );
  figure('mcp_file_peak_rss_mib', memory(transport.pid!, 'VmHWM:'), '<64');
  if (sent.isError) throw new Error(`insert_image: ${JSON.stringify(sent.structuredContent)}`);

  // render_slide of the open course against a bare capture of an empty page by the same
  // off-screen renderer, in the same run.
  const rounds = QUICK ? 1 : 5;
  const emptyPage = '<!doctype html><html><head><title>pelmar-render:ready</title></head><body></body></html>';
  let slide = 0;
  let bare = 0;
  for (let i = 0; i < rounds; i++) {
    let s = performance.now();
    const r = await client.callTool({ name: 'render_slide', arguments: { slideId: 's2' } }, undefined, {
      timeout: 120000,
    });
    if (r.isError) throw new Error(JSON.stringify(r.structuredContent));
    slide += performance.now() - s;
    s = performance.now();
    const b = spawnSync(join(BUILD, 'pelmar-mcp-render'), ['960', '540', '1'], {
      input: emptyPage,
      env: { ...env, XDG_CACHE_HOME: join(home, 'cache'), NO_AT_BRIDGE: '1' },
    });
    if (b.status !== 0) throw new Error(`bare snapshot: ${b.stderr}`);
    bare += performance.now() - s;
  }
  figure('mcp_render_ms', slide / rounds, 'info');
  figure('bare_snapshot_ms', bare / rounds, 'info');
  figure('mcp_render_ratio', slide / bare, '<=2');
  await client.close();
} finally {
  await finish(app);
  rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
}
