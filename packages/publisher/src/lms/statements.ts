// xAPI statements of the tracking contract, and the cmi5 additions to them.
import { formatScorm2004Time, MAX_CENTISECONDS } from './scorm-session';
import type { Actor } from './xapi-launch';

export const VERB_BASE = 'http://adlnet.gov/expapi/verbs/';
export const CMI5_CATEGORY = 'https://w3id.org/xapi/cmi5/context/categories/cmi5';
export const MOVEON_CATEGORY = 'https://w3id.org/xapi/cmi5/context/categories/moveon';
export const MASTERY_EXTENSION = 'https://w3id.org/xapi/cmi5/context/extensions/masteryscore';
export const CMI5_VERBS = new Set(['initialized', 'completed', 'passed', 'failed', 'terminated']);
const MOVEON_VERBS = new Set(['completed', 'passed', 'failed']);

export type Verb = 'initialized' | 'completed' | 'passed' | 'failed' | 'scored' | 'terminated';
export type Json = Record<string, unknown>;

export interface Score {
  scaled: number;
  raw: number;
  min: number;
  max: number;
}

/** The ISO 8601 duration of a span in milliseconds, clamped to the SCORM ceiling. */
export function isoDuration(ms: number): { text: string; clamped: boolean } {
  let cs = Math.max(0, Math.round(ms / 10));
  const clamped = cs > MAX_CENTISECONDS;
  if (clamped) cs = MAX_CENTISECONDS;
  return { text: formatScorm2004Time(cs), clamped };
}

export function scaledScore(raw: number, min: number, max: number): Score {
  const value = Math.min(max, Math.max(min, raw));
  return { scaled: Math.round(((value - min) / (max - min)) * 10_000) / 10_000, raw: value, min, max };
}

function uuid(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const bytes = new Uint8Array(16);
  if (c && typeof c.getRandomValues === 'function') c.getRandomValues(bytes);
  else for (let i = 0; i < 16; i++) bytes[i] = Math.floor(Math.random() * 256);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export interface StatementInput {
  actor: Actor;
  verb: Verb;
  activityId: string;
  registration?: string;
  result?: Json;
  time: number | null;
}

const activity = (id: string) => ({ id, objectType: 'Activity' });

export function xapiStatement(input: StatementInput): Json {
  const context: Json = { contextActivities: { grouping: [activity(input.activityId)] } };
  if (input.registration) context.registration = input.registration;
  return finish(input, context, false);
}

function finish(input: StatementInput, context: Json, withId: boolean): Json {
  const statement: Json = {};
  if (withId) statement.id = uuid();
  statement.actor = structuredCopy(input.actor);
  statement.verb = { id: VERB_BASE + input.verb, display: { 'en-US': input.verb } };
  statement.object = activity(input.activityId);
  statement.context = context;
  if (input.result) statement.result = input.result;
  if (input.time !== null && Number.isFinite(input.time)) statement.timestamp = new Date(input.time).toISOString();
  return statement;
}

function structuredCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

const isObject = (v: unknown): v is Json => v !== null && typeof v === 'object' && !Array.isArray(v);

/** Adds activities to a context-activities list, keeping what the LMS put there. */
function addActivities(list: Json, key: string, ids: string[]) {
  const current = list[key];
  const items: unknown[] = Array.isArray(current) ? current : isObject(current) ? [current] : [];
  for (const id of ids) if (!items.some((item) => isObject(item) && item.id === id)) items.push(activity(id));
  list[key] = items;
}

export interface Cmi5Extras {
  contextTemplate: Json | null;
  masteryScore: number | null;
}

/** A cmi5 statement: the LMS's context template first, ours added without overwriting. */
export function cmi5Statement(input: StatementInput & { registration: string }, extras: Cmi5Extras): Json {
  const context: Json = extras.contextTemplate ? structuredCopy(extras.contextTemplate) : {};
  if (context.registration === undefined) context.registration = input.registration;
  const lists: Json = isObject(context.contextActivities) ? (context.contextActivities as Json) : {};
  addActivities(lists, 'grouping', [input.activityId]);
  if (CMI5_VERBS.has(input.verb)) {
    addActivities(lists, 'category', MOVEON_VERBS.has(input.verb) ? [CMI5_CATEGORY, MOVEON_CATEGORY] : [CMI5_CATEGORY]);
  }
  context.contextActivities = lists;
  if ((input.verb === 'passed' || input.verb === 'failed') && extras.masteryScore !== null) {
    const extensions: Json = isObject(context.extensions) ? (context.extensions as Json) : {};
    if (extensions[MASTERY_EXTENSION] === undefined) extensions[MASTERY_EXTENSION] = extras.masteryScore;
    context.extensions = extensions;
  }
  return finish(input, context, true);
}
