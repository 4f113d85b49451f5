// Tool input schemas: the limit rules applied at registration and the argument check of every call.

export type SchemaType = 'string' | 'number' | 'integer' | 'boolean' | 'null' | 'array' | 'object';

export interface FieldSchema {
  type?: SchemaType | SchemaType[];
  enum?: unknown[];
  minimum?: number;
  maximum?: number;
  minLength?: number;
  maxLength?: number;
  pattern?: string;
  minItems?: number;
  maxItems?: number;
  items?: FieldSchema;
  properties?: Record<string, FieldSchema>;
  required?: string[];
  additionalProperties?: boolean;
  anyOfRequired?: string[][];
  acceptsByteArray?: boolean;
  description?: string;
}

export interface InputSchema extends FieldSchema {
  type: 'object';
  properties: Record<string, FieldSchema>;
  additionalProperties: false;
}

export interface ArgumentRefusal {
  ok: false;
  error: string;
  hint: string;
}

export const MAX_INPUT_DEPTH = 120;
export const MAX_KEY_LENGTH = 256;
export const MAX_PATH_LENGTH = 1024;
const MAX_SAFE = Number.MAX_SAFE_INTEGER;

const hasOwn = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);
const q = (text: string) => JSON.stringify(text);
const typesOf = (s: FieldSchema): SchemaType[] =>
  s.type === undefined ? [] : Array.isArray(s.type) ? s.type : [s.type];

// ---- limit rules ----

function stringCap(key: string): number {
  if (key === 'base64') return 34_000_000;
  const lower = key.toLowerCase();
  if (lower.endsWith('id') || lower.endsWith('ids')) return 1024;
  if (/title|name|major|minor/.test(lower)) return 4096;
  return 100_000;
}

function limitField(key: string, field: FieldSchema): FieldSchema {
  const out: FieldSchema = { ...field };
  const types = typesOf(out);
  if (types.includes('string')) out.maxLength = Math.min(out.maxLength ?? Infinity, stringCap(key));
  if ((types.includes('number') || types.includes('integer')) && ['points', 'correctPoints', 'score'].includes(key)) {
    out.maximum = Math.min(out.maximum ?? Infinity, 1_000_000);
  }
  if (types.includes('integer') && (key === 'attempts' || key === 'drawCount')) {
    out.minimum = 1;
    out.maximum = MAX_SAFE;
  }
  if (out.properties) out.properties = limitProperties(out.properties);
  // A list's items are judged by the name of the field that holds the list.
  if (out.items) out.items = limitField(key, out.items);
  return out;
}

function limitProperties(properties: Record<string, FieldSchema>): Record<string, FieldSchema> {
  const out: Record<string, FieldSchema> = Object.create(null);
  for (const key of Object.keys(properties)) out[key] = limitField(key, properties[key]!);
  return out;
}

const GEOMETRY: Record<string, [number, number]> = {
  x: [-1_000_000, 1_000_000],
  y: [-1_000_000, 1_000_000],
  width: [0.01, 1_000_000],
  height: [0.01, 1_000_000],
};
const TOOL_OVERRIDES: Record<string, Record<string, [number, number]>> = {
  set_object_geometry: GEOMETRY,
  move_object: GEOMETRY,
  set_theme_fonts: { fontScalePercent: [1, 1000] },
  add_question: { points: [0, 1_000_000], correctPoints: [0, 1_000_000] },
  set_tracking: { slidesViewedCount: [1, MAX_SAFE] },
};
const LONG_TEXT_TOOLS = new Set(['import_questions', 'import_variables_csv']);

/** The schema a tool is registered with: its own schema after the limit rules. */
export function applyLimitRules(tool: string, schema: InputSchema): InputSchema {
  const out: InputSchema = { ...schema, properties: limitProperties(schema.properties), additionalProperties: false };
  const overrides = hasOwn(TOOL_OVERRIDES, tool) ? TOOL_OVERRIDES[tool]! : {};
  for (const [key, [min, max]] of Object.entries(overrides)) {
    if (!hasOwn(out.properties, key)) continue;
    out.properties[key] = { ...out.properties[key]!, minimum: min, maximum: max };
  }
  if (LONG_TEXT_TOOLS.has(tool) && hasOwn(out.properties, 'text'))
    out.properties.text = { ...out.properties.text!, maxLength: 262_144 };
  return out;
}

// ---- phrasing of hints ----

function allowsNull(s: FieldSchema): boolean {
  return typesOf(s).includes('null');
}

function enumValues(s: FieldSchema): string {
  const values = [...(s.enum ?? [])];
  if (allowsNull(s) && !values.includes(null)) values.push(null);
  return values.map((v) => JSON.stringify(v)).join(', ');
}

