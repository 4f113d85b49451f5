// Batches that only moved or sized objects: views that show no geometry need not follow them.
import type { DocumentOperation, OperationLogEntry } from '@dunmarrow/ops';

const setsBounds = (op: DocumentOperation) =>
  op.kind === 'set' && op.target.type === 'object' && op.prop.length > 0 && op.prop[0] === 'bounds';

/** True when the entry and its inverses set nothing but objects' bounds. */
export function onlyBounds(entry: Pick<OperationLogEntry, 'ops' | 'inverses'>): boolean {
  return entry.ops.length > 0 && entry.ops.every(setsBounds) && entry.inverses.every(setsBounds);
}
