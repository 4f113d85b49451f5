// Where the in-place editor's caret is, for the command context: words selected or only a caret.
import { shallowRef } from 'vue';

export interface InPlaceCaret {
  owner: object;
  hasSelection: boolean;
}

/** The open in-place editor's caret, or null while no editor is open. */
export const inPlaceCaret = shallowRef<InPlaceCaret | null>(null);

export function reportCaret(owner: object, hasSelection: boolean): void {
  const now = inPlaceCaret.value;
  if (now && now.owner === owner && now.hasSelection === hasSelection) return;
  inPlaceCaret.value = { owner, hasSelection };
}

export function clearCaret(owner: object): void {
  if (inPlaceCaret.value?.owner === owner) inPlaceCaret.value = null;
}

/** The open in-place editor's formatting, for the ribbon's Text tab in selection mode. */
export interface InPlaceFormatter {
  owner: object;
  /** Applies a patch to the selected words (run) or the paragraphs at the caret; false when refused. */
  format(
    patch: { run?: Record<string, unknown>; paragraph?: Record<string, unknown> },
    needsSelection: boolean,
  ): boolean;
  /** The formatting at the selection: character toggles, size, family and alignment. */
  values(): Record<string, unknown>;
}
export const inPlaceFormatter = shallowRef<InPlaceFormatter | null>(null);
