import vue from '@vitejs/plugin-vue';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

import { buildDocsPlugin } from './src/dialogs/help/build-docs-plugin';
import { previewRuntimeBundlePlugin } from './src/preview/browser/build-plugin';
import { packageScriptsPlugin } from './src/publish/scripts-plugin';

// The build output is embedded into the host executable (cmake/frontend.cmake) and served as
// pelmar://localhost/; the development server runs on 127.0.0.1:1420.
export default defineConfig({
  plugins: [
    vue(),
    previewRuntimeBundlePlugin(),
    packageScriptsPlugin(),
    buildDocsPlugin(fileURLToPath(new URL('.', import.meta.url)), fileURLToPath(new URL('../..', import.meta.url))),
  ],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    // One style sheet in the order of the imports: parts loaded later bring no rules of their
    // own, so no rule changes its place in the cascade with the moment a part arrives.
    cssCodeSplit: false,
    // WebKit keeps a script with any character beyond Latin-1 as 16-bit text, which it parses and
    // compiles more slowly; escaped, every chunk stays 8-bit.
    rolldownOptions: { output: { charset: 'ascii' } },
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
});
