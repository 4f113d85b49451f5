import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    name: '@dunmarrow/runtime',
    environment: 'happy-dom',
    include: ['test/**/*.test.ts'],
    setupFiles: ['test/schema.setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
