import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    name: '@dunmarrow/desktop',
    include: ['test/**/*.test.ts'],
    environment: 'happy-dom',
    passWithNoTests: true,
  },
});
