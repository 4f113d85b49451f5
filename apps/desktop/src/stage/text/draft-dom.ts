// The editable text box as the author sees it: the draft drawn into the element with variable
// chips, read back as display text, and caret positions counted in that display text.
import type { CourseText, Paragraph, Run } from '@dunmarrow/ops';

import { variableToken, type CourseVariable } from './variables';

export const CHIP_CLASS = 'dm-variable-chip';
export const TOKEN_MISMATCH =
  'The edited variable token no longer matches its source. Try: cancel and reopen text editing.';
export const DRAFT_UNREADABLE = 'This text draft could not be read.';

const PARAGRAPH_TAGS = new Set(['P', 'DIV', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'PRE']);
const PARAGRAPH_SELECTOR = 'p, div, li, h1, h2, h3, h4, h5, h6, blockquote, pre, .dm-paragraph';
// Renderer decorations that are not part of the words.
const SKIPPED = '.dm-list-marker, [data-ccf-list-placeholder], [data-edit-prompt], [data-edit-badge], style, script';
const VARIABLE_MARKS = '[data-ccf-var], [data-variable-id]';

export function paragraphsOfText(text: CourseText): Paragraph[] {
  if (Array.isArray(text.paragraphs)) return text.paragraphs;
  return text.plain.split('\n').map((line) => ({ runs: [{ text: line }] }));
}

export function runToken(run: Run, variables: readonly CourseVariable[]): string {
  if (typeof run.variableId !== 'string') return run.text ?? '';
  const v = variables.find((x) => x.id === run.variableId);
  return v ? variableToken(v, variables) : `{{${run.variableId}}}`;
}

/** The text as typed: variable references as their tokens, paragraphs joined by line breaks. */
export function displayOf(text: CourseText, variables: readonly CourseVariable[]): string {
  return paragraphsOfText(text)
    .map((p) => (p.runs ?? []).map((r) => runToken(r, variables)).join(''))
    .join('\n');
}

export function variableRuns(text: CourseText): Run[] {
  return paragraphsOfText(text).flatMap((p) => (p.runs ?? []).filter((r) => typeof r.variableId === 'string'));
}

// ---- drawing ----

function styleRun(span: HTMLElement, style: Record<string, unknown> | undefined) {
  if (!style) return;
  if (typeof style.bold === 'boolean') span.style.fontWeight = style.bold ? 'bold' : 'normal';
  if (typeof style.italic === 'boolean') span.style.fontStyle = style.italic ? 'italic' : 'normal';
  const lines = [
    style.underline === true ? 'underline' : '',
    style.strikethrough === true ? 'line-through' : '',
  ].filter(Boolean);
  if (style.underline !== undefined || style.strikethrough !== undefined)
    span.style.textDecoration = lines.join(' ') || 'none';
  if (typeof style.color === 'string') span.style.color = style.color;
  if (typeof style.fontFamily === 'string') span.style.fontFamily = style.fontFamily;
  if (typeof style.fontSizePt === 'number') span.style.fontSize = `${(style.fontSizePt * 4) / 3}px`;
  if (typeof style.linkUrl === 'string' || typeof style.linkSlideId === 'string') {
    span.setAttribute('data-direct-link-run', '');
    span.style.textDecoration = 'underline';
  }
}

/** A plain drawing of the draft, used when the stage gives no renderer of its own. */
export function drawDraft(owner: Document, text: CourseText): HTMLElement {
  const box = owner.createElement('div');
  for (const p of paragraphsOfText(text)) {
    const el = owner.createElement('div');
    el.className = 'dm-paragraph';
    if (typeof p.align === 'string') el.style.textAlign = p.align;
    for (const run of p.runs ?? []) {
      const span = owner.createElement('span');
      if (typeof run.variableId === 'string') span.setAttribute('data-variable-id', run.variableId);
      else span.textContent = run.text ?? '';
      styleRun(span, run.style as Record<string, unknown> | undefined);
      if (span.textContent !== '' || span.hasAttribute('data-variable-id')) el.append(span);
    }
    if (el.childNodes.length === 0) el.append(owner.createElement('br'));
    box.append(el);
  }
  return box;
}

function chipFor(owner: Document, run: Run, index: number, variables: readonly CourseVariable[]): HTMLElement {
  const chip = owner.createElement('span');
  const v = variables.find((x) => x.id === run.variableId);
  const token = runToken(run, variables);
  chip.className = CHIP_CLASS;
  chip.contentEditable = 'false';
  chip.setAttribute('role', 'img');
  chip.setAttribute('data-chip-index', String(index));
  chip.setAttribute('data-chip-variable', String(run.variableId));
  if (!v) {
    chip.setAttribute('aria-label', `missing variable ${token}`);
    chip.title = 'A variable that is not in this course';
    chip.setAttribute('data-chip-missing', '');
  } else if (token.startsWith('%')) {
    chip.setAttribute('aria-label', `variable ${v.name}`);
    chip.title = `Variable ${v.name}`;
  } else {
    chip.setAttribute('aria-label', `variable ${v.name}`);
    chip.title = 'Variable (its name is shared, so it shows its id)';
  }
  chip.textContent = token;
  return chip;
}

/** Replaces the element's content with the drawn draft and turns variable marks into chips. */
export function fillElement(
  element: HTMLElement,
  drawn: HTMLElement,
  text: CourseText,
  variables: readonly CourseVariable[],
): void {
  const owner = element.ownerDocument;
  const runs = variableRuns(text);
  const marks = Array.from(drawn.querySelectorAll<HTMLElement>(VARIABLE_MARKS)).filter(
    (m) => !m.parentElement?.closest(VARIABLE_MARKS),
  );
  marks.forEach((mark, i) => {
    const run = runs[i];
    if (run) mark.replaceWith(chipFor(owner, run, i, variables));
  });
  element.replaceChildren(...Array.from(drawn.childNodes));
}

