// Text of published Captivate items: HTML captions styled from their inline CSS, and the rich-text
// JSON of newer packages.
import type { Paragraph, RunStyle, Text } from '@dunmarrow/zoz';
import { decodeEntities } from '../../rise/html.js';
import { detached } from './scan.js';

/** HTML to plain lines: tags removed, block ends and line breaks as new lines, entities decoded. */
export function htmlPlain(html: string): string {
  const lines =
    tagsReplaced(html) ??
    html
      .replace(/<br\s*\/?>/gi, '\n')
      .replace(/<\/(?:p|div|li|h[1-6])\s*>/gi, '\n')
      .replace(/<[^>]*>/g, '');
  // A copy: a caption without markup would otherwise come back as a view of the whole script.
  return detached(
    decodeEntities(lines)
      .split('\n')
      // Most lines have single blanks only; split and join the rest (a global replace would leave the
      // line a tree of its words).
      .map((l) => (spacedOut(l) ? l.split(/[ \t\u00a0]+/).join(' ') : l).trim())
      .filter((l) => l !== '')
      .join('\n'),
  );
}

const LINE_BREAK = /^<br\s*\/?>$/i;
const BLOCK_END = /^<\/(?:p|div|li|h[1-6])\s*>$/i;

/**
 * The three tag replaces of `htmlPlain` in one pass, for HTML where no tag holds another "<": each
 * replace then matches whole tags only (from a "<" to the next ">"), so every tag is a line break
 * or block end (a new line) or removed, as the replaces in turn would do. Undefined otherwise.
 */
function tagsReplaced(html: string): string | undefined {
  const pieces: string[] = [];
  let last = 0;
  for (let open = html.indexOf('<'); open >= 0; open = html.indexOf('<', last)) {
    const close = html.indexOf('>', open + 1);
    if (close < 0) break;
    const next = html.indexOf('<', open + 1);
    if (next >= 0 && next < close) return undefined;
    pieces.push(html.slice(last, open));
    const tag = html.slice(open, close + 1);
    if (LINE_BREAK.test(tag) || BLOCK_END.test(tag)) pieces.push('\n');
    last = close + 1;
  }
  pieces.push(html.slice(last));
  return pieces.join('');
}

/** Whether a line holds a tab, a no-break space or two blanks in a row (searched, not matched). */
function spacedOut(line: string): boolean {
  return line.includes('\t') || line.includes('\u00a0') || line.includes('  ');
}

const CSS = new Map<string, RegExp>();

function cssValue(html: string, name: string): string | undefined {
  let pattern = CSS.get(name);
  if (!pattern) CSS.set(name, (pattern = new RegExp(`${name}\\s*:\\s*([^;"]*)`, 'i')));
  const m = pattern.exec(html);
  if (!m) return undefined;
  const v = decodeEntities(m[1]!).trim();
  return v || undefined;
}

