// Vite plugin of the editor: ships the classic runtime and the four adapter scripts beside the
// page (and serves them from the development server) for the packages the publish dialog builds.
import type { Plugin } from 'vite';
import { buildAdapterScript, buildClassicRuntime } from '../../../../packages/publisher/src/node/build-scripts';
import { ADAPTER_FILES, CLASSIC_RUNTIME_FILE, PACKAGE_SCRIPT_FOLDER } from './scripts';

export function packageScriptsPlugin(): Plugin {
  const built = new Map<string, Promise<string>>();
  const script = (file: string): Promise<string> => {
    let pending = built.get(file);
    if (!pending) {
      const standard = ADAPTER_FILES.find((s) => file === `${PACKAGE_SCRIPT_FOLDER}/${s}.js`);
      pending = file === CLASSIC_RUNTIME_FILE ? buildClassicRuntime() : buildAdapterScript(standard!);
      built.set(file, pending);
    }
    return pending;
  };
  const files = [CLASSIC_RUNTIME_FILE, ...ADAPTER_FILES.map((s) => `${PACKAGE_SCRIPT_FOLDER}/${s}.js`)];
  return {
    name: 'dunmarrow-package-scripts',
    configureServer(server) {
      for (const file of files) {
        server.middlewares.use(`/${file}`, (_req, res, next) => {
          script(file).then(
            (code) => {
              res.setHeader('Content-Type', 'text/javascript');
              res.end(code);
            },
            (error: unknown) => next(error),
          );
        });
      }
    },
    async generateBundle() {
      for (const file of files) this.emitFile({ type: 'asset', fileName: file, source: await script(file) });
    },
  };
}
