// Bundles page.ts into one script for the window and prints it.
import { build } from 'vite';
import { resolve } from 'node:path';

const out = await build({
  logLevel: 'silent',
  configFile: false,
  build: {
    write: false,
    minify: false,
    lib: { entry: resolve(import.meta.dirname, 'page.ts'), formats: ['iife'], name: 'pelmarWorkspaceBench' },
  },
});
const chunk = (Array.isArray(out) ? out[0] : out).output[0];
process.stdout.write(chunk.code);
