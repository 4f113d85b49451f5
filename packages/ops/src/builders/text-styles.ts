// Paragraph text styles: the built-in set, applying one, and making one from a selection.
import { InvalidOperationError } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { findObject, plan, type EditPlan } from './frame';
import { displayText, stateWarnings } from './text';
import { paragraphsOf, plainOfParagraphs, variablesOf, type Paragraph } from './text-model';
import type { IdAllocator } from '../authored-ids';

export const BUILT_IN_TEXT_STYLES: JsonObject[] = [
  {
    id: 'style-heading-1',
    name: 'Heading 1',
    headingLevel: 1,
    fontRole: 'major',
    fontSizePt: 28,
    bold: true,
    spaceAfterPt: 8,
  },
  {
    id: 'style-heading-2',
    name: 'Heading 2',
    headingLevel: 2,
    fontRole: 'major',
    fontSizePt: 22,
    bold: true,
    spaceAfterPt: 6,
  },
  {
    id: 'style-heading-3',
    name: 'Heading 3',
    headingLevel: 3,
    fontRole: 'major',
    fontSizePt: 18,
    bold: true,
    spaceAfterPt: 4,
  },
  { id: 'style-subtitle', name: 'Subtitle', fontRole: 'minor', fontSizePt: 16, italic: true, spaceAfterPt: 6 },
  { id: 'style-body', name: 'Body', fontRole: 'minor', fontSizePt: 14, lineSpacing: 1.4, spaceAfterPt: 6 },
  { id: 'style-caption', name: 'Caption', fontRole: 'minor', fontSizePt: 11, italic: true },
];
const STYLE_RUN_FIELDS = [
  'fontFamily',
  'fontRole',
  'fontSizePt',
  'bold',
  'italic',
  'underline',
  'strikethrough',
  'color',
  'highlightColor',
  'letterSpacingPx',
  'textTransform',
];
const DOC: TargetRef = { type: 'document' };

function documentStyles(doc: JsonObject): JsonObject[] {
  return Array.isArray(doc.textStyles) ? doc.textStyles.filter(isObject) : [];
}

/** Styles on offer: the document's first, then built-ins it does not override. */
export function availableTextStyles(doc: JsonObject): Array<{ style: JsonObject; builtIn: boolean }> {
  const own = documentStyles(doc);
  return [
    ...own.map((style) => ({ style, builtIn: false })),
    ...BUILT_IN_TEXT_STYLES.filter((b) => !own.some((s) => s.id === b.id)).map((style) => ({ style, builtIn: true })),
  ];
}

export function findTextStyle(doc: JsonObject, request: string): { style: JsonObject; builtIn: boolean } | undefined {
  const trimmed = request.trim();
  const lower = trimmed.toLowerCase();
  const slug = 'style-' + lower.replace(/\s+/g, '-');
  const all = availableTextStyles(doc);
  for (const candidate of [trimmed, lower, slug]) {
    const hit = all.find((s) => String(s.style.id).toLowerCase() === candidate.toLowerCase());
    if (hit) return hit;
  }
  return all.find((s) => typeof s.style.name === 'string' && s.style.name.toLowerCase() === lower);
}

function unknownStyle(doc: JsonObject, request: string, clearing: boolean): InvalidOperationError {
  const list = availableTextStyles(doc)
    .map((s) => `"${s.style.id}" (${s.style.name})`)
    .join(', ');
  return new InvalidOperationError(
    `Unknown text style "${request}". Try: choose one of ${list}${clearing ? ', or pass null to clear the paragraph style.' : ' (list_styles describes each).'}`,
  );
}

function touchedParagraphs(paragraphs: Paragraph[], selection: unknown, display: (p: Paragraph[]) => string): number[] {
  if (!isObject(selection) || typeof selection.start !== 'number' || typeof selection.end !== 'number')
    return paragraphs.map((_, i) => i);
  const text = display(paragraphs);
  const out: number[] = [];
  let offset = 0;
  const lines = text.split('\n');
  lines.forEach((line, i) => {
    const start = offset;
    const end = offset + line.length;
    const s = selection.start as number;
    const e = selection.end as number;
    if ((s === e && s >= start && s <= end) || (s < end + 1 && e > start) || (s === start && e === start)) out.push(i);
    offset = end + 1;
  });
  return out.length > 0 ? out : [0];
}

/** Removes run fields where every run of the paragraph agrees on them. */
function dropAgreed(p: Paragraph, fields: string[]): void {
  for (const field of fields) {
    const values = p.runs.map((r) => (isObject(r.style) ? JSON.stringify(r.style[field] ?? null) : 'null'));
    if (values.length === 0 || values.some((v) => v !== values[0]) || values[0] === 'null') continue;
    for (const r of p.runs) {
      if (!isObject(r.style)) continue;
      delete r.style[field];
      if (Object.keys(r.style).length === 0) delete r.style;
    }
  }
}

