import { statSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import { BaseSequencer } from 'vitest/node';
class BySize extends BaseSequencer {
  async sort(files: any[]) {
    const size = (f: any) => statSync(f.moduleId ?? f[1] ?? f).size;
    return [...files].sort((a, b) => size(b) - size(a));
  }
}
export default defineConfig({
  test: {
    name: 'e2e',
    include: ['e2e/**/*.e2e.test.ts'],
    environment: 'node',
    testTimeout: 90000,
    hookTimeout: 60000,
    fileParallelism: false,
    sequence: { sequencer: BySize },
  },
});
