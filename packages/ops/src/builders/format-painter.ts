// Copying one object's look onto others, and formatted text typed into a text block.
import { InvalidOperationError } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import { resolveTarget } from '../resolve';
import type { DocumentOperation, TargetRef } from '../types';
import { findObject, plan, type EditPlan, type FoundObject } from './frame';
import { paragraphsOf, plainOfParagraphs, reconcileText, variablesOf, wordsOf, type Paragraph } from './text-model';

const APPEARANCE = ['fill', 'stroke', 'shadow', 'glow'];
const SHAPE_PAINT = ['fill', 'stroke', 'shadow', 'glow', 'cornerRadiusPx'];
const PARAGRAPH_FORMAT = [
  'styleId',
  'align',
  'indentPx',
  'firstLineIndentPx',
  'spaceBeforePt',
  'spaceAfterPt',
  'lineSpacing',
  'lineSpacingPx',
];
const LINK_FIELDS = ['linkUrl', 'linkSlideId', 'linkStates'];
const SHAPE_APPEARANCE_TYPES = ['text', 'image', 'vector', 'shape', 'button', 'textEntry', 'slider', 'dial', 'other'];
const TEXT_BOX_TYPES = ['text', 'shape', 'button', 'textEntry', 'checkbox', 'radioButton', 'dropdown', 'other'];
const FORMAT_BLOCK_TYPES = ['heading', 'text', 'quote', 'statement', 'list'];

const nameOf = (o: JsonObject) => (typeof o.name === 'string' && o.name.trim() !== '' ? o.name.trim() : String(o.id));
const differs = (a: unknown, b: unknown) => JSON.stringify(a) !== JSON.stringify(b);

function takesShapeAppearance(o: JsonObject): boolean {
  if (!SHAPE_APPEARANCE_TYPES.includes(String(o.type))) return false;
  // A vector that shows an image and has no path takes no shape paint.
  if (o.type === 'vector' && o.image !== undefined && !(isObject(o.shape) && o.shape.pathData !== undefined))
    return false;
  return true;
}

function defaultState(o: JsonObject): { state: JsonObject; index: number } | undefined {
  const states = Array.isArray(o.states) ? o.states : [];
  const index = states.findIndex((s) => isObject(s) && s.builtIn === 'normal');
  return index < 0 ? undefined : { state: states[index] as JsonObject, index };
}

function setIfDiffers(
  ops: DocumentOperation[],
  target: TargetRef,
  prop: (string | number)[],
  before: unknown,
  after: unknown,
): void {
  if (!differs(before, after)) return;
  const op: DocumentOperation = { kind: 'set', target, prop };
  if (before !== undefined) op.before = deepCopy(before as JsonValue);
  if (after !== undefined) op.after = deepCopy(after as JsonValue);
  ops.push(op);
}

function mergeMembers(base: unknown, over: unknown): unknown {
  if (over === undefined) return base;
  if (isObject(base) && isObject(over)) return { ...base, ...over };
  return over;
}

interface TextFormat {
  paragraph: JsonObject;
  run: JsonObject | undefined;
}

function textFormatOf(text: unknown): TextFormat | undefined {
  if (!isObject(text) || typeof text.plain !== 'string') return undefined;
  const paragraphs = paragraphsOf(text);
  const first = paragraphs[0];
  const paragraph: JsonObject = {};
  for (const k of PARAGRAPH_FORMAT) if (first && first[k] !== undefined) paragraph[k] = deepCopy(first[k] as JsonValue);
  const runs = first?.runs ?? [];
  const source = runs.find((r) => typeof r.text === 'string' && r.text !== '') ?? runs[0];
  let run: JsonObject | undefined;
  if (source && isObject(source.style)) {
    run = deepCopy(source.style);
    for (const k of LINK_FIELDS) delete run[k];
  }
  return { paragraph, run };
}

