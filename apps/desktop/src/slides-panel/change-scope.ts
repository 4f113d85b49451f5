// Which slide pictures one step of the operation log can have changed.
import type { DocumentOperation, JsonObject, OperationLog } from '@dunmarrow/ops';

/** The document, log and their counters at one moment. */
export interface LogMark {
  doc: object | undefined;
  log: object;
  revision: number;
  cursor: number;
}

export type ChangeScope =
  | { kind: 'none' }
  | { kind: 'texts'; objects: Array<{ slideId: string; objectId: string }> }
  /**
   * Only values inside these objects changed (no object was added, removed or reordered);
   * `boundsOnly` when every one of them was their bounds.
   */
  | { kind: 'objects'; objects: Array<{ slideId: string; objectId: string }>; boundsOnly?: true }
  | { kind: 'slides'; slideIds: string[] }
  | { kind: 'all' };

export function markOf(doc: object | undefined, log: OperationLog): LogMark {
  return { doc, log, revision: log.revision, cursor: log.cursor };
}

const isTextProp = (prop: readonly (string | number)[]) =>
  prop[0] === 'text' || (prop[0] === 'states' && typeof prop[1] === 'number' && prop[2] === 'text');

const isBoundsProp = (prop: readonly (string | number)[]) => prop[0] === 'bounds';

/** The objects whose own values the operations set, or undefined when they do anything else. */
export function objectsSet(
  ops: readonly DocumentOperation[],
  only: (prop: readonly (string | number)[]) => boolean = () => true,
): Array<{ slideId: string; objectId: string }> | undefined {
  const found: Array<{ slideId: string; objectId: string }> = [];
  for (const op of ops) {
    const t = op.target;
    if (
      op.kind !== 'set' ||
      t.type !== 'object' ||
      typeof t.id !== 'string' ||
      typeof t.slideId !== 'string' ||
      op.prop.length === 0 ||
      op.prop[0] === 'id' ||
      !only(op.prop)
    )
      return undefined;
    if (!found.some((f) => f.objectId === t.id && f.slideId === t.slideId))
      found.push({ slideId: t.slideId, objectId: t.id });
  }
  return found.length > 0 ? found : undefined;
}

// Document members that no slide picture shows.
const UNSEEN_DOCUMENT_MEMBERS = new Set([
  'sections',
  'omissions',
  'startSlideId',
  'title',
  'description',
  'actionGroups',
  'tracking',
  'player',
  'language',
  'id',
]);
// Target kinds that no slide picture shows.
const UNSEEN_TARGETS = new Set(['section', 'trigger', 'actionGroup', 'breakpoint']);

/** The slides whose pictures the operations can change, or undefined when any slide may have changed. */
export function slidesTouched(doc: JsonObject, ops: readonly DocumentOperation[]): string[] | undefined {
  const slides = Array.isArray(doc.slides) ? (doc.slides as JsonObject[]) : [];
  const ids = new Set<string>();
  for (const op of ops) {
    const t = op.target;
    if (UNSEEN_TARGETS.has(t.type)) continue;
    if (t.type === 'slide' && typeof t.id === 'string') ids.add(t.id);
    else if ((t.type === 'object' || t.type === 'layer') && typeof t.slideId === 'string') ids.add(t.slideId);
    else if (t.type === 'question' && typeof t.id === 'string') {
      const showing = slides.filter(
        (s) => s?.questionId === t.id || JSON.stringify(s).includes(`"questionId":${JSON.stringify(t.id)}`),
      );
      if (showing.length === 0) return undefined;
      for (const s of showing) ids.add(String(s.id));
    } else if (t.type === 'document') {
      const head = op.prop[0];
      if (typeof head === 'string' && UNSEEN_DOCUMENT_MEMBERS.has(head)) continue;
      if (head !== 'slides') return undefined;
      // Slides added, removed or reordered: the panel adds or drops pictures; none is redrawn.
      if (op.prop.length === 1) continue;
      const index = op.prop[1];
      const slide = typeof index === 'number' ? slides[index] : undefined;
      if (!slide || typeof slide.id !== 'string') return undefined;
      ids.add(slide.id);
    } else return undefined;
  }
  return [...ids];
}

/** What changed between two marks: nothing, some texts, some slides, or possibly everything. */
export function changeScope(previous: LogMark | undefined, next: LogMark, log: OperationLog): ChangeScope {
  if (!previous || previous.doc !== next.doc || previous.log !== next.log || !next.doc) return { kind: 'all' };
  if (previous.revision === next.revision) return { kind: 'none' };
  if (next.revision !== previous.revision + 1) return { kind: 'all' };
  let ops: DocumentOperation[];
  if (next.cursor === previous.cursor + 1) {
    const entry = log.entries[next.cursor - 1];
    if (!entry) return { kind: 'all' };
    ops = entry.ops;
    const texts = objectsSet(ops, isTextProp);
    if (texts) return { kind: 'texts', objects: texts };
  } else if (next.cursor === previous.cursor - 1) {
    const entry = log.entries[next.cursor];
    if (!entry) return { kind: 'all' };
    ops = entry.inverses;
  } else return { kind: 'all' };
  const objects = objectsSet(ops);
  if (objects)
    return objectsSet(ops, isBoundsProp)
      ? { kind: 'objects', objects, boundsOnly: true }
      : { kind: 'objects', objects };
  const touched = slidesTouched(next.doc as JsonObject, ops);
  return touched ? { kind: 'slides', slideIds: touched } : { kind: 'all' };
}
