// Process start to "interactive" for the editor and for the bare page, median of several runs,
// and the editor bundle's size without fonts.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

const [pelmar, bare, dist] = process.argv.slice(2);
const RUNS = process.env.PELMAR_BENCH_QUICK ? 1 : Number(process.env.BOOT_BENCH_RUNS ?? 5);

function timeUntil(cmd, args, marker, env) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${cmd} did not report ${marker}`));
    }, 60000);
    let ms = null;
    child.stdout.on('data', (d) => {
      out += d;
      if (ms === null && out.includes(marker)) {
        ms = Number(process.hrtime.bigint() - start) / 1e6;
        clearTimeout(timer);
        child.kill('SIGKILL');
      }
    });
    // Resolve only once the process is gone, so its home folder is no longer being written.
    child.on('exit', () => {
      clearTimeout(timer);
      if (ms !== null) resolve(ms);
      else reject(new Error(`${cmd} exited before it reported ${marker}`));
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const editor = [];
const reference = [];
for (let i = 0; i < RUNS; i++) {
  const home = mkdtempSync(join(process.env.BOOT_BENCH_WORK ?? tmpdir(), 'pelmar-boot-'));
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
    // Helper processes of the web view may still write their caches for a moment after the
    // program is gone; retry, and leave a stubborn folder to the run script's clean-up.
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (err) {
      console.error(`bench/boot: could not remove ${home}: ${err.message}`);
    }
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
