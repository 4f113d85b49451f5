import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    name: '@dunmarrow/ops',
    include: ['test/**/*.test.ts'],
  },
});
