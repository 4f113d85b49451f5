import type { GeneratedValidationError, GeneratedValidator } from './generated/validators';
import { appendPointer, toJsonPointer } from './pointer';
import { checkSemantics } from './semantics';
import { decodeDocumentText } from './text';
import type { ValidationIssue, ValidationResult } from './validation-types';

export const MAX_NESTING_DEPTH = 250;
/** Above this many slides the schema runs slide by slide, so one bad slide does not cost the whole course. */
export const SLIDE_BY_SLIDE_THRESHOLD = 64;
/** Only this many schema errors carry their parameters. */
export const MAX_DETAILED_ERRORS = 100;
export const NESTING_MESSAGE = `Document exceeds maximum nesting depth of ${MAX_NESTING_DEPTH}`;
/**
 * Arrays do not count towards the depth above, but lists nested in lists without end would still
 * overflow every recursive reader (JSON.stringify among them); they meet the same sentence here.
 */
export const MAX_CONTAINER_DEPTH = 4 * MAX_NESTING_DEPTH;

export const SCHEMA_NOT_LOADED = 'The course schema is not loaded: await loadSchemaValidators() first.';

interface SchemaValidators {
  validateCourse: GeneratedValidator;
  validateSlide: GeneratedValidator;
  validateText: GeneratedValidator;
}

// The generated validators are over a megabyte: the page loads them on first use, not at start.
let schemaValidators: SchemaValidators | undefined;
let loadingValidators: Promise<void> | undefined;

/** Loads the schema validators once; every schema check needs it to have settled first. */
export function loadSchemaValidators(): Promise<void> {
  loadingValidators ??= import('./generated/validators.js').then(
    (module) => {
      schemaValidators = module;
    },
    (error: unknown) => {
      // A failed load (a chunk that could not be fetched) is tried again by the next caller.
      loadingValidators = undefined;
      throw error;
    },
  );
  return loadingValidators;
}

export function loadedValidators(): SchemaValidators {
  if (!schemaValidators) throw new Error(SCHEMA_NOT_LOADED);
  return schemaValidators;
}

interface Frame {
  value: unknown;
  depth: number;
  containers: number;
  parent: Frame | null;
  key: string | number;
}

function framePointer(frame: Frame): string {
  const segments: (string | number)[] = [];
  for (let f: Frame | null = frame; f && f.parent; f = f.parent) segments.push(f.key);
  return toJsonPointer(segments.reverse());
}

/** The depth guard alone: undefined, or the issue at the first node nested too deep. */
export function checkNestingDepth(doc: unknown): ValidationIssue | undefined {
  if (doc === null || typeof doc !== 'object') return undefined;
  // A quick pass without paths; only a document that is too deep is walked again to name the node.
  if (!exceedsDepth(doc)) return undefined;
  return firstTooDeep(doc);
}

/** Containers the quick pass visits before it leaves the document to the exact walk. */
const QUICK_VISITS = 1 << 20;
let quickVisits = 0;

function exceedsDepth(doc: object): boolean {
  // Most documents are trees well within the limits: one recursive pass over every path, without
  // stacks or a set of lists, shows that. It sees every path the exact walk sees, so when it finds
  // nothing the exact walk would not either; anything else (a node too deep, a cycle, shared parts
  // that multiply the paths) is settled by the exact walk.
  quickVisits = 0;
  let within = false;
  try {
    within = withinLimits(doc, 0, 1);
  } catch {
    // A live object that throws when read: the exact walk meets it in its own order.
  }
  return within ? false : exceedsDepthExactly(doc);
}

function withinLimits(value: object, depth: number, inside: number): boolean {
  if (depth > MAX_NESTING_DEPTH || inside > MAX_CONTAINER_DEPTH || ++quickVisits > QUICK_VISITS) return false;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) {
      const v: unknown = value[i];
      if (v !== null && typeof v === 'object' && !withinLimits(v, depth, inside + 1)) return false;
    }
    return true;
  }
  for (const k in value) {
    if (!Object.prototype.hasOwnProperty.call(value, k)) continue;
    const v = (value as Record<string, unknown>)[k];
    if (v !== null && typeof v === 'object' && !withinLimits(v, depth + 1, inside + 1)) return false;
  }
  return true;
}

