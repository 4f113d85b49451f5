import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    name: '@dunmarrow/publisher',
    environment: 'node',
    include: ['test/**/*.test.ts'],
    setupFiles: ['test/schema.setup.ts'],
    testTimeout: 120_000,
    hookTimeout: 180_000,
  },
});
