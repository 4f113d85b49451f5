// Builds the SCORM 1.2 and the xAPI package of the generated project. The work runs while the
// module loads: the runner that loads it closes afterwards, and the validators load lazily.
import { runnerImport } from 'vite';
import { resolve } from 'node:path';

await runnerImport(resolve(import.meta.dirname, 'packages.ts'));