// ---- reading back ----

export interface ReadBack {
  display: string;
  /** Chip indexes in text order. */
  chips: number[];
}

function isParagraph(el: Element): boolean {
  if (!PARAGRAPH_TAGS.has(el.tagName) && !el.classList.contains('dm-paragraph')) return false;
  return el.querySelector(PARAGRAPH_SELECTOR) === null;
}

interface Point {
  node: Node;
  offset: number;
}

/** Called at every DOM point with its display offset; a text node reports its start. */
type PointVisitor = (node: Node, offset: number, at: number) => void;

function walk(root: HTMLElement, tokens: readonly string[], onPoint?: PointVisitor): ReadBack {
  let display = '';
  const chips: number[] = [];
  let started = false;
  let current: Node | undefined;
  const paragraphOf = (node: Node): Node => {
    for (let n: Node | null = node.nodeType === 1 ? node : node.parentNode; n && n !== root; n = n.parentNode) {
      if (n.nodeType === 1 && isParagraph(n as Element)) return n;
    }
    return root;
  };
  const enter = (key: Node) => {
    if (key === current) return;
    if (started) display += '\n';
    started = true;
    current = key;
  };
  const lastOfParagraph = (br: Node) => {
    for (let n: Node | null = br; n && n !== root; n = n.parentNode) {
      if (n.nextSibling) return false;
      if (n.parentNode && n.parentNode.nodeType === 1 && isParagraph(n.parentNode as Element)) return true;
    }
    return true;
  };
  const visit = (node: Node) => {
    if (node.nodeType === 3) {
      const value = node.nodeValue ?? '';
      if (value === '') {
        onPoint?.(node, 0, display.length);
        return;
      }
      enter(paragraphOf(node));
      onPoint?.(node, -1, display.length);
      display += value;
      return;
    }
    if (node.nodeType !== 1) return;
    const el = node as HTMLElement;
    if (el.matches(SKIPPED)) return;
    if (el.classList.contains(CHIP_CLASS)) {
      const index = Number(el.getAttribute('data-chip-index'));
      const token = tokens[index];
      if (!Number.isInteger(index) || token === undefined || chips.includes(index)) throw new Error(TOKEN_MISMATCH);
      enter(paragraphOf(el));
      chips.push(index);
      display += token;
      return;
    }
    if (el.tagName === 'BR') {
      enter(paragraphOf(el));
      if (!lastOfParagraph(el)) display += '\n';
      return;
    }
    if (el !== root && isParagraph(el)) enter(el);
    const children = Array.from(el.childNodes);
    children.forEach((child, i) => {
      onPoint?.(el, i, display.length);
      visit(child);
    });
    onPoint?.(el, children.length, display.length);
  };
  visit(root);
  return { display, chips };
}

/** The element's text with every chip as its token; throws when a chip was tampered with. */
export function readElement(root: HTMLElement, tokens: readonly string[]): ReadBack {
  return walk(root, tokens);
}

export function offsetOf(root: HTMLElement, tokens: readonly string[], node: Node, offset: number): number | undefined {
  if (node !== root && !root.contains(node)) return undefined;
  let found: number | undefined;
  walk(root, tokens, (n, o, at) => {
    if (found !== undefined || n !== node) return;
    if (o === -1) found = at + Math.min(offset, (n.nodeValue ?? '').length);
    else if (o === offset || n.nodeType === 3) found = at;
  });
  return found;
}

export function selectionOffsets(
  root: HTMLElement,
  tokens: readonly string[],
): { start: number; end: number } | undefined {
  const sel = root.ownerDocument.getSelection();
  if (!sel || sel.rangeCount === 0) return undefined;
  const range = sel.getRangeAt(0);
  const a = offsetOf(root, tokens, range.startContainer, range.startOffset);
  const b = offsetOf(root, tokens, range.endContainer, range.endOffset);
  if (a === undefined || b === undefined) return undefined;
  return { start: Math.min(a, b), end: Math.max(a, b) };
}

/** The DOM point at a display offset: inside a text node when one holds it. */
export function pointAt(root: HTMLElement, tokens: readonly string[], offset: number): Point {
  let inText: Point | undefined;
  let other: Point | undefined;
  walk(root, tokens, (node, o, at) => {
    if (inText) return;
    if (o === -1) {
      const length = (node.nodeValue ?? '').length;
      if (offset >= at && offset <= at + length) inText = { node, offset: offset - at };
    } else if (at === offset && !other) other = { node, offset: o };
  });
  return inText ?? other ?? { node: root, offset: root.childNodes.length };
}

export function placeCaret(root: HTMLElement, tokens: readonly string[], start: number, end = start): void {
  const sel = root.ownerDocument.getSelection();
  if (!sel) return;
  const a = pointAt(root, tokens, start);
  const b = end === start ? a : pointAt(root, tokens, end);
  const range = root.ownerDocument.createRange();
  range.setStart(a.node, a.offset);
  range.setEnd(b.node, b.offset);
  sel.removeAllRanges();
  sel.addRange(range);
}

/** Where a caret lands after the text changed: kept by the common prefix and suffix. */
export function carryCaret(before: string, after: string, caret: number): number {
  let prefix = 0;
  while (prefix < before.length && prefix < after.length && before[prefix] === after[prefix]) prefix++;
  let suffix = 0;
  while (
    suffix < before.length - prefix &&
    suffix < after.length - prefix &&
    before[before.length - 1 - suffix] === after[after.length - 1 - suffix]
  )
    suffix++;
  if (caret <= prefix) return caret;
  if (caret >= before.length - suffix) return after.length - (before.length - caret);
  return after.length - suffix;
}
