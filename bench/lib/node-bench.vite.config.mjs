// Builds one benchmark entry (BENCH_ENTRY) for Node into BENCH_OUT, named after the entry.
import { defineConfig } from 'vite';
import { basename, dirname } from 'node:path';

const entry = process.env.BENCH_ENTRY;
if (!entry) throw new Error('BENCH_ENTRY names the benchmark entry to build.');

export default defineConfig({
  root: dirname(entry),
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
