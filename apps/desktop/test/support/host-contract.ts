// The host's argument rules, read from the one description both sides are tested against: the
// sentence the host's dispatcher answers for a call, or undefined when it would decode it.
import description from '../../src/native/host-commands.json';

interface Described {
  args?: Record<string, string>;
  raw?: string[];
  open?: boolean;
  reply: string;
}

const records = description.records as Record<string, Record<string, string>>;
const commands = { ...description.commands, ...description.shell } as Record<string, Described>;

export const describedCommands = (): string[] => Object.keys(commands);
export const describedCommand = (name: string): Described | undefined => commands[name];

interface Type {
  base: string;
  optional: boolean;
  list: boolean;
}

function parse(text: string): Type {
  let t = text.trim();
  const optional = t.endsWith('?');
  if (optional) t = t.slice(0, -1);
  const list = t.endsWith('[]');
  if (list) t = t.slice(0, -2);
  return { base: t.trim(), optional, list };
}

const NEED: Record<string, string> = {
  text: 'a text is required.',
  bool: 'true or false is required.',
  int: 'a whole number is required.',
  uint: 'a whole number of at least 0 is required.',
  number: 'a number is required.',
  channel: 'a progress channel is required.',
};

function fits(base: string, v: unknown): boolean {
  switch (base) {
    case 'text':
      return typeof v === 'string';
    case 'bool':
      return typeof v === 'boolean';
    case 'int':
      return Number.isSafeInteger(v);
    case 'uint':
      return Number.isSafeInteger(v) && (v as number) >= 0;
    case 'number':
      return typeof v === 'number' && Number.isFinite(v);
    case 'any':
      return true;
    case 'null':
      return v === null;
    case 'channel': {
      const j =
        v && typeof (v as { toJSON?: unknown }).toJSON === 'function' ? (v as { toJSON(): unknown }).toJSON() : v;
      return !!j && typeof j === 'object' && Number.isSafeInteger((j as { __pelmarChannel?: unknown }).__pelmarChannel);
    }
    default:
      return !!v && typeof v === 'object' && !Array.isArray(v);
  }
}

/** Why a value does not have the type, as the dispatcher words it; undefined when it does. */
function mismatch(text: string, v: unknown): string | undefined {
  const t = parse(text);
  if (t.list) {
    if (!Array.isArray(v)) return t.base === 'text' ? 'a list of texts is required.' : 'a list is required.';
    for (const item of v)
      if (mismatch(t.base, item)) return t.base === 'text' ? 'a list of texts is required.' : 'a list is required.';
    return undefined;
  }
  const union = t.base.split('|').map((s) => s.trim());
  if (union.length > 1) return union.some((u) => mismatch(u, v) === undefined) ? undefined : 'a value is required.';
  if (!fits(t.base, v)) return NEED[t.base] ?? 'a JSON object is required.';
  const record = records[t.base];
  if (!record) return undefined;
  for (const [key, type] of Object.entries(record)) {
    const value = (v as Record<string, unknown>)[key];
    if (value === undefined || value === null) {
      if (parse(type).optional || type.includes('null')) continue;
      return `its field \`${key}\` is missing.`;
    }
    const why = mismatch(type.replace(/\?$/, ''), value);
    if (why) return why.startsWith('its field') ? `in its field \`${key}\`, ${why}` : `its field \`${key}\`: ${why}`;
  }
  for (const key of Object.keys(v as object)) if (!(key in record)) return `it has no field \`${key}\`.`;
  return undefined;
}

/** The argument sentence for a JSON call, or undefined when the host would take it. */
export function hostArgumentError(command: string, args: unknown): string | undefined {
  const c = commands[command];
  if (!c) return `Command ${command} is not described.`;
  if (c.raw) return `Invalid arguments for command ${command}: it takes a raw byte body, not JSON.`;
  if (!args || typeof args !== 'object' || Array.isArray(args)) {
    return `Invalid arguments for command ${command}: a JSON object of arguments is required.`;
  }
  if (c.open) return undefined;
  const given = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
  const arg = (key: string, why: string) => `Invalid argument \`${key}\` for command ${command}: ${why}`;
  for (const [key, type] of Object.entries(c.args ?? {})) {
    const value = given[key];
    if (value === undefined || value === null) {
      if (parse(type).optional || parse(type).base === 'any') continue;
      return arg(key, 'it is missing.');
    }
    const why = mismatch(type.replace(/\?$/, ''), value);
    if (why) return arg(key, why);
  }
  for (const key of Object.keys(given))
    if (!(key in (c.args ?? {}))) return arg(key, 'the command takes no such argument.');
  return undefined;
}

/** For a raw-body call: a JSON command refuses the body; only described headers may ride on it. */
export function hostRawError(command: string, headers: Record<string, string>): string | undefined {
  const c = commands[command];
  if (!c) return `Command ${command} is not described.`;
  if (!c.raw)
    return `Invalid arguments for command ${command}: it takes a JSON object of arguments, not a raw byte body.`;
  for (const name of Object.keys(headers)) {
    const lower = name.toLowerCase();
    if (lower === 'content-type' || lower === 'x-pelmar-token') continue;
    if (!c.raw.includes(lower)) return `The header ${name} is not one that ${command} reads.`;
  }
  return undefined;
}

/** A reply of the described type, for a stand-in host that answers the page's calls. */
export function sampleReply(type: string): unknown {
  const first = type.split('|')[0]!.trim();
  const t = parse(first);
  if (t.list) return [];
  switch (t.base) {
    case 'text':
      return '/described/text';
    case 'bool':
      return true;
    case 'int':
    case 'uint':
    case 'number':
      return 1;
    case 'null':
    case 'any':
      return null;
    case 'bytes':
      return new Uint8Array([1, 2, 3]).buffer;
  }
  const record = records[t.base] ?? {};
  const out: Record<string, unknown> = {};
  for (const [key, ft] of Object.entries(record)) if (!parse(ft).optional) out[key] = sampleReply(ft);
  return out;
}
