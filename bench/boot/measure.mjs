// Process start to "interactive" for the editor and for the bare page, median of several runs,
// and the editor bundle's size without fonts.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

const [pelmar, bare, dist] = process.argv.slice(2);
const RUNS = Number(process.env.BOOT_BENCH_RUNS ?? 5);

function timeUntil(cmd, args, marker, env) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${cmd} did not report ${marker}`));
    }, 60000);
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes(marker)) {
        const ms = Number(process.hrtime.bigint() - start) / 1e6;
        clearTimeout(timer);
        child.kill('SIGKILL');
        resolve(ms);
      }
    });
    child.on('exit', () => clearTimeout(timer));
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const editor = [];
const reference = [];
for (let i = 0; i < RUNS; i++) {
  const home = mkdtempSync(join(tmpdir(), 'pelmar-boot-'));
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: home,
    PELMAR_BOOT_REPORT: '1',
  };
  try {
    reference.push(await timeUntil(bare, [], 'BARE_READY', env));
    editor.push(await timeUntil(pelmar, [], 'PELMAR_BOOTED', env));
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}
const e = median(editor);
const r = median(reference);
console.log(`FIGURE boot_editor_ms ${e.toFixed(1)} reference`);
console.log(`FIGURE boot_bare_ms ${r.toFixed(1)} reference`);
console.log(`FIGURE boot_ratio ${(e / r).toFixed(2)} 1.6`);

let raw = 0;
let gz = 0;
for (const name of readdirSync(join(dist, 'assets'))) {
  if (!/\.(js|css)$/.test(name)) continue;
  const bytes = readFileSync(join(dist, 'assets', name));
  raw += bytes.length;
  gz += gzipSync(bytes, { level: 9 }).length;
}
console.log(`FIGURE bundle_min_kb ${(raw / 1024).toFixed(1)} reference`);
console.log(`FIGURE bundle_gzip_kb ${(gz / 1024).toFixed(1)} 450`);
