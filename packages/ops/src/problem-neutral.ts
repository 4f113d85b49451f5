// Batches that cannot change what the document validation reports, so their check costs nothing
// whatever the course size: each operation moves or sizes an object whose bounds already hold
// numbers to other numbers. The course schema asks of bounds only that x and y be numbers and width
// and height numbers of at least 0, and the semantic checks only that an object has bounds.
import type { DocumentOperation } from './types';

const FIELDS = new Set(['x', 'y', 'width', 'height']);

function boundsValueSet(op: DocumentOperation): boolean {
  if (op.kind !== 'set' || op.target.type !== 'object' || op.prop.length !== 2 || op.prop[0] !== 'bounds') return false;
  const field = op.prop[1];
  const value = op.after;
  if (typeof field !== 'string' || !FIELDS.has(field) || typeof value !== 'number' || !Number.isFinite(value))
    return false;
  return field === 'x' || field === 'y' || value >= 0;
}

/**
 * True when the operations and their inverses are all such bounds changes: the inverse of each
 * operation setting a number shows that a number stood there before.
 */
export function problemNeutral(ops: readonly DocumentOperation[], inverses: readonly DocumentOperation[]): boolean {
  return (
    ops.length > 0 && ops.length === inverses.length && ops.every(boundsValueSet) && inverses.every(boundsValueSet)
  );
}
