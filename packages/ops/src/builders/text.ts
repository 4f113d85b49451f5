// Words and formatting of text objects, shapes, buttons and text blocks.
import { InvalidOperationError, reject } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import { resolveTarget, type Path } from '../resolve';
import type { DocumentOperation, TargetRef } from '../types';
import {
  checkTextField,
  commitPlan,
  findObject,
  plan,
  type AppliedEdit,
  type EditPlan,
  type EditSession,
  type FoundObject,
} from './frame';
import {
  paragraphsOf,
  plainOfParagraphs,
  reconcileText,
  unknownTokenWarning,
  variablesOf,
  wordsOf,
  type CourseText,
  type Paragraph,
  type Run,
  type VariableInfo,
} from './text-model';
import { slidesOf } from './structure-common';

export const EDITABLE_OBJECT_TYPES = ['text', 'shape', 'button', 'textEntry', 'checkbox', 'radioButton'];
export const EDITABLE_BLOCK_TYPES = [
  'heading',
  'text',
  'quote',
  'statement',
  'list',
  'button',
  'continue',
  'attachment',
];
const OBJECT_TYPE_HINT = 'choose a text, shape, button, textEntry, checkbox, or radioButton object ID.';
const FLATTEN_HINT = 'pass flatten: true to confirm this formatting loss; surviving run styles are retained.';
const MAX_LINK_URL = 2048;

// ---- shared helpers ----

/** The built-in Normal state of an object, when it has one. */
function normalState(object: JsonObject): { state: JsonObject; index: number } | undefined {
  const states = Array.isArray(object.states) ? object.states : [];
  const index = states.findIndex((s) => isObject(s) && s.builtIn === 'normal');
  const state = states[index];
  return isObject(state) ? { state, index } : undefined;
}

export function stateWarnings(object: JsonObject, what: 'text' | 'image settings' = 'text'): string[] {
  const states = Array.isArray(object.states) ? object.states.filter(isObject) : [];
  if (states.length === 0) return [];
  const out: string[] = [];
  const normal = normalState(object);
  if (states.some((s) => s !== normal?.state)) {
    out.push(
      `Other recorded states on "${object.id}" keep their own ${what}; this edits the base and Normal appearance.`,
    );
  }
  if (normal && Array.isArray(normal.state.objects) && normal.state.objects.length > 0) {
    out.push(
      `Extra objects in the Normal state on "${object.id}" are preserved; edit those objects separately if needed.`,
    );
  }
  return out;
}

interface TextSlot {
  prop: Path;
  text: JsonValue | undefined;
}

/** The base text and the Normal state's text, the places an edit goes to. */
function textSlots(object: JsonObject): TextSlot[] {
  const slots: TextSlot[] = [];
  if (object.text !== undefined) slots.push({ prop: ['text'], text: object.text });
  const normal = normalState(object);
  if (normal && normal.state.text !== undefined)
    slots.push({ prop: ['states', normal.index, 'text'], text: normal.state.text });
  if (slots.length === 0) slots.push({ prop: ['text'], text: undefined });
  return slots;
}

function setText(target: TargetRef, prop: Path, before: JsonValue | undefined, after: JsonValue): DocumentOperation {
  const op: DocumentOperation = { kind: 'set', target, prop, after };
  if (before !== undefined) op.before = deepCopy(before);
  return op;
}

const differs = (a: unknown, b: unknown) => JSON.stringify(a) !== JSON.stringify(b);

// ---- object text ----

export interface ObjectTextInput {
  objectId: unknown;
  slideId?: unknown;
  layerId?: unknown;
  text: unknown;
  flatten?: unknown;
}

