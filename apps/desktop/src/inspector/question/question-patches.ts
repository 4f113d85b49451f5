// The question editor's rules: each author change becomes one patch for the question-content
// builder, a rule sentence, or nothing (and "revert" when the field must show the stored value).
import type { JsonObject } from '@dunmarrow/ops';

export type Patch = Record<string, unknown>;
export type Outcome = { patch: Patch } | { error: string } | { revert: true } | null;

export const QUESTION_TYPE_LABELS: Record<string, string> = {
  multiple_choice: 'Multiple choice',
  multiple_response: 'Multiple response',
  true_false: 'True/false',
  fill_in_blank: 'Fill in the blank',
  numeric: 'Numeric',
  matching: 'Matching',
  sequence: 'Sequence',
  hotspot: 'Hotspot',
  drag_and_drop: 'Drag and drop',
  word_bank: 'Word bank',
  categorize: 'Categorize',
  likert: 'Likert',
  essay: 'Essay',
};

export const MR_NEEDS_ONE = 'Multiple response requires at least 1 declared correct choice.';
export const HOTSPOT_NEEDS_ONE = 'Hotspot question requires at least 1 correct region.';
export const DND_NEEDS_ONE = 'Drag and drop question requires at least 1 declared placement.';
export const RANGE_RULE = 'Numeric range requires finite min <= max.';
export const FLATTEN_WARNING = 'Editing will flatten formatting in this text';

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
export const entries = (q: JsonObject, list: string): JsonObject[] =>
  Array.isArray(q[list]) ? (q[list] as unknown[]).filter(isObject) : [];
export const plainOf = (text: unknown): string =>
  isObject(text) && typeof text.plain === 'string' ? text.plain : typeof text === 'string' ? text : '';
const ids = (q: JsonObject, list: string) => entries(q, list).map((e) => String(e.id));

