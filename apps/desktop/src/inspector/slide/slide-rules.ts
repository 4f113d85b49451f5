// The slide and layer panels' rules: badges, summaries, the typed durations and the random draw.
import type { DocumentOperation, JsonObject, JsonValue } from '@dunmarrow/ops';

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = (v: unknown): JsonObject[] => (Array.isArray(v) ? (v as unknown[]).filter(isObject) : []);

export const SLIDE_KIND_BADGES: Record<string, string> = {
  content: 'Content slide',
  question: 'Question slide',
  results: 'Results slide',
};
export const slideKindBadge = (kind: unknown): string => SLIDE_KIND_BADGES[String(kind)] ?? 'Slide';

export const LAYER_KIND_BADGES: Record<string, string> = { layer: 'Layer', feedback: 'Feedback layer', panel: 'Panel' };
export const layerKindBadge = (kind: unknown): string =>
  LAYER_KIND_BADGES[typeof kind === 'string' ? kind : 'layer'] ?? 'Layer';

export const LAYER_FLAGS = [
  ['hideOtherLayers', 'Hide other slide layers'],
  ['hideBaseLayer', 'Hide objects on the base layer'],
  ['preventBaseClicks', 'Prevent clicking the base layer'],
  ['modal', 'Modal'],
  ['pauseBaseTimeline', 'Pause the base timeline while open'],
  ['hideOnTimelineEnd', 'Hide when its timeline ends'],
  ['initiallyVisible', 'Visible when the slide starts'],
] as const;

export const NAMED_LAYOUTS = [
  ['title', 'Title'],
  ['title-and-text', 'Title and text'],
  ['two-columns', 'Two columns'],
  ['picture-and-caption', 'Picture and caption'],
  ['blank', 'Blank'],
] as const;

/** A typed number of seconds: blank clears, a non-negative finite number sets, anything else does nothing. */
export function secondsChange(text: string): { value: number | null } | null {
  const t = text.trim();
  if (t === '') return { value: null };
  const n = Number(t);
  return Number.isFinite(n) && n >= 0 ? { value: n } : null;
}

const durationOf = (s: JsonObject | undefined) =>
  typeof s?.durationSeconds === 'number' ? s.durationSeconds : undefined;

/** The bulk field's value and placeholder: the shared length, else "(mixed)" or "(not set)". */
export function bulkDuration(slides: readonly JsonObject[]): { value: string; placeholder: string } {
  const values = slides.map(durationOf);
  const first = values[0];
  if (values.every((v) => v === first))
    return { value: first === undefined ? '' : String(first), placeholder: '(not set)' };
  return { value: '', placeholder: '(mixed)' };
}

export const formatSeconds = (v: number): string => String(Math.round(v * 10) / 10);

export function slideSummary(slide: JsonObject): string {
  const parts: string[] = [];
  const d = durationOf(slide);
  if (d !== undefined) parts.push(`${formatSeconds(d)} s`);
  if (slide.advance === 'user') parts.push('advances by learner');
  else if (slide.advance === 'auto') parts.push('advances automatically');
  if (parts.length > 0) return parts.join(', ');
  return typeof slide.title === 'string' ? slide.title : '';
}

export function countObjects(slide: JsonObject): number {
  let n = 0;
  const walk = (items: JsonObject[], depth: number) => {
    if (depth > 50) return;
    for (const o of items) {
      n += 1;
      walk(list(o.children), depth + 1);
    }
  };
  walk(list(slide.objects), 0);
  return n;
}

export function slideFacts(slide: JsonObject): string {
  const n = countObjects(slide);
  const d = durationOf(slide);
  return `Slide · ${n} ${n === 1 ? 'object' : 'objects'} · ${d === undefined ? 'not set' : `${formatSeconds(d)}s`}`;
}

/** The slide's own question and those of its blocks (nested ones too), each once, in that order. */
export function slideQuestionIds(slide: JsonObject): string[] {
  const out: string[] = [];
  const add = (id: unknown) => {
    if (typeof id === 'string' && id !== '' && !out.includes(id)) out.push(id);
  };
  add(slide.questionId);
  const walk = (v: unknown, depth: number) => {
    if (depth > 50) return;
    if (Array.isArray(v)) for (const x of v) walk(x, depth + 1);
    else if (isObject(v)) {
      add(v.questionId);
      for (const [k, x] of Object.entries(v)) if (typeof x === 'object' && k !== 'text') walk(x, depth + 1);
    }
  };
  walk(slide.blocks, 0);
  return out;
}

