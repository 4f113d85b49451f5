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

/** Plain-data walk: finite numbers, plain objects and lists only, bounded depth and names, no accessors, no cycles. */
function walkPlainData(root: unknown): void {
  const onPath = new Set<object>();
  const visit = (value: unknown, link: PathLink | undefined, pathLength: number, depth: number): void => {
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
    const plainShape = () => {
      const p = q(spell(link));
      return new Refused(
        `Invalid field ${p}: value must be plain, acyclic JSON data.`,
        `Try: pass plain JSON objects, arrays, strings, numbers, or booleans for ${p}.`,
      );
    };
    if (type !== 'object') throw plainShape();
    const obj = value as object;
    const isList = Array.isArray(obj);
    if (!isList && !isPlainObject(obj)) {
      const p = q(spell(link));
      throw new Refused(
        `Invalid field ${p}: class instances are not allowed.`,
        `Try: pass plain JSON objects or arrays for ${p}.`,
      );
    }
    if (depth > MAX_INPUT_DEPTH || onPath.has(obj)) throw plainShape();
    onPath.add(obj);
    const atRoot = link === undefined;
    const step = (key: string | number, d: PropertyDescriptor | undefined, childLength: number) => {
      if (!d) return;
      if (d.get || d.set) {
        const p = q(spell({ parent: link, key, index: isList }));
        throw new Refused(
          `Invalid field ${p}: getter/setter accessors are not allowed.`,
          `Try: pass a plain JSON value for ${p}.`,
        );
      }
      const v: unknown = d.value;
      const t = typeof v;
      if (t === 'string' || t === 'boolean' || v === null || v === undefined || (t === 'number' && Number.isFinite(v)))
        return;
      visit(v, { parent: link, key, index: isList }, childLength, depth + 1);
    };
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
        step(i, Object.getOwnPropertyDescriptor(list, i), childLength);
      }
    } else {
      for (const key of Object.keys(obj)) {
        const childLength = atRoot ? key.length : pathLength + key.length + 1;
        if (key.length > MAX_KEY_LENGTH || childLength > MAX_PATH_LENGTH) throw TOO_LONG();
        step(key, Object.getOwnPropertyDescriptor(obj, key), childLength);
      }
    }
    onPath.delete(obj);
  };
  visit(root, undefined, 5, 1);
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

const patternCache = new Map<string, RegExp>();
function patternOf(source: string): RegExp {
  let re = patternCache.get(source);
  if (!re) {
    re = new RegExp(source, 'u');
    patternCache.set(source, re);
  }
  return re;
}

function checkField(tool: string, path: string, s: FieldSchema, value: unknown): void {
  const p = q(path);
  const hint = () => `Try: ${phrasing(path, s)}`;
  const head = `Invalid field ${p} for ${tool}`;
  if (s.acceptsByteArray) {
    if (isBytes(value) || (value === null && allowsNull(s))) return;
    if (Array.isArray(value)) {
      const bad = value.findIndex((b) => typeof b !== 'number' || !Number.isInteger(b) || b < 0 || b > 255);
      if (bad >= 0)
        throw new Refused(`Invalid field ${q(`${path}[${bad}]`)}: expected a byte integer between 0 and 255.`, hint());
      return;
    }
    throw new Refused(`${head}: expected a Uint8Array or byte array.`, hint());
  }
  const types = typesOf(s);
  if (types.length > 0 && !types.some((t) => matchesType(value, t)))
    throw new Refused(`${head}: expected ${types.join(' or ')}.`, hint());
  if (typeof value === 'string' && s.maxLength !== undefined && value.length > s.maxLength) {
    throw new Refused(
      `Invalid field ${p}: exceeds maximum length of ${s.maxLength} characters.`,
      `Try: shorten ${p} to at most ${s.maxLength} characters.`,
    );
  }
  if (s.enum && !(value === null && allowsNull(s)) && !s.enum.some((v) => v === value)) {
    throw new Refused(
      `${head}: ${JSON.stringify(value)} is not an allowed value.`,
      `Try: set ${p} to one of: ${enumValues(s)}.`,
    );
  }
  if (typeof value === 'string') {
    if (s.minLength !== undefined && value.trim().length < s.minLength)
      throw new Refused(`${head}: string must not be empty.`, hint());
    if (s.pattern !== undefined && !patternOf(s.pattern).test(value))
      throw new Refused(`${head}: ${q(value)} does not match expected format.`, hint());
  }
  if (typeof value === 'number') {
    if (s.minimum !== undefined && value < s.minimum)
      throw new Refused(`${head}: ${value} is less than the minimum ${s.minimum}.`, hint());
    if (s.maximum !== undefined && value > s.maximum)
      throw new Refused(`${head}: ${value} exceeds the maximum ${s.maximum}.`, hint());
  }
  if (Array.isArray(value)) {
    if (s.minItems !== undefined && value.length < s.minItems)
      throw new Refused(`${head}: requires at least ${s.minItems} item(s), got ${value.length}.`, hint());
    if (s.maxItems !== undefined && value.length > s.maxItems)
      throw new Refused(`${head}: allows at most ${s.maxItems} item(s), got ${value.length}.`, hint());
    if (s.items) value.forEach((item, i) => checkField(tool, `${path}[${i}]`, s.items!, item));
  }
  if (isPlainObject(value) && s.properties) checkObject(tool, path, s, value);
}