function firstFamily(value: string): string | undefined {
  const first = value
    .split(',')[0]!
    .replace(/['"\\]/g, '')
    .trim();
  return first || undefined;
}

export interface StyledLine {
  style: RunStyle;
  align?: Paragraph['align'];
  lineSpacing?: number;
  lineSpacingPx?: number;
}

/** The run style of an HTML caption, read from the first occurrence of each CSS property. */
export function htmlStyle(html: string): StyledLine {
  const style: RunStyle = {};
  const out: StyledLine = { style };
  const color = cssValue(html, '(?<![\\w-])color');
  if (color && /^#[0-9a-f]{3,8}$/i.test(color)) style.color = color.toLowerCase();
  const size = cssValue(html, 'font-size');
  const n = size ? Number.parseFloat(size) : Number.NaN;
  if (Number.isFinite(n) && n > 0) style.fontSizePt = n;
  const family = cssValue(html, 'font-family');
  const f = family && firstFamily(family);
  if (f) style.fontFamily = f;
  const align = cssValue(html, 'text-align')?.toLowerCase();
  if (align === 'left' || align === 'center' || align === 'right' || align === 'justify') out.align = align;
  const lh = cssValue(html, 'line-height');
  if (lh) {
    const v = Number.parseFloat(lh);
    if (Number.isFinite(v) && v > 0) {
      if (lh.includes('%')) out.lineSpacing = Math.round((v / 100) * 1000) / 1000;
      else out.lineSpacingPx = v;
    }
  }
  const weight = cssValue(html, 'font-weight')?.toLowerCase();
  if (weight !== undefined) {
    const w = Number(weight);
    if (weight === 'bold' || (Number.isFinite(w) && w >= 600)) style.bold = true;
    else if (weight === 'normal' || (Number.isFinite(w) && w < 600)) style.bold = false;
  } else if (/font-weight\s*:\s*bold/i.test(html)) style.bold = true;
  if (/font-style\s*:\s*italic/i.test(html) || /<(?:em|i)[\s>]/i.test(html)) style.italic = true;
  if (/text-decoration\s*:\s*underline/i.test(html) || /<u[\s>]/i.test(html)) style.underline = true;
  return out;
}

/** An HTML caption as one paragraph with one styled run; undefined when it holds no text. */
export function htmlText(html: string, plain = htmlPlain(html)): Text | undefined {
  if (!plain) return undefined;
  const { style, align, lineSpacing, lineSpacingPx } = htmlStyle(html);
  const paragraph: Paragraph = {
    runs: [{ text: plain, ...(Object.keys(style).length ? { style } : {}) }],
    ...(align ? { align } : {}),
    ...(lineSpacing !== undefined ? { lineSpacing } : {}),
    ...(lineSpacingPx !== undefined ? { lineSpacingPx } : {}),
  };
  return { plain, paragraphs: [paragraph] };
}

/** Rich-text JSON of newer packages: the blocks' text, styled from the first block's inline styles. */
export function richText(json: string): { text?: Text; presetId?: string; vendor: Record<string, unknown> } {
  let parsed: any;
  try {
    parsed = JSON.parse(json);
  } catch {
    return { vendor: {} };
  }
  const blocks: any[] = Array.isArray(parsed?.blocks) ? parsed.blocks : [];
  const lines = blocks
    .map((b) => (typeof b?.text === 'string' ? b.text : ''))
    .flatMap((t: string) => t.split('\n'))
    .map((t: string) => t.trim())
    .filter(Boolean);
  const vendor: Record<string, unknown> = {};
  const first = blocks[0];
  const presetId = typeof first?.data?.presetId === 'string' ? first.data.presetId : undefined;
  if (presetId) vendor.presetId = presetId;
  if (first?.data?.listColor !== undefined) vendor.listColor = first.data.listColor;
  if (!lines.length) return { vendor, ...(presetId ? { presetId } : {}) };
  const style: RunStyle = {};
  let align: Paragraph['align'];
  for (const range of Array.isArray(first?.inlineStyleRanges) ? first.inlineStyleRanges : []) {
    const s = typeof range?.style === 'string' ? range.style : '';
    const colon = s.indexOf(':');
    if (colon < 0) continue;
    const name = s.slice(0, colon).trim();
    const value = s.slice(colon + 1).trim();
    if (name === 'color' && /^#[0-9a-f]{3,8}$/i.test(value)) style.color = value.toLowerCase();
    else if (name === 'defaultBackgroundColor' && /^#[0-9a-f]{3,8}$/i.test(value))
      style.highlightColor = value.toLowerCase();
    else if (name === 'fontFamily') {
      const f = firstFamily(value);
      if (f) style.fontFamily = f;
    } else if (name === 'fontSize') {
      const n = Number.parseFloat(value);
      if (Number.isFinite(n) && n > 0) style.fontSizePt = Math.round(n * 0.75 * 100) / 100;
    } else if (name === 'fontWeight' || name === 'bold') {
      const n = Number(value);
      if (value === 'bold' || value === 'true' || (Number.isFinite(n) && n >= 600)) style.bold = true;
      else if (value === 'normal') style.bold = false;
    } else if (name === 'italic' && value === 'true') style.italic = true;
    else if (name === 'underline' && value === 'true') style.underline = true;
    else if (name === 'textAlign' && ['left', 'center', 'right', 'justify'].includes(value))
      align = value as Paragraph['align'];
  }
  const styled = Object.keys(style).length > 0;
  return {
    text: {
      plain: lines.join('\n'),
      paragraphs: lines.map((line) => ({
        runs: [{ text: line, ...(styled ? { style } : {}) }],
        ...(align ? { align } : {}),
      })),
    },
    vendor,
    ...(presetId ? { presetId } : {}),
  };
}

/** Strict literal conversion of a stored default. */
export function strictNumber(text: string): number | undefined {
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/.test(text)) return undefined;
  const n = Number(text);
  return Number.isFinite(n) ? n : undefined;
}

export function strictBoolean(text: string): boolean | undefined {
  const t = text.toLowerCase();
  return t === '1' || t === 'true' ? true : t === '0' || t === 'false' ? false : undefined;
}
