// Applying one operation in place and building its exact inverse.
import { ImmutableIdError, InvalidOperationError, OrphanedOmissionError } from './errors';
import {
  deepCopy,
  hasOwn,
  identity,
  isContainer,
  isObject,
  parsePointerIndex,
  pointerOf,
  setKey,
  type JsonObject,
  type JsonValue,
  type Unwrap,
} from './json';
import { listIndex, resolveTarget, walkProperty, type Path } from './resolve';
import type { DocumentOperation, InsertOperation, MoveOperation, RemoveOperation, SetOperation } from './types';

export interface OrphanRecord {
  omissionIndex: number;
  omission: JsonObject;
  omissionPath: string;
  removedPrefix: string;
}

export interface OmissionShift {
  omissionIndex: number;
  beforePath: string;
  afterPath: string;
}

export interface ApplyOptions {
  deferOrphanCheck?: boolean;
  onOrphanedOmissions?: (orphans: OrphanRecord[]) => void;
  unwrap?: Unwrap;
  /** Told where the operation changes the document, before it does. */
  onChange?: (path: Path) => void;
  /**
   * The operation is the caller's own copy and is never changed afterwards, so the inverse may
   * hold its values instead of copies of them (the document still gets copies).
   */
  ownsOperation?: boolean;
}

function omissionsOf(doc: JsonObject): JsonValue[] {
  const list = doc.omissions;
  return Array.isArray(list) ? list : [];
}

/** Splits an omission path below a list into its position and the rest. */
function positionBelow(path: string, listPointer: string): { index: number; rest: string } | undefined {
  const prefix = listPointer + '/';
  if (!path.startsWith(prefix)) return undefined;
  const tail = path.slice(prefix.length);
  const slash = tail.indexOf('/');
  const segment = slash < 0 ? tail : tail.slice(0, slash);
  const index = parsePointerIndex(segment);
  if (index === undefined) return undefined;
  return { index, rest: slash < 0 ? '' : tail.slice(slash) };
}

/** Rewrites omission positions under a list; the omissions list itself never shifts. */
function remapOmissions(
  doc: JsonObject,
  listPointer: string,
  map: (index: number, omissionIndex: number) => number,
): OmissionShift[] {
  if (listPointer === '/omissions') return [];
  const shifts: OmissionShift[] = [];
  omissionsOf(doc).forEach((record, omissionIndex) => {
    if (!isObject(record) || typeof record.path !== 'string') return;
    const hit = positionBelow(record.path, listPointer);
    if (!hit) return;
    const next = map(hit.index, omissionIndex);
    if (next === hit.index) return;
    const afterPath = `${listPointer}/${next}${hit.rest}`;
    shifts.push({ omissionIndex, beforePath: record.path, afterPath });
    record.path = afterPath;
  });
  return shifts;
}

/** `inner`: the path from the operation's property down to here, grown and shrunk in place. */
function checkIds(before: unknown, after: unknown, op: SetOperation, inner: Path): void {
  if (!isContainer(before) || !isContainer(after)) return;
  if (Array.isArray(before) !== Array.isArray(after)) return;
  if (!Array.isArray(before) && hasOwn(before, 'id') && before.id !== undefined) {
    const afterObj = after as JsonObject;
    if (!hasOwn(afterObj, 'id') || afterObj.id !== before.id) {
      throw new ImmutableIdError(op.target, [...op.prop, ...inner, 'id']);
    }
  }
  if (Array.isArray(before)) {
    const a = after as JsonValue[];
    const n = Math.min(before.length, a.length);
    for (let i = 0; i < n; i++) {
      inner.push(i);
      checkIds(before[i], a[i], op, inner);
      inner.pop();
    }
    return;
  }
  const a = after as JsonObject;
  for (const key of Object.keys(before)) {
    if (key === 'id' || !hasOwn(a, key)) continue;
    inner.push(key);
    checkIds(before[key], a[key], op, inner);
    inner.pop();
  }
}