function paintText(text: unknown, format: TextFormat, doc: JsonObject): unknown {
  if (!isObject(text) || typeof text.plain !== 'string') return text;
  const paragraphs: Paragraph[] = paragraphsOf(text, variablesOf(doc)).map((p) => {
    const next: Paragraph = { ...p, runs: p.runs.map((r) => ({ ...r })) };
    for (const k of PARAGRAPH_FORMAT) delete next[k];
    Object.assign(next, deepCopy(format.paragraph));
    for (const r of next.runs) {
      const style: JsonObject = { ...(isObject(r.style) ? r.style : {}) };
      if (format.run) {
        if (format.run.fontFamily !== undefined) delete style.fontRole;
        if (format.run.fontRole !== undefined) delete style.fontFamily;
        for (const k of Object.keys(style)) if (!LINK_FIELDS.includes(k)) delete style[k];
        Object.assign(style, deepCopy(format.run));
      }
      if (Object.keys(style).length > 0) r.style = style;
      else delete r.style;
    }
    return next;
  });
  return { ...deepCopy(text), plain: plainOfParagraphs(paragraphs), paragraphs };
}

export interface PaintInput {
  sourceObjectId: string;
  sourceSlideId?: string;
  sourceLayerId?: string;
  targetObjectIds: string[];
  targetSlideId?: string;
  targetLayerId?: string;
}

export function paintFormat(doc: JsonObject, input: PaintInput): EditPlan {
  const source = findObject(doc, input.sourceObjectId, input.sourceSlideId, input.sourceLayerId);
  const s = source.object;
  if (s.type === 'group')
    throw new InvalidOperationError(
      `"${nameOf(s)}" is a group, which has no format of its own. Try: select one object inside the group, then use Format painter.`,
    );
  if (!Array.isArray(input.targetObjectIds) || input.targetObjectIds.length === 0)
    throw new InvalidOperationError('Format painter requires at least one target object.');
  const sourceDefault = defaultState(s);
  const sourceLook: JsonObject = sourceDefault ? sourceDefault.state : s;
  const format = textFormatOf(
    sourceDefault && sourceDefault.state.text !== undefined ? sourceDefault.state.text : s.text,
  );
  const ops: DocumentOperation[] = [];
  const changed: string[] = [];
  const warnings: string[] = [];
  const targets: FoundObject[] = [];
  for (const id of input.targetObjectIds) {
    const t = findObject(doc, id, input.targetSlideId, input.targetLayerId);
    if (t.object.id === s.id && t.slideIndex === source.slideIndex) continue;
    if (t.object.type === 'group')
      throw new InvalidOperationError(
        `"${nameOf(t.object)}" is a group. Try: click one object inside the group to paint the format onto it.`,
      );
    targets.push(t);
  }
  for (const t of targets) {
    const o = t.object;
    const start = ops.length;
    const bothShape = takesShapeAppearance(s) && takesShapeAppearance(o);
    const fields = bothShape ? ['opacity', ...APPEARANCE] : ['opacity'];
    const targetDefault = defaultState(o);
    if (targetDefault) {
      for (const f of fields) {
        setIfDiffers(
          ops,
          t.target,
          ['states', targetDefault.index, f],
          targetDefault.state[f],
          sourceDefault?.state[f],
        );
        setIfDiffers(ops, t.target, [f], o[f], s[f]);
      }
    } else {
      for (const f of fields) {
        const over = sourceDefault?.state[f];
        const value = f === 'fill' || f === 'opacity' ? (over ?? s[f]) : mergeMembers(s[f], over);
        setIfDiffers(ops, t.target, [f], o[f], value);
      }
    }
    if (bothShape) {
      const shape: JsonObject = isObject(o.shape) ? deepCopy(o.shape) : {};
      const sourceShape = isObject(sourceLook.shape) ? sourceLook.shape : isObject(s.shape) ? s.shape : {};
      for (const k of SHAPE_PAINT) {
        if (sourceShape[k] === undefined) delete shape[k];
        else shape[k] = deepCopy(sourceShape[k] as JsonValue);
      }
      const next = Object.keys(shape).length === 0 && o.type !== 'shape' ? undefined : shape;
      if (o.shape !== undefined || next !== undefined) setIfDiffers(ops, t.target, ['shape'], o.shape, next);
      setIfDiffers(ops, t.target, ['styleId'], o.styleId, s.styleId);
    }
    if (TEXT_BOX_TYPES.includes(String(o.type)) && TEXT_BOX_TYPES.includes(String(s.type)) && isObject(s.textBox)) {
      setIfDiffers(ops, t.target, ['textBox'], o.textBox, { ...(isObject(o.textBox) ? o.textBox : {}), ...s.textBox });
    }
    if (format && o.text !== undefined) {
      setIfDiffers(ops, t.target, ['text'], o.text, paintText(o.text, format, doc));
      if (targetDefault && targetDefault.state.text !== undefined) {
        setIfDiffers(
          ops,
          t.target,
          ['states', targetDefault.index, 'text'],
          targetDefault.state.text,
          paintText(targetDefault.state.text, format, doc),
        );
      }
    }
    const otherStates = (Array.isArray(o.states) ? o.states : []).filter(
      (st) =>
        isObject(st) &&
        st.builtIn !== 'normal' &&
        [...APPEARANCE, 'opacity'].some((f) => (st as JsonObject)[f] !== undefined),
    );
    if (otherStates.length > 0)
      warnings.push(
        `"${nameOf(o)}" keeps its own Hover, Selected and other state formatting; only its default look was painted.`,
      );
    if (ops.length > start) changed.push(String(o.id));
  }
  const label =
    targets.length === 1
      ? `Apply format from ${nameOf(s)} to ${nameOf(targets[0]!.object)}`
      : `Apply format from ${nameOf(s)} to ${targets.length} objects`;
  return plan(label, ops, changed, warnings);
}

