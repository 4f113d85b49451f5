// The Text tab's paragraph, effect, size-step and style changes in object mode: values merged over
// every selected object's text, and each change one batch over all of them.
import { applyOperation, deepCopy, type DocumentOperation, type IdAllocator, type JsonObject } from '@dunmarrow/ops';
import { builders } from '../../stores/builders';

import { stepFontSize, stepIndent, type Parsed } from './numbers';
import type { SelectedObject } from './selection-kind';
import { patchTargets, type Pressed } from './text-format';
import { mergeValues, textBatchLabel, type Merged } from './text-mode';

type Obj = Record<string, unknown>;
export type TextBatch = { label: string; ops: DocumentOperation[] };

export const TEXT_SHADOW = { color: '#00000066', blurPx: 4, offsetXPx: 2, offsetYPx: 2 };
export const TEXT_GLOW = { color: '#3B82F680', radiusPx: 8 };
export const OUTLINE_COLOUR = '#0F172A';
export const OUTLINE_ERROR = 'Enter an outline width in pixels, or clear the box to remove the outline.';
export const LINE_SPACING_ERROR = 'Enter line spacing as a multiple of a single line, such as 1.5.';
export const SPACE_ERROR = 'Enter the space in points, 0 or more.';
export const MIXED_INDENTS = 'The selected paragraphs have different indents. Change them one at a time.';

const CLEARED_RUN_FIELDS = [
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
];

const withText = (targets: readonly SelectedObject[]) =>
  targets.filter((t) => t.object.text !== null && typeof t.object.text === 'object');
const ref = (t: SelectedObject) => ({
  objectId: t.id,
  slideId: t.slideId,
  ...(t.layerId ? { layerId: t.layerId } : {}),
});

function paragraphsOf(object: Obj): Obj[] {
  const text = object.text as Obj | undefined;
  return Array.isArray(text?.paragraphs) ? (text.paragraphs as Obj[]) : [];
}
function runsOf(object: Obj): Obj[] {
  return paragraphsOf(object)
    .flatMap((p) => (Array.isArray(p.runs) ? (p.runs as Obj[]) : []))
    .filter((r) => typeof r.text !== 'string' || r.text !== '');
}

/** A paragraph field merged over every paragraph of every object. */
export function paragraphValue(objects: readonly Obj[], field: string): Merged<unknown> {
  return mergeValues(objects.flatMap((o) => paragraphsOf(o).map((p) => p[field] as unknown)));
}

/** A run field merged over every run: present on all, on none, or on some. */
function runPresence(objects: readonly Obj[], field: string): Pressed {
  const runs = objects.flatMap(runsOf);
  if (runs.length === 0) return objects.length > 0 ? 'off' : undefined;
  const on = runs.filter((r) => (r.style as Obj | undefined)?.[field] !== undefined).length;
  return on === 0 ? 'off' : on === runs.length ? 'on' : 'mixed';
}

export function listPressed(objects: readonly Obj[], type: 'bullet' | 'numbered'): Pressed {
  const paragraphs = objects.flatMap(paragraphsOf);
  if (paragraphs.length === 0) return objects.length > 0 ? 'off' : undefined;
  const on = paragraphs.filter((p) => (p.list as Obj | undefined)?.type === type).length;
  return on === 0 ? 'off' : on === paragraphs.length ? 'on' : 'mixed';
}

export const effectPressed = (objects: readonly Obj[], effect: 'shadow' | 'glow') => runPresence(objects, effect);

export function alignPressed(objects: readonly Obj[], align: string): Pressed {
  const v = paragraphValue(objects, 'align');
  if (objects.length === 0) return undefined;
  return v.kind === 'value' && v.value === align ? 'on' : 'off';
}

