// What an in-place text edit turns into: the flatten question, the one batch, the lost-edit notice
// and the formatting the ribbon reads and applies.
import {
  editInState,
  formattingLoss,
  set_text,
  text as textBuilders,
  variables as variableBuilders,
  type CourseText,
  type EditPlan,
  type JsonObject,
  type OperationLog,
  type OperationLogEntry,
  type Paragraph,
} from '@dunmarrow/ops';

import { paragraphsOfText } from './draft-dom';
import { addVariablesAndEdit, workingCopy, type CourseVariable, type NewVariableInput } from './variables';

export const NOT_EDITABLE_ANY_MORE = 'The course changed or became read-only. Your draft has not been applied.';
export const CHANGED_WHILE_APPLYING =
  'The course changed or became read-only while editing. Your edit was not applied.';
export const NO_LONGER_AVAILABLE = 'This text is no longer available for editing.';
export const FORMAT_FAILED = 'This formatting could not be applied.';
export const SELECT_WORDS = 'Select words first.';
export const SELECT_WORDS_TO_LINK = 'Select words first, then press Ctrl+K to link them.';
export const TYPE_ADDRESS = 'Type a web address to link to.';
export const ADDRESS_KIND = 'Use a web page (https or http) or an email (mailto) address.';
export const CHOOSE_SLIDE = 'Choose a slide to link to.';
export const APPLY_TITLE = 'Apply text edit?';
export const EDIT_NOT_APPLIED = 'That change was not applied.';
const CLIPBOARD_CUT = 200;

export interface ApplyPayload {
  text: string;
  richText: CourseText;
  flatten: boolean;
  newVariables: NewVariableInput[];
}

/** "This edit removes … and …. Apply it or keep editing." */
export function flattenMessage(losses: readonly string[]): string {
  return `This edit removes ${losses.join(' and ')}. Apply it or keep editing.`;
}

/**
 * Formatting the typing dropped: what the finished text lacks compared with the text before the
 * edit, counted only among the kinds that typing (not a formatting command) took away.
 */
export function typedLosses(original: CourseText, final: CourseText, typedKinds: ReadonlySet<string>): string[] {
  if (original.plain === final.plain) return [];
  const lost = formattingLoss(paragraphsOfText(original), paragraphsOfText(final));
  return lost.filter((kind) => typedKinds.has(kind));
}

export interface TextEditTarget {
  objectId: string;
  slideId?: string;
  layerId?: string;
  /** The state whose look is being edited, when one is. */
  stateName?: string;
}

/** The batch for a finished edit: new variables first, then the rich-text (or plain-text) change. */
export function buildTextEdit(
  doc: JsonObject,
  history: OperationLog,
  target: TextEditTarget,
  payload: ApplyPayload,
): { label: string; ops: EditPlan['ops'] } {
  const input = {
    objectId: target.objectId,
    ...(target.slideId ? { slideId: target.slideId } : {}),
    ...(target.layerId ? { layerId: target.layerId } : {}),
  };
  const rich = Array.isArray(payload.richText.paragraphs);
  const edit = (d: JsonObject): EditPlan =>
    rich
      ? textBuilders.editFormattedText(d, { ...input, text: payload.richText, flatten: true })
      : textBuilders.editObjectText(d, { ...input, text: payload.text, flatten: true });
  return addVariablesAndEdit(doc, history, payload.newVariables, (d) => {
    const plan = target.stateName
      ? editInState(d, { ...input, stateName: target.stateName }, (look) => edit(look))
      : edit(d);
    const title = target.stateName ? undefined : titleFollowing(d, target, payload.text);
    return { label: plan.label, ops: title ? [...plan.ops, title] : plan.ops };
  });
}

const plainOf = (text: unknown): string =>
  typeof text === 'string'
    ? text
    : text && typeof text === 'object' && typeof (text as { plain?: unknown }).plain === 'string'
      ? (text as { plain: string }).plain
      : '';
const oneLine = (text: string) => text.replace(/\s+/g, ' ').trim();

/**
 * A new slide's title box holds the slide's title; while the two still agree, retyping the box
 * renames the slide too, so the slides panel and the stage bar keep showing what is on the slide.
 */
