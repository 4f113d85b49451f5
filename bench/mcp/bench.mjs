// pelmar-mcp against the C++ pipe client on the same host: throughput of get_outline calls from
// the SDK client, the server's idle and peak memory, and render_slide against a bare off-screen
// snapshot of an empty page, all in one run.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const build = process.env.PELMAR_BUILD ?? resolve(import.meta.dirname, '../../build');
const quick = !!process.env.PELMAR_BENCH_QUICK;
const calls = quick ? 20 : 500;
const root = mkdtempSync(join(tmpdir(), 'pelmar-bench-mcp-'));
const figure = (key, value, target) => console.log(`FIGURE ${key} ${Number(value).toFixed(2)} ${target}`);
const memory = (pid, key) =>
  Number(
    /(\d+) kB/.exec(
      readFileSync(`/proc/${pid}/status`, 'utf8')
        .split('\n')
        .find((l) => l.startsWith(key)),
    )[1],
  ) / 1024;

const host = spawn(join(build, 'bench', 'bench_mcp_host'), [root, String(calls)], {
  stdio: ['pipe', 'pipe', 'inherit'],
});
let reference = 0;
await new Promise((ready, fail) => {
  host.on('exit', () => fail(new Error('the bench host stopped')));
  createInterface({ input: host.stdout }).on('line', (line) => {
    if (line.startsWith('REFERENCE ')) reference = Number(line.slice(10));
    if (line === 'READY') ready();
  });
});

const env = {
  HOME: root,
  PATH: process.env.PATH,
  XDG_DATA_HOME: join(root, 'data'),
  XDG_RUNTIME_DIR: join(root, 'rt'),
  DISPLAY: process.env.DISPLAY ?? '',
};
const transport = new StdioClientTransport({
  command: join(build, 'pelmar-mcp'),
  args: ['--root', join(root, 'projects')],
  env,
  cwd: root,
  stderr: 'inherit',
});
const client = new Client({ name: 'bench', version: '1' });
await client.connect(transport);
await new Promise((r) => setTimeout(r, 200));
figure('mcp_idle_rss_mib', memory(transport.pid, 'VmRSS:'), '<8');

const t = performance.now();
for (let i = 0; i < calls; i++) {
  const r = await client.callTool({ name: 'get_outline', arguments: {} });
  if (r.isError) throw new Error(JSON.stringify(r.structuredContent));
}
const throughput = calls / ((performance.now() - t) / 1000);
figure('mcp_calls_per_s', throughput, 'info');
figure('direct_calls_per_s', reference, 'info');
figure('mcp_throughput_ratio', throughput / reference, '>=0.8');

// A 12 MB picture through filePath: the server reads and encodes it, the host takes the frame.
const picture = join(root, 'projects', 'big.png');
writeFileSync(picture, Buffer.alloc(12_000_000, 7));
const sent = await client.callTool({
  name: 'insert_image',
  arguments: { slideId: 's1', placement: 'center', filePath: picture, decorative: true },
});
if (sent.isError) throw new Error(JSON.stringify(sent.structuredContent));
figure('mcp_file_peak_rss_mib', memory(transport.pid, 'VmHWM:'), '<64');
await client.close();

// render_slide's own part (the page and the off-screen capture) against a bare capture of an
// empty page by the same WebKitGTK renderer child.
const renderer = join(build, 'pelmar-mcp-render');
const time = (page, args) => {
  const s = performance.now();
  const r = spawnSync(renderer, args, { input: page, env: { ...process.env, XDG_CACHE_HOME: join(root, 'cache') } });
  if (r.status !== 0) throw new Error(`renderer exit ${r.status}: ${r.stderr}`);
  return performance.now() - s;
};
const rounds = quick ? 1 : 5;
const script = readFileSync(join(build, 'mcp-render', 'render.js'), 'utf8');
const doc = {
  canvas: { layout: 'fixed', width: 1280, height: 720 },
  slides: [
    {
      id: 's1',
      kind: 'content',
      layout: 'fixed',
      objects: [
        {
          id: 'box',
          type: 'shape',
          bounds: { x: 0, y: 0, width: 640, height: 720 },
          shape: { fill: { type: 'solid', color: '#ff0000' } },
        },
      ],
    },
  ],
};
const data = JSON.stringify({ mode: 'render', document: doc, slideId: 's1', assets: {} }).replaceAll('<', '\\u003c');
const slidePage = `<!doctype html><html><head><meta charset="utf-8"><title>render</title></head><body><main id="stage" style="width:1280px;height:720px"></main><script id="pelmar-course" type="application/json">${data}</script><script>${script}</script></body></html>`;
const emptyPage = '<!doctype html><html><head><title>pelmar-render:ready</title></head><body></body></html>';
let slide = 0;
let bare = 0;
for (let i = 0; i < rounds; i++) {
  slide += time(slidePage, ['1280', '720', '1']);
  bare += time(emptyPage, ['1280', '720', '1']);
}
figure('mcp_render_ms', slide / rounds, 'info');
figure('bare_snapshot_ms', bare / rounds, 'info');
figure('mcp_render_ratio', slide / bare, '<=2');

host.stdin.end();
host.kill();
rmSync(root, { recursive: true, force: true });
