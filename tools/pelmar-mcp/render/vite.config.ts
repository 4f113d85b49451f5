import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// The render page's and the scan page's classic scripts (PELMAR_PAGE=scan builds the second),
// inlined by pelmar-mcp into the pages it loads.
const scan = process.env.PELMAR_PAGE === 'scan';
export default defineConfig({
  logLevel: 'warn',
  build: {
    outDir: process.env.PELMAR_RENDER_OUT ?? resolve(import.meta.dirname, '../../../build/mcp-render'),
    emptyOutDir: false,
    minify: true,
    target: 'es2020',
    lib: {
      entry: resolve(import.meta.dirname, scan ? 'scan-page.ts' : 'render-page.ts'),
      formats: ['iife'],
      name: scan ? 'PelmarScan' : 'PelmarRender',
      fileName: () => (scan ? 'scan.js' : 'render.js'),
    },
  },
});
