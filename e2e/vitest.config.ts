import { defineConfig } from 'vitest/config';

// Whole-app tests: run by scripts/run-e2e under Xvfb, not by the root Vitest run.
export default defineConfig({
  test: {
    name: 'e2e',
    include: ['e2e/**/*.e2e.test.ts'],
    environment: 'node',
    setupFiles: ['e2e/support/schema.setup.ts'],
    testTimeout: 90000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
