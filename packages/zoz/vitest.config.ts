import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    name: '@dunmarrow/zoz',
    include: ['test/**/*.test.ts'],
  },
});
