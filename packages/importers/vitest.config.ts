import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    name: '@dunmarrow/importers',
    include: ['test/**/*.test.ts'],
    environment: 'node',
  },
});