export function titleFollowing(
  doc: JsonObject,
  target: TextEditTarget,
  typed: string,
): EditPlan['ops'][number] | undefined {
  if (target.layerId || !target.slideId) return undefined;
  const slides = Array.isArray(doc.slides) ? (doc.slides as JsonObject[]) : [];
  const slide = slides.find((s) => s.id === target.slideId);
  const objects = Array.isArray(slide?.objects) ? (slide!.objects as JsonObject[]) : [];
  const object = objects.find((o) => o.id === target.objectId);
  if (!slide || !object) return undefined;
  const isTitle =
    object.placeholderRole === 'title' || (object.placeholderRole === undefined && object.name === 'Title');
  if (!isTitle) return undefined;
  const before = typeof slide.title === 'string' ? slide.title : undefined;
  const next = oneLine(typed);
  if (next === '' || next === before) return undefined;
  if (before !== undefined && oneLine(before) !== oneLine(plainOf(object.text))) return undefined;
  return {
    kind: 'set',
    target: { type: 'slide', id: String(slide.id) },
    prop: ['title'],
    ...(before !== undefined ? { before } : {}),
    after: next,
  } as EditPlan['ops'][number];
}

/** The batch for a finished block edit: the plain text with its tokens through the set-text builder. */
export function buildBlockTextEdit(
  doc: JsonObject,
  history: OperationLog,
  blockId: string,
  payload: ApplyPayload,
): { label: string; ops: EditPlan['ops'] } {
  const copy = workingCopy(doc, history);
  const session = { doc: copy.doc, log: copy.log, author: 'user' };
  const ops: EditPlan['ops'] = [];
  for (const input of payload.newVariables) ops.push(...variableBuilders.addVariable(session, input).batch.ops);
  const applied = set_text(session, { objectId: blockId, text: payload.text, flatten: true });
  ops.push(...applied.batch.ops);
  const label = `Set text on ${blockId}`;
  const names = payload.newVariables.map((v) => v.name);
  return {
    label:
      names.length > 0 ? `Add variable ${names.join(', ')} and ${label[0]!.toLowerCase()}${label.slice(1)}` : label,
    ops,
  };
}

export interface EditStart {
  doc: JsonObject | undefined;
  revision: number;
}

export interface ApplyContext {
  started: EditStart;
  current: EditStart;
  readOnly: boolean;
  log: OperationLog;
  target: TextEditTarget;
  edit: (label: string, ops: EditPlan['ops']) => OperationLogEntry;
}

/** Applies a finished edit as one batch; a sentence when it may not or could not be applied. */
export function applyTextEdit(
  ctx: ApplyContext & { block?: boolean },
  payload: ApplyPayload,
): { ok: true; entry?: OperationLogEntry } | { ok: false; message: string } {
  const { started, current } = ctx;
  if (ctx.readOnly || !current.doc || current.doc !== started.doc || current.revision !== started.revision)
    return { ok: false, message: CHANGED_WHILE_APPLYING };
  let built: { label: string; ops: EditPlan['ops'] };
  try {
    built = ctx.block
      ? buildBlockTextEdit(current.doc, ctx.log, ctx.target.objectId, payload)
      : buildTextEdit(current.doc, ctx.log, ctx.target, payload);
  } catch (error) {
    return { ok: false, message: error instanceof Error && error.message ? error.message : EDIT_NOT_APPLIED };
  }
  if (built.ops.length === 0) return { ok: true };
  try {
    return { ok: true, entry: ctx.edit(built.label, built.ops) };
  } catch (error) {
    return { ok: false, message: error instanceof Error && error.message ? error.message : EDIT_NOT_APPLIED };
  }
}

// ---- a lost edit ----

export interface LostEdit {
  /** The object is gone from the course. */
  removed: boolean;
  name: string;
  /** The typed text, or null when the author had not changed the text. */
  typed: string | null;
  onClipboard: boolean;
}

const cut = (text: string, n: number) => {
  const chars = [...text];
  return chars.length > n ? `${chars.slice(0, n).join('')}…` : text;
};

function unsavedTail(typed: string, onClipboard: boolean): string {
  return onClipboard
    ? ` Your unsaved text is on the clipboard: "${cut(typed, CLIPBOARD_CUT)}"`
    : ` Your unsaved text: "${typed}"`;
}

export const BLOCK_CHANGED = 'The course changed while you were typing. Your edit was not applied.';
export const BLOCK_UNCHANGED = 'The block text is unchanged.';
export const blockEditingMessage = (type: string, singleLine: boolean) =>
  `Editing ${type} block text. Format it from the Text tab. ${singleLine ? 'Enter or Escape' : 'Escape'} applies.`;
export const blockSavedMessage = (type: string) => `Saved the ${type} block text.`;

export function lostBlockEditMessage(typed: string | null, onClipboard: boolean): string {
  return typed === null ? BLOCK_CHANGED : `${BLOCK_CHANGED}${unsavedTail(typed, onClipboard)}`;
}

