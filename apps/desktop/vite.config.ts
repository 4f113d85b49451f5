import vue from '@vitejs/plugin-vue';
import { defineConfig } from 'vite';

import { previewRuntimeBundlePlugin } from './src/preview/browser/build-plugin';
import { packageScriptsPlugin } from './src/publish/scripts-plugin';

// The build output is embedded into the host executable (cmake/frontend.cmake) and served as
// pelmar://localhost/; the development server runs on 127.0.0.1:1420.
export default defineConfig({
  plugins: [vue(), previewRuntimeBundlePlugin(), packageScriptsPlugin()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
});
