import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

// The command line as one self-contained Node module, npm packages included, so it runs from a
// folder outside the repository (the corpus runner builds it into a temporary folder).
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  logLevel: 'warn',
  ssr: { noExternal: true },
  build: {
    ssr: fileURLToPath(new URL('./main.ts', import.meta.url)),
    emptyOutDir: true,
    target: 'node20',
    minify: false,
    rollupOptions: { output: { entryFileNames: 'main.js', format: 'es' } },
  },
});
