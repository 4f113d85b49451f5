// Only plain, finite, acyclic JSON may enter a batch or the document.
import { BatchRejectedError, problem } from './errors';
import { deepCopy, escapePointerSegment, identity, isObject, setKey, type Unwrap } from './json';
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

interface Frame {
  value: unknown;
  parent: Frame | undefined;
  key: string;
  depth: number;
  exit?: object;
}

/** The pointer of a frame, built only when a refusal needs it. */
function pathOf(frame: Frame | undefined, basePath: string): string {
  const keys: string[] = [];
  for (let f = frame; f && f.parent; f = f.parent) keys.push(escapePointerSegment(f.key));
  return (
    basePath +
    keys
      .reverse()
      .map((k) => '/' + k)
      .join('')
  );
}

/** Refuses anything that is not plain JSON data, naming the pointer of the offending value. */
export function checkBatchData(value: unknown, unwrap: Unwrap = identity, basePath = ''): void {
  const walking = new Set<object>();
  // Explicit stack: documents can be deep and wide.
  const stack: Frame[] = [{ value, parent: undefined, key: '', depth: 0 }];
  while (stack.length > 0) {
    const frame = stack.pop()!;
    if (frame.exit) {
      walking.delete(frame.exit);
      continue;
    }
    const current = unwrap === identity ? frame.value : unwrap(frame.value);
    const t = typeof current;
    if (current === undefined || current === null || t === 'string' || t === 'boolean') continue;
    if (t === 'number') {
      if (!Number.isFinite(current)) refuse(pathOf(frame, basePath), NOT_JSON, NOT_JSON_HINT);
      continue;
    }
    if (t !== 'object') refuse(pathOf(frame, basePath), NOT_JSON, NOT_JSON_HINT);
    const obj = current as object;
    if (walking.has(obj)) refuse(pathOf(frame, basePath), NOT_JSON, NOT_JSON_HINT);
    const isList = Array.isArray(obj);
    const proto = Object.getPrototypeOf(obj);
    if (!(proto === null || proto === Object.prototype || (isList && proto === Array.prototype))) {
      refuse(pathOf(frame, basePath), NOT_PLAIN, NOT_PLAIN_HINT);
    }
    const depth = isList ? frame.depth : frame.depth + 1;
    if (depth > MAX_BATCH_OBJECT_DEPTH) refuse(pathOf(frame, basePath), NOT_JSON, NOT_JSON_HINT);
    walking.add(obj);
    stack.push({ value: undefined, parent: undefined, key: '', depth, exit: obj });
    if (isList) {
      const list = obj as unknown[];
      for (let i = list.length - 1; i >= 0; i--) {
        const member = list[i];
        if (member === null || typeof member === 'string' || typeof member === 'boolean' || member === undefined)
          continue;
        stack.push({ value: member, parent: frame, key: String(i), depth });
      }
      continue;
    }
    const record = obj as Record<string, unknown>;
    const keys = Object.keys(record);
    for (let i = keys.length - 1; i >= 0; i--) {
      const key = keys[i]!;
      const descriptor = Object.getOwnPropertyDescriptor(record, key)!;
      if (descriptor.get || descriptor.set)
        refuse(pathOf({ value: undefined, parent: frame, key, depth }, basePath), ACCESSOR, ACCESSOR_HINT);
      const member = descriptor.value;
      if (member === null || typeof member === 'string' || typeof member === 'boolean' || member === undefined)
        continue;
      stack.push({ value: member, parent: frame, key, depth });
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
  const quick = quickOperations(list, unwrap);
  if (quick) return quick;
  // Something to refuse, or nesting too deep for the quick pass: the full walk names the pointer.
  checkBatchData(list, unwrap);
  return list.map((raw) => keysOfKind(unwrap(raw), (value) => deepCopy(value, unwrap)));
}

const REFUSED = Symbol('refused');
/** Lists nested deeper than this leave the recursive quick pass for the walk with its own stack. */
const QUICK_CONTAINER_LIMIT = 1000;

const isPlainRecordProto = (proto: unknown) => proto === null || proto === Object.prototype;

/**
 * What checkBatchData accepts, copied as deepCopy would copy it (`copy`) or only checked, in one
 * recursive pass without the walk's frames; REFUSED at anything the walk might refuse. A cycle
 * nests without end and so meets the container limit.
 */
function quickValue(value: unknown, unwrap: Unwrap, depth: number, containers: number, copy: boolean): unknown {
  const current = unwrap === identity ? value : unwrap(value);
  const t = typeof current;
  if (t !== 'object') {
    if (t === 'number') return Number.isFinite(current) ? current : REFUSED;
    return t === 'string' || t === 'boolean' || t === 'undefined' ? current : REFUSED;
  }
  if (current === null) return null;
  if (containers >= QUICK_CONTAINER_LIMIT) return REFUSED;
  const proto = Object.getPrototypeOf(current);
  if (Array.isArray(current)) {
    if (proto !== Array.prototype) return REFUSED;
    const list = current as unknown[];
    const out: unknown[] | undefined = copy ? new Array(list.length) : undefined;
    for (let i = 0; i < list.length; i++) {
      const member = quickValue(list[i], unwrap, depth, containers + 1, copy);
      if (member === REFUSED) return REFUSED;
      if (out) out[i] = member;
    }
    return out ?? current;
  }
  if (!isPlainRecordProto(proto) || depth + 1 > MAX_BATCH_OBJECT_DEPTH) return REFUSED;
  const record = current as Record<string, unknown>;
  const out: Record<string, unknown> | undefined = copy ? {} : undefined;
  const keys = Object.keys(record);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i]!;
    const descriptor = Object.getOwnPropertyDescriptor(record, key)!;
    if (descriptor.get || descriptor.set) return REFUSED;
    const member = quickValue(descriptor.value, unwrap, depth + 1, containers + 1, copy);
    if (member === REFUSED) return REFUSED;
    if (out && member !== undefined) setKey(out, key, member);
  }
  return out ?? current;
}

