// Builds the scripts a package carries (the classic runtime and the adapters)
// in memory with Vite. Node only: the editor ships them prebuilt.
import { resolve } from 'node:path';
import { build, type InlineConfig } from 'vite';

const HERE = import.meta.dirname;
export const RUNTIME_ROOT = resolve(HERE, '../../../runtime');
export const LMS_SOURCES = resolve(HERE, '../lms');

const ADAPTER_ENTRIES = { scorm12: 'scorm12.ts', scorm2004: 'scorm2004.ts', xapi: 'xapi.ts', cmi5: 'cmi5.ts' } as const;
export type BuiltAdapter = keyof typeof ADAPTER_ENTRIES;

async function firstChunk(config: InlineConfig): Promise<string> {
  const result = await build(config);
  const outputs = Array.isArray(result) ? result : [result];
  for (const out of outputs) {
    if (!('output' in out)) continue;
    for (const chunk of out.output) if (chunk.type === 'chunk') return chunk.code;
  }
  throw new Error('The script build produced no output.');
}

async function buildIife(entry: string): Promise<string> {
  return firstChunk({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      target: 'es2019',
      lib: { entry, formats: ['iife'], name: 'DunmarrowPackageScript', fileName: () => 'out.js' },
    },
  });
}

/** The adapter script of a standard, defining only its one global. */
export async function buildAdapterScript(standard: BuiltAdapter): Promise<string> {
  const code = await buildIife(resolve(LMS_SOURCES, ADAPTER_ENTRIES[standard]));
  // The entry has no exports, so the wrapper variable is dropped and the script is strict inside its own scope.
  return code
    .replace(/^var DunmarrowPackageScript\s*=\s*/, '')
    .replace(/^\(function\(\)\s*\{/, '(function() {\n"use strict";');
}

/** The classic-script runtime build, the same as `vite build -c vite.classic.config.ts` in the runtime package. */
export async function buildClassicRuntime(): Promise<string> {
  return firstChunk({
    configFile: resolve(RUNTIME_ROOT, 'vite.classic.config.ts'),
    logLevel: 'silent',
    build: { write: false },
  });
}
