// Batches that only moved or sized objects: views that show no geometry need not follow them.
import type { DocumentOperation, OperationLogEntry } from '@dunmarrow/ops';

const setsBounds = (op: DocumentOperation) =>
  op.kind === 'set' && op.target.type === 'object' && op.prop.length > 0 && op.prop[0] === 'bounds';

/** True when the entry and its inverses set nothing but objects' bounds. */
export function onlyBounds(entry: Pick<OperationLogEntry, 'ops' | 'inverses'>): boolean {
  return entry.ops.length > 0 && entry.ops.every(setsBounds) && entry.inverses.every(setsBounds);
}

const place = (v: unknown) => typeof v === 'number' && Number.isFinite(v);
// One coordinate of a position the object already had, set to another: no size, no bounds made or dropped.
const movesPlace = (op: DocumentOperation) => {
  const { before, after } = op as { before?: unknown; after?: unknown };
  return (
    setsBounds(op) &&
    op.prop.length === 2 &&
    (op.prop[1] === 'x' || op.prop[1] === 'y') &&
    place(before) &&
    place(after)
  );
};

/**
 * True when the entry and its inverses only moved objects that had a place: what follows sizes,
 * text fitting or whether an object has a place at all (command availability) stays as it was.
 */
export function onlyMoved(entry: Pick<OperationLogEntry, 'ops' | 'inverses'>): boolean {
  return entry.ops.length > 0 && entry.ops.every(movesPlace) && entry.inverses.every(movesPlace);
}
