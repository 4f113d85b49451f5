// Published Storyline scripts hand their data to the player as one JSON string argument.
// They are parsed as JSON and never run.

export class PayloadError extends Error {
  override readonly name = 'PayloadError';
}

/** The type token and JSON value of a "globalProvideData('type', '…')" file. */
export function parseProvideData(source: string): { type: string; value: unknown } {
  const text = source.charCodeAt(0) === 0xfeff ? source.slice(1) : source;
  const at = text.indexOf('globalProvideData(');
  if (at < 0) throw new PayloadError('not a globalProvideData() file');
  let i = at + 'globalProvideData('.length;
  while (i < text.length && text[i] !== "'" && text[i] !== '"') {
    if (!/\s/.test(text[i]!)) throw new PayloadError('globalProvideData: no type-token quote');
    i++;
  }
  if (i >= text.length) throw new PayloadError('globalProvideData: no type-token quote');
  const quote = text[i]!;
  const end = text.indexOf(quote, i + 1);
  if (end < 0) throw new PayloadError('globalProvideData: unterminated type token');
  const type = text.slice(i + 1, end);
  const open = text.indexOf("'", end + 1);
  if (open < 0) throw new PayloadError('globalProvideData: no JSON-arg quote');
  const close = text.lastIndexOf("'");
  if (close <= open) throw new PayloadError('globalProvideData: unterminated JSON arg');
  const raw = text.slice(open + 1, close);
  // One left-to-right pass: a backslash before a backslash or a quote stands for that character.
  const json = raw.includes('\\') ? raw.replace(/\\([\\'])/g, '$1') : raw;
  return { type, value: JSON.parse(json) as unknown };
}

/**
 * Every "Script<n> = function() { … }" assignment with its body, found by counting braces
 * in one pass; a later name wins. Unbalanced text yields no function.
 */
export function scriptBodies(source: string): Map<string, string> {
  const out = new Map<string, string>();
  const re = /(?:window\.)?(Script\d+)\s*=\s*function\s*\([^)]*\)\s*\{/g;
  for (let m = re.exec(source); m; m = re.exec(source)) {
    const start = m.index + m[0].length;
    let depth = 1;
    let k = start;
    for (; k < source.length && depth > 0; k++) {
      const c = source[k];
      if (c === '{') depth++;
      else if (c === '}') depth--;
    }
    if (depth !== 0) break; // nothing later can close either
    const body = source.slice(start, k - 1).trim();
    if (body) out.set(m[1]!, body);
    re.lastIndex = k;
  }
  return out;
}
