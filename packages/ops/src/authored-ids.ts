// Ids of the form new-<kind>-<n> that builders issue; a number is never issued twice.
import { checkBatchData } from './batch-data';
import { BatchRejectedError, problem } from './errors';
import { isContainer } from './json';

export const AUTHORED_ID = /^new-([a-z][a-z0-9-]{0,39})-(\d+)$/;
const KIND = /^[a-z][a-z0-9-]{0,39}$/;

/** Authored ids in `id` and `blankId` members at any depth, except below a `target` member. */
export function collectAuthoredIds(value: unknown, into: Set<string> = new Set()): Set<string> {
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    const current = stack.pop();
    if (!isContainer(current)) continue;
    if (Array.isArray(current)) {
      for (const v of current) stack.push(v);
      continue;
    }
    for (const key of Object.keys(current)) {
      const member = current[key];
      if ((key === 'id' || key === 'blankId') && typeof member === 'string' && AUTHORED_ID.test(member))
        into.add(member);
      if (key === 'target') continue;
      if (isContainer(member)) stack.push(member);
    }
  }
  return into;
}

/** The number of an authored id of the given kind, or undefined when it is not one. */
export function authoredNumber(id: string, kind: string): bigint | undefined {
  const prefix = `new-${kind}-`;
  if (!id.startsWith(prefix)) return undefined;
  const digits = id.slice(prefix.length);
  return /^\d+$/.test(digits) ? BigInt(digits) : undefined;
}

/** Links a log's entries list to its retired ids, so passing the entries as pending counts them. */
export const retiredIdsOfEntries = new WeakMap<object, () => Iterable<string>>();

export function nextAuthoredId(
  document: unknown,
  kind: string,
  extraIds: Iterable<string> = [],
  pending?: unknown,
): string {
  if (typeof kind !== 'string' || !KIND.test(kind)) {
    throw new BatchRejectedError([
      problem(
        '',
        'Invalid authored id kind',
        'Try: use a short lowercase kind such as slide, section, object or block.',
      ),
    ]);
  }
  checkBatchData(document);
  checkBatchData(pending);
  return nextAmong(knownAuthoredIds(document, pending, extraIds), kind);
}

/** Authored ids of a document, of pending entries (with the retired ids linked to them) and extra ids. */
export function knownAuthoredIds(document: unknown, pending?: unknown, extraIds: Iterable<string> = []): Set<string> {
  const ids = collectAuthoredIds(document);
  collectAuthoredIds(pending, ids);
  for (const id of extraIds) ids.add(id);
  if (typeof pending === 'object' && pending !== null) {
    const retired = retiredIdsOfEntries.get(pending);
    if (retired) for (const id of retired()) ids.add(id);
  }
  return ids;
}

/** The next id of a kind after every id in the given sets. */
export function nextAmong(ids: Iterable<string>, kind: string, extraIds: Iterable<string> = []): string {
  if (typeof kind !== 'string' || !KIND.test(kind)) throw invalidKind();
  let highest = 0n;
  for (const list of [ids, extraIds]) {
    for (const id of list) {
      const n = authoredNumber(id, kind);
      if (n !== undefined && n > highest) highest = n;
    }
  }
  return `new-${kind}-${highest + 1n}`;
}

const invalidKind = () =>
  new BatchRejectedError([
    problem('', 'Invalid authored id kind', 'Try: use a short lowercase kind such as slide, section, object or block.'),
  ]);

/** For storage: only the highest-numbered id of each kind, sorted by text. */
export function reduceAuthoredIds(ids: Iterable<string>): string[] {
  const best = new Map<string, { n: bigint; id: string }>();
  for (const id of ids) {
    const m = AUTHORED_ID.exec(id);
    if (!m) continue;
    const kind = m[1]!;
    const n = BigInt(m[2]!);
    const current = best.get(kind);
    if (!current || n > current.n) best.set(kind, { n, id });
  }
  return [...best.values()].map((b) => b.id).sort();
}

/** Issues many authored ids in one request with a single scan of the document and the log. */
export class IdAllocator {
  private highest = new Map<string, bigint>();
  private seen = new Set<string>();

  constructor(document: unknown, pending?: unknown, extraIds: Iterable<string> = []) {
    for (const id of knownAuthoredIds(document, pending, extraIds)) this.note(id);
  }

  /** An allocator over ids already gathered, such as a log's scan of its document and history. */
  static over(ids: Iterable<string>): IdAllocator {
    const allocator = new IdAllocator(undefined);
    for (const id of ids) allocator.note(id);
    return allocator;
  }

  private note(id: string): void {
    this.seen.add(id);
    const m = AUTHORED_ID.exec(id);
    if (!m) return;
    // A kind may itself end in "-<digits>"; record every split so each reading stays unique.
    const parts = id.slice(4).split('-');
    for (let i = 1; i < parts.length; i++) {
      const digits = parts.slice(i).join('-');
      if (!/^\d+$/.test(digits)) continue;
      const kind = parts.slice(0, i).join('-');
      const n = BigInt(digits);
      if ((this.highest.get(kind) ?? 0n) < n) this.highest.set(kind, n);
    }
  }

  next(kind: string): string {
    if (!KIND.test(kind)) {
      throw new BatchRejectedError([
        problem(
          '',
          'Invalid authored id kind',
          'Try: use a short lowercase kind such as slide, section, object or block.',
        ),
      ]);
    }
    const n = (this.highest.get(kind) ?? 0n) + 1n;
    this.highest.set(kind, n);
    const id = `new-${kind}-${n}`;
    this.seen.add(id);
    return id;
  }
}
