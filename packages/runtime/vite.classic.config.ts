import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// The classic-script build that packages load with a plain <script> tag: one
// global, DunmarrowRuntime, and no module syntax.
export default defineConfig({
  logLevel: 'warn',
  build: {
    outDir: resolve(import.meta.dirname, 'dist'),
    emptyOutDir: false,
    minify: false,
    target: 'es2019',
    lib: {
      entry: resolve(import.meta.dirname, 'src/index.ts'),
      formats: ['iife'],
      name: 'DunmarrowRuntime',
      fileName: () => 'runtime.classic.js',
    },
  },
});