function phrasing(path: string, s: FieldSchema): string {
  const p = q(path);
  const types = typesOf(s).filter((t) => t !== 'null');
  const clear = allowsNull(s) ? ' or null to clear' : '';
  const about = s.description ? ` (${s.description})` : '';
  if (s.enum) return `set ${p} to one of: ${enumValues(s)}.`;
  if (s.acceptsByteArray) return `pass ${p} as a Uint8Array or array of byte values (0..255).`;
  const first = types[0];
  if (first === 'number' || first === 'integer') {
    const bounds: string[] = [];
    if (s.minimum !== undefined) bounds.push(`>= ${s.minimum}`);
    if (s.maximum !== undefined) bounds.push(`<= ${s.maximum}`);
    const range = bounds.length > 0 ? ` (${bounds.join(' and ')})` : '';
    return `provide ${p} as ${first === 'integer' ? 'an integer' : 'a finite number'}${range}${clear}.`;
  }
  if (first === 'string')
    return `provide ${p} as ${(s.minLength ?? 0) > 0 ? 'non-empty text' : 'a string'}${clear}${about}.`;
  if (first === 'boolean') return `provide ${p} as true or false${clear}.`;
  if (first === 'array') {
    const min = s.minItems !== undefined ? ` with at least ${s.minItems} item(s)` : '';
    const max = s.maxItems !== undefined ? ` and at most ${s.maxItems} item(s)` : '';
    return `provide ${p} as an array${min}${max}.`;
  }
  if (first === 'object') return `provide ${p} as an object${about}.`;
  return `provide a valid ${p}${about}.`;
}

// ---- the check ----

