// One gesture, one batch: the delete, copy, paste, duplicate, arrange, align and distribute wrappers.
import {
  alignObjects,
  applyOperation,
  deepCopy,
  distributeObjects,
  duplicateObject,
  pasteObjects,
  planDeleteObject,
  planReorder,
  type DocumentOperation,
  type EditSession,
  type JsonObject,
  type OperationLog,
  type OperationLogEntry,
} from '@dunmarrow/ops';

import { displayName, finiteBounds, topLevelObjects, type Container, type Size } from './geometry';
import { triggerSentence, triggersById } from './trigger-words';

export interface StageBatch {
  label: string;
  ops: DocumentOperation[];
}

const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((x) => x && typeof x === 'object') : [];

export function phrase(objects: readonly JsonObject[]): string {
  return objects.length === 1 ? displayName(objects[0]!) : `${objects.length} objects`;
}

/** The objects list of a slide or one of its layers. */
export function containerObjects(doc: JsonObject, container: Container): JsonObject[] {
  const slide = list(doc.slides).find((s) => s.id === container.slideId);
  if (!slide) return [];
  if (container.layerId) return list(list(slide.layers).find((l) => l.id === container.layerId)?.objects);
  return list(slide.objects);
}

/** Objects of the container by id, searched through group children. */
export function resolveObjects(doc: JsonObject, container: Container, ids: readonly string[]): JsonObject[] {
  const found = new Map<string, JsonObject>();
  const visit = (objects: JsonObject[]) => {
    for (const o of objects) {
      if (typeof o.id === 'string') found.set(o.id, o);
      visit(list(o.children));
    }
  };
  visit(containerObjects(doc, container));
  return ids.map((id) => found.get(id)).filter((o): o is JsonObject => o !== undefined);
}

// ---- builders run without touching the course: their batch is captured, not applied ----

export function capturing(doc: JsonObject, log: OperationLog): { session: EditSession; batch: () => StageBatch } {
  let captured: StageBatch | undefined;
  const scratch = Object.create(log) as OperationLog;
  scratch.applyBatch = (batch: { author: unknown; label: unknown; ops: unknown }) => {
    captured = { label: String(batch.label), ops: batch.ops as DocumentOperation[] };
    return { t: '', label: String(batch.label), ops: captured.ops, inverses: [] } as unknown as OperationLogEntry;
  };
  return {
    session: { doc, log: scratch, author: 'user' },
    batch: () => {
      if (!captured) throw new Error('That change could not be built.');
      return captured;
    },
  };
}

function insertedIds(ops: readonly DocumentOperation[]): string[] {
  const ids: string[] = [];
  for (const op of ops) {
    if (
      op.kind === 'insert' &&
      op.prop[op.prop.length - 1] === 'objects' &&
      typeof (op.value as JsonObject)?.id === 'string'
    ) {
      ids.push(String((op.value as JsonObject).id));
    }
    if (op.kind === 'set' && op.prop[op.prop.length - 1] === 'objects' && Array.isArray(op.after)) {
      for (const v of op.after as JsonObject[]) if (typeof v?.id === 'string') ids.push(v.id);
    }
  }
  return ids;
}

// ---- delete ----

function idsInside(value: unknown, out: Set<string> = new Set()): Set<string> {
  if (Array.isArray(value)) value.forEach((v) => idsInside(v, out));
  else if (value && typeof value === 'object') {
    const o = value as JsonObject;
    if (typeof o.id === 'string') out.add(o.id);
    for (const [k, v] of Object.entries(o))
      if (k !== 'id' && k !== 'vendorExtensions' && k !== 'sourceRef') idsInside(v, out);
  }
  return out;
}

function mentions(value: unknown, ids: ReadonlySet<string>, skipOwnId = true): boolean {
  if (typeof value === 'string') return ids.has(value);
  if (Array.isArray(value)) return value.some((v) => mentions(v, ids, false));
  if (value && typeof value === 'object') {
    return Object.entries(value as JsonObject).some(
      ([k, v]) => !(skipOwnId && k === 'id') && k !== 'vendorExtensions' && mentions(v, ids, false),
    );
  }
  return false;
}

/** Triggers outside the removed objects that name any id inside them. */
export function referringTriggers(doc: JsonObject, removed: readonly JsonObject[]): JsonObject[] {
  const ids = new Set<string>();
  const inside = new Set<JsonObject>();
  for (const o of removed) {
    idsInside(o, ids);
    const collect = (v: unknown) => {
      if (Array.isArray(v)) v.forEach(collect);
      else if (v && typeof v === 'object') {
        for (const [k, x] of Object.entries(v as JsonObject)) {
          if (k === 'triggers') list(x).forEach((t) => inside.add(t));
          collect(x);
        }
      }
    };
    collect(o);
  }
  return [...triggersById(doc).values()].filter((t) => !inside.has(t) && mentions(t, ids));
}

