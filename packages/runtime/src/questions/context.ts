// What every question form receives: the question, the store, item naming, shuffling and text drawing.
import type { CourseDocument, QuestionDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import type { RenderOptions } from '../render/options';
import { appendPlainLabel, renderParagraphs } from '../render/text';

export const QUESTION_RANDOM_ERROR = 'Question random source must return a fraction';
type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface FormContext {
  question: QuestionDoc;
  d: Document;
  doc: CourseDocument;
  resolver: ProfileResolver;
  scope: string;
  slideId: string;
  emit: Emit;
  render: RenderOptions;
  /** The stored response, a deep copy. */
  read(): unknown;
  /** Writes the learner's answer; ignored while the panel may not act. */
  write(response: unknown, origin?: string): void;
  /** Also hands the value to the question's response variable. */
  writeVariable(value: unknown): void;
  acting(): boolean;
  locked(): boolean;
  shuffle<T>(list: T[]): T[];
  shuffles(): boolean;
  label(key: string): string;
  plain(text: unknown): string;
  itemName(list: any[] | undefined, item: any): string;
  drawText(target: HTMLElement, content: unknown): void;
  drawItem(target: HTMLElement, item: any): void;
  onDispose(fn: () => void): void;
  media: HTMLMediaElement[];
  promptId: string;
}

export interface FormView {
  element: HTMLElement;
  refresh(): void;
}

export const plainOf = (text: unknown): string =>
  typeof text === 'string' ? text : typeof (text as any)?.plain === 'string' ? (text as any).plain : '';

export function checkedRandom(random: () => number): () => number {
  return () => {
    const v = random();
    if (typeof v !== 'number' || !Number.isFinite(v) || v < 0 || v >= 1) throw new RangeError(QUESTION_RANDOM_ERROR);
    return v;
  };
}

/** A shuffled copy, swapping from the last position down. */
export function shuffledCopy<T>(list: T[], next: () => number): T[] {
  const out = [...list];
  for (let i = out.length - 1; i >= 1; i -= 1) {
    const j = Math.floor(next() * (i + 1));
    [out[i], out[j]] = [out[j]!, out[i]!];
  }
  return out;
}

export function drawRichText(target: HTMLElement, content: unknown, options: RenderOptions): void {
  const paragraphs = (content as any)?.paragraphs;
  if (Array.isArray(paragraphs) && paragraphs.length) {
    renderParagraphs(target, paragraphs, undefined, options);
    return;
  }
  // Plain text stays inline, so it may sit inside labels, buttons and table cells.
  const span = options.ownerDocument.createElement('span');
  span.className = 'dm-paragraph';
  appendPlainLabel(span, plainOf(content), options);
  target.append(span);
}

export const isRecord = (v: unknown): v is Record<string, any> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

/** Rows of an assignment response in any of its accepted shapes, as a left → right map. */
export function assignmentMap(response: unknown, container: string, left: string, right: string): Map<string, string> {
  const out = new Map<string, string>();
  const rows = Array.isArray(response)
    ? response
    : isRecord(response) && Array.isArray(response[container])
      ? response[container]
      : null;
  if (rows) {
    for (const r of rows)
      if (isRecord(r) && typeof r[left] === 'string' && typeof r[right] === 'string') out.set(r[left], r[right]);
  } else if (isRecord(response)) {
    for (const [k, v] of Object.entries(response)) if (typeof v === 'string') out.set(k, v);
  }
  return out;
}

export function button(d: Document, text: string): HTMLButtonElement {
  const b = d.createElement('button');
  b.type = 'button';
  b.textContent = text;
  return b;
}

/** A select with a disabled placeholder first and one option per item. */
export function dropdown(
  ctx: FormContext,
  items: any[],
  list: any[] | undefined,
  optionAttr?: string,
): HTMLSelectElement {
  const select = ctx.d.createElement('select');
  const placeholder = ctx.d.createElement('option');
  placeholder.value = '';
  placeholder.disabled = true;
  placeholder.selected = true;
  placeholder.textContent = ctx.label('question.labels.chooseTarget');
  select.append(placeholder);
  for (const item of items) {
    const o = ctx.d.createElement('option');
    o.value = item.id;
    o.textContent = ctx.itemName(list, item);
    if (optionAttr) o.setAttribute(optionAttr, item.id);
    select.append(o);
  }
  return select;
}

/** Shows a saved answer only when it names a known option; otherwise the placeholder. */
export function selectValue(select: HTMLSelectElement, value: string | undefined): void {
  const known = value !== undefined && [...select.options].some((o) => o.value === value && value !== '');
  select.value = known ? value! : '';
  if (!known) select.selectedIndex = 0;
}
