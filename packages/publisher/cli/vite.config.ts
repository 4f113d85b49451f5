import { defineConfig, type Plugin } from 'vite';
import { fileURLToPath } from 'node:url';
import { buildAdapterScript, buildClassicRuntime } from '../src/node/build-scripts';

const SCRIPTS = 'virtual:pelmar-package-scripts';

// The classic runtime and the adapters are built once, here, and carried in the bundle as text.
function packageScripts(): Plugin {
  return {
    name: 'pelmar-package-scripts',
    resolveId: (id) => (id === SCRIPTS ? `\0${SCRIPTS}` : null),
    async load(id) {
      if (id !== `\0${SCRIPTS}`) return null;
      const [runtime, scorm12, scorm2004] = await Promise.all([
        buildClassicRuntime(),
        buildAdapterScript('scorm12'),
        buildAdapterScript('scorm2004'),
      ]);
      return `export const RUNTIME = ${JSON.stringify(runtime)};\nexport const ADAPTERS = ${JSON.stringify({ scorm12, scorm2004 })};\n`;
    },
  };
}

// Builds the command line into one Node module; workspace packages are bundled, npm packages stay external.
export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  logLevel: 'warn',
  plugins: [packageScripts()],
  build: {
    ssr: fileURLToPath(new URL('./main.ts', import.meta.url)),
    outDir: fileURLToPath(new URL('../.cli', import.meta.url)),
    emptyOutDir: true,
    target: 'node20',
    minify: false,
    rollupOptions: { output: { entryFileNames: 'publish.js', format: 'es' } },
  },
});
