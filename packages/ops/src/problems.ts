// Validation problems of a document and their position-independent keys.
import { checkBatchData } from './batch-data';
import { hintFor } from './hints';
import { escapePointerSegment, isContainer, isObject, parsePointerIndex, splitPointer, type Unwrap } from './json';
import type { Problem } from './errors';

export interface ValidationIssue {
  path: string;
  message: string;
}

/** The validation the log measures batches against (the course-document package supplies it). */
export interface DocumentValidator {
  /** `depthChecked`: the caller has just found the document within the nesting limits. */
  validateDocument(
    doc: unknown,
    options?: { depthChecked?: boolean },
  ): { schemaErrors: ValidationIssue[]; semanticErrors: ValidationIssue[] };
  checkSemantics(doc: unknown): ValidationIssue[];
  /**
   * Optional: whether the document is within the nesting limits and the given slides meet the
   * schema, where the whole check would test those slides alone; undefined where it would not.
   */
  slidesMeetSchema?(doc: unknown, slideIndices: Iterable<number>): boolean | undefined;
  /**
   * Optional: for a document without problems whose values at `paths` were just replaced by
   * others, true when it is certainly still without problems; false leaves it to the whole check.
   */
  changesKeepValid?(doc: unknown, paths: readonly (readonly (string | number)[])[]): boolean;
}

const SEMANTICS_NEED_SCHEMA =
  'Semantic checks require structurally valid ZOZ data; fix the reported schema problems first.';

/** `dataChecked`: the caller knows the document is plain data (a checked state changed only by checked values). */
export function documentProblems(
  doc: unknown,
  validator: DocumentValidator,
  unwrap?: Unwrap,
  dataChecked = false,
): Problem[] {
  if (!dataChecked) checkBatchData(doc, unwrap);
  const result = validator.validateDocument(doc);
  const issues: ValidationIssue[] = [...result.schemaErrors];
  if (result.schemaErrors.length > 0) {
    try {
      issues.push(...validator.checkSemantics(doc));
    } catch {
      issues.push({ path: '', message: SEMANTICS_NEED_SCHEMA });
    }
  } else {
    issues.push(...result.semanticErrors);
  }
  return issues.map((i) => ({ path: i.path, message: i.message, hint: hintFor(i.message) }));
}

/**
 * The problems of a document after a change confined to some slides, from a state without problems:
 * when those slides still meet the schema, the rest of the schema result is that of the earlier
 * state (none), so only the semantic checks run. Undefined where the whole check is needed.
 */
export function touchedSlideProblems(
  doc: unknown,
  validator: DocumentValidator,
  slideIndices: ReadonlySet<number>,
): Problem[] | undefined {
  if (slideIndices.size === 0 || validator.slidesMeetSchema?.(doc, slideIndices) !== true) return undefined;
  let issues: ValidationIssue[];
  try {
    issues = validator.checkSemantics(doc);
  } catch {
    return undefined; // the whole check reports such a failure in its own words
  }
  return issues.map((i) => ({ path: i.path, message: i.message, hint: hintFor(i.message) }));
}

/** Replaces list positions by the ids of the entities they lead to. */
export function stablePath(doc: unknown, pointer: string): string {
  const segments = splitPointer(pointer);
  let current: unknown = doc;
  let stableAt = -1;
  let stableId = '';
  let parentIsList = false;
  let found = true;
  for (let i = 0; i < segments.length; i++) {
    if (!isContainer(current)) {
      found = false;
      break;
    }
    const segment = segments[i]!;
    parentIsList = Array.isArray(current);
    let next: unknown;
    if (Array.isArray(current)) {
      const index = parsePointerIndex(segment);
      next = index === undefined ? undefined : current[index];
    } else {
      next = Object.prototype.hasOwnProperty.call(current, segment) ? current[segment] : undefined;
    }
    if (next === undefined) {
      found = false;
      break;
    }
    current = next;
    if (isObject(current) && typeof current.id === 'string') {
      stableAt = i;
      stableId = current.id;
    }
  }
  const rest = segments.slice(stableAt + 1).map(escapePointerSegment);
  if (found && rest.length > 0 && parentIsList && !isContainer(current)) {
    rest[rest.length - 1] = `value:${JSON.stringify(current)}`;
  }
  const tail = rest.map((s) => '/' + s).join('');
  return stableAt >= 0 ? `entity:${JSON.stringify(stableId)}${tail}` : tail;
}

const AT_POINTER = /(\(.*?\bat )(\/[^)\s]*)(\))/g;
const MISSING_PATH = /^(path ")(.*)(" does not exist)/;

export function problemKey(doc: unknown, p: { path: string; message: string }): string {
  let message = p.message.replace(AT_POINTER, (_m, a: string, ptr: string, b: string) => a + stablePath(doc, ptr) + b);
  message = message.replace(MISSING_PATH, (_m, a: string, ptr: string, b: string) => a + stablePath(doc, ptr) + b);
  return JSON.stringify([stablePath(doc, p.path), message]);
}

export function countKeys(doc: unknown, problems: readonly Problem[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const p of problems) {
    const key = problemKey(doc, p);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

/** Problems of the current state not accounted for by the counted keys of the earlier state. */
export function newProblems(doc: unknown, before: ReadonlyMap<string, number>, after: readonly Problem[]): Problem[] {
  const remaining = new Map(before);
  const added: Problem[] = [];
  for (const p of after) {
    const key = problemKey(doc, p);
    const n = remaining.get(key) ?? 0;
    if (n > 0) remaining.set(key, n - 1);
    else added.push(p);
  }
  return added;
}