/**
 * Whether a value put `depth` objects and `containers` containers deep keeps within the limits,
 * by the quick pass alone: false also where only the exact walk could tell.
 */
export function placedWithinLimits(value: object, depth: number, containers: number): boolean {
  quickVisits = 0;
  try {
    return withinLimits(value, depth, containers);
  } catch {
    return false;
  }
}

function exceedsDepthExactly(doc: object): boolean {
  const values: unknown[] = [doc];
  const depths: number[] = [0];
  const containers: number[] = [0];
  // Arrays do not add depth, so a list that holds itself (not JSON, but a caller may pass one) must end the walk.
  const seenArrays = new Set<unknown>();
  while (values.length) {
    const value = values.pop() as object;
    const depth = depths.pop()!;
    const inside = containers.pop()! + 1;
    if (depth > MAX_NESTING_DEPTH || inside > MAX_CONTAINER_DEPTH) return true;
    if (Array.isArray(value)) {
      if (seenArrays.has(value)) continue;
      seenArrays.add(value);
      for (let i = 0; i < value.length; i++) {
        const v = value[i];
        if (v !== null && typeof v === 'object') {
          values.push(v);
          depths.push(depth);
          containers.push(inside);
        }
      }
    } else {
      for (const k in value) {
        if (!Object.prototype.hasOwnProperty.call(value, k)) continue;
        const v = (value as Record<string, unknown>)[k];
        if (v !== null && typeof v === 'object') {
          values.push(v);
          depths.push(depth + 1);
          containers.push(inside);
        }
      }
    }
  }
  return false;
}

function firstTooDeep(doc: object): ValidationIssue | undefined {
  const stack: Frame[] = [{ value: doc, depth: 0, containers: 1, parent: null, key: '' }];
  const seenArrays = new Set<unknown>();
  while (stack.length) {
    const frame = stack.pop()!;
    if (frame.depth > MAX_NESTING_DEPTH || frame.containers > MAX_CONTAINER_DEPTH) {
      return { path: framePointer(frame), message: NESTING_MESSAGE };
    }
    const { value } = frame;
    // Children are pushed in reverse so the walk visits them in document order.
    if (Array.isArray(value)) {
      if (seenArrays.has(value)) continue;
      seenArrays.add(value);
      for (let i = value.length - 1; i >= 0; i--) {
        const v = value[i];
        if (v !== null && typeof v === 'object')
          stack.push({ value: v, depth: frame.depth, containers: frame.containers + 1, parent: frame, key: i });
      }
    } else {
      const keys = Object.keys(value as object);
      for (let i = keys.length - 1; i >= 0; i--) {
        const k = keys[i]!;
        const v = (value as Record<string, unknown>)[k];
        if (v !== null && typeof v === 'object')
          stack.push({ value: v, depth: frame.depth + 1, containers: frame.containers + 1, parent: frame, key: k });
      }
    }
  }
  return undefined;
}

function collect(validator: GeneratedValidator, data: unknown): GeneratedValidationError[] {
  return validator(data) ? [] : [...(validator.errors ?? [])];
}

function slidesOf(doc: unknown): unknown {
  return doc !== null && typeof doc === 'object' && !Array.isArray(doc)
    ? (doc as Record<string, unknown>).slides
    : undefined;
}

/** The course's own schema errors, found with its first slide only; that slide's own are left to its slide check. */
function courseErrorsWithFirstSlide(
  doc: object,
  slides: unknown[],
): { path: string; error: GeneratedValidationError }[] {
  const { validateCourse } = loadedValidators();
  const out: { path: string; error: GeneratedValidationError }[] = [];
  const firstOnly = { ...(doc as Record<string, unknown>), slides: slides.slice(0, 1) };
  for (const error of collect(validateCourse, firstOnly)) {
    const p = error.instancePath;
    if (p === '/slides/0' || p.startsWith('/slides/0/')) continue;
    out.push({ path: p, error });
  }
  return out;
}