export function verticalAlignOf(objects: readonly Obj[]): Merged<unknown> {
  return mergeValues(objects.map((o) => (o.textBox as Obj | undefined)?.verticalAlign));
}
export function directionPressed(objects: readonly Obj[]): Pressed {
  if (objects.length === 0) return undefined;
  const rtl = objects.filter((o) => (o.text as Obj | undefined)?.direction === 'rtl').length;
  return rtl === 0 ? 'off' : rtl === objects.length ? 'on' : 'mixed';
}

function paragraphBatch(doc: JsonObject, targets: readonly SelectedObject[], fields: Obj, label: string): TextBatch {
  return patchTargets(doc, withText(targets).map(ref), { paragraph: fields }, label);
}

export function toggleList(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  type: 'bullet' | 'numbered',
): TextBatch {
  const on = listPressed(
    withText(targets).map((t) => t.object),
    type,
  );
  return paragraphBatch(doc, targets, { list: on === 'on' ? null : type }, type === 'bullet' ? 'Bullets' : 'Numbering');
}

/** Choosing the alignment every paragraph already has clears it. */
export function alignBatch(doc: JsonObject, targets: readonly SelectedObject[], align: string): TextBatch {
  const on = alignPressed(
    withText(targets).map((t) => t.object),
    align,
  );
  return paragraphBatch(doc, targets, { align: on === 'on' ? null : align }, 'Align text');
}

export function indentBatch(doc: JsonObject, targets: readonly SelectedObject[], direction: 1 | -1): Parsed<TextBatch> {
  const objects = withText(targets).map((t) => t.object);
  const current = mergeValues(
    objects.flatMap((o) => paragraphsOf(o).map((p) => (p.indentPx as number | undefined) ?? 0)),
  );
  if (current.kind === 'mixed') return { ok: false, error: MIXED_INDENTS };
  const next = stepIndent(current.kind === 'value' ? current.value : 0, direction);
  const label = direction > 0 ? 'Increase indent' : 'Decrease indent';
  return { ok: true, value: paragraphBatch(doc, targets, { indentPx: next === 0 ? null : next }, label) };
}

export function spacingBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  field: 'lineSpacing' | 'spaceBeforePt' | 'spaceAfterPt',
  text: string,
): Parsed<TextBatch> {
  const t = text.trim();
  const label = field === 'lineSpacing' ? 'Line spacing' : field === 'spaceBeforePt' ? 'Space before' : 'Space after';
  if (t === '') return { ok: true, value: paragraphBatch(doc, targets, { [field]: null }, label) };
  const n = /^[+-]?(?:\d+\.?\d*|\.\d+)$/.test(t) ? Number(t) : NaN;
  if (field === 'lineSpacing' && !(n > 0 && n <= 10)) return { ok: false, error: LINE_SPACING_ERROR };
  if (field !== 'lineSpacing' && !(n >= 0 && n <= 1000)) return { ok: false, error: SPACE_ERROR };
  return { ok: true, value: paragraphBatch(doc, targets, { [field]: n }, label) };
}

export function stepSizeBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  direction: 1 | -1,
): Parsed<TextBatch> {
  const size = mergeValues(
    withText(targets).flatMap((t) =>
      runsOf(t.object).map((r) => (r.style as Obj | undefined)?.fontSizePt as number | undefined),
    ),
  );
  const step = stepFontSize(size.kind === 'value' ? size.value : undefined, direction);
  if (!step.ok) return step;
  const label = direction > 0 ? 'Grow font' : 'Shrink font';
  return { ok: true, value: patchTargets(doc, withText(targets).map(ref), { run: { fontSizePt: step.value } }, label) };
}

export function highlightBatch(doc: JsonObject, targets: readonly SelectedObject[], colour: unknown): TextBatch {
  return patchTargets(doc, withText(targets).map(ref), { run: { highlightColor: colour ?? null } }, 'Highlight colour');
}

