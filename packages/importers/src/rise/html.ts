// Rise text fields are HTML fragments. A small tag scanner (no browser, linear time) turns them
// into course text and names the formatting it could not keep.
import type { Paragraph, Run, RunStyle, Text } from '@dunmarrow/zoz';
import { checkLink } from '../support/links.js';

export interface RiseHtmlResult {
  text?: Text;
  /** Formatting names that were dropped, for the page note. */
  dropped: string[];
  /** The fragment held a table, kept as tab-separated lines. */
  table: boolean;
}

const NAMED: Record<string, string> = {
  nbsp: '\u00a0',
  amp: '&',
  lt: '<',
  gt: '>',
  quot: '"',
  apos: "'",
  mdash: '\u2014',
  ndash: '\u2013',
  hellip: '\u2026',
  rsquo: '\u2019',
  lsquo: '\u2018',
  ldquo: '\u201c',
  rdquo: '\u201d',
  bull: '\u2022',
  middot: '\u00b7',
  copy: '\u00a9',
  reg: '\u00ae',
  trade: '\u2122',
  deg: '\u00b0',
  times: '\u00d7',
  divide: '\u00f7',
  laquo: '\u00ab',
  raquo: '\u00bb',
  shy: '\u00ad',
  zwj: '\u200d',
  zwnj: '\u200c',
};
// The Latin-1 names of HTML 4, U+00A1 to U+00FF in order.
const LATIN1 =
  'iexcl cent pound curren yen brvbar sect uml copy ordf laquo not shy reg macr deg plusmn sup2 sup3 acute micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 iquest Agrave Aacute Acirc Atilde Auml Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute Icirc Iuml ETH Ntilde Ograve Oacute Ocirc Otilde Ouml times Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig agrave aacute acirc atilde auml aring aelig ccedil egrave eacute ecirc euml igrave iacute icirc iuml eth ntilde ograve oacute ocirc otilde ouml divide oslash ugrave uacute ucirc uuml yacute thorn yuml'.split(
    ' ',
  );
LATIN1.forEach((name, i) => {
  NAMED[name] ??= String.fromCharCode(0xa1 + i);
});

export function decodeEntities(text: string): string {
  return text.replace(/&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z][A-Za-z0-9]{1,9});/g, (whole, body: string) => {
    if (body[0] === '#') {
      const code = body[1] === 'x' || body[1] === 'X' ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      if (code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return whole;
      return String.fromCodePoint(code);
    }
    return NAMED[body] ?? whole;
  });
}

const BLOCKS = new Set([
  'p',
  'div',
  'li',
  'blockquote',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'tr',
  'table',
  'thead',
  'tbody',
  'tfoot',
  'ul',
  'ol',
  'section',
  'article',
  'header',
  'footer',
  'pre',
  'figure',
  'figcaption',
]);
const INLINE = new Set([
  'strong',
  'b',
  'em',
  'i',
  'u',
  's',
  'strike',
  'del',
  'a',
  'font',
  'span',
  'sup',
  'sub',
  'code',
  'small',
  'mark',
  'label',
  'abbr',
  'cite',
  'q',
]);
const SKIPPED = new Set(['script', 'style', 'template']);
const VOID = new Set(['br', 'img', 'hr', 'wbr', 'input', 'meta', 'link', 'col', 'source']);
const MAX_INLINE = 64;
const ZERO_WIDTH = /\u200b|\u200c|\u200d|\ufeff/g;

interface Frame {
  tag: string;
  style: RunStyle;
}

interface Attrs {
  [name: string]: string;
}

