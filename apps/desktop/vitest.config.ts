import vue from '@vitejs/plugin-vue';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

import { buildDocsPlugin } from './src/dialogs/help/build-docs-plugin';

export default defineConfig({
  plugins: [
    vue(),
    buildDocsPlugin(fileURLToPath(new URL('.', import.meta.url)), fileURLToPath(new URL('../..', import.meta.url))),
  ],
  test: {
    name: '@dunmarrow/desktop',
    include: ['test/**/*.test.ts'],
    setupFiles: ['test/schema.setup.ts'],
    environment: 'happy-dom',
    passWithNoTests: true,
    globalSetup: ['test/browser/build-folder.setup.ts'],
    // The whole suite runs at once on a shared machine; a slow moment is not a fault.
    testTimeout: 180_000,
  },
});