function schemaErrorsOf(doc: unknown): { path: string; error: GeneratedValidationError }[] {
  const { validateCourse, validateSlide } = loadedValidators();
  const slides = slidesOf(doc);
  if (!Array.isArray(slides) || slides.length <= SLIDE_BY_SLIDE_THRESHOLD) {
    return collect(validateCourse, doc).map((error) => ({ path: error.instancePath, error }));
  }
  const out = courseErrorsWithFirstSlide(doc as object, slides);
  slides.forEach((slide, i) => {
    const prefix = appendPointer('/slides', i);
    for (const error of collect(validateSlide, slide)) out.push({ path: prefix + error.instancePath, error });
  });
  return out;
}

/**
 * Whether a course is within the nesting limits and the given slides meet the schema, where the
 * whole-course check tests slides one by one (a course above the threshold); the first slide also
 * with the course's own fields, which the whole check tests together with it. Undefined where the
 * whole check would not go slide by slide.
 */
export function slidesMeetSchema(doc: unknown, indices: Iterable<number>): boolean | undefined {
  const slides = slidesOf(doc);
  if (!Array.isArray(slides) || slides.length <= SLIDE_BY_SLIDE_THRESHOLD) return undefined;
  const chosen = [...indices];
  if (chosen.some((i) => !Number.isInteger(i) || i < 0 || i >= slides.length)) return undefined;
  if (checkNestingDepth(doc)) return false;
  const { validateSlide } = loadedValidators();
  return chosen.every((i) =>
    i === 0
      ? courseErrorsWithFirstSlide(doc as object, slides).length === 0 && validateSlide(slides[0])
      : validateSlide(slides[i]),
  );
}

function toIssues(errors: { path: string; error: GeneratedValidationError }[]): ValidationIssue[] {
  return errors.map(({ path, error }, i) => {
    const message = error.message ?? '';
    if (i < MAX_DETAILED_ERRORS)
      return { path, message: `${message} ${JSON.stringify(error.params ?? {})}`.trimStart() };
    return { path, message: message || 'invalid' };
  });
}

function failure(error: unknown): ValidationResult {
  const message = error instanceof Error ? error.message : String(error);
  return { valid: false, schemaErrors: [{ path: '', message }], semanticErrors: [] };
}

/**
 * Depth guard, schema, then semantic checks. Throws only when the schema is not loaded yet.
 * `depthChecked`: the caller has just found this very document within the nesting limits with
 * checkNestingDepth.
 */
export function validateDocument(doc: unknown, options: { depthChecked?: boolean } = {}): ValidationResult {
  loadedValidators();
  try {
    const tooDeep = options.depthChecked ? undefined : checkNestingDepth(doc);
    if (tooDeep) return { valid: false, schemaErrors: [tooDeep], semanticErrors: [] };
    const schemaErrors = toIssues(schemaErrorsOf(doc));
    if (schemaErrors.length) return { valid: false, schemaErrors, semanticErrors: [] };
    const semanticErrors = checkSemantics(doc);
    return { valid: semanticErrors.length === 0, schemaErrors: [], semanticErrors };
  } catch (error) {
    return failure(error);
  }
}

export type ParseResult = { ok: true; doc: unknown } | { ok: false; error: string };

/** Decodes (bytes as UTF-8) and parses a document; the parser's own message on failure. */
export function parseDocument(textOrBytes: string | Uint8Array | ArrayBuffer): ParseResult {
  try {
    return { ok: true, doc: JSON.parse(decodeDocumentText(textOrBytes)) };
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
}

export function parseAndValidateDocument(textOrBytes: string | Uint8Array | ArrayBuffer): ValidationResult {
  const parsed = parseDocument(textOrBytes);
  if (!parsed.ok) return { valid: false, schemaErrors: [], semanticErrors: [], parseError: parsed.error };
  return { ...validateDocument(parsed.doc), doc: parsed.doc };
}
