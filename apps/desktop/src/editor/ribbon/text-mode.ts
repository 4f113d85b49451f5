// What the Text tab works on and why a control is off: the first reason that applies wins,
// in the fixed order below, before the mode's own sentences.

export type TextMode = 'selection' | 'none' | 'object';

export interface TextTabInputs {
  previewing: boolean;
  readOnly: boolean;
  /** Busy, or a dialog holds the page. */
  blocked: boolean;
  hasSlide: boolean;
  blockSlide: boolean;
  editingBlockText: boolean;
  breakpoint: boolean;
  /** The name of an object state being previewed (not edited). */
  previewedState?: string;
  /** The name of an object state being edited. */
  editingState?: string;
  /** Text is edited in place on the stage. */
  inPlace: boolean;
  /** The in-place editor's object is among the selected ones, or nothing is selected. */
  inPlaceTargetSelected: boolean;
  /** The in-place editor refuses formatting. */
  inPlaceDisabled: boolean;
  /** Words are selected in the in-place editor. */
  wordsSelected: boolean;
  /** Selected objects that carry text. */
  textObjects: number;
}

/** Which kind of setting a control changes. */
export type TextControlKind = 'character' | 'paragraph' | 'box' | 'shared';

export const TEXT_REASONS = {
  previewing: 'Exit Preview to format text.',
  readOnly: 'This course is read-only right now.',
  blocked: 'Finish the open task first.',
  noSlide: 'Open a slide first.',
  blockSlide:
    "On a block slide, double-click a block's text to format it from the Text tab. Block styles are in the Slide tab's Blocks section.",
  breakpoint: 'Breakpoint appearance is read-only. Select Base to edit format.',
  none: 'Select an object with text to format it.',
  selectWords: 'Select words on the slide to change their character formatting.',
  finishEditing: 'Finish editing the text on the slide to change this.',
  editorDisabled: 'This text cannot be formatted right now.',
} as const;

export function textMode(i: TextTabInputs): TextMode {
  if (i.inPlace && i.inPlaceTargetSelected) return 'selection';
  return i.textObjects > 0 ? 'object' : 'none';
}

export function statePreviewReason(state: string): string {
  return `Previewing the ${state} state. Click Edit look to change it.`;
}

export function sharedStateReason(state: string): string {
  return `Vertical alignment, text direction and text styles apply to every state. Choose Back to Normal to change them (now editing ${state}).`;
}

/** The reason a Text tab control is off, or undefined when it can be used. */
export function textControlReason(i: TextTabInputs, kind: TextControlKind): string | undefined {
  if (i.previewing) return TEXT_REASONS.previewing;
  if (i.readOnly) return TEXT_REASONS.readOnly;
  if (i.blocked) return TEXT_REASONS.blocked;
  if (!i.hasSlide) return TEXT_REASONS.noSlide;
  if (i.blockSlide && !i.editingBlockText) return TEXT_REASONS.blockSlide;
  if (i.breakpoint) return TEXT_REASONS.breakpoint;
  if (i.previewedState !== undefined) return statePreviewReason(i.previewedState);
  const mode = textMode(i);
  if (mode === 'none') return TEXT_REASONS.none;
  if (kind === 'shared' && i.editingState !== undefined) return sharedStateReason(i.editingState);
  if (mode === 'selection') {
    if (i.inPlaceDisabled) return TEXT_REASONS.editorDisabled;
    if (kind === 'box' || kind === 'shared') return TEXT_REASONS.finishEditing;
    if (kind === 'character' && !i.wordsSelected) return TEXT_REASONS.selectWords;
  }
  return undefined;
}

/** The batch label of a text change over the selected objects. */
export function textBatchLabel(base: string, objects: number): string {
  return objects > 1 ? `${base} on ${objects} objects` : base;
}

export type Merged<T> = { kind: 'value'; value: T } | { kind: 'mixed' } | { kind: 'none' };

/** One value over every selected object's text: the shared value, "Mixed", or none recorded. */
export function mergeValues<T>(values: ReadonlyArray<T | undefined>): Merged<T> {
  const present = values.filter((v): v is T => v !== undefined);
  if (present.length === 0) return { kind: 'none' };
  const first = JSON.stringify(present[0]);
  if (present.length !== values.length || present.some((v) => JSON.stringify(v) !== first)) return { kind: 'mixed' };
  return { kind: 'value', value: present[0]! };
}
