// Bundles a TypeScript benchmark for Node with the project's own Vite, then runs it.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { spawnSync } from 'node:child_process';
import { build } from 'vite';

const entry = resolve(process.argv[2]);
const out = mkdtempSync(join(tmpdir(), 'pelmar-bench-'));
try {
  // The schema validators load on first use, as in the editor: loaded before the benchmark starts.
  const zoz = resolve(import.meta.dirname, '../../packages/zoz/src/index.ts');
  const start = join(out, 'start.ts');
  writeFileSync(
    start,
    `import { loadSchemaValidators } from ${JSON.stringify(zoz)};\nawait loadSchemaValidators();\nawait import(${JSON.stringify(entry)});\n`,
  );
  await build({
    logLevel: 'silent',
    configFile: false,
    build: {
      ssr: start,
      outDir: join(out, 'dist'),
      rollupOptions: { output: { entryFileNames: 'main.mjs', format: 'es' } },
    },
  });
  const run = spawnSync(process.execPath, [join(out, 'dist', 'main.mjs'), ...process.argv.slice(3)], {
    stdio: 'inherit',
  });
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
