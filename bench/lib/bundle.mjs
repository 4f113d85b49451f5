// Bundles a TypeScript benchmark for Node with the project's own Vite, then runs it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { build } from 'vite';

const entry = process.argv[2];
const out = mkdtempSync(join(tmpdir(), 'pelmar-bench-'));
try {
  await build({
    logLevel: 'silent',
    configFile: false,
    build: { ssr: entry, outDir: out, rollupOptions: { output: { entryFileNames: 'main.mjs', format: 'es' } } },
  });
  const run = spawnSync(process.execPath, [join(out, 'main.mjs'), ...process.argv.slice(3)], { stdio: 'inherit' });
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