/** A number typed into a field, or undefined for anything that is not one. */
export function numberOf(text: string): number | undefined {
  const t = text.trim();
  if (t === '') return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

/** Whether a rich text holds more than one look, so a plain edit would flatten it. */
export function hasMixedFormatting(text: unknown): boolean {
  if (!isObject(text) || !Array.isArray(text.paragraphs)) return false;
  const looks = new Set<string>();
  for (const p of text.paragraphs as unknown[]) {
    if (!isObject(p) || !Array.isArray(p.runs)) continue;
    for (const r of p.runs as unknown[]) if (isObject(r)) looks.add(JSON.stringify(r.style ?? {}));
  }
  return looks.size > 1;
}

export const isSurvey = (q: JsonObject): boolean =>
  q.type === 'likert' || q.type === 'essay' || (isObject(q.scoring) && q.scoring.mode === 'survey');

// ---- choices ----

export function canRemoveEntry(q: JsonObject, list: string, id: string): boolean {
  const n = entries(q, list).length;
  switch (q.type) {
    case 'multiple_choice':
      return n > 2 && q.correctChoiceId !== id;
    case 'multiple_response':
      return n > 2 && !(Array.isArray(q.correctChoiceIds) && q.correctChoiceIds.includes(id));
    case 'sequence':
      return n > 2;
    case 'categorize':
      return list === 'categories' ? n > 2 : n > 1;
    default:
      return n > 1;
  }
}

/** Whether Remove shows at all (multiple choice hides it with two choices; it disables it for the answer). */
export function showsRemove(q: JsonObject, list: string): boolean {
  const n = entries(q, list).length;
  if (q.type === 'multiple_choice' || q.type === 'multiple_response' || q.type === 'sequence') return n > 2;
  if (q.type === 'categorize' && list === 'categories') return n > 2;
  return n > 1;
}

export const addEntry = (q: JsonObject, list: string, word: string): Patch => ({
  addChoice: { list, text: `${word} ${entries(q, list).length + 1}` },
});

export function toggleResponse(q: JsonObject, choiceId: string, checked: boolean): Outcome {
  const current = new Set(Array.isArray(q.correctChoiceIds) ? (q.correctChoiceIds as string[]) : []);
  if (checked) current.add(choiceId);
  else current.delete(choiceId);
  const next = ids(q, 'choices').filter((id) => current.has(id));
  if (next.length === 0) return { error: MR_NEEDS_ONE };
  return { patch: { correctChoiceIds: next } };
}

export function choiceText(entry: JsonObject, typed: string): Outcome | 'flatten' {
  if (typed === plainOf(entry.content) || typed.trim() === '') return null;
  if (hasMixedFormatting(entry.content)) return 'flatten';
  return { patch: { choiceText: { choiceId: String(entry.id), text: typed, flatten: true } } };
}

// ---- fill in the blank ----

type Accepted = { text: string; caseSensitive?: boolean };
const accepted = (q: JsonObject): Accepted[] =>
  (Array.isArray(q.acceptedAnswers) ? (q.acceptedAnswers as unknown[]) : []).map((a) =>
    typeof a === 'string'
      ? { text: a }
      : {
          text: isObject(a) && typeof a.text === 'string' ? a.text : '',
          ...(isObject(a) && typeof a.caseSensitive === 'boolean' ? { caseSensitive: a.caseSensitive } : {}),
        },
  );

export function editAnswer(q: JsonObject, index: number, change: { text?: string; caseSensitive?: boolean }): Outcome {
  const list = accepted(q);
  const at = list[index];
  if (!at) return null;
  if (change.text !== undefined) {
    if (change.text.trim() === '' || change.text === at.text) return null;
    at.text = change.text;
  }
  if (change.caseSensitive !== undefined) {
    if (change.caseSensitive) at.caseSensitive = true;
    else delete at.caseSensitive;
  }
  return { patch: { acceptedAnswers: list } };
}
export const addAnswer = (q: JsonObject): Patch => ({
  acceptedAnswers: [...accepted(q), { text: `Answer ${accepted(q).length + 1}` }],
});
export function removeAnswer(q: JsonObject, index: number): Outcome {
  const list = accepted(q);
  if (list.length <= 1) return null;
  list.splice(index, 1);
  return { patch: { acceptedAnswers: list } };
}

// ---- numeric ----

export interface NumericFields {
  mode: 'exact' | 'range';
  equals: string;
  tolerance: string;
  min: string;
  max: string;
}

export function numericFields(q: JsonObject): NumericFields {
  const a = isObject(q.answer) ? q.answer : {};
  const str = (v: unknown, d: string) => (typeof v === 'number' ? String(v) : d);
  if (a.min !== undefined || a.max !== undefined)
    return { mode: 'range', equals: '0', tolerance: '', min: str(a.min, '0'), max: str(a.max, '10') };
  return { mode: 'exact', equals: str(a.equals, '0'), tolerance: str(a.tolerance, ''), min: '0', max: '10' };
}

export function numericPatch(f: NumericFields): Outcome {
  if (f.mode === 'exact') {
    const equals = numberOf(f.equals);
    if (equals === undefined) return null;
    if (f.tolerance.trim() === '') return { patch: { numericAnswer: { equals } } };
    const tolerance = numberOf(f.tolerance);
    if (tolerance === undefined || tolerance < 0) return null;
    return { patch: { numericAnswer: { equals, tolerance } } };
  }
  const min = numberOf(f.min);
  const max = numberOf(f.max);
  if (min === undefined || max === undefined || min > max) return { error: RANGE_RULE };
  return { patch: { numericAnswer: { min, max } } };
}

// ---- pairs: matching, drag and drop, word bank, categorize ----

function pairs(q: JsonObject, key: string): JsonObject[] {
  return Array.isArray(q[key]) ? (q[key] as unknown[]).filter(isObject) : [];
}

/** One target per source; unmatched sources take the first target. */
export function matchPatch(q: JsonObject, sourceId: string, targetId: string): Outcome {
  const targets = ids(q, 'targets');
  const current = pairs(q, 'correctPairs');
  const correctPairs = ids(q, 'sources').map((s) => ({
    sourceId: s,
    targetId: s === sourceId ? targetId : (current.find((p) => p.sourceId === s)?.targetId ?? targets[0]),
  }));
  return { patch: { correctPairs } };
}

export function placementPatch(q: JsonObject, draggableId: string, dropTargetId: string): Outcome {
  const kept = pairs(q, 'correctPlacements').filter((p) => p.draggableId !== draggableId);
  const next = dropTargetId === '' ? kept : [...kept, { draggableId, dropTargetId }];
  const order = ids(q, 'draggables');
  next.sort((a, b) => order.indexOf(String(a.draggableId)) - order.indexOf(String(b.draggableId)));
  if (next.length === 0) return { error: DND_NEEDS_ONE };
  return { patch: { correctPlacements: next } };
}

export const blanksOf = (q: JsonObject): string[] =>
  (Array.isArray(q.segments) ? (q.segments as unknown[]) : [])
    .filter((s): s is JsonObject => isObject(s) && typeof s.blankId === 'string')
    .map((s) => String(s.blankId));

export function tokenPatch(q: JsonObject, blankId: string, tokenId: string): Outcome {
  const tokens = ids(q, 'tokens');
  const current = pairs(q, 'correctTokens');
  const correctTokens = blanksOf(q).map((b) => ({
    blankId: b,
    tokenId: b === blankId ? tokenId : (current.find((p) => p.blankId === b)?.tokenId ?? tokens[0]),
  }));
  return { patch: { correctTokens } };
}

export function segmentPatch(q: JsonObject, index: number, text: string): Outcome {
  const segments = Array.isArray(q.segments) ? (q.segments as JsonObject[]).map((s) => ({ ...s })) : [];
  const at = segments[index];
  if (!at || typeof at.text !== 'string' || text.trim() === '' || text === at.text) return null;
  at.text = text;
  return { patch: { segments } };
}

export function assignmentPatch(q: JsonObject, itemId: string, categoryId: string): Outcome {
  const categories = ids(q, 'categories');
  const current = pairs(q, 'correctAssignments');
  const correctAssignments = ids(q, 'items').map((i) => ({
    itemId: i,
    categoryId: i === itemId ? categoryId : (current.find((p) => p.itemId === i)?.categoryId ?? categories[0]),
  }));
  return { patch: { correctAssignments } };
}

// ---- sequence ----

/** Items in the stored correct order, those missing from it after it. */
export function orderedItems(q: JsonObject): JsonObject[] {
  const items = entries(q, 'items');
  const order = Array.isArray(q.correctOrder) ? (q.correctOrder as string[]) : [];
  const first = order.map((id) => items.find((i) => i.id === id)).filter((i): i is JsonObject => !!i);
  return [...first, ...items.filter((i) => !first.includes(i))];
}

export function moveItem(q: JsonObject, itemId: string, step: -1 | 1): Outcome {
  const order = orderedItems(q).map((i) => String(i.id));
  const at = order.indexOf(itemId);
  const to = at + step;
  if (at < 0 || to < 0 || to >= order.length) return null;
  [order[at], order[to]] = [order[to]!, order[at]!];
  return { patch: { correctOrder: order } };
}

const itemRequest = (e: JsonObject) => ({ id: String(e.id), text: plainOf(e.content) || ' ' });

export function removeItem(q: JsonObject, itemId: string): Outcome {
  if (entries(q, 'items').length <= 2) return null;
  const items = entries(q, 'items')
    .filter((i) => i.id !== itemId)
    .map(itemRequest);
  const correctOrder = orderedItems(q)
    .map((i) => String(i.id))
    .filter((id) => id !== itemId);
  return { patch: { items, correctOrder } };
}

export function addItem(q: JsonObject): Patch {
  const count = entries(q, 'items').length;
  const id = `seq-item-${count + 1}`;
  return {
    items: [...entries(q, 'items').map(itemRequest), { id, text: `Step ${count + 1}` }],
    correctOrder: [...orderedItems(q).map((i) => String(i.id)), id],
  };
}

// ---- hotspot regions ----

export type Point = { x: number; y: number };
export type Region = { id: string; shape: string; points: Point[] };

export const regionsOf = (q: JsonObject): Region[] =>
  entries(q, 'regions').map((r) => ({
    id: String(r.id),
    shape: String(r.shape),
    points: (Array.isArray(r.points) ? (r.points as unknown[]) : [])
      .filter(isObject)
      .map((p) => ({ x: Number(p.x), y: Number(p.y) })),
  }));

export const pointsText = (points: readonly Point[]): string => points.map((p) => `${p.x},${p.y}`).join(' ');

/** "x,y x,y …" as points, or undefined when any pair is not two numbers. */
export function parsePoints(text: string): Point[] | undefined {
  const pairs = text.trim().split(/\s+/).filter(Boolean);
  const out: Point[] = [];
  for (const pair of pairs) {
    const parts = pair.split(',');
    if (parts.length !== 2) return undefined;
    const x = numberOf(parts[0]!);
    const y = numberOf(parts[1]!);
    if (x === undefined || y === undefined) return undefined;
    out.push({ x, y });
  }
  return out;
}

const pointsRule = (id: string, shape: string) =>
  `Region "${id}" (${shape}) requires ${shape === 'polygon' ? 'at least 3' : 'exactly 2'} x,y points.`;

/** Points for a region changing shape: two points become a triangle; a polygon keeps its first two. */
export function reshapePoints(points: readonly Point[], from: string, to: string): Point[] {
  if (to === 'polygon' && from !== 'polygon') {
    const [a, b] = [points[0] ?? { x: 20, y: 20 }, points[1] ?? { x: 140, y: 100 }];
    return [
      { x: a.x, y: a.y },
      { x: b.x, y: a.y },
      { x: Math.round((a.x + b.x) / 2), y: b.y },
    ];
  }
  if (to !== 'polygon' && from === 'polygon')
    return [points[0] ?? { x: 20, y: 20 }, points[1] ?? { x: 140, y: 100 }].map((p) => ({ ...p }));
  return points.map((p) => ({ ...p }));
}

export function regionShapePatch(q: JsonObject, regionId: string, shape: string): Outcome {
  const regions = regionsOf(q).map((r) =>
    r.id === regionId ? { ...r, shape, points: reshapePoints(r.points, r.shape, shape) } : r,
  );
  return { patch: { regions } };
}

export function regionPointsPatch(q: JsonObject, regionId: string, text: string): Outcome {
  const region = regionsOf(q).find((r) => r.id === regionId);
  if (!region) return null;
  const points = parsePoints(text);
  const polygon = region.shape === 'polygon';
  if (!points || points.length < (polygon ? 3 : 2)) return { error: pointsRule(region.id, region.shape) };
  const kept = polygon ? points : points.slice(0, 2);
  return { patch: { regions: regionsOf(q).map((r) => (r.id === regionId ? { ...r, points: kept } : r)) } };
}

export function regionCorrectPatch(q: JsonObject, regionId: string, checked: boolean): Outcome {
  const current = new Set(Array.isArray(q.correctRegionIds) ? (q.correctRegionIds as string[]) : []);
  if (checked) current.add(regionId);
  else current.delete(regionId);
  const next = regionsOf(q)
    .map((r) => r.id)
    .filter((id) => current.has(id));
  if (next.length === 0) return { error: HOTSPOT_NEEDS_ONE };
  return { patch: { correctRegionIds: next } };
}

export function removeRegion(q: JsonObject, regionId: string): Outcome {
  const regions = regionsOf(q).filter((r) => r.id !== regionId);
  if (regions.length === 0 || regions.length === regionsOf(q).length) return null;
  const correct = (Array.isArray(q.correctRegionIds) ? (q.correctRegionIds as string[]) : []).filter(
    (id) => id !== regionId && regions.some((r) => r.id === id),
  );
  return { patch: { regions, correctRegionIds: correct.length > 0 ? correct : [regions[0]!.id] } };
}

export function addRegion(q: JsonObject): Patch {
  const k = regionsOf(q).length;
  const taken = new Set(regionsOf(q).map((r) => r.id));
  let n = k + 1;
  while (taken.has(`region-${n}`)) n += 1;
  const region: Region = {
    id: `region-${n}`,
    shape: 'rectangle',
    points: [
      { x: 40 + 30 * k, y: 40 + 30 * k },
      { x: 160 + 30 * k, y: 120 + 30 * k },
    ],
  };
  return { regions: [...regionsOf(q), region] };
}

// ---- likert ----

type ScalePoint = { value: number; label: string };
export const scaleOf = (q: JsonObject): ScalePoint[] =>
  (Array.isArray(q.scale) ? (q.scale as unknown[]) : [])
    .filter(isObject)
    .map((p) => ({ value: Number(p.value), label: String(p.label ?? '') }));

export function scalePointPatch(q: JsonObject, index: number, change: { value?: string; label?: string }): Outcome {
  const scale = scaleOf(q);
  const at = scale[index];
  if (!at) return null;
  if (change.value !== undefined) {
    const v = numberOf(change.value);
    if (v === undefined || v === at.value) return { revert: true };
    at.value = v;
  }
  if (change.label !== undefined) {
    if (change.label.trim() === '' || change.label === at.label) return { revert: true };
    at.label = change.label;
  }
  return { patch: { scale } };
}

export function addScalePoint(q: JsonObject): Patch {
  const scale = scaleOf(q);
  const top = scale.reduce((m, p) => Math.max(m, p.value), 0);
  return { scale: [...scale, { value: Math.max(1, top + 1), label: `Option ${scale.length + 1}` }] };
}

export function removeScalePoint(q: JsonObject, index: number): Outcome {
  const scale = scaleOf(q);
  if (scale.length <= 2) return null;
  scale.splice(index, 1);
  return { patch: { scale } };
}

// ---- essay and common fields ----

export function maxLengthPatch(text: string): Outcome {
  if (text.trim() === '') return { patch: { maxLength: null } };
  const n = numberOf(text);
  if (n === undefined || !Number.isInteger(n) || n < 1) return { revert: true };
  return { patch: { maxLength: n } };
}

export function pointsPatch(text: string): Outcome {
  if (text.trim() === '') return { patch: { correctPoints: null } };
  const n = numberOf(text);
  if (n === undefined || n < 0) return { revert: true };
  return { patch: { correctPoints: n } };
}

export function attemptsPatch(value: string): Outcome {
  if (value === '') return { patch: { attempts: null } };
  if (value === 'unlimited') return { patch: { attempts: 'unlimited' } };
  const n = Number(value);
  return Number.isInteger(n) && n >= 1 ? { patch: { attempts: n } } : null;
}

export function attemptChoices(q: JsonObject): string[] {
  const out = ['', '1', '2', '3'];
  if (typeof q.attempts === 'number' && !out.includes(String(q.attempts))) out.push(String(q.attempts));
  out.push('unlimited');
  return out;
}

export const FEEDBACK_ROLES = [
  ['correct', 'Correct'],
  ['incorrect', 'Incorrect'],
  ['tryAgain', 'Try again'],
] as const;

/** The slide's feedback layers and the layers one of the three roles already names. */
export function feedbackLayers(q: JsonObject, slide: JsonObject | undefined): JsonObject[] {
  const named = new Set(
    FEEDBACK_ROLES.map(([role]) => {
      const f = isObject(q.feedback) ? q.feedback[role] : undefined;
      return isObject(f) && typeof f.layerId === 'string' ? f.layerId : undefined;
    }).filter((x): x is string => !!x),
  );
  return entries(slide ?? {}, 'layers').filter((l) => l.kind === 'feedback' || named.has(String(l.id)));
}

export const layerOption = (l: JsonObject): string =>
  typeof l.name === 'string' && l.name.trim() !== '' ? `${l.name} (${String(l.id)})` : String(l.id);
