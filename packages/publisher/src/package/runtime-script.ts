export const MODULE_RUNTIME_ERROR =
  'The runtime must be the classic-script build (runtime.classic.js), not the ES module build.';

/** True when the script ends in an ES module export list. */
export function isModuleRuntime(text: string): boolean {
  const tail = text.slice(-4096);
  return /(?:^|[;}\s])export\s?\{[^{}]*\}\s*;?\s*$/.test(tail);
}
