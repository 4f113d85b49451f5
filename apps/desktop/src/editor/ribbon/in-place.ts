// The Text tab in selection mode: changes go to the words selected in the in-place editor, which
// keeps them in its draft until the edit is finished as one batch.
import { inPlaceFormatter } from '../../stage/text/caret-state';
import { stepFontSize, stepIndent, type Parsed } from './numbers';
import { OUTLINE_COLOUR, parseOutlineWidth, TEXT_GLOW, TEXT_SHADOW } from './text-controls';

type Patch = { run?: Record<string, unknown>; paragraph?: Record<string, unknown> };

export const inPlaceOpen = () => inPlaceFormatter.value !== null;

/** Applies a patch in the open editor; false when it refused or no editor is open. */
export function formatInPlace(patch: Patch, needsSelection: boolean): boolean {
  return inPlaceFormatter.value?.format(patch, needsSelection) ?? false;
}

export function inPlaceValue(field: string): unknown {
  return inPlaceFormatter.value?.values()[field];
}

export function toggleInPlace(field: 'bold' | 'italic' | 'underline' | 'strikethrough'): boolean {
  return formatInPlace({ run: { [field]: inPlaceValue(field) !== true } }, true);
}

/** Grow and shrink over the selected words' size. */
export function stepSizeInPlace(direction: 1 | -1): Parsed<true> {
  const size = inPlaceValue('fontSizePt');
  const step = stepFontSize(typeof size === 'number' ? size : undefined, direction);
  if (!step.ok) return step;
  formatInPlace({ run: { fontSizePt: step.value } }, true);
  return { ok: true, value: true };
}

export function indentInPlace(direction: 1 | -1): boolean {
  const indent = inPlaceValue('indentPx');
  const next = stepIndent(typeof indent === 'number' ? indent : 0, direction);
  return formatInPlace({ paragraph: { indentPx: next === 0 ? null : next } }, false);
}

export function alignInPlace(align: string): boolean {
  return formatInPlace({ paragraph: { align: inPlaceValue('align') === align ? null : align } }, false);
}

/** Text shadow and glow toggle on the selected words: off when every one of them has it. */
export function toggleEffectInPlace(effect: 'shadow' | 'glow'): boolean {
  const on = inPlaceValue(effect) === true;
  return formatInPlace({ run: { [effect]: on ? null : effect === 'shadow' ? TEXT_SHADOW : TEXT_GLOW } }, true);
}

/** The outline width of the selected words; 0 or an empty box removes it, a new one takes the default colour. */
export function outlineInPlace(text: string): Parsed<true> | false {
  const width = parseOutlineWidth(text);
  if (!width.ok) return width;
  const n = width.value;
  const existing = (inPlaceValue('outline') as { color?: unknown } | undefined)?.color;
  const outline = n === 0 ? null : { widthPx: n, color: existing ?? OUTLINE_COLOUR };
  return formatInPlace({ run: { outline } }, true) ? { ok: true, value: true } : false;
}
