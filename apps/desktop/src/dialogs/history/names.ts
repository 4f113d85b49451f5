// The readable name of an item the course still holds, for the change labels of the edit history.
type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);
const MAX_DEPTH = 64;
const SKIP = new Set(['vendorExtensions', 'omissions', 'sourceRef']);

function nameOfEntity(o: Obj): string | undefined {
  for (const key of ['title', 'name', 'description']) {
    const v = o[key];
    if (typeof v === 'string' && v.trim() !== '') return v.trim();
  }
  const event = isObj(o.event) ? o.event : undefined;
  if (typeof event?.type === 'string') return `${event.type} trigger`;
  return undefined;
}

/** Every id of the course mapped to its name, found in one walk. */
export function courseNames(doc: unknown): Map<string, string> {
  const names = new Map<string, string>();
  const walk = (v: unknown, depth: number) => {
    if (depth > MAX_DEPTH) return;
    if (Array.isArray(v)) {
      for (const x of v) walk(x, depth + 1);
      return;
    }
    if (!isObj(v)) return;
    if (depth > 0 && typeof v.id === 'string' && !names.has(v.id)) {
      const name = nameOfEntity(v);
      if (name) names.set(v.id, name);
    }
    for (const [k, x] of Object.entries(v)) if (!SKIP.has(k)) walk(x, depth + 1);
  };
  walk(doc, 0);
  return names;
}
