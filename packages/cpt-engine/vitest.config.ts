import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    name: '@dunmarrow/cpt-engine',
    include: ['test/**/*.test.ts'],
    environment: 'node',
  },
});
