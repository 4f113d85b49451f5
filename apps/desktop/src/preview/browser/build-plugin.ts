// Vite plugin of the editor build: writes the runtime's module build beside the page, for the
// preview copies that "Open in browser" writes.
import type { Plugin } from 'vite';
import { buildModuleRuntime } from '../../../../../packages/publisher/src/web/node-runtime';
import { RUNTIME_BUNDLE_FILE } from './runtime-bundle';

export function previewRuntimeBundlePlugin(): Plugin {
  return {
    name: 'dunmarrow-preview-runtime-bundle',
    apply: 'build',
    async generateBundle() {
      this.emitFile({ type: 'asset', fileName: RUNTIME_BUNDLE_FILE, source: await buildModuleRuntime() });
    },
  };
}
