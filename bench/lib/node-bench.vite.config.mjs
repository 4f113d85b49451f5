// Builds one benchmark entry (BENCH_ENTRY) for Node into BENCH_OUT, named after the entry.
import { defineConfig } from 'vite';
import { basename, dirname, resolve } from 'node:path';

const entry = process.env.BENCH_ENTRY;
if (!entry) throw new Error('BENCH_ENTRY names the benchmark entry to build.');

const zoz = resolve(import.meta.dirname, '../../packages/zoz/src/index.ts');

export default defineConfig({
  root: dirname(entry),
  plugins: [
    {
      // The schema validators load on first use, as in the editor: loaded before the benchmark starts.
      name: 'schema-validators-first',
      transform: (code, id) =>
        id === entry
          ? `import { loadSchemaValidators } from ${JSON.stringify(zoz)};\nawait loadSchemaValidators();\n${code}`
          : null,
    },
  ],
  logLevel: 'warn',
  ssr: { noExternal: true },
  build: {
    ssr: entry,
    outDir: process.env.BENCH_OUT,
    emptyOutDir: true,
    target: 'node20',
    minify: false,
    rollupOptions: { output: { entryFileNames: basename(entry).replace(/\.ts$/, '.js'), format: 'es' } },
  },
});
