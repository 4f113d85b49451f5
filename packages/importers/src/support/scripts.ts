// Which player internals an author script reaches into.

const CP_ALLOWED = new Set(['cp.vm.getVariableValue', 'cp.vm.setVariableValue']);
const API_ALLOWED = new Set(['getVariableValue', 'setVariableValue']);
const SELECTORS = ['#slide', '#div_Slide', '#preso', '.slide-object', '.cp-frameset'];

export function findPlayerInternals(script: string): string[] {
  const found: string[] = [];
  const add = (name: string) => {
    if (!found.includes(name)) found.push(name);
  };
  if (/(?<![\w$])DS\./.test(script)) add('DS.');
  if (/(?<![\w$])_player\./.test(script)) add('_player.');
  for (const m of script.matchAll(/(?<![\w$.])cp\.([A-Za-z_$][\w$]*)(?:\.([A-Za-z_$][\w$]*))?/g)) {
    const full = m[2] ? `cp.${m[1]}.${m[2]}` : `cp.${m[1]}`;
    if (CP_ALLOWED.has(full)) continue;
    add(full);
  }
  for (const m of script.matchAll(/(?<![\w$.])cpAPIInterface\.([A-Za-z_$][\w$]*)/g)) {
    if (!API_ALLOWED.has(m[1]!)) add(`cpAPIInterface.${m[1]}`);
  }
  for (const m of script.matchAll(/"([^"\n]*)"|'([^'\n]*)'|`([^`]*)`/g)) {
    const text = m[1] ?? m[2] ?? m[3] ?? '';
    for (const selector of SELECTORS) if (text.includes(selector)) add(selector);
  }
  if (/\bstory_content\b/.test(script)) add('story_content');
  return found;
}
