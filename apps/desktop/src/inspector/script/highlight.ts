// Course script highlighting: tokens by kind, split into numbered lines.
import { scriptReferences } from '@dunmarrow/ops';

export type TokenKind = 'comment' | 'string' | 'number' | 'api' | 'keyword' | 'plain';
export interface Token {
  kind: TokenKind;
  text: string;
}

const API = new Set([
  'GetPlayer',
  'GetVar',
  'SetVar',
  'window',
  'cpAPIInterface',
  'getVariableValue',
  'setVariableValue',
]);
const KEYWORDS = new Set(
  'var let const if else for while do switch case default break continue return function true false null undefined new typeof instanceof in of try catch finally throw this'.split(
    ' ',
  ),
);

const TOKEN =
  /\/\/[^\n]*|\/\*[\s\S]*?(?:\*\/|$)|"(?:[^"\\\n]|\\.)*"?|'(?:[^'\\\n]|\\.)*'?|`(?:[^`\\]|\\[\s\S])*`?|0[xX][0-9a-fA-F]+|\d+(?:\.\d+)?|[A-Za-z_$][A-Za-z0-9_$]*/g;

function kindOf(text: string): TokenKind {
  const c = text[0]!;
  if (text.startsWith('//') || text.startsWith('/*')) return 'comment';
  if (c === '"' || c === "'" || c === '`') return 'string';
  if (c >= '0' && c <= '9') return 'number';
  if (API.has(text)) return 'api';
  if (KEYWORDS.has(text)) return 'keyword';
  return 'plain';
}

export function tokenize(code: string): Token[] {
  const text = code.replace(/\r\n/g, '\n');
  const out: Token[] = [];
  const push = (kind: TokenKind, piece: string) => {
    if (piece === '') return;
    const last = out[out.length - 1];
    if (last && last.kind === kind) last.text += piece;
    else out.push({ kind, text: piece });
  };
  let at = 0;
  for (const m of text.matchAll(TOKEN)) {
    push('plain', text.slice(at, m.index));
    push(kindOf(m[0]), m[0]);
    at = m.index! + m[0].length;
  }
  push('plain', text.slice(at));
  return out;
}

/** Tokens cut at line ends; a token that spans lines appears on each. */
export function tokenLines(code: string): Token[][] {
  const lines: Token[][] = [[]];
  for (const t of tokenize(code)) {
    const parts = t.text.split('\n');
    parts.forEach((p, i) => {
      if (i > 0) lines.push([]);
      if (p !== '') lines[lines.length - 1]!.push({ kind: t.kind, text: p });
    });
  }
  return lines;
}

export interface ReferenceHint {
  line: number;
  text: string;
}

/** One hint per line and name for each course.object(…) reference that names no known object. */
export function referenceHints(code: string, known: ReadonlySet<string>): ReferenceHint[] {
  const text = code.replace(/\r\n/g, '\n');
  const seen = new Set<string>();
  const out: ReferenceHint[] = [];
  for (const ref of scriptReferences(text)) {
    if (known.has(ref.name)) continue;
    const line = text.slice(0, ref.index).split('\n').length;
    const key = `${line}\u0000${ref.name}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({
      line,
      text:
        ref.name === '…'
          ? `Line ${line}: replace … with the script name of an object (Insert object reference).`
          : `Line ${line}: this slide has no object with the script name "${ref.name}".`,
    });
  }
  return out;
}
