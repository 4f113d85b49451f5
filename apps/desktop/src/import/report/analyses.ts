// Course checks behind the report's extra items. Each reports only what the course certainly
// has: a button with nothing behind it, or a text that names a variable the course lacks.
import { triggerInvolvesObject, unlinkedButtonBlocks, type JsonObject } from '@dunmarrow/ops';

type Obj = JsonObject;
const MAX_DEPTH = 200;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = (v: unknown): Obj[] => (Array.isArray(v) ? (v.filter(isObj) as Obj[]) : []);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

export interface InertButton {
  blockId: string;
  slideId: string;
  label: string;
}

function allTriggers(doc: Obj): Obj[] {
  const out: Obj[] = [...list(doc.triggers)];
  for (const slide of list(doc.slides)) {
    out.push(...list(slide.triggers));
    for (const layer of list(slide.layers)) out.push(...list(layer.triggers));
  }
  for (const group of list(doc.actionGroups)) out.push({ actions: group.actions } as Obj);
  return out;
}

function plainOf(value: unknown): string {
  if (!isObj(value)) return text(value);
  if (typeof value.plain === 'string') return value.plain;
  return list(value.paragraphs)
    .map((p) =>
      list(p.runs)
        .map((r) => text(r.text))
        .join(''),
    )
    .join('\n');
}

function hasOwnBehaviour(object: Obj): boolean {
  if (isObj(object.hyperlink) || isObj(object.link)) return true;
  return ['actions', 'triggers', 'onClick'].some((key) => Array.isArray(object[key]) && object[key].length > 0);
}

/**
 * Buttons that do nothing when clicked: button blocks with no link and no click trigger, and
 * button objects on content slides that no trigger of the course mentions at all.
 */
export function findInertButtons(doc: Obj): InertButton[] {
  const found: InertButton[] = unlinkedButtonBlocks(doc).map((b) => ({ ...b }));
  const triggers = allTriggers(doc);
  const walk = (objects: unknown, slideId: string, depth: number) => {
    if (depth > MAX_DEPTH) return;
    for (const o of list(objects)) {
      if (o.type === 'button' && typeof o.id === 'string' && !hasOwnBehaviour(o)) {
        const id = o.id;
        if (!triggers.some((t) => triggerInvolvesObject(t, id))) {
          const label = plainOf(o.text).trim() || text(o.name).trim();
          found.push({ blockId: id, slideId, label });
        }
      }
      walk(o.children, slideId, depth + 1);
    }
  };
  for (const slide of list(doc.slides)) {
    // Question and results slides get their buttons' behaviour from the player.
    if (slide.kind !== undefined && slide.kind !== 'content') continue;
    const slideId = text(slide.id);
    walk(slide.objects, slideId, 0);
    for (const layer of list(slide.layers)) walk(layer.objects, slideId, 0);
  }
  return found;
}

export interface VariablePlace {
  kind: 'question' | 'object' | 'block';
  questionId?: string;
  slideId?: string;
  objectId?: string;
  blockId?: string;
}

export interface VariableReference {
  name: string;
  place: VariablePlace;
}

// The literal forms an importer leaves when a reference could not be bound to a variable.
const REFERENCE_FORMS = [/%([A-Za-z_][A-Za-z0-9_.]*)%/g, /\$\$([A-Za-z_][^$\s]*)\$\$/g];

function namesIn(value: string): string[] {
  const out: string[] = [];
  for (const form of REFERENCE_FORMS) for (const m of value.matchAll(form)) out.push(m[1]!);
  return out;
}

/** References in texts, written as the source tool writes them, to variables the course does not have. */
export function findVariableReferences(doc: Obj): VariableReference[] {
  const known = new Set(list(doc.variables).map((v) => text(v.name)));
  const out: VariableReference[] = [];
  const note = (value: unknown, place: VariablePlace) => {
    for (const name of namesIn(plainOf(value))) if (!known.has(name)) out.push({ name, place });
  };
  const objects = (items: unknown, slideId: string, depth: number) => {
    if (depth > MAX_DEPTH) return;
    for (const o of list(items)) {
      if (typeof o.id === 'string') note(o.text, { kind: 'object', slideId, objectId: o.id });
      objects(o.children, slideId, depth + 1);
    }
  };
  const blocks = (items: unknown, slideId: string, depth: number) => {
    if (depth > MAX_DEPTH) return;
    for (const b of list(items)) {
      if (typeof b.id === 'string') note(b.text, { kind: 'block', slideId, blockId: b.id });
      blocks(b.blocks, slideId, depth + 1);
    }
  };
  for (const slide of list(doc.slides)) {
    const slideId = text(slide.id);
    objects(slide.objects, slideId, 0);
    blocks(slide.blocks, slideId, 0);
    for (const layer of list(slide.layers)) {
      objects(layer.objects, slideId, 0);
      blocks(layer.blocks, slideId, 0);
    }
  }
  for (const q of list(doc.questions))
    if (typeof q.id === 'string') note(q.prompt, { kind: 'question', questionId: q.id });
  return out;
}

const bare = (name: string) => name.replace(/^_player\./i, '').toLowerCase();

function distance(a: string, b: string): number {
  const row = Array.from({ length: b.length + 1 }, (_, i) => i);
  for (let i = 1; i <= a.length; i++) {
    let diagonal = row[0]!;
    row[0] = i;
    for (let j = 1; j <= b.length; j++) {
      const above = row[j]!;
      row[j] = Math.min(row[j]! + 1, row[j - 1]! + 1, diagonal + (a[i - 1] === b[j - 1] ? 0 : 1));
      diagonal = above;
    }
  }
  return row[b.length]!;
}

/**
 * The one course variable the name most likely meant: the same name apart from case or a leading
 * "_player.", else the single nearest name within a small edit distance. Ties name none.
 */
export function closestVariableName(name: string, variables: readonly { name?: unknown }[]): string | undefined {
  const names = variables.map((v) => text(v.name)).filter((n) => n !== '');
  const wanted = bare(name);
  const same = names.filter((n) => bare(n) === wanted);
  if (same.length === 1) return same[0];
  if (same.length > 1) return undefined;
  const limit = wanted.length <= 4 ? 1 : 2;
  let best: string | undefined;
  let bestDistance = Infinity;
  let tie = false;
  for (const n of names) {
    const d = distance(wanted, bare(n));
    if (d < bestDistance) {
      best = n;
      bestDistance = d;
      tie = false;
    } else if (d === bestDistance) tie = true;
  }
  return bestDistance <= limit && !tie ? best : undefined;
}