/** normalizeOperations for lists it accepts: every key checked, only the kept ones copied. */
function quickOperations(list: unknown[], unwrap: Unwrap): DocumentOperation[] | undefined {
  if (Object.getPrototypeOf(list) !== Array.prototype) return undefined;
  const ops: DocumentOperation[] = new Array(list.length);
  for (let i = 0; i < list.length; i++) {
    const op = unwrap(list[i]);
    if (!isObject(op) || !isPlainRecordProto(Object.getPrototypeOf(op))) return undefined;
    // Read without calling a getter: the full walk refuses accessors before anything reads them.
    const kind = Object.getOwnPropertyDescriptor(op, 'kind')?.value;
    if (typeof kind !== 'string' || !Object.prototype.hasOwnProperty.call(KEYS_OF_KIND, kind)) return undefined;
    const kept = KEYS_OF_KIND[kind]!;
    const values: unknown[] = new Array(kept.length);
    const found: boolean[] = new Array(kept.length).fill(false);
    const keys = Object.keys(op);
    for (let k = 0; k < keys.length; k++) {
      const key = keys[k]!;
      const descriptor = Object.getOwnPropertyDescriptor(op, key)!;
      if (descriptor.get || descriptor.set) return undefined;
      const at = kept.indexOf(key);
      const value = quickValue(descriptor.value, unwrap, 1, 2, at >= 0);
      if (value === REFUSED) return undefined;
      if (at >= 0) {
        values[at] = value;
        found[at] = true;
      }
    }
    const out: Record<string, unknown> = {};
    for (let at = 0; at < kept.length; at++) {
      const key = kept[at]!;
      // A kept key that is inherited or not enumerable is read as the full path reads it.
      if (!found[at] && key in op) return undefined;
      if (values[at] !== undefined) out[key] = values[at];
    }
    ops[i] = out as unknown as DocumentOperation;
  }
  return ops;
}

/** A fresh operation holding only the keys of its kind, each value passed through `take`. */
function keysOfKind(op: unknown, take: (value: unknown) => unknown): DocumentOperation {
  const kind = isObject(op) ? op.kind : undefined;
  const keys =
    typeof kind === 'string' && Object.prototype.hasOwnProperty.call(KEYS_OF_KIND, kind)
      ? KEYS_OF_KIND[kind]
      : undefined;
  if (!keys || !isObject(op)) refuse('', 'Unknown operation kind', 'Try: use set, insert, remove or move.');
  const out: Record<string, unknown> = {};
  for (const key of keys) {
    if (op[key] !== undefined) out[key] = take(op[key]);
  }
  return out as unknown as DocumentOperation;
}

/** Whether no value nests objects deeper than the limit (lists add no depth, as above). */
function withinObjectDepth(value: unknown): boolean {
  const values: unknown[] = [value];
  const depths: number[] = [0];
  while (values.length > 0) {
    const current = values.pop();
    const depth = depths.pop()!;
    if (typeof current !== 'object' || current === null) continue;
    if (Array.isArray(current)) {
      for (const member of current) {
        if (typeof member !== 'object' || member === null) continue;
        values.push(member);
        depths.push(depth);
      }
      continue;
    }
    const inner = depth + 1;
    if (inner > MAX_BATCH_OBJECT_DEPTH) return false;
    for (const key in current) {
      const member = (current as Record<string, unknown>)[key];
      if (typeof member !== 'object' || member === null) continue;
      values.push(member);
      depths.push(inner);
    }
  }
  return true;
}

/**
 * `normalizeOperations` for operations JSON.parse has just made: such values are plain, acyclic,
 * finite and unshared by construction, so only the nesting limit is checked and nothing is copied.
 */
export function normalizeParsedOperations(ops: unknown[]): DocumentOperation[] {
  // Too deep: the full check refuses with the pointer of the offending value.
  if (!withinObjectDepth(ops)) return normalizeOperations(ops);
  return ops.map((op) => keysOfKind(op, (value) => value));
}