const bankSize = (pool: JsonObject | undefined) => (Array.isArray(pool?.questionIds) ? pool!.questionIds.length : 0);
export const bankTitle = (pool: JsonObject): string =>
  typeof pool.title === 'string' && pool.title.trim() !== '' ? pool.title : String(pool.id);

function setOp(slide: JsonObject, key: string, after: JsonValue | undefined): DocumentOperation {
  const op: DocumentOperation = { kind: 'set', target: { type: 'slide', id: String(slide.id) }, prop: [key] };
  if (slide[key] !== undefined) op.before = slide[key] as JsonValue;
  if (after !== undefined) op.after = after;
  return op;
}

/** Choosing a bank: one batch that also fits the draw count to the bank. */
export function bankChoice(
  doc: JsonObject,
  slide: JsonObject,
  poolId: string,
): { label: string; ops: DocumentOperation[] } | null {
  const pool = list(doc.questionPools).find((p) => p.id === poolId);
  if (!pool || slide.poolId === poolId) return null;
  const ops = [setOp(slide, 'poolId', poolId)];
  const size = bankSize(pool);
  if (typeof slide.drawCount === 'number' && slide.drawCount > size)
    ops.push(setOp(slide, 'drawCount', size === 0 ? undefined : size));
  return { label: `Set random-draw bank to ${bankTitle(pool)}`, ops };
}

/** "Questions to draw": blank removes the count, a whole number from 1 to the bank size sets it. */
export function drawCountChange(
  doc: JsonObject,
  slide: JsonObject,
  text: string,
): { label: string; ops: DocumentOperation[] } | null {
  const id = String(slide.id);
  const t = text.trim();
  if (t === '') {
    if (slide.drawCount === undefined) return null;
    return { label: `Clear draw count override on ${id}`, ops: [setOp(slide, 'drawCount', undefined)] };
  }
  const pool = list(doc.questionPools).find((p) => p.id === slide.poolId);
  const max = Math.max(1, bankSize(pool));
  const n = Number(t);
  if (!Number.isInteger(n) || n < 1 || n > max || n === slide.drawCount) return null;
  return { label: `Set draw count on ${id} to ${n}`, ops: [setOp(slide, 'drawCount', n)] };
}

export const drawMax = (doc: JsonObject, slide: JsonObject): number =>
  Math.max(1, bankSize(list(doc.questionPools).find((p) => p.id === slide.poolId)));

export function backgroundText(doc: JsonObject, slide: JsonObject): { text: string; swatch?: string } {
  const bg = slide.background;
  if (!isObject(bg)) return { text: 'not set' };
  if (bg.hidden === true) return { text: 'hidden' };
  const prefix = bg.inherit === true ? 'inherited · ' : '';
  const fill = isObject(bg.fill) ? bg.fill : {};
  switch (fill.type) {
    case 'none':
      return { text: `${prefix}none` };
    case 'solid': {
      const c = fill.color;
      if (typeof c === 'string') return { text: `${prefix}solid ${c}`, swatch: c };
      const ref = isObject(c) && typeof c.themeColor === 'string' ? c.themeColor : undefined;
      const actual = ref && isObject(doc.theme) && isObject(doc.theme.colors) ? doc.theme.colors[ref] : undefined;
      return {
        text: `${prefix}solid ${ref ?? 'colour'}`,
        ...(typeof actual === 'string' ? { swatch: actual } : {}),
      };
    }
    case 'gradient': {
      const g = isObject(fill.gradient) ? fill.gradient : {};
      const stops = Array.isArray(g.stops) ? g.stops.length : 0;
      return { text: `${prefix}${String(g.kind ?? 'linear')} gradient (${stops} stops)` };
    }
    case 'image':
      return { text: `${prefix}image (${String(fill.assetId)})` };
    default:
      return { text: 'not set' };
  }
}

export const triState = (v: unknown): string => (v === true ? 'on' : v === false ? 'off' : '');

/** The selected-block line: "{type} block {position} of {count}: {text}". */
export function blockLine(type: string, position: number, count: number, text: string): string {
  const plain = text.replace(/\s+/g, ' ').trim();
  const cut = plain.length > 60 ? `${plain.slice(0, 60)}…` : plain;
  const name = type.charAt(0).toUpperCase() + type.slice(1);
  return `${name} block ${position} of ${count}${cut ? `: ${cut}` : ''}`;
}
