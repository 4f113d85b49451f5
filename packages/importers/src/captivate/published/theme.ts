// Theme fonts of newer published Captivate packages, from their `usedFonts` declaration.
import { unescapeScript } from './scan.js';

const LITERAL =
  /^\[\s*(?:(?:'(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*")\s*(?:,\s*(?:'(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*")\s*)*,?\s*)?\]$/;

function literalStrings(array: string): string[] | undefined {
  if (!LITERAL.test(array.trim())) return undefined;
  return [...array.matchAll(/'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)"/g)].map((m) => unescapeScript(m[1] ?? m[2] ?? ''));
}

export function themeFonts(script: string): { families: string[]; error?: string } {
  const wrapped = /usedFonts\s*:\s*\{\s*usedFonts\s*:\s*'((?:[^'\\]|\\.)*)'/.exec(script);
  let array: string | undefined;
  if (wrapped) array = unescapeScript(wrapped[1]!);
  else {
    const at = /usedFonts\s*:\s*/.exec(script);
    if (!at) return { families: [] };
    const start = at.index + at[0].length;
    if (script[start] !== '[') return { families: [], error: 'expected a literal array of font-family strings' };
    const end = script.indexOf(']', start);
    array = end < 0 ? undefined : script.slice(start, end + 1);
  }
  const list = array === undefined ? undefined : literalStrings(array);
  if (!list) return { families: [], error: 'expected a literal array of font-family strings' };
  const families: string[] = [];
  for (const f of list.map((s) => s.trim())) if (f && !families.includes(f)) families.push(f);
  return { families };
}