function checkObject(tool: string, path: string, s: FieldSchema, value: Record<string, unknown>): void {
  const props = s.properties!;
  const names = Object.keys(props);
  if (s.additionalProperties !== true) {
    for (const key of Object.keys(value)) {
      if (hasOwn(props, key)) continue;
      const at = `${path}.${key}`;
      throw new Refused(
        `Unknown field ${q(at)} for ${tool}.`,
        `Try: remove ${q(at)}. Allowed fields in ${q(path)}: ${names.join(', ')}.`,
      );
    }
  }
  for (const key of s.required ?? []) {
    if (value[key] !== undefined && hasOwn(value, key)) continue;
    const at = `${path}.${key}`;
    const hint = hasOwn(props, key) ? `Try: ${phrasing(at, props[key]!)}` : `Try: supply ${q(at)}.`;
    throw new Refused(`Missing required field ${q(at)} for ${tool}.`, hint);
  }
  for (const key of names) {
    if (!hasOwn(value, key) || value[key] === undefined) continue;
    checkField(tool, `${path}.${key}`, props[key]!, value[key]);
  }
}

/** The argument check of every tool call; the first failure is the refusal, null when the input passes. */
export function checkArguments(tool: string, schema: InputSchema, input: unknown): ArgumentRefusal | null {
  try {
    checkTopLevel(tool, schema, input);
    return null;
  } catch (error) {
    if (error instanceof Refused) return { ok: false, error: error.error, hint: error.hint };
    throw error;
  }
}

function checkTopLevel(tool: string, schema: InputSchema, input: unknown): void {
  const props = schema.properties;
  const required = schema.required ?? [];
  if (!isPlainObject(input)) {
    const needs = required.length > 0 ? ` with required field(s): ${required.join(', ')}` : '';
    throw new Refused(
      `Invalid input for ${tool}: expected a JSON object of arguments.`,
      `Try: pass a JSON object${needs}.`,
    );
  }
  walkPlainData(input);
  const names = Object.keys(props);
  for (const key of Object.keys(input)) {
    if (hasOwn(props, key)) continue;
    const allowed = names.length > 0 ? `Allowed fields: ${names.join(', ')}.` : `${tool} takes no fields (pass {}).`;
    throw new Refused(`Unknown field ${q(key)} for ${tool}.`, `Try: remove ${q(key)}. ${allowed}`);
  }
  for (const key of required) {
    if (hasOwn(input, key) && input[key] !== undefined) continue;
    const hint = hasOwn(props, key) ? `Try: ${phrasing(key, props[key]!)}` : `Try: supply required field ${q(key)}.`;
    throw new Refused(`Missing required field ${q(key)} for ${tool}.`, hint);
  }
  for (const key of names) {
    if (!hasOwn(input, key) || input[key] === undefined) continue;
    checkField(tool, key, props[key]!, input[key]);
  }
  for (const group of schema.anyOfRequired ?? []) {
    if (group.some((key) => hasOwn(input, key) && input[key] !== undefined)) continue;
    throw new Refused(
      `Missing required field for ${tool}: at least one of (${group.join(', ')}) must be provided.`,
      `Try: supply at least one of: ${group.join(', ')}.`,
    );
  }
}