function optionalText(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

function reconcileSlots(
  doc: JsonObject,
  found: FoundObject,
  plainText: string,
  flatten: boolean,
  onLoss: () => Error,
): { ops: DocumentOperation[]; warnings: string[] } {
  const variables = variablesOf(doc);
  const unknown: string[] = [];
  const ops: DocumentOperation[] = [];
  for (const slot of textSlots(found.object)) {
    const r = reconcileText(slot.text, plainText, variables, unknown);
    if (r.lost.length > 0 && !flatten) throw onLoss();
    if (!r.unchanged && differs(slot.text, r.text))
      ops.push(setText(found.target, slot.prop, slot.text, r.text as unknown as JsonValue));
  }
  const warnings = [...stateWarnings(found.object), ...unknown.map((t) => unknownTokenWarning(t, variables))];
  return { ops, warnings };
}

export function editObjectText(doc: JsonObject, input: ObjectTextInput): EditPlan {
  const objectId = typeof input?.objectId === 'string' && input.objectId.trim() !== '' ? input.objectId : undefined;
  if (!objectId) throw reject('/objectId', 'objectId is required.', 'pass a non-empty objectId.');
  const text = checkTextField(input.text, 'text');
  const found = findObject(doc, objectId, optionalText(input.slideId), optionalText(input.layerId));
  const { ops, warnings } = reconcileSlots(
    doc,
    found,
    text,
    input.flatten === true,
    () =>
      new InvalidOperationError(
        `Object "${objectId}" would lose text formatting. Try: pass flatten: true to confirm this edit.`,
      ),
  );
  return plan(`Edit text (${objectId})`, ops, [objectId], warnings);
}

// ---- set_text ----

interface BlockHit {
  block: JsonObject;
  slide: JsonObject;
  path: Path;
}

function findCompanion(blocks: unknown, id: string): JsonObject | undefined {
  for (const block of Array.isArray(blocks) ? blocks : []) {
    if (!isObject(block)) continue;
    if (
      block.type !== 'objects' &&
      Array.isArray(block.objects) &&
      block.objects.some((o) => isObject(o) && o.id === id)
    )
      return block;
    const nested = findCompanion(block.blocks, id);
    if (nested) return nested;
  }
  return undefined;
}

function blockHint(block: JsonObject): string {
  switch (block.type) {
    case 'question':
      return typeof block.questionId === 'string'
        ? `Try: call set_question_content with questionId "${block.questionId}" to edit the question prompt and choices.`
        : 'Try: call set_question_content with the questionId to edit the question prompt and choices.';
    case 'container':
      return 'Try: pass a child block ID from blocks[] to set_text.';
    case 'widget':
      return 'Try: pass a child block or object ID from blocks[] or objects[] to set_text.';
    case 'objects':
      return 'Try: pass a child object ID from objects[] to set_text.';
    case 'image':
      return 'Try: use insert_image to add or replace an image.';
    default:
      return 'Try: choose a heading, text, list, quote, statement, button, continue, or attachment block ID.';
  }
}

export function setTextTool(
  session: EditSession,
  input: { objectId?: unknown; targetId?: unknown; text: unknown; flatten?: unknown },
): AppliedEdit {
  const doc = session.doc;
  const raw = input?.objectId ?? input?.targetId;
  if (typeof raw !== 'string' || raw.trim() === '')
    throw reject('/objectId', 'objectId is required.', 'pass a non-empty objectId.');
  const id = raw;
  const text = checkTextField(input.text, 'text');
  const flatten = input.flatten === true;
  let found: FoundObject | undefined;
  let blockHit: BlockHit | undefined;
  for (const slide of slidesOf(doc)) {
    try {
      const hit = resolveTarget(doc, { type: 'object', id, slideId: String(slide.id) });
      if (hit.path[hit.path.length - 2] === 'blocks') blockHit = { block: hit.entity, slide, path: hit.path };
      else found = findObject(doc, id, String(slide.id));
      break;
    } catch {
      const companion = findCompanion(slide.blocks, id);
      if (companion) {
        throw reject(
          '/objectId',
          `Object "${id}" is an internal companion of block "${companion.id}"; block text is edited on the block ID.`,
          `pass objectId: "${companion.id}" to set_text.`,
        );
      }
    }
  }
  if (blockHit) {
    const block = blockHit.block;
    if (!EDITABLE_BLOCK_TYPES.includes(String(block.type))) {
      throw reject(
        '/objectId',
        `Block "${id}" has type "${String(block.type)}" and does not carry editable text.`,
        blockHint(block),
      );
    }
    const variables = variablesOf(doc);
    const unknown: string[] = [];
    const r = reconcileText(block.text, text, variables, unknown);
    if (r.lost.length > 0 && !flatten)
      throw reject('/flatten', `Block "${id}" would lose authored text formatting.`, FLATTEN_HINT);
    const target: TargetRef = { type: 'object', id, slideId: String(blockHit.slide.id) };
    const ops: DocumentOperation[] = [];
    if (!r.unchanged && differs(block.text, r.text))
      ops.push(setText(target, ['text'], block.text, r.text as unknown as JsonValue));
    if (block.type !== 'objects') {
      // Companions are not entities of their own: they are reached through the block's path.
      (Array.isArray(block.objects) ? block.objects : []).forEach((companion, k) => {
        if (!isObject(companion) || companion.text === undefined || !differs(companion.text, r.text)) return;
        ops.push(
          setText(
            { type: 'document' },
            [...blockHit!.path, 'objects', k, 'text'],
            companion.text,
            deepCopy(r.text as unknown as JsonValue),
          ),
        );
      });
    }
    const warnings = unknown.map((t) => unknownTokenWarning(t, variables));
    if (ops.length === 0)
      throw reject('/text', `Block "${id}" already has this text.`, 'pass a text that differs from the current one.');
    return commitPlan(session, plan(`Set text on ${id}`, ops, [id], warnings));
  }
  if (!found) throw reject('/objectId', `Object "${id}" does not exist.`, 'pass an objectId from get_slide.');
  if (!EDITABLE_OBJECT_TYPES.includes(String(found.object.type))) {
    throw reject(
      '/objectId',
      `Object "${id}" has type "${String(found.object.type)}" and does not support text.`,
      OBJECT_TYPE_HINT,
    );
  }
  const { ops, warnings } = reconcileSlots(doc, found, text, flatten, () =>
    reject('/flatten', `Object "${id}" would lose authored text formatting.`, FLATTEN_HINT),
  );
  if (ops.length === 0)
    throw reject('/text', `Object "${id}" already has this text.`, 'pass a text that differs from the current one.');
  return commitPlan(session, plan(`Set text on ${id}`, ops, [id], warnings));
}

// ---- formatted text ----

function checkCourseText(value: unknown): CourseText {
  if (
    !isObject(value) ||
    typeof value.plain !== 'string' ||
    (value.paragraphs !== undefined && !Array.isArray(value.paragraphs))
  ) {
    throw new InvalidOperationError('Provide ZOZ text with a plain fallback and optional paragraphs.');
  }
  checkTextField(value.plain, 'text.plain', '/text/plain');
  if (
    Array.isArray(value.paragraphs) &&
    plainOfParagraphs(value.paragraphs as unknown as Paragraph[]) !== value.plain
  ) {
    throw new InvalidOperationError('Formatted text and its plain fallback disagree.');
  }
  return value as unknown as CourseText;
}

/** Puts formatted text on an object: the Normal state's text when it has one, else the base text. */
export function formattedTextOps(
  doc: JsonObject,
  found: FoundObject,
  text: CourseText,
  flatten: boolean,
): DocumentOperation[] {
  const object = found.object;
  const normal = normalState(object);
  const variables = variablesOf(doc);
  const current = normal && normal.state.text !== undefined ? normal.state.text : object.text;
  const newParagraphs = paragraphsOf(text, variables);
  const wordsChanged = wordsOf(paragraphsOf(current, variables)) !== wordsOf(newParagraphs);
  const ops: DocumentOperation[] = [];
  if (wordsChanged && !flatten) {
    const r = reconcileText(current, plainOfParagraphs(newParagraphs), variables);
    // Formatting the caller dropped from surviving words counts as loss only where the words changed.
    if (r.lost.length > 0 && !isFormattingOnly(current, text)) {
      throw new InvalidOperationError(
        'This edit would lose recorded text formatting. Try: confirm the formatting loss before applying this edit.',
      );
    }
  }
  const next = deepCopy(text) as unknown as JsonValue;
  if (normal && normal.state.text !== undefined) {
    if (differs(normal.state.text, next))
      ops.push(setText(found.target, ['states', normal.index, 'text'], normal.state.text, next));
    if (wordsChanged && object.text !== undefined) {
      const base = reconcileText(object.text, plainOfParagraphs(newParagraphs), variables);
      if (differs(object.text, base.text))
        ops.push(setText(found.target, ['text'], object.text, base.text as unknown as JsonValue));
    }
  } else if (differs(object.text, next)) {
    ops.push(setText(found.target, ['text'], object.text, next));
  }
  return ops;
}

function isFormattingOnly(current: unknown, next: CourseText): boolean {
  return isObject(current) && current.plain === next.plain;
}

export function editFormattedText(
  doc: JsonObject,
  input: { objectId: unknown; slideId?: unknown; layerId?: unknown; text: unknown; flatten?: unknown },
): EditPlan {
  const objectId = typeof input?.objectId === 'string' && input.objectId.trim() !== '' ? input.objectId : undefined;
  if (!objectId) throw reject('/objectId', 'objectId is required.', 'pass a non-empty objectId.');
  const text = checkCourseText(input.text);
  const found = findObject(doc, objectId, optionalText(input.slideId), optionalText(input.layerId));
  const before = normalState(found.object)?.state.text ?? found.object.text;
  const wordsChanged = wordsOf(paragraphsOf(before)) !== wordsOf(paragraphsOf(text));
  const ops = formattedTextOps(doc, found, text, input.flatten === true);
  return plan(wordsChanged ? 'Edit and format text' : 'Format text', ops, [objectId], stateWarnings(found.object));
}

// ---- selections and run patches ----

function displayToken(run: Run, variables: readonly VariableInfo[]): string {
  if (typeof run.variableId !== 'string') return run.text ?? '';
  const v = variables.find((x) => x.id === run.variableId);
  const unique = v && variables.filter((x) => x.name === v.name).length === 1;
  return unique ? `%${v!.name}%` : `{{${run.variableId}}}`;
}

export function displayText(paragraphs: readonly Paragraph[], variables: readonly VariableInfo[]): string {
  return paragraphs.map((p) => p.runs.map((r) => displayToken(r, variables)).join('')).join('\n');
}

export interface Selection {
  start: number;
  end: number;
}

function checkSelection(value: unknown, display: string): Selection {
  const bad = () =>
    new InvalidOperationError('Invalid text selection. Try: select complete words or characters in this text box.');
  if (!isObject(value)) throw bad();
  const { start, end } = value;
  if (
    typeof start !== 'number' ||
    typeof end !== 'number' ||
    !Number.isInteger(start) ||
    !Number.isInteger(end) ||
    start < 0 ||
    start > end ||
    end > display.length
  )
    throw bad();
  const splits = (i: number) =>
    i > 0 && i < display.length && /[\uD800-\uDBFF]/.test(display[i - 1]!) && /[\uDC00-\uDFFF]/.test(display[i]!);
  if (splits(start) || splits(end)) throw bad();
  return { start, end };
}

const RUN_FIELDS = [
  'bold',
  'italic',
  'underline',
  'strikethrough',
  'fontFamily',
  'fontSizePt',
  'color',
  'highlightColor',
  'outline',
  'shadow',
  'glow',
  'linkUrl',
  'linkSlideId',
  'linkStates',
];
const PARAGRAPH_FIELDS = ['align', 'list', 'lineSpacing', 'indentPx', 'spaceBeforePt', 'spaceAfterPt'];
const COLOR = /^#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?$/;
const THEME_SLOTS = [
  'dark1',
  'light1',
  'dark2',
  'light2',
  'accent1',
  'accent2',
  'accent3',
  'accent4',
  'accent5',
  'accent6',
  'hyperlink',
  'followedHyperlink',
  'correct',
  'incorrect',
];

export function isColorValue(value: unknown): boolean {
  if (typeof value === 'string') return COLOR.test(value);
  if (!isObject(value) || typeof value.themeColor !== 'string') return false;
  if (!Object.keys(value).every((k) => ['themeColor', 'lumMod', 'lumOff', 'alpha'].includes(k))) return false;
  return THEME_SLOTS.includes(value.themeColor) || value.themeColor.startsWith('custom:');
}

/** A link address that cannot run script: http, https, mailto or relative. */
export function safeLinkUrl(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const cleaned = value.replace(/[\u0000-\u001f\u007f-\u009f]/g, '').trim();
  if (cleaned === '' || cleaned.length > MAX_LINK_URL) return undefined;
  if (/^[\\/]{2}/.test(cleaned)) return undefined;
  // White space never belongs in an address, and a user name or password in one is a lure.
  if (/\s/.test(cleaned) || /^https?:\/\/[^/?#]*@/i.test(cleaned)) return undefined;
  const head = cleaned.split(/[/\\?#]/)[0]!;
  const colon = head.indexOf(':');
  if (colon >= 0 && !/^(https?|mailto)$/i.test(head.slice(0, colon))) return undefined;
  return cleaned;
}

const nonNegative = (v: unknown) => typeof v === 'number' && Number.isFinite(v) && v >= 0;
const positive = (v: unknown) => typeof v === 'number' && Number.isFinite(v) && v > 0;

function validRunValue(field: string, v: unknown): boolean {
  switch (field) {
    case 'bold':
    case 'italic':
    case 'underline':
    case 'strikethrough':
      return typeof v === 'boolean';
    case 'fontFamily':
      return typeof v === 'string' && v.trim() !== '' && v.length <= 200;
    case 'fontSizePt':
      return positive(v) && (v as number) <= 400;
    case 'color':
    case 'highlightColor':
      return isColorValue(v);
    case 'outline':
      return isObject(v) && nonNegative(v.widthPx) && (v.color === undefined || isColorValue(v.color));
    case 'shadow':
      return isObject(v) && isColorValue(v.color) && (v.blurPx === undefined || nonNegative(v.blurPx));
    case 'glow':
      return isObject(v) && isColorValue(v.color) && nonNegative(v.radiusPx);
    case 'linkUrl':
      return safeLinkUrl(v) !== undefined;
    case 'linkSlideId':
      return typeof v === 'string' && v.trim() !== '' && v.length <= 200;
    case 'linkStates':
      return isObject(v);
    default:
      return false;
  }
}

function validParagraphValue(field: string, v: unknown): boolean {
  switch (field) {
    case 'align':
      return ['left', 'center', 'right', 'justify'].includes(v as string);
    case 'list':
      return v === 'bullet' || v === 'numbered';
    case 'lineSpacing':
      return positive(v);
    default:
      return nonNegative(v);
  }
}

export interface FormatPatch {
  run?: Record<string, unknown>;
  paragraph?: Record<string, unknown>;
}

function checkPatch(patch: unknown): FormatPatch {
  if (!isObject(patch) || !Object.keys(patch).every((k) => k === 'run' || k === 'paragraph')) {
    throw new InvalidOperationError('Unknown text formatting. Try: choose a supported text or paragraph field.');
  }
  let count = 0;
  for (const [part, fields, valid] of [
    ['run', RUN_FIELDS, validRunValue],
    ['paragraph', PARAGRAPH_FIELDS, validParagraphValue],
  ] as const) {
    const value = patch[part];
    if (value === undefined) continue;
    if (!isObject(value)) throw new InvalidOperationError('Invalid text formatting fields.');
    for (const [k, v] of Object.entries(value)) {
      if (!fields.includes(k))
        throw new InvalidOperationError('Unknown text formatting field. Try: use null to remove a recorded value.');
      if (v !== null && !valid(k, v)) {
        throw new InvalidOperationError(
          'Invalid text formatting value. Try: choose a valid font, positive size/spacing, colour, safe URL or paragraph option.',
        );
      }
      count++;
    }
  }
  const run = patch.run as Record<string, unknown> | undefined;
  if (
    run &&
    run.linkUrl !== undefined &&
    run.linkUrl !== null &&
    run.linkSlideId !== undefined &&
    run.linkSlideId !== null
  ) {
    throw new InvalidOperationError(
      'A text run cannot set both linkUrl and linkSlideId at once. Try: set either linkUrl or linkSlideId.',
    );
  }
  if (count === 0) throw new InvalidOperationError('Choose a text formatting field first.');
  return patch as FormatPatch;
}

function patchStyle(style: JsonObject | undefined, run: Record<string, unknown>): JsonObject | undefined {
  const next: JsonObject = { ...(style ?? {}) };
  for (const [k, v] of Object.entries(run)) {
    if (v === null) delete next[k];
    else next[k] = (k === 'linkUrl' ? safeLinkUrl(v) : deepCopy(v)) as JsonValue;
    if (k === 'linkUrl' && v !== null) delete next.linkSlideId;
    if (k === 'linkSlideId' && v !== null) delete next.linkUrl;
  }
  return Object.keys(next).length === 0 ? undefined : next;
}

function patchParagraph(p: Paragraph, fields: Record<string, unknown>): void {
  for (const [k, v] of Object.entries(fields)) {
    if (v === null) {
      delete p[k];
      continue;
    }
    if (k === 'list') p.list = { ...(isObject(p.list) ? p.list : {}), type: v };
    else p[k] = v;
    if (k === 'lineSpacing') delete p.lineSpacingPx;
  }
}

/** Applies a patch to the whole text or to the displayed range; runs are split at the edges. */
export function applyPatch(
  paragraphs: Paragraph[],
  patch: FormatPatch,
  selection: Selection | undefined,
  variables: readonly VariableInfo[],
): Paragraph[] {
  const out = deepCopy(paragraphs);
  let offset = 0;
  out.forEach((p, pi) => {
    const pStart = offset;
    const pEnd = pStart + p.runs.reduce((n, r) => n + displayToken(r, variables).length, 0);
    const touches =
      !selection ||
      (selection.start === selection.end
        ? selection.start >= pStart && selection.start <= pEnd
        : selection.start <= pEnd &&
          selection.end >= pStart &&
          !(selection.end === pStart && pi > 0 && selection.start < pStart));
    if (patch.paragraph && touches) patchParagraph(p, patch.paragraph);
    if (patch.run) {
      const runs: Run[] = [];
      let at = pStart;
      for (const run of p.runs) {
        const token = displayToken(run, variables);
        const rStart = at;
        const rEnd = at + token.length;
        at = rEnd;
        const style = (r: Run) => {
          const s = patchStyle(r.style, patch.run!);
          if (s) r.style = s;
          else delete r.style;
          return r;
        };
        if (!selection) {
          runs.push(style(run));
          continue;
        }
        const from = Math.max(selection.start, rStart);
        const to = Math.min(selection.end, rEnd);
        if (from >= to) {
          runs.push(run);
          continue;
        }
        if (typeof run.variableId === 'string') {
          runs.push(style(run));
          continue;
        }
        const text = run.text ?? '';
        const a = text.slice(0, from - rStart);
        const b = text.slice(from - rStart, to - rStart);
        const c = text.slice(to - rStart);
        if (a) runs.push({ ...deepCopy(run), text: a });
        runs.push(style({ ...deepCopy(run), text: b }));
        if (c) runs.push({ ...deepCopy(run), text: c });
      }
      p.runs = mergeRuns(runs);
    }
    offset = pEnd + 1;
  });
  return out;
}

function mergeRuns(runs: Run[]): Run[] {
  const out: Run[] = [];
  for (const r of runs) {
    const last = out[out.length - 1];
    if (
      last &&
      last.variableId === undefined &&
      r.variableId === undefined &&
      JSON.stringify(last.style ?? null) === JSON.stringify(r.style ?? null)
    )
      last.text = (last.text ?? '') + (r.text ?? '');
    else out.push(r);
  }
  return out;
}

export function formatPatchPlan(
  doc: JsonObject,
  input: {
    objectId: unknown;
    slideId?: unknown;
    layerId?: unknown;
    patch: unknown;
    selection?: unknown;
    label?: unknown;
  },
): EditPlan {
  const objectId = typeof input?.objectId === 'string' && input.objectId.trim() !== '' ? input.objectId : undefined;
  if (!objectId) throw reject('/objectId', 'objectId is required.', 'pass a non-empty objectId.');
  const patch = checkPatch(input.patch);
  const found = findObject(doc, objectId, optionalText(input.slideId), optionalText(input.layerId));
  const source = normalState(found.object)?.state.text ?? found.object.text;
  if (!isObject(source) || typeof source.plain !== 'string')
    throw new InvalidOperationError(`Object "${objectId}" has no recorded text to format.`);
  const variables = variablesOf(doc);
  const paragraphs = paragraphsOf(source, variables);
  let selection: Selection | undefined;
  if (input.selection !== undefined && input.selection !== null) {
    selection = checkSelection(input.selection, displayText(paragraphs, variables));
    if (patch.run && Object.keys(patch.run).length > 0 && selection.start === selection.end)
      throw new InvalidOperationError('Select text before changing its character formatting.');
  }
  const next = applyPatch(paragraphs, patch, selection, variables);
  const text: CourseText = { ...deepCopy(source as CourseText), plain: plainOfParagraphs(next), paragraphs: next };
  const ops = formattedTextOps(doc, found, text, true);
  const label =
    typeof input.label === 'string' && input.label.trim() !== '' ? input.label : `Format text (${objectId})`;
  return plan(label, ops, [objectId], stateWarnings(found.object));
}

// ---- format_text ----

function phraseForMessage(phrase: string): string {
  const collapsed = phrase.replace(/\s+/g, ' ');
  return collapsed.length > 40 ? `${collapsed.slice(0, 39)}…` : collapsed;
}

export function formatText(doc: JsonObject, input: Record<string, unknown>): EditPlan {
  const objectId = typeof input?.objectId === 'string' && input.objectId.trim() !== '' ? input.objectId : undefined;
  if (!objectId) throw reject('/objectId', 'objectId is required.', 'pass a non-empty objectId.');
  if (input.find !== undefined && input.selection !== undefined)
    throw new InvalidOperationError('Pass either find or selection, not both.');
  if (input.occurrence !== undefined && input.find === undefined)
    throw new InvalidOperationError('occurrence needs find: it picks which match of the phrase to format.');
  const run: Record<string, unknown> = {};
  const paragraph: Record<string, unknown> = {};
  for (const k of [
    'bold',
    'italic',
    'underline',
    'strikethrough',
    'fontFamily',
    'fontSizePt',
    'color',
    'highlightColor',
  ])
    if (input[k] !== undefined) run[k] = input[k];
  for (const k of PARAGRAPH_FIELDS) if (input[k] !== undefined) paragraph[k] = input[k];
  const patch: FormatPatch = {};
  if (Object.keys(run).length > 0) patch.run = run;
  if (Object.keys(paragraph).length > 0) patch.paragraph = paragraph;
  let selection = input.selection;
  let label = `Format text (${objectId})`;
  if (typeof input.find === 'string') {
    const found = findObject(doc, objectId);
    const source = normalState(found.object)?.state.text ?? found.object.text;
    const variables = variablesOf(doc);
    const display = displayText(paragraphsOf(source, variables), variables);
    const occurrence = input.occurrence === undefined ? 1 : input.occurrence;
    if (typeof occurrence !== 'number' || !Number.isInteger(occurrence) || occurrence < 1)
      throw new InvalidOperationError('occurrence must be a whole number of 1 or more.');
    let at = -1;
    let from = 0;
    let seen = 0;
    while (seen < occurrence) {
      at = input.find === '' ? -1 : display.indexOf(input.find, from);
      if (at < 0) break;
      seen++;
      from = at + input.find.length;
    }
    const shown = phraseForMessage(input.find);
    if (seen === 0)
      throw new InvalidOperationError(
        `The phrase "${shown}" is not in the text of "${objectId}". Read the exact text with get_object; matching is case-sensitive.`,
      );
    if (seen < occurrence)
      throw new InvalidOperationError(
        `The phrase "${shown}" appears fewer than ${occurrence} times in the text of "${objectId}".`,
      );
    selection = { start: at, end: at + input.find.length };
    label = `Format "${shown}" (${objectId})`;
  }
  const result = formatPatchPlan(doc, { objectId, patch, selection, label });
  if (result.ops.length === 0)
    throw new InvalidOperationError(`The text of "${objectId}" already has this formatting; nothing changed.`);
  return result;
}

// ---- hyperlinks ----

const LINK_STATES = ['normal', 'hover', 'visited', 'focus'];
const LINK_STATE_FIELDS = ['color', 'underline', 'highlightColor', 'bold', 'italic'];
const OBJECT_LINK_TYPES = ['shape', 'button', 'vector', 'text', 'image'];

function mergeLinkStates(current: unknown, patch: unknown): JsonObject | undefined {
  const next: JsonObject = isObject(current) ? deepCopy(current) : {};
  if (patch === undefined) return Object.keys(next).length > 0 ? next : undefined;
  if (!isObject(patch))
    throw new InvalidOperationError(
      'Invalid hyperlink states. Try: pass an object keyed by normal, hover, visited or focus.',
    );
  for (const [key, style] of Object.entries(patch)) {
    if (!LINK_STATES.includes(key))
      throw new InvalidOperationError(`Unknown hyperlink state "${key}". Try: use normal, hover, visited or focus.`);
    if (style === null) {
      delete next[key];
      continue;
    }
    const ok =
      isObject(style) &&
      Object.entries(style).every(
        ([f, v]) =>
          LINK_STATE_FIELDS.includes(f) &&
          (f === 'color' || f === 'highlightColor' ? isColorValue(v) : typeof v === 'boolean'),
      );
    if (!ok)
      throw new InvalidOperationError(
        `Invalid style for hyperlink "${key}" state. Try: use color, underline, highlightColor, bold or italic with valid values.`,
      );
    next[key] = deepCopy(style as JsonObject);
  }
  return Object.keys(next).length > 0 ? next : undefined;
}

export interface HyperlinkInput {
  objectId: unknown;
  slideId?: unknown;
  targetKind?: unknown;
  selection?: unknown;
  url?: unknown;
  targetSlideId?: unknown;
  openInNewWindow?: unknown;
  states?: unknown;
  clear?: unknown;
}

export function setHyperlink(doc: JsonObject, input: HyperlinkInput): EditPlan {
  const objectId = typeof input?.objectId === 'string' && input.objectId.trim() !== '' ? input.objectId : undefined;
  if (!objectId) throw reject('/objectId', 'objectId is required.', 'pass a non-empty objectId.');
  const hasUrl = input.url !== undefined && input.url !== null;
  const hasSlide = input.targetSlideId !== undefined && input.targetSlideId !== null;
  if (hasUrl && hasSlide)
    throw new InvalidOperationError(
      'A hyperlink cannot specify both url and targetSlideId. Try: provide either url or targetSlideId.',
    );
  const url = hasUrl ? safeLinkUrl(input.url) : undefined;
  if (hasUrl && url === undefined)
    throw new InvalidOperationError(
      `Unsafe or invalid hyperlink URL "${String(input.url)}". Try: use an http, https, mailto, or relative URL.`,
    );
  if (hasSlide && !slidesOf(doc).some((s) => s.id === input.targetSlideId)) {
    throw reject(
      '/targetSlideId',
      `Slide "${String(input.targetSlideId)}" does not exist.`,
      'choose an existing slideId from get_outline.',
    );
  }
  const found = findObject(doc, objectId, optionalText(input.slideId));
  const object = found.object;
  const kind = input.targetKind ?? (input.selection !== undefined || object.type === 'text' ? 'run' : 'object');
  const clear = input.clear === true;
  if (kind === 'run') {
    const source = normalState(object)?.state.text ?? object.text;
    if (!isObject(source)) throw new InvalidOperationError(`Object "${objectId}" has no recorded text to format.`);
    if (!clear && !hasUrl && !hasSlide && input.states === undefined) {
      throw new InvalidOperationError(
        'Provide url, targetSlideId, states, or clear: true when editing a text hyperlink.',
      );
    }
    const runs = paragraphsOf(source).flatMap((p) => p.runs);
    const firstWithStates = runs.find((r) => isObject(r.style) && isObject(r.style.linkStates));
    const run: Record<string, unknown> = {};
    if (clear) Object.assign(run, { linkUrl: null, linkSlideId: null, linkStates: null });
    else {
      if (hasUrl) run.linkUrl = url;
      if (hasSlide) run.linkSlideId = input.targetSlideId;
      if (input.states !== undefined)
        run.linkStates = mergeLinkStates(firstWithStates?.style?.linkStates, input.states) ?? null;
    }
    const p = formatPatchPlan(doc, {
      objectId,
      slideId: found.target.slideId,
      layerId: found.target.layerId,
      patch: { run },
      selection: input.selection,
      label: clear ? `Remove text hyperlink (${objectId})` : `Set text hyperlink (${objectId})`,
    });
    return p;
  }
  if (!OBJECT_LINK_TYPES.includes(String(object.type))) {
    throw new InvalidOperationError(
      `Object "${objectId}" (${String(object.type)}) does not support object hyperlinks. Try: choose a shape, button, text, or image object.`,
    );
  }
  let next: JsonObject | undefined;
  if (clear) next = undefined;
  else {
    next = isObject(object.link) ? deepCopy(object.link) : {};
    if (input.url === null) delete next.url;
    if (input.targetSlideId === null) delete next.slideId;
    if (hasUrl) {
      next.url = url!;
      delete next.slideId;
    }
    if (hasSlide) {
      next.slideId = String(input.targetSlideId);
      delete next.url;
    }
    if (input.openInNewWindow === null) delete next.openInNewWindow;
    else if (typeof input.openInNewWindow === 'boolean') next.openInNewWindow = input.openInNewWindow;
    if (input.states !== undefined) {
      const states = mergeLinkStates(next.states, input.states);
      if (states) next.states = states;
      else delete next.states;
    }
    const clearedDestination = input.url === null || input.targetSlideId === null;
    if (next.url === undefined && next.slideId === undefined) {
      if (!clearedDestination)
        throw new InvalidOperationError(
          `Object "${objectId}" has no hyperlink destination. Try: specify url or targetSlideId.`,
        );
      next = undefined;
    }
  }
  const ops: DocumentOperation[] = [];
  if (differs(object.link, next)) {
    const op: DocumentOperation = { kind: 'set', target: found.target, prop: ['link'] };
    if (object.link !== undefined) op.before = deepCopy(object.link);
    if (next !== undefined) op.after = next;
    ops.push(op);
  }
  return plan(next === undefined ? `Remove hyperlink (${objectId})` : `Set hyperlink (${objectId})`, ops, [objectId]);
}

// ---- text direction ----

export function setObjectTextDirection(
  doc: JsonObject,
  input: { objectId: unknown; slideId?: unknown; direction: unknown },
): EditPlan {
  const objectId = typeof input?.objectId === 'string' && input.objectId.trim() !== '' ? input.objectId : undefined;
  if (!objectId) throw reject('/objectId', 'objectId is required.', 'pass a non-empty objectId.');
  const found = findObject(doc, objectId, optionalText(input.slideId));
  if (!isObject(found.object.text))
    throw new InvalidOperationError(`Object "${objectId}" has no text content to apply a text direction to.`);
  const direction = input.direction;
  if (direction !== 'ltr' && direction !== 'rtl' && direction !== null)
    throw new InvalidOperationError('Text direction must be "ltr", "rtl", or null. Try: choose LTR, RTL, or Not set.');
  const ops: DocumentOperation[] = [];
  for (const slot of textSlots(found.object)) {
    if (!isObject(slot.text)) continue;
    const current = slot.text.direction;
    if (current === (direction ?? undefined)) continue;
    const op: DocumentOperation = { kind: 'set', target: found.target, prop: [...slot.prop, 'direction'] };
    if (current !== undefined) op.before = current;
    if (direction !== null) op.after = direction;
    ops.push(op);
  }
  const label =
    direction === null
      ? `Clear text direction (${objectId})`
      : `Set text direction to ${direction.toUpperCase()} (${objectId})`;
  return plan(label, ops, [objectId]);
}

export function setCourseTextDirection(doc: JsonObject, input: { textDirection: unknown }): EditPlan {
  const direction = input?.textDirection;
  if (direction !== 'ltr' && direction !== 'rtl' && direction !== null)
    throw new InvalidOperationError(
      'Course text direction must be "ltr", "rtl", or null. Try: choose LTR, RTL, or Not set.',
    );
  const ops: DocumentOperation[] = [];
  if (doc.textDirection !== (direction ?? undefined)) {
    const op: DocumentOperation = { kind: 'set', target: { type: 'document' }, prop: ['textDirection'] };
    if (doc.textDirection !== undefined) op.before = doc.textDirection;
    if (direction !== null) op.after = direction;
    ops.push(op);
  }
  const label =
    direction === null ? 'Clear course text direction' : `Set course text direction to ${direction.toUpperCase()}`;
  return { label, ops, changed: ops.length > 0 ? ['document'] : [], warnings: [] };
}
