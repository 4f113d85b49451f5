// Course text written into the export's Markdown files: every value is escaped so that the reader
// shows it as text, never as a list, link, heading, table or HTML the course did not have.
import { isObject } from '../json';
import { list, type Obj } from '../queries/course-text';

// Control characters, and the bidirectional overrides that can make a line read in another order.
const CONTROL = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/g;
const SPECIAL = /[\\`*_{}[\]<>#|]/g;

function escapeLine(text: string): string {
  const out = text
    .replace(CONTROL, ' ')
    .replace(/&/g, '&amp;')
    .replace(SPECIAL, (c) => '\\' + c);
  return (
    out
      // A leading list marker: "-", "+", or digits and "." or ")", then white space.
      .replace(
        /^(\s*)([-+]|\d+[.)])(?=\s)/,
        (_m, space: string, marker: string) => space + marker.slice(0, -1) + '\\' + marker.slice(-1),
      )
      // A line of only "-", "=" or "~" would become a rule, an underline heading or a code fence.
      .replace(/^(\s*)([-=~])(?=[-=~\s]*$)/, '$1\\$2')
      .replace(/^(\s*)(~~~)/, '$1\\$2')
  );
}

/** One value on one line: line breaks become spaces. */
export function markdownText(value: unknown): string {
  return escapeLine(String(value ?? '').replace(/\r\n|\r|\n|\t/g, ' '));
}

/** A multi-line value: its non-blank lines, each escaped and trimmed at the start. */
export function markdownLines(value: string): string[] {
  return value
    .split(/\r\n|\r|\n/)
    .map((line) => line.replace(/^\s+/, ''))
    .filter((line) => line.trim() !== '')
    .map(escapeLine);
}

/** A course text made plain: paragraphs on lines, variables as %name% when unambiguous, else {{id}}. */
export function plainCourseText(text: unknown, doc: Obj): string {
  if (typeof text === 'string') return text;
  if (!isObject(text)) return '';
  const paragraphs = list(text.paragraphs);
  if (paragraphs.length === 0) return typeof text.plain === 'string' ? text.plain : '';
  const variables = list(doc.variables);
  const token = (id: string): string => {
    const v = variables.find((x) => x.id === id);
    const name = v && typeof v.name === 'string' ? v.name : undefined;
    if (name === undefined || variables.filter((x) => x.name === name).length > 1) return `{{${id}}}`;
    return `%${name}%`;
  };
  return paragraphs
    .map((p) =>
      list(p.runs)
        .map((r) => (typeof r.variableId === 'string' ? token(r.variableId) : typeof r.text === 'string' ? r.text : ''))
        .join(''),
    )
    .join('\n');
}