function parseAttrs(source: string): Attrs {
  const out: Attrs = {};
  const re = /([^\s=/"'<>]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(source))) out[m[1]!.toLowerCase()] = decodeEntities(m[2] ?? m[3] ?? m[4] ?? '');
  return out;
}

function cssColor(value: string): string | undefined {
  const v = value.trim().toLowerCase();
  let m = /^#([0-9a-f]{3})$/.exec(v);
  if (m)
    return `#${m[1]!
      .split('')
      .map((c) => c + c)
      .join('')
      .toUpperCase()}`;
  m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/.exec(v);
  if (m) return `#${m[1]!.toUpperCase()}${m[2] && m[2] !== 'ff' ? m[2].toUpperCase() : ''}`;
  m = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(v);
  if (m) {
    const hex = [m[1], m[2], m[3]]
      .map((c) => Math.min(255, Number(c)).toString(16).padStart(2, '0'))
      .join('')
      .toUpperCase();
    const alpha = m[4] !== undefined ? Number(m[4]) : 1;
    return `#${hex}${
      alpha < 1
        ? Math.round(Math.max(0, alpha) * 255)
            .toString(16)
            .padStart(2, '0')
            .toUpperCase()
        : ''
    }`;
  }
  return undefined;
}

function round2(n: number): number {
  return Math.round(n * 100) / 100;
}

function applyCss(
  css: string,
  style: RunStyle,
  para: Paragraph | undefined,
  dropped: Set<string>,
  inCell: boolean,
): void {
  for (const decl of css.split(';')) {
    const colon = decl.indexOf(':');
    if (colon < 0) continue;
    const prop = decl.slice(0, colon).trim().toLowerCase();
    const value = decl
      .slice(colon + 1)
      .replace(/!important/i, '')
      .trim();
    const lower = value.toLowerCase();
    if (!prop) continue;
    if (prop.startsWith('--')) {
      dropped.add('custom style properties');
      continue;
    }
    switch (prop) {
      case 'font-weight': {
        const n = Number(lower);
        if (lower === 'bold' || lower === 'bolder' || (Number.isFinite(n) && n >= 600)) style.bold = true;
        else if (lower === 'normal' || lower === 'lighter' || (Number.isFinite(n) && n < 600)) style.bold = false;
        break;
      }
      case 'font-style':
        if (lower === 'italic' || lower === 'oblique') style.italic = true;
        else if (lower === 'normal') style.italic = false;
        break;
      case 'text-decoration':
      case 'text-decoration-line':
        if (lower.includes('underline')) style.underline = true;
        if (lower.includes('line-through')) style.strikethrough = true;
        if (lower === 'none') {
          style.underline = false;
          style.strikethrough = false;
        }
        break;
      case 'color':
      case 'background-color': {
        const c = cssColor(value);
        if (c) style[prop === 'color' ? 'color' : 'highlightColor'] = c;
        break;
      }
      case 'font-size': {
        const m = /^([\d.]+)(px|pt)$/.exec(lower);
        if (m) style.fontSizePt = round2(m[2] === 'px' ? Number(m[1]) * 0.75 : Number(m[1]));
        else dropped.add('text font-size');
        break;
      }
      case 'font-family': {
        const first = value
          .split(',')[0]!
          .trim()
          .replace(/^["']|["']$/g, '');
        if (first && !/^var\(/i.test(first)) style.fontFamily = first;
        else dropped.add('typeface references');
        break;
      }
      case 'letter-spacing': {
        const m = /^(-?[\d.]+)px$/.exec(lower);
        if (m) style.letterSpacingPx = round2(Number(m[1]));
        break;
      }
      case 'text-transform':
        if (lower === 'uppercase' || lower === 'lowercase' || lower === 'capitalize' || lower === 'none')
          style.textTransform = lower;
        break;
      case 'text-align':
        if (inCell) dropped.add('table cell text-align');
        else if (para && (lower === 'left' || lower === 'center' || lower === 'right' || lower === 'justify'))
          para.align = lower;
        break;
      case 'line-height': {
        if (!para) break;
        if (/^[\d.]+$/.test(lower)) para.lineSpacing = Number(lower);
        else if (/^[\d.]+px$/.test(lower)) para.lineSpacingPx = Number(lower.slice(0, -2));
        else dropped.add('text line-height');
        break;
      }
      default:
        dropped.add(inCell ? `table cell ${prop}` : `text ${prop}`);
    }
  }
}

function sameStyle(a: RunStyle | undefined, b: RunStyle | undefined): boolean {
  return JSON.stringify(a ?? {}) === JSON.stringify(b ?? {});
}

export function riseHtmlText(html: string | null | undefined): RiseHtmlResult {
  const dropped = new Set<string>();
  const source = typeof html === 'string' ? html : '';
  const lower = source.toLowerCase();
  const paragraphs: Paragraph[] = [];
  let table = false;
  let current: Paragraph | undefined;
  let pendingSpace = false;
  const inline: Frame[] = [];
  let overflow = 0;
  const lists: Array<'ul' | 'ol'> = [];
  let cellIndex = 0;
  let inCell = false;

  const styleNow = (): RunStyle => (inline.length ? inline[inline.length - 1]!.style : {});
  const close = () => {
    if (current) {
      trimParagraph(current);
      if (current.runs.length) paragraphs.push(current);
    }
    current = undefined;
    pendingSpace = false;
  };
  const open = (attrs?: Attrs, list?: Paragraph['list']) => {
    close();
    current = { runs: [] };
    if (list) current.list = list;
    if (attrs) {
      if (attrs.dir === 'ltr' || attrs.dir === 'rtl') current.direction = attrs.dir;
      if (attrs.style) applyCss(attrs.style, {}, current, dropped, false);
    }
  };
  const addText = (raw: string) => {
    let text = decodeEntities(raw)
      .replace(ZERO_WIDTH, '')
      .replace(/[ \t\n\r\f]+/g, ' ');
    if (!text) return;
    if (text.startsWith(' ')) {
      pendingSpace = true;
      text = text.slice(1);
    }
    if (!text) return;
    const trailing = text.endsWith(' ');
    if (trailing) text = text.slice(0, -1);
    current ??= { runs: [] };
    const piece = (pendingSpace && current.runs.length ? ' ' : '') + text;
    pendingSpace = trailing;
    const style = styleNow();
    const styled = Object.keys(style).length ? style : undefined;
    const last = current.runs[current.runs.length - 1] as { text: string; style?: RunStyle } | undefined;
    if (last && last.text !== '\t' && sameStyle(last.style, styled)) last.text += piece;
    else current.runs.push(styled ? { text: piece, style: { ...styled } } : { text: piece });
  };

  let i = 0;
  let gtCache = -1;
  const n = source.length;
  // Text between tags is gathered and handed over once per tag, so stray "<" stay cheap.
  let textStart = 0;
  const flush = (end: number) => {
    if (end > textStart) addText(source.slice(textStart, end));
  };
  while (i < n) {
    const lt = source.indexOf('<', i);
    if (lt < 0) break;
    const next = source[lt + 1] ?? '';
    if (!/[A-Za-z/!?]/.test(next)) {
      i = lt + 1;
      continue;
    }
    if (gtCache < lt) gtCache = source.indexOf('>', lt);
    if (gtCache < 0) break;
    flush(lt);
    const gt = gtCache;
    const inner = source.slice(lt + 1, gt);
    i = gt + 1;
    textStart = i;
    if (next === '!' || next === '?') continue;
    const closing = inner.startsWith('/');
    const nameMatch = /^\/?\s*([A-Za-z][A-Za-z0-9-]*)/.exec(inner);
    if (!nameMatch) continue;
    const tag = nameMatch[1]!.toLowerCase();
    const attrs = closing ? {} : parseAttrs(inner.slice(nameMatch[0].length));
    if (!closing && SKIPPED.has(tag)) {
      const end = lower.indexOf(`</${tag}`, i);
      dropped.add(tag === 'script' ? 'scripts' : tag === 'style' ? 'style sheets' : 'templates');
      if (end < 0) {
        textStart = n;
        break;
      }
      i = end;
      textStart = end;
      continue;
    }
    if (tag === 'br') {
      if (!closing) {
        const carried = current ? { ...current, runs: [] } : undefined;
        close();
        if (carried) {
          delete (carried as { list?: unknown }).list;
          current = carried;
        }
      }
      continue;
    }
    if (tag === 'img') {
      dropped.add('inline images');
      continue;
    }
    if (tag === 'hr') {
      dropped.add('horizontal rules');
      close();
      continue;
    }
    if (tag === 'td' || tag === 'th') {
      table = true;
      if (!closing) {
        if (cellIndex > 0) {
          current ??= { runs: [] };
          current.runs.push({ text: '\t' });
          pendingSpace = false;
        }
        cellIndex++;
        inCell = true;
        if (attrs.style) applyCss(attrs.style, {}, undefined, dropped, true);
        if (attrs.align) dropped.add('table cell align');
      } else inCell = false;
      continue;
    }
    if (BLOCKS.has(tag)) {
      if (tag === 'table') table = true;
      if (tag === 'tr') cellIndex = 0;
      if (/^h[1-6]$/.test(tag) || tag === 'blockquote') dropped.add('headings and blockquotes inside text');
      if (tag === 'ul' || tag === 'ol') {
        if (closing) lists.pop();
        else {
          lists.push(tag);
          if (tag === 'ol' && attrs.start && attrs.start !== '1') dropped.add('list start numbers');
        }
        close();
        continue;
      }
      if (closing) {
        close();
        continue;
      }
      if (tag === 'li' && lists.length) {
        const type = lists[lists.length - 1] === 'ol' ? 'numbered' : 'bullet';
        open(attrs, { type, level: Math.min(lists.length - 1, 8) });
      } else open(attrs);
      continue;
    }
    if (INLINE.has(tag) || !closing) {
      if (closing) {
        for (let k = inline.length - 1; k >= 0; k--) {
          if (inline[k]!.tag === tag) {
            inline.length = k;
            break;
          }
        }
        if (overflow > 0) overflow--;
        continue;
      }
      if (VOID.has(tag)) continue;
      const style: RunStyle = { ...styleNow() };
      switch (tag) {
        case 'strong':
        case 'b':
          style.bold = true;
          break;
        case 'em':
        case 'i':
          style.italic = true;
          break;
        case 'u':
          style.underline = true;
          break;
        case 's':
        case 'strike':
        case 'del':
          style.strikethrough = true;
          break;
        case 'sup':
          dropped.add('superscript');
          break;
        case 'sub':
          dropped.add('subscript');
          break;
        case 'a': {
          const href = attrs.href ?? '';
          const check = /^(https?|mailto|tel):/i.test(href.trim()) ? checkLink(href) : undefined;
          if (check?.ok) style.linkUrl = check.url;
          else if (href) dropped.add('link target');
          break;
        }
        case 'font': {
          const c = attrs.color ? cssColor(attrs.color) : undefined;
          if (c) style.color = c;
          if (attrs.size || attrs.face) dropped.add('font size or face attributes');
          break;
        }
        default:
          if (!INLINE.has(tag)) dropped.add(`<${tag}>`);
      }
      if (attrs.style) applyCss(attrs.style, style, current, dropped, inCell);
      if (inline.length < MAX_INLINE) inline.push({ tag, style });
      else overflow++;
      continue;
    }
  }
  flush(n);
  close();
  const texts = paragraphs.map((p) => p.runs.map((r) => ('text' in r ? r.text : '')).join(''));
  const plain = texts.join('\n');
  const result: RiseHtmlResult = { dropped: [...dropped].sort(), table };
  if (!plain.trim()) return result;
  const only = paragraphs.length === 1 ? paragraphs[0]! : undefined;
  if (only && only.runs.length === 1 && !only.runs[0]!.style && Object.keys(only).length === 1) result.text = { plain };
  else result.text = { plain, paragraphs };
  return result;
}

function trimParagraph(p: Paragraph): void {
  const runs = p.runs as Array<{ text: string; style?: RunStyle }>;
  while (runs.length && !runs[0]!.text.replace(/^[ \t]+/, '')) runs.shift();
  if (runs.length) runs[0]!.text = runs[0]!.text.replace(/^ +/, '');
  while (runs.length && !runs[runs.length - 1]!.text.replace(/ +$/, '')) runs.pop();
  if (runs.length) runs[runs.length - 1]!.text = runs[runs.length - 1]!.text.replace(/ +$/, '');
  p.runs = runs as Run[];
}

/** Plain text of an HTML fragment, white space collapsed. */
export function riseHtmlPlain(html: unknown): string {
  if (typeof html !== 'string') return '';
  return (riseHtmlText(html).text?.plain ?? '').replace(/\s+/g, ' ').trim();
}
