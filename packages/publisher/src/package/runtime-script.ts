export const MODULE_RUNTIME_ERROR =
  'The runtime must be the classic-script build (runtime.classic.js), not the ES module build.';

/** True when the script ends in an ES module export list, however long the list is. */
export function isModuleRuntime(text: string): boolean {
  const end = text.trimEnd().replace(/;$/, '').trimEnd();
  if (!end.endsWith('}')) return false;
  // An export list holds no braces, so the last opening brace starts it.
  const open = end.lastIndexOf('{');
  return open >= 0 && /(?:^|[;}\s])export\s*$/.test(end.slice(Math.max(0, open - 16), open));
}