function reorderKeys(obj: JsonObject, keyOrder: readonly string[]): void {
  const entries = Object.keys(obj);
  const present = new Set(entries);
  const order = keyOrder.filter((k) => present.has(k));
  const listed = new Set(order);
  const final = [...order, ...entries.filter((k) => !listed.has(k))];
  const values = final.map((k) => obj[k]);
  for (const k of entries) delete obj[k];
  final.forEach((k, i) => setKey(obj, k, values[i]));
}

function applySet(doc: JsonObject, op: SetOperation, unwrap: Unwrap, options: ApplyOptions): SetOperation {
  const resolved = resolveTarget(doc, op.target);
  const { parent, lastKey, fullPath } = walkProperty(resolved, op.prop);
  if (lastKey === 'id') throw new ImmutableIdError(op.target, op.prop);
  options.onChange?.(fullPath);
  const parentPath = fullPath.slice(0, -1).join('/');
  if (Array.isArray(parent)) {
    const index = typeof lastKey === 'number' ? lastKey : undefined;
    if (index === undefined || index < 0 || index >= parent.length) {
      throw new InvalidOperationError(`Array index "${lastKey}" out of bounds for 'set' at /${parentPath}`);
    }
    if (op.after === undefined) {
      throw new InvalidOperationError(
        `Cannot 'set' an array element to undefined at /${parentPath}/${lastKey}; use 'remove' instead`,
      );
    }
    const old = parent[index]!;
    checkIds(old, op.after, op, []);
    parent[index] = deepCopy(op.after, unwrap);
    return {
      kind: 'set',
      target: deepCopy(op.target),
      prop: deepCopy(op.prop),
      before: options.ownsOperation ? op.after : deepCopy(op.after, unwrap),
      after: old,
    };
  }
  const key = String(lastKey);
  const existed = hasOwn(parent, key) && parent[key] !== undefined;
  const old = existed ? parent[key] : undefined;
  const keyOrder = Object.keys(parent);
  checkIds(old, op.after, op, []);
  if (op.after === undefined) {
    delete parent[key];
  } else {
    setKey(parent, key, deepCopy(op.after, unwrap));
    if (op.keyOrder) reorderKeys(parent, op.keyOrder);
  }
  const inverse: SetOperation = { kind: 'set', target: deepCopy(op.target), prop: deepCopy(op.prop) };
  if (op.after !== undefined) inverse.before = options.ownsOperation ? op.after : deepCopy(op.after, unwrap);
  if (old !== undefined) inverse.after = old;
  if (existed && op.after === undefined) inverse.keyOrder = keyOrder;
  return inverse;
}

function listAt(
  op: DocumentOperation,
  doc: JsonObject,
  verb: string,
  options: ApplyOptions,
): { list: JsonValue[]; pointer: string; pathText: string } {
  const resolved = resolveTarget(doc, op.target);
  const { parent, lastKey, fullPath } = walkProperty(resolved, op.prop);
  const value = Array.isArray(parent)
    ? typeof lastKey === 'number'
      ? parent[lastKey]
      : undefined
    : hasOwn(parent, String(lastKey))
      ? parent[String(lastKey)]
      : undefined;
  const pathText = fullPath.join('/');
  if (!Array.isArray(value)) throw new InvalidOperationError(`Target of '${verb}' at /${pathText} is not an array`);
  options.onChange?.(fullPath);
  return { list: value, pointer: pointerOf(fullPath), pathText };
}

function applyInsert(doc: JsonObject, op: InsertOperation, unwrap: Unwrap, options: ApplyOptions): RemoveOperation {
  const { list, pointer, pathText } = listAt(op, doc, 'insert', options);
  const index = op.index;
  if (!Number.isInteger(index) || index < 0 || index > list.length) {
    throw new InvalidOperationError(`Insert index ${index} out of bounds (length ${list.length}) at /${pathText}`);
  }
  const keep = new Set(op.unshiftedOmissionIndices ?? []);
  list.splice(index, 0, deepCopy(op.value, unwrap));
  remapOmissions(doc, pointer, (i, omissionIndex) => (i >= index && !keep.has(omissionIndex) ? i + 1 : i));
  return {
    kind: 'remove',
    target: deepCopy(op.target),
    prop: deepCopy(op.prop),
    index,
    value: options.ownsOperation ? op.value : deepCopy(op.value, unwrap),
  };
}

