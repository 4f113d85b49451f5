import { copyFileSync, mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// Two classic scripts for the "dm-preview" scheme, written beside the editor build so they are
// embedded with it under "preview-frame/". The pages are copied too, for plain web mode only.
const probe = process.env.PREVIEW_ENTRY === 'probe';
const outDir = resolve(import.meta.dirname, '../apps/desktop/dist/preview-frame');

export default defineConfig({
  logLevel: 'warn',
  plugins: [
    {
      name: 'preview-pages',
      closeBundle() {
        if (probe) return;
        mkdirSync(outDir, { recursive: true });
        for (const page of ['frame.html', 'policy-open.html', 'policy-protected.html']) {
          copyFileSync(resolve(import.meta.dirname, 'pages', page), resolve(outDir, page));
        }
      },
    },
  ],
  build: {
    outDir,
    emptyOutDir: false,
    minify: true,
    target: 'es2020',
    lib: {
      entry: resolve(import.meta.dirname, probe ? 'src/policy-probe-entry.ts' : 'src/runtime-entry.ts'),
      formats: ['iife'],
      name: probe ? 'DunmarrowPreviewPolicy' : 'DunmarrowPreview',
      fileName: () => (probe ? 'policy-probe.js' : 'runtime.js'),
    },
  },
});
