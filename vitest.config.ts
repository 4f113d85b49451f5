import { defineConfig } from 'vitest/config';

// One Vitest run over every front-end package; each keeps its own config.
export default defineConfig({
  test: {
    projects: ['packages/*', 'apps/desktop', 'preview-frame'],
    passWithNoTests: true,
  },
});
