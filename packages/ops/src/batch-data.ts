// Only plain, finite, acyclic JSON may enter a batch or the document.
import { BatchRejectedError, problem } from './errors';
import { deepCopy, escapePointerSegment, identity, isObject, type Unwrap } from './json';
import type { DocumentOperation } from './types';

export const MAX_BATCH_OBJECT_DEPTH = 260;

const NOT_JSON = 'Batch data must be finite, acyclic JSON data within the ZOZ nesting limit';
const NOT_JSON_HINT = 'Try: provide plain JSON values without cycles, functions or non-finite numbers.';
const NOT_PLAIN = 'Batch data must use plain JSON objects and arrays';
const NOT_PLAIN_HINT = 'Try: convert class instances to explicit JSON data.';
const ACCESSOR = 'Accessors are not course data';
const ACCESSOR_HINT = 'Try: provide plain JSON values.';

function refuse(path: string, message: string, hint: string): never {
  throw new BatchRejectedError([problem(path, message, hint)]);
}

/** Refuses anything that is not plain JSON data, naming the pointer of the offending value. */
export function checkBatchData(value: unknown, unwrap: Unwrap = identity, basePath = ''): void {
  const walking = new Set<object>();
  // Explicit stack: documents can be deep and wide.
  type Frame = { value: unknown; path: string; depth: number; exit?: object };
  const stack: Frame[] = [{ value, path: basePath, depth: 0 }];
  while (stack.length > 0) {
    const frame = stack.pop()!;
    if (frame.exit) {
      walking.delete(frame.exit);
      continue;
    }
    const current = unwrap(frame.value);
    const t = typeof current;
    if (current === undefined || current === null || t === 'string' || t === 'boolean') continue;
    if (t === 'number') {
      if (!Number.isFinite(current)) refuse(frame.path, NOT_JSON, NOT_JSON_HINT);
      continue;
    }
    if (t !== 'object') refuse(frame.path, NOT_JSON, NOT_JSON_HINT);
    const obj = current as object;
    if (walking.has(obj)) refuse(frame.path, NOT_JSON, NOT_JSON_HINT);
    const isList = Array.isArray(obj);
    const proto = Object.getPrototypeOf(obj);
    if (!(proto === null || proto === Object.prototype || (isList && proto === Array.prototype))) {
      refuse(frame.path, NOT_PLAIN, NOT_PLAIN_HINT);
    }
    const depth = isList ? frame.depth : frame.depth + 1;
    if (depth > MAX_BATCH_OBJECT_DEPTH) refuse(frame.path, NOT_JSON, NOT_JSON_HINT);
    walking.add(obj);
    stack.push({ value: undefined, path: frame.path, depth, exit: obj });
    const keys = Object.keys(obj);
    for (let i = keys.length - 1; i >= 0; i--) {
      const key = keys[i]!;
      const descriptor = Object.getOwnPropertyDescriptor(obj, key);
      const childPath = `${frame.path}/${escapePointerSegment(key)}`;
      if (descriptor && (descriptor.get || descriptor.set)) refuse(childPath, ACCESSOR, ACCESSOR_HINT);
      stack.push({ value: (obj as Record<string, unknown>)[key], path: childPath, depth });
    }
  }
}

const KEYS_OF_KIND: Record<string, readonly string[]> = {
  set: ['kind', 'target', 'prop', 'after'],
  insert: ['kind', 'target', 'prop', 'index', 'value'],
  remove: ['kind', 'target', 'prop', 'index'],
  move: ['kind', 'target', 'prop', 'fromIndex', 'toIndex'],
};

/** Fresh operations holding only the keys of their kind (callers' before/value are dropped). */
export function normalizeOperations(ops: unknown, unwrap: Unwrap = identity): DocumentOperation[] {
  const list = unwrap(ops);
  if (!Array.isArray(list)) refuse('', 'Batch ops must be an array', 'Try: provide an array of operations.');
  checkBatchData(list, unwrap);
  return list.map((raw) => {
    const op = unwrap(raw);
    const kind = isObject(op) ? op.kind : undefined;
    const keys = typeof kind === 'string' && Object.prototype.hasOwnProperty.call(KEYS_OF_KIND, kind) ? KEYS_OF_KIND[kind] : undefined;
    if (!keys || !isObject(op)) refuse('', 'Unknown operation kind', 'Try: use set, insert, remove or move.');
    const out: Record<string, unknown> = {};
    for (const key of keys) {
      if (op[key] !== undefined) out[key] = deepCopy(op[key], unwrap);
    }
    return out as unknown as DocumentOperation;
  });
}
