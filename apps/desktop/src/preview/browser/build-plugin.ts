// Vite plugin of the editor: ships the runtime's module build beside the page (and serves it from
// the development server), for the preview copies that "Open in browser" writes.
import type { Plugin } from 'vite';
import { buildModuleRuntime } from '../../../../../packages/publisher/src/web/node-runtime';
import { RUNTIME_BUNDLE_FILE } from './runtime-bundle';

export function previewRuntimeBundlePlugin(): Plugin {
  let built: Promise<string> | undefined;
  const bundle = () => (built ??= buildModuleRuntime());
  return {
    name: 'dunmarrow-preview-runtime-bundle',
    configureServer(server) {
      server.middlewares.use(`/${RUNTIME_BUNDLE_FILE}`, (_req, res, next) => {
        bundle().then(
          (code) => {
            res.setHeader('Content-Type', 'text/javascript');
            res.end(code);
          },
          (error: unknown) => next(error),
        );
      });
    },
    async generateBundle() {
      this.emitFile({ type: 'asset', fileName: RUNTIME_BUNDLE_FILE, source: await bundle() });
    },
  };
}
