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
