// Text changes of the script fields: snippets, indented insertion and Tab / Shift+Tab.
export interface Snippet {
  id: string;
  label: string;
  description: string;
  code: string;
}

export const SNIPPETS: Snippet[] = [
  {
    id: 'all-images',
    label: 'All images on this slide',
    description: 'A list of handles for every image on the slide.',
    code: "course.objects({ type: 'image' })",
  },
  {
    id: 'when-clicked',
    label: 'When clicked',
    description: 'Run code when the learner clicks an object.',
    code: "course.object('…').on('click', () => {\n  …\n})",
  },
  {
    id: 'show-hide',
    label: 'Show or hide an object',
    description: 'Show an object by its script name; change show() to hide() to hide it.',
    code: "course.object('…').show()",
  },
  {
    id: 'get-variable',
    label: 'Read a variable',
    description: 'The current value of a course variable.',
    code: "course.variables.get('…')",
  },
  {
    id: 'set-variable',
    label: 'Set a variable',
    description: 'Change a course variable.',
    code: "course.variables.set('…', value)",
  },
];

export interface TextChange {
  /** The range replaced and the text put there. */
  start: number;
  end: number;
  insert: string;
  /** The selection afterwards. */
  selectionStart: number;
  selectionEnd: number;
}

/** Inserts at the selection, indenting later lines like the caret's line; a snippet selects its first "…". */
export function insertionAt(
  value: string,
  start: number,
  end: number,
  text: string,
  selectPlaceholder: boolean,
): TextChange {
  const lineStart = value.lastIndexOf('\n', start - 1) + 1;
  const indent = /^[ \t]*/.exec(value.slice(lineStart))![0];
  const insert = text.replace(/\n/g, `\n${indent}`);
  const at = selectPlaceholder ? insert.indexOf('…') : -1;
  if (at >= 0) return { start, end, insert, selectionStart: start + at, selectionEnd: start + at + 1 };
  return { start, end, insert, selectionStart: start + insert.length, selectionEnd: start + insert.length };
}

/** The whole lines a selection touches. */
function linesOf(value: string, start: number, end: number): { from: number; to: number } {
  const from = value.lastIndexOf('\n', start - 1) + 1;
  const next = value.indexOf('\n', end);
  return { from, to: next < 0 ? value.length : next };
}

/** Tab: two spaces, or every selected line indented when the selection spans lines. */
export function indentChange(value: string, start: number, end: number): TextChange {
  if (!value.slice(start, end).includes('\n'))
    return { start, end, insert: '  ', selectionStart: start + 2, selectionEnd: start + 2 };
  const { from, to } = linesOf(value, start, end);
  const insert = value.slice(from, to).replace(/^/gm, '  ');
  return { start: from, end: to, insert, selectionStart: from, selectionEnd: from + insert.length };
}

/** Shift+Tab: two leading spaces off each selected line, or the one space or tab there is. */
export function outdentChange(value: string, start: number, end: number): TextChange {
  const { from, to } = linesOf(value, start, end);
  const insert = value.slice(from, to).replace(/^( {2}| |\t)/gm, '');
  return { start: from, end: to, insert, selectionStart: from, selectionEnd: from + insert.length };
}