const curly = (s: string) => `“${s}”`;

/** The stage's refusal for a removal that an interaction depends on. */
export function interactionRefusal(
  doc: JsonObject,
  verb: 'delete' | 'cut',
  objects: readonly JsonObject[],
  triggers: readonly JsonObject[],
): string {
  const names = objects.map((o) => (typeof o.name === 'string' ? o.name.trim() : '')).filter((n) => n !== '');
  const who = names.length ? names.map(curly).join(', ') : 'the selected item';
  const why = triggers.length ? triggers.map((t) => curly(triggerSentence(t, doc))).join('; ') : 'another interaction';
  return `Cannot ${verb} ${who} while an interaction uses it: ${why}. Edit or remove the interaction first.`;
}

/** The command-availability sentence for the same situation. */
export function referencedReason(triggers: readonly JsonObject[]): string {
  return `This object is referenced by interactions: ${triggers.map((t) => String(t.id)).join(', ')}. Update or remove those interactions first.`;
}

export interface DeletePlan extends StageBatch {
  triggers: JsonObject[];
  objects: JsonObject[];
}

function pathOf(doc: JsonObject, container: Container, id: string): Array<string | number> | undefined {
  const slides = list(doc.slides);
  const si = slides.findIndex((s) => s.id === container.slideId);
  if (si < 0) return undefined;
  const slide = slides[si]!;
  let base: Array<string | number> = ['slides', si, 'objects'];
  let objects = list(slide.objects);
  if (container.layerId) {
    const li = list(slide.layers).findIndex((l) => l.id === container.layerId);
    if (li < 0) return undefined;
    base = ['slides', si, 'layers', li, 'objects'];
    objects = list(list(slide.layers)[li]!.objects);
  }
  const search = (items: JsonObject[], at: Array<string | number>): Array<string | number> | undefined => {
    for (let i = 0; i < items.length; i++) {
      if (items[i]!.id === id) return [...at, i];
      const inner = search(list(items[i]!.children), [...at, i, 'children']);
      if (inner) return inner;
    }
    return undefined;
  };
  return search(objects, base);
}

