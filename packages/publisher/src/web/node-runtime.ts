// The module build of the player runtime that web and preview packages carry, built in memory
// with Vite. Node only: tests and the editor's build use it.
import { resolve } from 'node:path';
import { build } from 'vite';

export const RUNTIME_ENTRY = resolve(import.meta.dirname, '../../../runtime/src/index.ts');

/** One self-contained ES module exporting `createPlayer`, `NullTrackingAdapter` and the rest of the runtime. */
export async function buildModuleRuntime(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: true,
      target: 'es2020',
      lib: { entry: RUNTIME_ENTRY, formats: ['es'], fileName: () => 'runtime.module.js' },
      // A library's ES build keeps its white space and pure-call comments for a later bundler; this
      // file is the last step (packages load it as it is), so it is minified whole.
      rolldownOptions: { output: { minify: true, comments: false } },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  for (const out of outputs) {
    if (!('output' in out)) continue;
    for (const chunk of out.output) if (chunk.type === 'chunk' && chunk.isEntry) return chunk.code;
  }
  throw new Error('The runtime module build produced no output.');
}