export function lostEditMessage(lost: LostEdit): string {
  if (lost.typed === null) {
    return lost.removed
      ? 'The object you were editing was removed. You had not changed its text.'
      : 'The course changed while you were editing. You had not changed the text.';
  }
  const head = lost.removed
    ? `"${lost.name}" was removed while you were editing it, so your text was not applied.`
    : `The course changed while you were editing "${lost.name}", so your text was not applied.`;
  return `${head}${unsavedTail(lost.typed, lost.onClipboard)}`;
}

// ---- formatting ----

export type ToggleFormat = 'bold' | 'italic' | 'underline' | 'strikethrough';
export type Alignment = 'left' | 'center' | 'right' | 'justify';

export interface FormatValues {
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strikethrough: boolean;
  /** Every selected character has a shadow, or a glow. */
  shadow: boolean;
  glow: boolean;
  /** The first selected character's outline. */
  outline?: { widthPx?: number; color?: unknown };
  align?: Alignment;
  fontSizePt?: number;
  fontFamily?: string;
  indentPx?: number;
  list?: string;
}

interface Cell {
  paragraph: number;
  style: Record<string, unknown> | undefined;
}

function cellsOf(
  paragraphs: readonly Paragraph[],
  variables: readonly CourseVariable[],
  token: (r: Paragraph['runs'][number]) => string,
): Array<Cell | null> {
  const cells: Array<Cell | null> = [];
  paragraphs.forEach((p, pi) => {
    if (pi > 0) cells.push(null);
    for (const run of p.runs ?? []) {
      const n = token(run).length;
      for (let i = 0; i < n; i++)
        cells.push({ paragraph: pi, style: run.style as Record<string, unknown> | undefined });
    }
  });
  void variables;
  return cells;
}

/** The formatting of a selection: a character format counts when every selected character has it. */
export function formatValues(
  text: CourseText,
  range: { start: number; end: number },
  variables: readonly CourseVariable[],
  token: (r: Paragraph['runs'][number]) => string,
): FormatValues {
  const paragraphs = paragraphsOfText(text);
  const cells = cellsOf(paragraphs, variables, token);
  const picked = (
    range.start === range.end
      ? cells.slice(Math.max(0, range.start - 1), range.start)
      : cells.slice(range.start, range.end)
  ).filter((c): c is Cell => c !== null);
  const all = (k: ToggleFormat) => picked.length > 0 && picked.every((c) => c.style?.[k] === true);
  const present = (k: 'shadow' | 'glow') =>
    picked.length > 0 && picked.every((c) => c.style?.[k] !== undefined && c.style?.[k] !== null);
  const first = picked[0]?.style;
  const paragraphIndex = picked[0]?.paragraph ?? 0;
  const align = paragraphs[paragraphIndex]?.align;
  const indent = paragraphs[paragraphIndex]?.indentPx;
  const list = (paragraphs[paragraphIndex]?.list as { type?: unknown } | undefined)?.type;
  return {
    bold: all('bold'),
    italic: all('italic'),
    underline: all('underline'),
    strikethrough: all('strikethrough'),
    shadow: present('shadow'),
    glow: present('glow'),
    ...(first?.outline && typeof first.outline === 'object'
      ? { outline: first.outline as FormatValues['outline'] }
      : {}),
    ...(typeof align === 'string' ? { align: align as Alignment } : {}),
    ...(typeof first?.fontSizePt === 'number' ? { fontSizePt: first.fontSizePt } : {}),
    ...(typeof first?.fontFamily === 'string' ? { fontFamily: first.fontFamily } : {}),
    ...(typeof indent === 'number' ? { indentPx: indent } : {}),
    ...(typeof list === 'string' ? { list } : {}),
  };
}

export const FONT_SIZE_STEPS = [
  8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 40, 44, 48, 54, 60, 66, 72, 80, 88, 96,
];

export function steppedFontSize(current: number, direction: 1 | -1): number {
  if (direction > 0) return FONT_SIZE_STEPS.find((s) => s > current) ?? Math.min(400, Math.round(current * 1.1));
  return [...FONT_SIZE_STEPS].reverse().find((s) => s < current) ?? Math.max(1, Math.round(current * 0.9));
}

/** The link address typed in the link dialog, or the sentence that refuses it. */
export function checkLinkAddress(address: string): { url: string } | { problem: string } {
  const trimmed = address.trim();
  if (trimmed === '') return { problem: TYPE_ADDRESS };
  if (!/^(https?:\/\/[^\s]+|mailto:[^\s]+)$/i.test(trimmed) || textBuilders.safeLinkUrl(trimmed) === undefined)
    return { problem: ADDRESS_KIND };
  return { url: textBuilders.safeLinkUrl(trimmed)! };
}
