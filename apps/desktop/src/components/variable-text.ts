export interface VariableRef {
  id: string;
  name?: string;
}

export type TextPiece = { text: string } | { text: string; variableId: string };

/** Splits text at {{id}} tokens; only tokens of known variables become variable pieces. */
export function splitVariableText(text: string, variables: readonly VariableRef[]): TextPiece[] {
  const pieces: TextPiece[] = [];
  const known = new Map(variables.map((v) => [v.id, v]));
  const pattern = /\{\{([^{}]*)\}\}/g;
  let last = 0;
  let plain = '';
  for (const m of text.matchAll(pattern)) {
    const v = known.get(m[1]!);
    if (!v) continue;
    plain += text.slice(last, m.index);
    if (plain) pieces.push({ text: plain });
    plain = '';
    const name = v.name ?? v.id;
    const unique = variables.filter((x) => (x.name ?? x.id) === name).length === 1;
    pieces.push({ text: unique ? `%${name}%` : `{{${v.id}}}`, variableId: v.id });
    last = m.index + m[0].length;
  }
  plain += text.slice(last);
  if (plain) pieces.push({ text: plain });
  return pieces;
}