export interface ApplyStyleInput {
  objectId: string;
  slideId?: string;
  styleId: string | null;
  paragraphIndices?: unknown;
  selection?: unknown;
}

export function applyTextStyle(doc: JsonObject, input: ApplyStyleInput): EditPlan {
  const found = findObject(doc, input.objectId, input.slideId);
  const object = found.object;
  if (!isObject(object.text) || typeof object.text.plain !== 'string') {
    throw new InvalidOperationError(
      `Object "${input.objectId}" does not contain editable text. Try: choose a text, shape, or button object with text.`,
    );
  }
  const variables = variablesOf(doc);
  const paragraphs = paragraphsOf(object.text, variables);
  let affected: number[];
  if (input.paragraphIndices !== undefined) {
    if (!Array.isArray(input.paragraphIndices))
      throw new InvalidOperationError('paragraphIndices must be a list of paragraph indices.');
    affected = [];
    for (const i of input.paragraphIndices) {
      if (typeof i !== 'number' || !Number.isInteger(i) || i < 0 || i >= paragraphs.length) {
        throw new InvalidOperationError(
          `Paragraph index ${String(i)} is out of range (0..${paragraphs.length - 1}). Try: pass a valid paragraph index.`,
        );
      }
      if (!affected.includes(i)) affected.push(i);
    }
  } else {
    affected = touchedParagraphs(paragraphs, input.selection, (p) => displayText(p, variables));
  }
  const ops: DocumentOperation[] = [];
  let style: { style: JsonObject; builtIn: boolean } | undefined;
  if (input.styleId !== null) {
    if (typeof input.styleId !== 'string') throw unknownStyle(doc, String(input.styleId), true);
    style = findTextStyle(doc, input.styleId);
    if (!style) throw unknownStyle(doc, input.styleId, true);
    if (style.builtIn) {
      // The built-in joins the document before anything names it.
      if (Array.isArray(doc.textStyles))
        ops.push({
          kind: 'insert',
          target: DOC,
          prop: ['textStyles'],
          index: doc.textStyles.length,
          value: deepCopy(style.style),
        });
      else ops.push({ kind: 'set', target: DOC, prop: ['textStyles'], after: [deepCopy(style.style)] });
    }
  }
  const next = deepCopy(paragraphs);
  for (const i of affected) {
    const p = next[i]!;
    if (!style) {
      delete p.styleId;
      continue;
    }
    const previous = typeof p.styleId === 'string' ? findTextStyle(doc, p.styleId)?.style : undefined;
    p.styleId = String(style.style.id);
    const fields = ['fontFamily', 'fontRole', 'fontSizePt'];
    if (previous)
      for (const f of STYLE_RUN_FIELDS) if (previous[f] !== undefined && !fields.includes(f)) fields.push(f);
    dropAgreed(p, fields);
  }
  const text: JsonObject = {
    ...deepCopy(object.text),
    plain: plainOfParagraphs(next),
    paragraphs: next as unknown as JsonValue,
  };
  if (JSON.stringify(text) !== JSON.stringify(object.text))
    ops.push({ kind: 'set', target: found.target, prop: ['text'], before: deepCopy(object.text), after: text });
  if (affected.length === paragraphs.length) {
    const access = isObject(object.accessibility) ? deepCopy(object.accessibility) : {};
    const level = style?.style.headingLevel;
    if (typeof level === 'number') {
      access.role = 'heading';
      access.headingLevel = level;
    } else if (style && access.role === 'heading') {
      delete access.role;
      delete access.headingLevel;
    }
    const nextAccess = Object.keys(access).length === 0 ? undefined : access;
    if (JSON.stringify(nextAccess) !== JSON.stringify(object.accessibility)) {
      const op: DocumentOperation = { kind: 'set', target: found.target, prop: ['accessibility'] };
      if (object.accessibility !== undefined) op.before = deepCopy(object.accessibility);
      if (nextAccess) op.after = nextAccess;
      ops.push(op);
    }
  }
  const label = style ? `Apply "${style.style.name}" text style` : 'Clear paragraph text style';
  return plan(label, ops, [input.objectId], stateWarnings(found.object));
}

export interface StyleFromSelectionInput {
  objectId: string;
  slideId?: string;
  styleId?: string;
  name?: string;
  createNew?: boolean;
  paragraphIndex?: number;
  selection?: unknown;
  ids?: IdAllocator;
}