const pointer = (path: ReadonlyArray<string | number>) =>
  '/' + path.map((p) => String(p).replace(/~/g, '~0').replace(/\//g, '~1')).join('/');

export function planDelete(doc: JsonObject, container: Container, selected: readonly JsonObject[]): DeletePlan {
  const objects = topLevelObjects(selected);
  if (objects.length === 0) return { label: 'Delete objects', ops: [], triggers: [], objects };
  const triggers = referringTriggers(doc, objects);
  const label = objects.length === 1 ? `Delete ${displayName(objects[0]!)}` : `Delete ${objects.length} objects`;
  const working = deepCopy(doc);
  const ops: DocumentOperation[] = [];
  const apply = (op: DocumentOperation) => {
    applyOperation(working, deepCopy(op));
    ops.push(op);
  };
  const paths = objects
    .map((o) => ({ o, path: pathOf(doc, container, String(o.id)) }))
    .filter((x) => x.path !== undefined) as Array<{ o: JsonObject; path: Array<string | number> }>;
  // Omission records go first, highest index first, so the objects' removal orphans none of them.
  const omissions = list(doc.omissions);
  for (let i = omissions.length - 1; i >= 0; i--) {
    const at = omissions[i]!.path;
    if (typeof at !== 'string') continue;
    if (paths.some(({ path }) => at === pointer(path) || at.startsWith(pointer(path) + '/'))) {
      apply({ kind: 'remove', target: { type: 'document' }, prop: ['omissions'], index: i } as DocumentOperation);
    }
  }
  // Then the objects, by parent and from the highest index down, so earlier indices stay valid.
  paths.sort((a, b) => {
    const pa = pointer(a.path.slice(0, -1));
    const pb = pointer(b.path.slice(0, -1));
    if (pa !== pb) return pa < pb ? -1 : 1;
    return (b.path[b.path.length - 1] as number) - (a.path[a.path.length - 1] as number);
  });
  for (const { o } of paths) {
    const { edit } = planDeleteObject(working, String(o.id));
    for (const op of edit.ops) apply(op);
  }
  return { label, ops, triggers, objects };
}

// ---- clipboard ----

export interface ObjectClipboard {
  slideId: string;
  layerId?: string;
  objectIds: string[];
  snapshots: JsonObject[];
  pasteCount: number;
  lastPastedTargetKey?: string;
}

export const PASTE_STEP = 20;
export const DUPLICATE_OFFSET = { x: 20, y: 20 };

export function copyToClipboard(container: Container, selected: readonly JsonObject[]): ObjectClipboard {
  const top = topLevelObjects(selected);
  return {
    slideId: container.slideId,
    ...(container.layerId ? { layerId: container.layerId } : {}),
    objectIds: top.map((o) => String(o.id)),
    snapshots: top.map((o) => deepCopy(o)),
    pasteCount: 0,
  };
}

export function copiedAnnouncement(clipboard: ObjectClipboard): string {
  return clipboard.snapshots.length === 1
    ? `Copied ${displayName(clipboard.snapshots[0]!)}`
    : `Copied ${clipboard.snapshots.length} objects`;
}

export interface PasteResult extends StageBatch {
  clipboard: ObjectClipboard;
  newIds: string[];
}

export const targetKey = (target: Container) => `${target.slideId}::${target.layerId ?? ''}`;

export function planPaste(
  doc: JsonObject,
  log: OperationLog,
  clipboard: ObjectClipboard | undefined,
  target: Container,
): PasteResult {
  if (!clipboard || clipboard.snapshots.length === 0) throw new Error('Nothing is copied to paste.');
  const key = targetKey(target);
  const number = clipboard.lastPastedTargetKey === key ? clipboard.pasteCount + 1 : 1;
  const allBounded = clipboard.snapshots.every((s) => finiteBounds(s.bounds) !== undefined);
  const offset = allBounded ? { x: PASTE_STEP * number, y: PASTE_STEP * number } : undefined;
  const sourceContainer: Container = {
    slideId: clipboard.slideId,
    ...(clipboard.layerId ? { layerId: clipboard.layerId } : {}),
  };
  const stillThere = resolveObjects(doc, sourceContainer, clipboard.objectIds).length === clipboard.objectIds.length;
  let working = doc;
  let sourceSlideId = clipboard.slideId;
  if (!stillThere) {
    working = deepCopy(doc);
    const slides = list(working.slides);
    sourceSlideId = `__clipboard_donor_${slides.length}__`;
    (working.slides as JsonObject[]).push({
      id: sourceSlideId,
      title: 'Clipboard donor',
      kind: 'content',
      layout: 'fixed',
      objects: clipboard.snapshots.map((s) => deepCopy(s)),
    });
  }
  const { session, batch } = capturing(working, log);
  pasteObjects(session, {
    source: { slideId: sourceSlideId, objectIds: clipboard.objectIds },
    target: { slideId: target.slideId, ...(target.layerId ? { layerId: target.layerId } : {}) },
    ...(offset ? { offset } : {}),
  });
  const ops = batch().ops;
  const label =
    clipboard.snapshots.length === 1
      ? `Paste ${displayName(clipboard.snapshots[0]!)}`
      : `Paste ${clipboard.snapshots.length} objects`;
  return {
    label,
    ops,
    newIds: insertedIds(ops),
    clipboard: { ...clipboard, pasteCount: number, lastPastedTargetKey: key },
  };
}

export function planDuplicate(
  doc: JsonObject,
  log: OperationLog,
  container: Container,
  selected: readonly JsonObject[],
): StageBatch & { newIds: string[] } {
  const objects = topLevelObjects(selected);
  if (objects.length === 0) throw new Error('Select at least one object to duplicate.');
  const { session, batch } = capturing(doc, log);
  const where = { slideId: container.slideId, ...(container.layerId ? { layerId: container.layerId } : {}) };
  if (objects.length === 1) {
    const only = objects[0]!;
    duplicateObject(session, {
      objectId: only.id,
      ...where,
      ...(finiteBounds(only.bounds) ? { offset: DUPLICATE_OFFSET } : {}),
    });
    const ops = batch().ops;
    return { label: `Duplicate ${displayName(only)}`, ops, newIds: insertedIds(ops) };
  }
  const allBounded = objects.every((o) => finiteBounds(o.bounds) !== undefined);
  pasteObjects(session, {
    source: { slideId: container.slideId, objectIds: objects.map((o) => o.id) },
    target: where,
    ...(allBounded ? { offset: DUPLICATE_OFFSET } : {}),
  });
  const ops = batch().ops;
  return { label: `Duplicate ${objects.length} objects`, ops, newIds: insertedIds(ops) };
}

// ---- arrange ----

export type ArrangeMode = 'front' | 'forward' | 'backward' | 'back';

function siblingsOf(doc: JsonObject, container: Container, id: string): JsonObject[] | undefined {
  const path = pathOf(doc, container, id);
  if (!path) return undefined;
  let v: unknown = doc;
  for (const k of path.slice(0, -1)) v = (v as Record<string | number, unknown>)[k as never];
  return Array.isArray(v) ? (v as JsonObject[]) : undefined;
}

/** Whether an arrange step could change anything. */
export function canArrange(
  doc: JsonObject,
  container: Container,
  selectedIds: readonly string[],
  towardsFront: boolean,
): boolean {
  const first = selectedIds[0];
  if (!first) return false;
  const siblings = siblingsOf(doc, container, first);
  if (!siblings) return false;
  const chosen = new Set(selectedIds);
  const flags = siblings.map((s) => chosen.has(String(s.id)));
  const order = towardsFront ? [...flags].reverse() : flags;
  let run = 0;
  while (run < order.length && order[run]) run++;
  return order.slice(run).some(Boolean);
}

export function planArrange(
  doc: JsonObject,
  container: Container,
  selected: readonly JsonObject[],
  mode: ArrangeMode,
): StageBatch {
  const first = selected[0];
  if (!first) return { label: 'Arrange objects', ops: [] };
  const working = deepCopy(doc);
  const siblings = () => siblingsOf(working, container, String(first.id)) ?? [];
  const chosen = new Set(selected.map((o) => String(o.id)));
  const ops: DocumentOperation[] = [];
  const step = (id: string, to: number) => {
    const from = siblings().findIndex((s) => s.id === id);
    if (from < 0 || from === to) return;
    const op = planReorder(working, id, to).ops[0]!;
    applyOperation(working, deepCopy(op));
    ops.push(op);
  };
  const inOrder = () =>
    siblings()
      .filter((s) => chosen.has(String(s.id)))
      .map((s) => String(s.id));
  if (mode === 'front') for (const id of inOrder()) step(id, siblings().length - 1);
  else if (mode === 'back') for (const id of inOrder().reverse()) step(id, 0);
  else if (mode === 'forward') {
    for (const id of inOrder().reverse()) {
      const at = siblings().findIndex((s) => s.id === id);
      const next = siblings()[at + 1];
      if (next && !chosen.has(String(next.id))) step(id, at + 1);
    }
  } else {
    for (const id of inOrder()) {
      const at = siblings().findIndex((s) => s.id === id);
      const prev = siblings()[at - 1];
      if (prev && !chosen.has(String(prev.id))) step(id, at - 1);
    }
  }
  const who = phrase(selected);
  const label = {
    front: `Bring ${who} to front`,
    forward: `Bring ${who} forward`,
    backward: `Send ${who} backward`,
    back: `Send ${who} to back`,
  }[mode];
  return { label, ops };
}

// ---- align and distribute ----

export type AlignMode = 'left' | 'center' | 'right' | 'top' | 'middle' | 'bottom';
const ALIGN_LABELS: Record<AlignMode, string> = {
  left: 'Align left',
  center: 'Align centre',
  right: 'Align right',
  top: 'Align top',
  middle: 'Align middle',
  bottom: 'Align bottom',
};

export function planAlign(
  doc: JsonObject,
  container: Container,
  selected: readonly JsonObject[],
  mode: AlignMode,
  canvas: Size | undefined,
): StageBatch {
  const bounded = selected.filter((o) => finiteBounds(o.bounds) !== undefined);
  if (bounded.length === 0 || (bounded.length === 1 && !canvas)) return { label: ALIGN_LABELS[mode], ops: [] };
  const edit = alignObjects(doc, {
    objectIds: bounded.map((o) => o.id),
    mode,
    slideId: container.slideId,
    ...(container.layerId ? { layerId: container.layerId } : {}),
    ...(canvas ? { canvasSize: canvas } : {}),
  });
  return { label: edit.label || ALIGN_LABELS[mode], ops: edit.ops };
}

export function planDistribute(
  doc: JsonObject,
  container: Container,
  selected: readonly JsonObject[],
  axis: 'horizontal' | 'vertical',
): StageBatch {
  const bounded = selected.filter((o) => finiteBounds(o.bounds) !== undefined);
  const fallback = axis === 'horizontal' ? 'Distribute horizontally' : 'Distribute vertically';
  if (bounded.length < 3) return { label: fallback, ops: [] };
  const edit = distributeObjects(doc, {
    objectIds: bounded.map((o) => o.id),
    axis,
    slideId: container.slideId,
    ...(container.layerId ? { layerId: container.layerId } : {}),
  });
  return { label: edit.label || fallback, ops: edit.ops };
}