class Refused {
  constructor(
    readonly error: string,
    readonly hint: string,
  ) {}
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

const isBytes = (value: unknown): value is Uint8Array => value instanceof Uint8Array;

interface PathLink {
  parent: PathLink | undefined;
  key: string | number;
  index: boolean;
}

// Paths are only spelled out when a refusal names them.
function spell(link: PathLink | undefined): string {
  const parts: PathLink[] = [];
  for (let l = link; l; l = l.parent) parts.push(l);
  let out = 'input';
  for (let i = parts.length - 1; i >= 0; i--) {
    const p = parts[i]!;
    out = p.index ? `${out}[${p.key}]` : out === 'input' ? String(p.key) : `${out}.${p.key}`;
  }
  return out;
}

const TOO_LONG = () =>
  new Refused(
    'Input field name or nesting path is too long.',
    'Try: use known tool fields with names of at most 256 characters.',
  );

function notPlain(link: PathLink | undefined): Refused {
  const p = q(spell(link));
  return new Refused(
    `Invalid field ${p}: value must be plain, acyclic JSON data.`,
    `Try: pass plain JSON objects, arrays, strings, numbers, or booleans for ${p}.`,
  );
}

/** Plain-data walk: finite numbers, plain objects and lists only, bounded depth and names, no accessors, no cycles. */
function walkPlainData(root: unknown): void {
  visitPlain(root, undefined, 5, 1, []);
}

// One plain function over an explicit path, so a call allocates only for the containers it meets.
function visitPlain(
  value: unknown,
  link: PathLink | undefined,
  pathLength: number,
  depth: number,
  onPath: object[],
): void {
  const type = typeof value;
  if (type === 'string' || type === 'boolean' || value === null || value === undefined) return;
  if (type === 'number') {
    if (!Number.isFinite(value)) {
      const p = q(spell(link));
      throw new Refused(`Invalid field ${p}: number must be finite.`, `Try: provide a finite number for ${p}.`);
    }
    return;
  }
  if (isBytes(value)) return;
  if (type !== 'object') throw notPlain(link);
  const obj = value as object;
  const isList = Array.isArray(obj);
  if (!isList && !isPlainObject(obj)) {
    const p = q(spell(link));
    throw new Refused(
      `Invalid field ${p}: class instances are not allowed.`,
      `Try: pass plain JSON objects or arrays for ${p}.`,
    );
  }
  if (depth > MAX_INPUT_DEPTH || onPath.includes(obj)) throw notPlain(link);
  onPath.push(obj);
  if (isList) {
    // Lists by index: JSON carries no other keys of a list, and indices are never too long.
    const list = obj as unknown[];
    let digits = 1;
    let next = 10;
    for (let i = 0; i < list.length; i++) {
      if (i === next) {
        digits++;
        next *= 10;
      }
      const childLength = pathLength + digits + 2;
      if (childLength > MAX_PATH_LENGTH) throw TOO_LONG();
      const d = Object.getOwnPropertyDescriptor(list, i);
      if (d) visitMember(d, link, i, true, childLength, depth, onPath);
    }
  } else {
    const record = obj as Record<string, unknown>;
    const atRoot = link === undefined;
    for (const key of Object.keys(record)) {
      const childLength = atRoot ? key.length : pathLength + key.length + 1;
      if (key.length > MAX_KEY_LENGTH || childLength > MAX_PATH_LENGTH) throw TOO_LONG();
      visitMember(Object.getOwnPropertyDescriptor(record, key)!, link, key, false, childLength, depth, onPath);
    }
  }
  onPath.pop();
}

function visitMember(
  d: PropertyDescriptor,
  link: PathLink | undefined,
  key: string | number,
  index: boolean,
  childLength: number,
  depth: number,
  onPath: object[],
): void {
  if (d.get || d.set) {
    const p = q(spell({ parent: link, key, index }));
    throw new Refused(
      `Invalid field ${p}: getter/setter accessors are not allowed.`,
      `Try: pass a plain JSON value for ${p}.`,
    );
  }
  const v: unknown = d.value;
  const t = typeof v;
  if (t === 'string' || t === 'boolean' || v === null || v === undefined || (t === 'number' && Number.isFinite(v)))
    return;
  visitPlain(v, { parent: link, key, index }, childLength, depth + 1, onPath);
}

function matchesType(value: unknown, type: SchemaType): boolean {
  switch (type) {
    case 'string':
      return typeof value === 'string';
    case 'number':
      return typeof value === 'number' && Number.isFinite(value);
    case 'integer':
      return typeof value === 'number' && Number.isInteger(value);
    case 'boolean':
      return typeof value === 'boolean';
    case 'null':
      return value === null;
    case 'array':
      return Array.isArray(value);
    case 'object':
      return isPlainObject(value);
  }
}

/** Checks one present value at a path; throws the refusal. */
type FieldCheck = (path: string, value: unknown) => void;

// Each schema is turned into checks once, so a call does only the tests its fields need and
// spells messages only when it refuses.
function compileField(tool: string, s: FieldSchema): FieldCheck {
  const hint = (path: string) => `Try: ${phrasing(path, s)}`;
  const head = (path: string) => `Invalid field ${q(path)} for ${tool}`;
  if (s.acceptsByteArray) {
    const nullable = allowsNull(s);
    return (path, value) => {
      if (isBytes(value) || (value === null && nullable)) return;
      if (Array.isArray(value)) {
        const bad = value.findIndex((b) => typeof b !== 'number' || !Number.isInteger(b) || b < 0 || b > 255);
        if (bad >= 0)
          throw new Refused(
            `Invalid field ${q(`${path}[${bad}]`)}: expected a byte integer between 0 and 255.`,
            hint(path),
          );
        return;
      }
      throw new Refused(`${head(path)}: expected a Uint8Array or byte array.`, hint(path));
    };
  }
  const types = typesOf(s);
  const single = types.length === 1 ? types[0]! : undefined;
  const { maxLength, minLength, minimum, maximum, minItems, maxItems } = s;
  const allowed = s.enum;
  const nullAllowed = allowsNull(s);
  const pattern = s.pattern === undefined ? undefined : new RegExp(s.pattern, 'u');
  const items = s.items ? compileField(tool, s.items) : undefined;
  const members = s.properties ? compileObject(tool, s) : undefined;
  return (path, value) => {
    if (
      single !== undefined ? !matchesType(value, single) : types.length > 0 && !types.some((t) => matchesType(value, t))
    )
      throw new Refused(`${head(path)}: expected ${types.join(' or ')}.`, hint(path));
    if (typeof value === 'string') {
      if (maxLength !== undefined && value.length > maxLength) {
        const p = q(path);
        throw new Refused(
          `Invalid field ${p}: exceeds maximum length of ${maxLength} characters.`,
          `Try: shorten ${p} to at most ${maxLength} characters.`,
        );
      }
    }
    if (allowed && !(value === null && nullAllowed) && !allowed.includes(value)) {
      throw new Refused(
        `${head(path)}: ${JSON.stringify(value)} is not an allowed value.`,
        `Try: set ${q(path)} to one of: ${enumValues(s)}.`,
      );
    }
    if (typeof value === 'string') {
      if (minLength !== undefined && value.trim().length < minLength)
        throw new Refused(`${head(path)}: string must not be empty.`, hint(path));
      if (pattern !== undefined && !pattern.test(value))
        throw new Refused(`${head(path)}: ${q(value)} does not match expected format.`, hint(path));
    } else if (typeof value === 'number') {
      if (minimum !== undefined && value < minimum)
        throw new Refused(`${head(path)}: ${value} is less than the minimum ${minimum}.`, hint(path));
      if (maximum !== undefined && value > maximum)
        throw new Refused(`${head(path)}: ${value} exceeds the maximum ${maximum}.`, hint(path));
    } else if (Array.isArray(value)) {
      if (minItems !== undefined && value.length < minItems)
        throw new Refused(`${head(path)}: requires at least ${minItems} item(s), got ${value.length}.`, hint(path));
      if (maxItems !== undefined && value.length > maxItems)
        throw new Refused(`${head(path)}: allows at most ${maxItems} item(s), got ${value.length}.`, hint(path));
      if (items) value.forEach((item, i) => items(`${path}[${i}]`, item));
    } else if (members && isPlainObject(value)) members(path, value);
  };
}

function compileObject(tool: string, s: FieldSchema): (path: string, value: Record<string, unknown>) => void {
  const props = s.properties!;
  const names = Object.keys(props);
  const known = new Set(names);
  const closed = s.additionalProperties !== true;
  const required = s.required ?? [];
  const checks = names.map((key) => [key, compileField(tool, props[key]!)] as const);
  return (path, value) => {
    if (closed) {
      for (const key of Object.keys(value)) {
        if (known.has(key)) continue;
        const at = `${path}.${key}`;
        throw new Refused(
          `Unknown field ${q(at)} for ${tool}.`,
          `Try: remove ${q(at)}. Allowed fields in ${q(path)}: ${names.join(', ')}.`,
        );
      }
    }
    for (const key of required) {
      if (value[key] !== undefined && hasOwn(value, key)) continue;
      const at = `${path}.${key}`;
      const hint = known.has(key) ? `Try: ${phrasing(at, props[key]!)}` : `Try: supply ${q(at)}.`;
      throw new Refused(`Missing required field ${q(at)} for ${tool}.`, hint);
    }
    for (const [key, check] of checks) {
      if (value[key] === undefined || !hasOwn(value, key)) continue;
      check(`${path}.${key}`, value[key]);
    }
  };
}

/** A tool's argument check: the first failure is the refusal, null when the input passes. */
export type ArgumentCheck = (input: unknown) => ArgumentRefusal | null;

/** The argument check of a tool's registered schema, built once. */
export function compileArguments(tool: string, schema: InputSchema): ArgumentCheck {
  const props = schema.properties;
  const names = Object.keys(props);
  const known = new Set(names);
  const required = schema.required ?? [];
  const groups = schema.anyOfRequired ?? [];
  const checks = names.map((key) => [key, compileField(tool, props[key]!)] as const);
  const top = (input: unknown): void => {
    if (!isPlainObject(input)) {
      const needs = required.length > 0 ? ` with required field(s): ${required.join(', ')}` : '';
      throw new Refused(
        `Invalid input for ${tool}: expected a JSON object of arguments.`,
        `Try: pass a JSON object${needs}.`,
      );
    }
    walkPlainData(input);
    for (const key of Object.keys(input)) {
      if (known.has(key)) continue;
      const allowed = names.length > 0 ? `Allowed fields: ${names.join(', ')}.` : `${tool} takes no fields (pass {}).`;
      throw new Refused(`Unknown field ${q(key)} for ${tool}.`, `Try: remove ${q(key)}. ${allowed}`);
    }
    for (const key of required) {
      if (hasOwn(input, key) && input[key] !== undefined) continue;
      const hint = known.has(key) ? `Try: ${phrasing(key, props[key]!)}` : `Try: supply required field ${q(key)}.`;
      throw new Refused(`Missing required field ${q(key)} for ${tool}.`, hint);
    }
    for (const [key, check] of checks) {
      if (!hasOwn(input, key) || input[key] === undefined) continue;
      check(key, input[key]);
    }
    for (const group of groups) {
      if (group.some((key) => hasOwn(input, key) && input[key] !== undefined)) continue;
      throw new Refused(
        `Missing required field for ${tool}: at least one of (${group.join(', ')}) must be provided.`,
        `Try: supply at least one of: ${group.join(', ')}.`,
      );
    }
  };
  return (input) => {
    try {
      top(input);
      return null;
    } catch (error) {
      if (error instanceof Refused) return { ok: false, error: error.error, hint: error.hint };
      throw error;
    }
  };
}

/** The argument check of every tool call; the first failure is the refusal, null when the input passes. */
export function checkArguments(tool: string, schema: InputSchema, input: unknown): ArgumentRefusal | null {
  return compileArguments(tool, schema)(input);
}
