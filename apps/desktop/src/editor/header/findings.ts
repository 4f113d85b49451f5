// The header's finding count: what an author should look at after an import, counted the way
// the report lists it.
type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);
const MAX_DEPTH = 64;

function walkTexts(value: unknown, visit: (text: Obj) => void, depth = 0): void {
  if (depth > MAX_DEPTH) return;
  // Only objects and arrays are walked into: on a large course most values are numbers and
  // strings, and the header counts its findings in the frame that first shows the course.
  if (Array.isArray(value)) {
    for (const v of value) if (v !== null && typeof v === 'object') walkTexts(v, visit, depth + 1);
    return;
  }
  if (!isObj(value)) return;
  if (Array.isArray(value.paragraphs)) visit(value);
  for (const key of Object.keys(value)) {
    if (key === 'vendorExtensions' || key === 'omissions') continue;
    const v = value[key];
    if (v !== null && typeof v === 'object') walkTexts(v, visit, depth + 1);
  }
}

/** One per omission, one per unknown variable a text names, one per button no trigger listens to. */
export function courseFindings(doc: unknown): number {
  if (!isObj(doc)) return 0;
  const omissions = list(doc.omissions).length;

  const known = new Set<string>();
  for (const v of list(doc.variables)) {
    if (typeof v.id === 'string') known.add(v.id);
    if (typeof v.name === 'string') known.add(v.name);
  }
  const unknown = new Set<string>();
  walkTexts(doc.slides, (text) => {
    for (const p of list(text.paragraphs))
      for (const r of list(p.runs))
        if (typeof r.variableId === 'string' && !known.has(r.variableId)) unknown.add(r.variableId);
  });

  const listened = new Set<string>();
  const buttons: string[] = [];
  const visitHolder = (holder: Obj) => {
    for (const t of list(holder.triggers)) {
      const event = isObj(t.event) ? t.event : undefined;
      if (typeof event?.objectId === 'string') listened.add(event.objectId);
    }
    const objects = (items: unknown, depth: number) => {
      if (depth > MAX_DEPTH) return;
      for (const o of list(items)) {
        if (o.type === 'button' && typeof o.id === 'string') buttons.push(o.id);
        for (const t of list(o.triggers)) {
          const event = isObj(t.event) ? t.event : undefined;
          if (typeof event?.objectId === 'string') listened.add(event.objectId);
        }
        objects(o.children, depth + 1);
      }
    };
    objects(holder.objects, 0);
  };
  for (const slide of list(doc.slides)) {
    visitHolder(slide);
    for (const layer of list(slide.layers)) visitHolder(layer);
  }
  const silent = buttons.filter((id) => !listened.has(id)).length;
  return omissions + unknown.size + silent;
}

export const findingsLabel = (n: number) => `${n} ${n === 1 ? 'finding' : 'findings'}`;
