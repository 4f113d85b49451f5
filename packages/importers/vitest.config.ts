import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    name: '@dunmarrow/importers',
    include: ['test/**/*.test.ts'],
    setupFiles: ['test/schema.setup.ts'],
    environment: 'node',
    // The whole suite runs at once on a shared machine; a slow moment is not a fault.
    testTimeout: 30_000,
  },
});
