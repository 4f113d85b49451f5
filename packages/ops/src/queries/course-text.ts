// Small readers shared by the course descriptions: lists, texts and their short forms.
import { isObject, type JsonObject } from '../json';

export type Obj = JsonObject;

export const list = (value: unknown): Obj[] => (Array.isArray(value) ? (value.filter(isObject) as Obj[]) : []);
export const str = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

/** A text field's readable form: its plain text when not blank, else its runs with variables as {{id}}. */
export function readableText(text: unknown): string {
  if (!isObject(text)) return typeof text === 'string' ? text : '';
  if (typeof text.plain === 'string' && text.plain.trim() !== '') return text.plain;
  return list(text.paragraphs)
    .map((p) =>
      list(p.runs)
        .map((r) =>
          typeof r.variableId === 'string' ? `{{${r.variableId}}}` : typeof r.text === 'string' ? r.text : '',
        )
        .join(''),
    )
    .join('\n');
}

export const collapse = (text: string): string => text.replace(/\s+/g, ' ').trim();

/** Outline and interface short texts: collapsed, trimmed, longer than 80 cut to 79 and "…"; empty gives undefined. */
export function shortText(text: unknown): string | undefined {
  if (typeof text !== 'string') return undefined;
  const c = collapse(text);
  if (c === '') return undefined;
  return c.length > 80 ? c.slice(0, 79) + '…' : c;
}

/** Label texts: longer than 28 characters cut to 28 and "…". */
export function cut28(text: string): string {
  return text.length > 28 ? text.slice(0, 28) + '…' : text;
}

/** The first non-blank line of a text, trimmed. */
export function firstLine(text: string): string {
  for (const line of text.split(/\r\n|\r|\n/)) if (line.trim() !== '') return line.trim();
  return '';
}

export const slidesOf = (doc: Obj): Obj[] => list(doc.slides);

/** The panels of a widget in display order (family "other" by its panel list). */
export function panelsOfWidget(widget: unknown): Obj[] {
  if (!isObject(widget)) return [];
  const out: Obj[] = [];
  const push = (p: unknown) => {
    if (isObject(p)) out.push(p);
  };
  switch (widget.family) {
    case 'tabs':
      list(widget.tabs).forEach((t) => push(t.content));
      break;
    case 'flipCards':
      list(widget.cards).forEach((c) => {
        push(c.front);
        push(c.back);
      });
      break;
    case 'carousel':
    case 'accordion':
      list(widget.items).forEach((i) => push(i.content));
      break;
    case 'timeline':
      list(widget.nodes).forEach((n) => push(n.content));
      break;
    case 'process':
      list(widget.steps).forEach((s) => push(s.content));
      break;
    case 'hotspots':
      list(widget.spots).forEach((s) => push(s.content));
      break;
    case 'clickToReveal':
      list(widget.cards).forEach((c) => push(c.content));
      break;
    case 'other':
      list(widget.panels).forEach(push);
      break;
    default:
      break;
  }
  return out;
}

/** The labelled texts of a widget's items: tab labels, accordion titles, card labels, node labels and time labels, step labels. */
export function widgetLabelTexts(widget: unknown): unknown[] {
  if (!isObject(widget)) return [];
  switch (widget.family) {
    case 'tabs':
      return list(widget.tabs).map((t) => t.label);
    case 'accordion':
      return list(widget.items).map((i) => i.title);
    case 'clickToReveal':
      return list(widget.cards).map((c) => c.label);
    case 'timeline':
      return list(widget.nodes).flatMap((n) => [n.label, n.timeLabel]);
    case 'process':
      return list(widget.steps).map((s) => s.label);
    default:
      return [];
  }
}

/** Variable ids named by runs of a text, in order. */
export function variableRuns(text: unknown): string[] {
  if (!isObject(text)) return [];
  const out: string[] = [];
  for (const p of list(text.paragraphs))
    for (const r of list(p.runs)) if (typeof r.variableId === 'string') out.push(r.variableId);
  return out;
}

/** A course-wide index of ids to positions, built once per call site. */
export function indexById(items: Obj[]): Map<string, number> {
  const map = new Map<string, number>();
  items.forEach((item, i) => {
    if (typeof item.id === 'string' && !map.has(item.id)) map.set(item.id, i);
  });
  return map;
}

/** Course text in double quotes, as written: escaping would hide control sequences from the cleaning of tool texts. */
export const quote = (text: unknown): string => `"${String(text)}"`;