export function toggleEffect(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  effect: 'shadow' | 'glow',
): TextBatch {
  const on = effectPressed(
    withText(targets).map((t) => t.object),
    effect,
  );
  const value = on === 'on' ? null : effect === 'shadow' ? TEXT_SHADOW : TEXT_GLOW;
  return patchTargets(
    doc,
    withText(targets).map(ref),
    { run: { [effect]: value } },
    effect === 'shadow' ? 'Text shadow' : 'Text glow',
  );
}

/** The outline width shown in the effects panel: one value, or empty. */
export function outlineWidthOf(objects: readonly Obj[]): string {
  const v = mergeValues(
    objects.flatMap((o) =>
      runsOf(o).map((r) => ((r.style as Obj | undefined)?.outline as Obj | undefined)?.widthPx as number | undefined),
    ),
  );
  return v.kind === 'value' ? String(v.value) : '';
}

/** 0 or an empty box removes the outline; a new outline takes the default colour unless one exists. */
export function parseOutlineWidth(text: string): Parsed<number> {
  const t = text.trim().replace(/\s*px$/i, '');
  const n = t === '' ? 0 : /^(?:\d+\.?\d*|\.\d+)$/.test(t) ? Number(t) : NaN;
  if (!Number.isFinite(n) || n < 0 || n > 100) return { ok: false, error: OUTLINE_ERROR };
  return { ok: true, value: n };
}

export function outlineBatch(doc: JsonObject, targets: readonly SelectedObject[], text: string): Parsed<TextBatch> {
  const width = parseOutlineWidth(text);
  if (!width.ok) return width;
  const n = width.value;
  const list = withText(targets);
  if (n === 0) return { ok: true, value: patchTargets(doc, list.map(ref), { run: { outline: null } }, 'Text outline') };
  const ops: DocumentOperation[] = [];
  let label = 'Text outline';
  for (const target of list) {
    const existing = runsOf(target.object)
      .map((r) => ((r.style as Obj | undefined)?.outline as Obj | undefined)?.color)
      .find((c) => c !== undefined);
    const plan = builders().text.formatPatchPlan(doc, {
      ...ref(target),
      patch: { run: { outline: { widthPx: n, color: existing ?? OUTLINE_COLOUR } } },
    });
    label = plan.label;
    ops.push(...plan.ops);
  }
  return { ok: true, value: { label: list.length === 1 ? label : textBatchLabel('Text outline', list.length), ops } };
}

export function clearFormattingBatch(doc: JsonObject, targets: readonly SelectedObject[]): TextBatch {
  const run = Object.fromEntries(CLEARED_RUN_FIELDS.map((k) => [k, null]));
  return patchTargets(doc, withText(targets).map(ref), { run }, 'Clear formatting');
}

/** Plans made one after another, each on the course as the earlier ones left it. */
function inSequence(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  base: string,
  make: (d: JsonObject, t: SelectedObject) => { label: string; ops: DocumentOperation[] },
): TextBatch {
  let working = doc;
  const ops: DocumentOperation[] = [];
  let label = base;
  targets.forEach((t, i) => {
    const plan = make(working, t);
    label = plan.label;
    ops.push(...plan.ops);
    if (i < targets.length - 1 && plan.ops.length > 0) {
      if (working === doc) working = deepCopy(doc);
      for (const op of plan.ops) applyOperation(working, op);
    }
  });
  return { label: targets.length === 1 ? label : textBatchLabel(base, targets.length), ops };
}

export function directionBatch(doc: JsonObject, targets: readonly SelectedObject[]): TextBatch {
  const list = withText(targets);
  const rtl = directionPressed(list.map((t) => t.object)) === 'on';
  return inSequence(doc, list, 'Right-to-left text', (d, t) =>
    builders().text.setObjectTextDirection(d, { objectId: t.id, slideId: t.slideId, direction: rtl ? null : 'rtl' }),
  );
}

