// Typing into a textarea the way the browser can undo, falling back to a direct change.
import type { TextChange } from './editing';

export function applyTextChange(el: HTMLTextAreaElement, change: TextChange): void {
  el.focus();
  el.setSelectionRange(change.start, change.end);
  let typed: boolean;
  try {
    typed = document.execCommand('insertText', false, change.insert);
  } catch {
    typed = false;
  }
  const expected = el.value.slice(0, change.start) + change.insert;
  if (!typed || !el.value.startsWith(expected)) {
    el.setRangeText(change.insert, change.start, change.end, 'end');
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }
  el.setSelectionRange(change.selectionStart, change.selectionEnd);
}
