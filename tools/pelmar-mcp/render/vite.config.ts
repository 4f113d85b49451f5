import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// The render page's one classic script, inlined by pelmar-mcp into every page it renders.
export default defineConfig({
  logLevel: 'warn',
  build: {
    outDir: process.env.PELMAR_RENDER_OUT ?? resolve(import.meta.dirname, '../../../build/mcp-render'),
    emptyOutDir: true,
    minify: true,
    target: 'es2020',
    lib: {
      entry: resolve(import.meta.dirname, 'render-page.ts'),
      formats: ['iife'],
      name: 'PelmarRender',
      fileName: () => 'render.js',
    },
  },
});