/** Takes a paragraph's look into a text style, updating it in place or creating a new one. */
export function textStyleFromSelection(
  doc: JsonObject,
  input: StyleFromSelectionInput,
): EditPlan & { style: JsonObject } {
  const found = findObject(doc, input.objectId, input.slideId);
  const object = found.object;
  if (!isObject(object.text))
    throw new InvalidOperationError(
      `Object "${input.objectId}" does not contain editable text. Try: choose a text, shape, or button object with text.`,
    );
  const variables = variablesOf(doc);
  const paragraphs = paragraphsOf(object.text, variables);
  const index =
    typeof input.paragraphIndex === 'number'
      ? input.paragraphIndex
      : touchedParagraphs(paragraphs, input.selection, (p) => displayText(p, variables))[0]!;
  const p = paragraphs[index];
  if (!p)
    throw new InvalidOperationError(
      `Paragraph index ${index} is out of range (0..${paragraphs.length - 1}). Try: pass a valid paragraph index.`,
    );
  const sample: JsonObject = {};
  for (const k of ['align', 'spaceBeforePt', 'spaceAfterPt'])
    if (p[k] !== undefined) sample[k] = deepCopy(p[k] as JsonValue);
  if (p.lineSpacing !== undefined) sample.lineSpacing = p.lineSpacing as number;
  else if (p.lineSpacingPx !== undefined) sample.lineSpacingPx = p.lineSpacingPx as number;
  const run = p.runs.find((r) => typeof r.variableId === 'string' || (r.text ?? '') !== '');
  const runStyle = run && isObject(run.style) ? run.style : {};
  for (const k of STYLE_RUN_FIELDS) if (runStyle[k] !== undefined) sample[k] = deepCopy(runStyle[k] as JsonValue);
  if (sample.fontFamily !== undefined) delete sample.fontRole;
  const existingId =
    input.styleId ??
    (input.createNew || (input.name && !input.styleId) ? undefined : (p.styleId as string | undefined));
  const ops: DocumentOperation[] = [];
  let style: JsonObject;
  let label: string;
  const existing = existingId ? findTextStyle(doc, existingId) : undefined;
  if (existing) {
    const level =
      existing.style.headingLevel ??
      (isObject(object.accessibility) && object.accessibility.role === 'heading'
        ? object.accessibility.headingLevel
        : undefined);
    style = { id: existing.style.id, name: input.name?.trim() || existing.style.name, ...sample };
    if (level !== undefined) style.headingLevel = level as number;
    const styles = documentStyles(doc);
    const at = styles.findIndex((s) => s.id === existing.style.id);
    if (at >= 0)
      ops.push({ kind: 'set', target: DOC, prop: ['textStyles', at], before: deepCopy(styles[at]!), after: style });
    else if (Array.isArray(doc.textStyles))
      ops.push({ kind: 'insert', target: DOC, prop: ['textStyles'], index: doc.textStyles.length, value: style });
    else ops.push({ kind: 'set', target: DOC, prop: ['textStyles'], after: [style] });
    label = `Update "${style.name}" text style from selection`;
  } else {
    const name = input.name?.trim();
    if (!name)
      throw new InvalidOperationError(
        'Provide a styleId to update or a non-empty name to create a new text style from the selection.',
      );
    if (!input.ids) throw new InvalidOperationError('A new text style needs an id source.');
    style = { id: input.ids.next('text-style'), name, ...sample };
    if (Array.isArray(doc.textStyles))
      ops.push({ kind: 'insert', target: DOC, prop: ['textStyles'], index: doc.textStyles.length, value: style });
    else ops.push({ kind: 'set', target: DOC, prop: ['textStyles'], after: [style] });
    label = `Create "${name}" text style from selection`;
  }
  // The sampled paragraph takes the style and drops what now equals it.
  const next = deepCopy(paragraphs);
  const q = next[index]!;
  q.styleId = String(style.id);
  for (const k of ['align', 'spaceBeforePt', 'spaceAfterPt', 'lineSpacing', 'lineSpacingPx'])
    if (q[k] !== undefined && JSON.stringify(q[k]) === JSON.stringify(style[k])) delete q[k];
  for (const r of q.runs) {
    if (!isObject(r.style)) continue;
    for (const k of STYLE_RUN_FIELDS)
      if (r.style[k] !== undefined && JSON.stringify(r.style[k]) === JSON.stringify(style[k])) delete r.style[k];
    if (Object.keys(r.style).length === 0) delete r.style;
  }
  const text: JsonObject = {
    ...deepCopy(object.text),
    plain: plainOfParagraphs(next),
    paragraphs: next as unknown as JsonValue,
  };
  if (JSON.stringify(text) !== JSON.stringify(object.text))
    ops.push({ kind: 'set', target: found.target, prop: ['text'], before: deepCopy(object.text), after: text });
  return { ...plan(label, ops, [input.objectId]), style };
}