export function verticalAlignBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  align: 'top' | 'middle' | 'bottom',
): TextBatch {
  const list = withText(targets);
  const label = textBatchLabel(`Align text ${align}`, list.length);
  const ops = list.flatMap((t) => builders().formatObject(doc, { ...ref(t), textBox: { verticalAlign: align } }).ops);
  return { label, ops };
}

// ---- text styles ----

export interface StyleOption {
  id: string;
  name: string;
}

/** The course's text styles first, then the built-in ones it does not replace. */
export function textStyleOptions(doc: JsonObject | undefined): StyleOption[] {
  const own = Array.isArray(doc?.textStyles) ? (doc.textStyles as Obj[]) : [];
  const named = (s: Obj) => ({
    id: String(s.id),
    name: typeof s.name === 'string' && s.name !== '' ? s.name : String(s.id),
  });
  return [
    ...own.filter((s) => typeof s?.id === 'string').map(named),
    ...builders()
      .BUILT_IN_TEXT_STYLES.filter((b) => !own.some((s) => s?.id === b.id))
      .map((s) => named(s as Obj)),
  ];
}

export function styleOf(objects: readonly Obj[]): Merged<unknown> {
  return paragraphValue(objects, 'styleId');
}

export function applyStyleBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  styleId: string | null,
): TextBatch {
  return inSequence(doc, withText(targets), 'Text style', (d, t) =>
    builders().apply_text_style(d, { objectId: t.id, slideId: t.slideId, styleId }),
  );
}

/** Takes the primary object's first paragraph into its style, or "style-body" when mixed or missing. */
export function updateStyleBatch(doc: JsonObject, targets: readonly SelectedObject[]): TextBatch {
  const list = withText(targets);
  const primary = list[list.length - 1];
  if (!primary) return { label: 'Update text style', ops: [] };
  const style = styleOf(list.map((t) => t.object));
  const styleId = style.kind === 'value' && typeof style.value === 'string' ? style.value : 'style-body';
  const plan = builders().textStyleFromSelection(doc, {
    objectId: primary.id,
    slideId: primary.slideId,
    styleId,
    paragraphIndex: 0,
  });
  return { label: plan.label, ops: plan.ops };
}

export function newStyleBatch(
  doc: JsonObject,
  targets: readonly SelectedObject[],
  name: string,
  ids: IdAllocator,
): TextBatch {
  const list = withText(targets);
  const primary = list[list.length - 1];
  if (!primary) return { label: 'Save as new style', ops: [] };
  const plan = builders().textStyleFromSelection(doc, {
    objectId: primary.id,
    slideId: primary.slideId,
    name,
    createNew: true,
    paragraphIndex: 0,
    ids,
  });
  return { label: plan.label, ops: plan.ops };
}

/** The Text tab's own controls drawn beside (or in place of) a registry command, in their order. */
export const TEXT_EXTRAS: Record<
  string,
  {
    part: 'size' | 'highlight' | 'effects' | 'align' | 'indent' | 'spacing' | 'styles';
    keys: string[];
    replaces: boolean;
  }
> = {
  'font-size': { part: 'size', keys: ['font-grow', 'font-shrink', 'clear-formatting'], replaces: false },
  'text-colour': { part: 'highlight', keys: ['highlight-colour'], replaces: false },
  'text-effects': { part: 'effects', keys: ['text-effects'], replaces: true },
  'paragraph-numbering': { part: 'indent', keys: ['indent-decrease', 'indent-increase', 'rtl'], replaces: false },
  'paragraph-align': {
    part: 'align',
    keys: [
      'align-left',
      'align-center',
      'align-right',
      'align-justify',
      'valign-top',
      'valign-middle',
      'valign-bottom',
    ],
    replaces: true,
  },
  'paragraph-spacing': { part: 'spacing', keys: ['paragraph-spacing'], replaces: true },
};
export const STYLE_EXTRAS = { part: 'styles' as const, keys: ['text-style', 'update-style', 'new-style'] };
