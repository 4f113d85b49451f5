// Unknown variable references in a text and the close name each may have meant.
export interface NoteVariable {
  id: string;
  name: string;
}

const REFERENCE = /%([^%\s]+)%|\{\{([^{}]+)\}\}/g;

function edits(a: string, b: string): number {
  const row = Array.from({ length: b.length + 1 }, (_, i) => i);
  for (let i = 1; i <= a.length; i++) {
    let prev = row[0]!;
    row[0] = i;
    for (let j = 1; j <= b.length; j++) {
      const keep = row[j]!;
      row[j] = Math.min(row[j]! + 1, row[j - 1]! + 1, prev + (a[i - 1] === b[j - 1] ? 0 : 1));
      prev = keep;
    }
  }
  return row[b.length]!;
}

export function closeVariable(reference: string, variables: readonly NoteVariable[]): string | undefined {
  const wanted = reference.toLowerCase().replace(/^_player\./, '');
  let best: { name: string; d: number } | undefined;
  for (const v of variables) {
    const name = v.name.toLowerCase();
    if (Math.abs(name.length - wanted.length) > 2) continue;
    const d = edits(wanted, name);
    if (d <= 2 && (!best || d < best.d)) best = { name: v.name, d };
  }
  return best?.name;
}

export function unknownReferences(text: string, variables: readonly NoteVariable[]): string[] {
  const out: string[] = [];
  for (const m of text.matchAll(REFERENCE)) {
    const name = m[1];
    const id = m[2];
    const known = name !== undefined ? variables.some((v) => v.name === name) : variables.some((v) => v.id === id);
    if (!known && !out.includes(m[0])) out.push(m[0]);
  }
  return out;
}

export function referenceNote(reference: string, variables: readonly NoteVariable[]): string {
  const bare = reference.replace(/^%|%$/g, '').replace(/^\{\{|\}\}$/g, '');
  const close = closeVariable(bare, variables);
  return `References a variable that doesn't exist: ${reference}.${close ? ` Did you mean ${close}?` : ''}`;
}