function applyRemove(doc: JsonObject, op: RemoveOperation, options: ApplyOptions): InsertOperation {
  const { list, pointer, pathText } = listAt(op, doc, 'remove', options);
  const index = op.index;
  if (!Number.isInteger(index) || index < 0 || index >= list.length) {
    throw new InvalidOperationError(`Remove index ${index} out of bounds (length ${list.length}) at /${pathText}`);
  }
  const removedPrefix = `${pointer}/${index}`;
  const orphans: OrphanRecord[] = [];
  if (pointer !== '/omissions') {
    omissionsOf(doc).forEach((record, omissionIndex) => {
      if (!isObject(record) || typeof record.path !== 'string') return;
      if (record.path === removedPrefix || record.path.startsWith(removedPrefix + '/')) {
        orphans.push({ omissionIndex, omission: record, omissionPath: record.path, removedPrefix });
      }
    });
  }
  if (orphans.length > 0 && !options.deferOrphanCheck) {
    const first = orphans[0]!;
    throw new OrphanedOmissionError(first.omissionIndex, first.omissionPath, removedPrefix);
  }
  const [removed] = list.splice(index, 1);
  remapOmissions(doc, pointer, (i) => (i > index ? i - 1 : i));
  if (orphans.length > 0) options.onOrphanedOmissions?.(orphans);
  const inverse: InsertOperation = {
    kind: 'insert',
    target: deepCopy(op.target),
    prop: deepCopy(op.prop),
    index,
    value: removed!,
  };
  if (orphans.length > 0) inverse.unshiftedOmissionIndices = orphans.map((o) => o.omissionIndex);
  return inverse;
}

function applyMove(doc: JsonObject, op: MoveOperation, options: ApplyOptions): MoveOperation {
  const { list, pointer } = listAt(op, doc, 'move', options);
  const { fromIndex, toIndex } = op;
  if (!Number.isInteger(fromIndex) || fromIndex < 0 || fromIndex >= list.length) {
    throw new InvalidOperationError(`Move fromIndex ${fromIndex} out of bounds (length ${list.length})`);
  }
  if (!Number.isInteger(toIndex) || toIndex < 0 || toIndex >= list.length) {
    throw new InvalidOperationError(`Move toIndex ${toIndex} out of bounds (length ${list.length})`);
  }
  if (fromIndex !== toIndex) {
    const [element] = list.splice(fromIndex, 1);
    list.splice(toIndex, 0, element!);
    remapOmissions(doc, pointer, (i) => {
      if (i === fromIndex) return toIndex;
      if (fromIndex < toIndex && i > fromIndex && i <= toIndex) return i - 1;
      if (fromIndex > toIndex && i >= toIndex && i < fromIndex) return i + 1;
      return i;
    });
  }
  return { kind: 'move', target: deepCopy(op.target), prop: deepCopy(op.prop), fromIndex: toIndex, toIndex: fromIndex };
}

/** Applies one operation in place and returns its inverse; refuses before touching the document. */
export function applyOperation(
  document: unknown,
  operation: DocumentOperation,
  options: ApplyOptions = {},
): DocumentOperation {
  if (!isObject(document)) throw new InvalidOperationError('Target document must be a non-null object');
  const unwrap = options.unwrap ?? identity;
  const op = unwrap(operation) as DocumentOperation;
  switch (isObject(op) ? op.kind : undefined) {
    case 'set':
      return applySet(document, op as SetOperation, unwrap, options);
    case 'insert':
      return applyInsert(document, op as InsertOperation, unwrap, options);
    case 'remove':
      return applyRemove(document, op as RemoveOperation, options);
    case 'move':
      return applyMove(document, op as MoveOperation, options);
    default:
      throw new InvalidOperationError(`Unsupported operation kind: ${JSON.stringify(op)}`);
  }
}

export { listIndex };
