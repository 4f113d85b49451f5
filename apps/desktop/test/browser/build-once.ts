// The editor's production build, made once per Vitest run and shared by every browser test file:
// each file building it again cost about a fifth of the suite's CPU time.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { inject } from 'vitest';
import { build } from 'vite';

declare module 'vitest' {
  interface ProvidedContext {
    desktopBuildDir?: string;
  }
}

const WAIT_MS = 300_000;

let mine: Promise<string> | undefined;

/** The folder holding the built editor; the first caller of the run builds it, the others wait. */
export function editorBuild(root: string): Promise<string> {
  mine ??= claim(root);
  return mine;
}

async function claim(root: string): Promise<string> {
  const base = inject('desktopBuildDir');
  if (!base) throw new Error("No build folder: run the browser tests through the desktop project's Vitest config.");
  const out = join(base, 'out');
  const ready = join(base, 'ready');
  const failed = join(base, 'failed');
  let builder = true;
  try {
    mkdirSync(join(base, 'lock'));
  } catch {
    builder = false;
  }
  if (builder) {
    try {
      await build({
        root,
        configFile: join(root, 'vite.config.ts'),
        logLevel: 'warn',
        build: { outDir: out, emptyOutDir: true },
      });
      writeFileSync(ready, '');
    } catch (error) {
      writeFileSync(failed, String(error instanceof Error ? (error.stack ?? error.message) : error));
      throw error;
    }
    return out;
  }
  const until = Date.now() + WAIT_MS;
  while (Date.now() < until) {
    if (existsSync(ready)) return out;
    if (existsSync(failed)) throw new Error(`The editor build failed:\n${readFileSync(failed, 'utf8')}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`The editor build in ${base} did not finish within ${WAIT_MS / 1000} s.`);
}