export function nothingToPaint(
  doc: JsonObject,
  targetSlideId: string,
  sourceObjectId: string,
  targetObjectId: string,
  targetLayerId?: string,
): string {
  const target = findObject(doc, targetObjectId, targetSlideId, targetLayerId).object;
  const source = findObject(doc, sourceObjectId).object;
  return `Nothing to paint: "${nameOf(target)}" already has the same format as "${nameOf(source)}".`;
}

// ---- block text ----

export function formatBlockText(
  doc: JsonObject,
  input: { slideId: string; blockId: string; text: unknown; flatten?: boolean },
): EditPlan {
  const text = input.text;
  if (
    !isObject(text) ||
    typeof text.plain !== 'string' ||
    (text.paragraphs !== undefined && !Array.isArray(text.paragraphs))
  ) {
    throw new InvalidOperationError('Provide ZOZ text with a plain fallback and optional paragraphs.');
  }
  if (text.plain.length > 100_000)
    throw new InvalidOperationError('Block text exceeds 100,000 characters. Try: shorten the block text.');
  if (Array.isArray(text.paragraphs) && plainOfParagraphs(text.paragraphs as unknown as Paragraph[]) !== text.plain) {
    throw new InvalidOperationError('Formatted text and its plain fallback disagree.');
  }
  const hit = resolveTarget(doc, { type: 'object', id: input.blockId, slideId: input.slideId });
  const block = hit.entity;
  if (!FORMAT_BLOCK_TYPES.includes(String(block.type))) {
    throw new InvalidOperationError(
      `A ${String(block.type)} block has no text to format. Try: choose a heading, text, quote, statement or list block.`,
    );
  }
  const variables = variablesOf(doc);
  const paragraphs = paragraphsOf(text, variables);
  for (const p of paragraphs) {
    for (const r of p.runs) {
      if (typeof r.variableId === 'string' && !variables.some((v) => v.id === r.variableId)) {
        throw new InvalidOperationError(
          `Variable "${r.variableId}" is not in this course. Try: add the variable first or remove the reference.`,
        );
      }
    }
  }
  const wordsChanged = wordsOf(paragraphsOf(block.text, variables)) !== wordsOf(paragraphs);
  if (
    wordsChanged &&
    input.flatten !== true &&
    reconcileText(block.text, plainOfParagraphs(paragraphs), variables).lost.length > 0
  ) {
    throw new InvalidOperationError(
      'This edit would lose recorded text formatting. Try: confirm the formatting loss before applying this edit.',
    );
  }
  const target: TargetRef = { type: 'object', id: input.blockId, slideId: input.slideId };
  const ops: DocumentOperation[] = [];
  setIfDiffers(ops, target, ['text'], block.text, text);
  const toText = block.type === 'list' && !paragraphs.some((p) => p.list !== undefined);
  if (toText) setIfDiffers(ops, target, ['type'], 'list', 'text');
  const label = toText
    ? `Turn list block ${input.blockId} into text`
    : wordsChanged
      ? `Edit block ${input.blockId} text`
      : `Format block ${input.blockId} text`;
  return plan(label, ops, [input.blockId]);
}
