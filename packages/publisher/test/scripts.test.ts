import { resolve } from 'node:path';
import { runInNewContext } from 'node:vm';
import { build } from 'vite';
import { describe, expect, it } from 'vitest';
import { RUNTIME_ROOT, buildAdapterScript, buildClassicRuntime } from '../src/node/build-scripts';
import { isModuleRuntime } from '../src/package/runtime-script';
import { buildModuleRuntime } from '../src/web/node-runtime';

function globalsAfter(code: string): string[] {
  const sandbox: Record<string, unknown> = { structuredClone, console, Intl, TextEncoder, TextDecoder };
  sandbox.globalThis = sandbox;
  const before = new Set(Object.keys(sandbox));
  runInNewContext(code, sandbox);
  return Object.keys(sandbox).filter((k) => !before.has(k));
}

describe('package scripts', () => {
  it.each([
    ['scorm12', 'DunmarrowScorm12'],
    ['scorm2004', 'DunmarrowScorm2004'],
    ['xapi', 'DunmarrowXapi'],
    ['cmi5', 'DunmarrowCmi5'],
  ] as const)('the %s adapter is a strict classic script defining only %s', async (standard, global) => {
    const code = await buildAdapterScript(standard);
    expect(code.startsWith('(function() {\n"use strict";')).toBe(true);
    expect(isModuleRuntime(code)).toBe(false);
    const sandbox: Record<string, any> = {};
    sandbox.globalThis = sandbox;
    runInNewContext(code, sandbox);
    expect(Object.keys(sandbox).filter((k) => k !== 'globalThis')).toEqual([global]);
    expect(Object.keys(sandbox[global]).sort()).toEqual(['createAdapter', 'discover']);
    expect(Object.isFrozen(sandbox[global])).toBe(true);
  });

  it('the classic runtime defines DunmarrowRuntime and passes the check; the module build does not', async () => {
    const classic = await buildClassicRuntime();
    expect(isModuleRuntime(classic)).toBe(false);
    expect(globalsAfter(classic)).toEqual(['DunmarrowRuntime']);
    const result = await build({
      configFile: false,
      logLevel: 'silent',
      build: {
        write: false,
        minify: false,
        lib: { entry: resolve(RUNTIME_ROOT, 'src/index.ts'), formats: ['es'], fileName: () => 'runtime.js' },
      },
    });
    const out = (Array.isArray(result) ? result[0] : result) as { output: Array<{ type: string; code?: string }> };
    const moduleBuild = out.output.find((c) => c.type === 'chunk')!.code!;
    expect(isModuleRuntime(moduleBuild)).toBe(true);
  });

  it('the module build web packages carry is minified whole, still ends in its export list and loads from a data address', async () => {
    const code = await buildModuleRuntime();
    // A library build's printer indents every line with tabs and keeps pure-call and module-path comments.
    expect(code).not.toMatch(/^\t/m);
    expect(code).not.toMatch(/\/\* @__PURE__ \*\/|^\/\/ /m);
    expect(isModuleRuntime(code)).toBe(true);
    const runtime = (await import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`)) as Record<
      string,
      unknown
    >;
    expect(typeof runtime.createPlayer).toBe('function');
    expect(typeof runtime.NullTrackingAdapter).toBe('function');
  });
});
