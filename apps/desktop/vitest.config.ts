import vue from '@vitejs/plugin-vue';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [vue()],
  test: {
    name: '@dunmarrow/desktop',
    include: ['test/**/*.test.ts'],
    environment: 'happy-dom',
    passWithNoTests: true,
  },
});
