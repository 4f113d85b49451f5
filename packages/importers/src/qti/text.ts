// Plain text from QTI markup (XML elements or HTML held in a text node), with what it dropped.
import { qtiName } from './xml.js';

export interface TextStats {
  scripts: number;
  media: string[];
  math: boolean;
  table: boolean;
}

export function newStats(): TextStats {
  return { scripts: 0, media: [], math: false, table: false };
}

const DROPPED = new Set(['script', 'style', 'noscript', 'iframe', 'embed', 'applet', 'template']);
const MEDIA = new Set(['img', 'object', 'audio', 'video', 'source', 'matimage', 'mataudio', 'matvideo', 'matapplet']);
const BLOCKS = new Set([
  'p',
  'div',
  'br',
  'li',
  'ul',
  'ol',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'tr',
  'table',
  'blockquote',
  'pre',
  'section',
  'article',
  'header',
  'footer',
  'dl',
  'dt',
  'dd',
  'hr',
  'figure',
  'figcaption',
  'prompt',
  'caption',
]);
const CELLS = new Set(['td', 'th']);
// A MathML annotation repeats the formula in another notation (TeX, content markup) that a
// player never shows; only the presentation is read.
const UNSHOWN = new Set(['annotation', 'annotation-xml']);

const NAMED_REFERENCES: Record<string, string> = {
  amp: '&',
  lt: '<',
  gt: '>',
  quot: '"',
  apos: "'",
  nbsp: '\u00a0',
  ndash: '\u2013',
  mdash: '\u2014',
  hellip: '\u2026',
  lsquo: '\u2018',
  rsquo: '\u2019',
  ldquo: '\u201c',
  rdquo: '\u201d',
  copy: '\u00a9',
  reg: '\u00ae',
  trade: '\u2122',
  deg: '\u00b0',
  times: '\u00d7',
  divide: '\u00f7',
  middot: '\u00b7',
  bull: '\u2022',
  laquo: '\u00ab',
  raquo: '\u00bb',
  euro: '\u20ac',
  pound: '\u00a3',
  cent: '\u00a2',
  sect: '\u00a7',
  para: '\u00b6',
  plusmn: '\u00b1',
  frac12: '\u00bd',
};

export function decodeCharacterReferences(text: string): string {
  return text.replace(/&(#[xX][0-9a-fA-F]{1,6}|#[0-9]{1,7}|[a-zA-Z][a-zA-Z0-9]{1,7});/g, (whole, body: string) => {
    if (body[0] === '#') {
      const code = body[1] === 'x' || body[1] === 'X' ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      if (!Number.isFinite(code) || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return '';
      return String.fromCodePoint(code);
    }
    return NAMED_REFERENCES[body] ?? whole;
  });
}

/** Collects text and structure marks; `finish` applies the final clean-up. */
export class TextSink {
  private out = '';
  constructor(readonly stats: TextStats) {}

  text(value: string): void {
    this.out += value.replace(/\s+/g, ' ');
  }
  block(): void {
    this.out += '\n';
  }
  cell(): void {
    this.out += ' ';
  }
  raw(value: string): void {
    this.out += value;
  }

  noteElement(name: string, attrs: Iterable<[string, string]>): 'drop' | 'keep' {
    let dropped = false;
    if (DROPPED.has(name)) {
      this.stats.scripts++;
      dropped = true;
    }
    for (const [attrName, value] of attrs) {
      if (/^on/i.test(attrName)) this.stats.scripts++;
      else if (/^\s*javascript:/i.test(value)) this.stats.scripts++;
    }
    if (dropped) return 'drop';
    if (MEDIA.has(name)) {
      const source = attrValue(attrs, ['src', 'data', 'uri']);
      if (source && !this.stats.media.includes(source)) this.stats.media.push(source);
    }
    if (name === 'math') this.stats.math = true;
    if (name === 'table') this.stats.table = true;
    return 'keep';
  }

  finish(): string {
    return cleanText(this.out);
  }
}

function attrValue(attrs: Iterable<[string, string]>, names: string[]): string | undefined {
  const list = [...attrs];
  for (const name of names) {
    const hit = list.find(([n]) => n.toLowerCase() === name);
    if (hit && hit[1].trim()) return hit[1].trim();
  }
  return undefined;
}

export function cleanText(text: string): string {
  return text
    .replace(/[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/g, (c) => (c === '\t' ? ' ' : ''))
    .split('\n')
    .map((line) => line.replace(/[ \t\u00a0]+/g, ' ').trim())
    .filter((line) => line !== '')
    .join('\n');
}

function elementAttrs(el: Element): Array<[string, string]> {
  const out: Array<[string, string]> = [];
  for (let i = 0; i < el.attributes.length; i++) {
    const a = el.attributes[i]!;
    out.push([a.localName ?? a.name, a.value]);
  }
  return out;
}

export interface WalkOptions {
  /** Elements left out entirely (feedback, rubric and the like). */
  skip?: (el: Element, name: string) => boolean;
  /** Replaces an element by text the caller writes into the sink; return true when handled. */
  replace?: (el: Element, name: string, sink: TextSink) => boolean;
  /** Element names whose text is HTML markup (QTI 1.2 material). */
  htmlText?: (el: Element, name: string) => boolean;
}

/** Walks markup iteratively so a deep document cannot exhaust the stack. */
export function writeMarkup(root: Node, sink: TextSink, options: WalkOptions = {}): void {
  type Frame = { node: Node; closing?: 'block' | 'cell' };
  const stack: Frame[] = [];
  const pushChildren = (node: Node) => {
    for (let c = node.lastChild; c; c = c.previousSibling) stack.push({ node: c });
  };
  if (root.nodeType === 1 || root.nodeType === 9 || root.nodeType === 11) pushChildren(root);
  else stack.push({ node: root });
  while (stack.length) {
    const frame = stack.pop()!;
    if (frame.closing === 'block') {
      sink.block();
      continue;
    }
    if (frame.closing === 'cell') {
      sink.cell();
      continue;
    }
    const node = frame.node;
    if (node.nodeType === 3 || node.nodeType === 4) {
      sink.text(node.nodeValue ?? '');
      continue;
    }
    if (node.nodeType !== 1) continue;
    const el = node as Element;
    const name = qtiName(el);
    const lower = name.toLowerCase();
    if (options.skip?.(el, name)) continue;
    if (UNSHOWN.has(lower)) continue;
    if (sink.noteElement(lower, elementAttrs(el)) === 'drop') continue;
    if (options.replace?.(el, name, sink)) continue;
    if (options.htmlText?.(el, name)) {
      writeHtml(el.textContent ?? '', sink);
      continue;
    }
    const isBlock = BLOCKS.has(lower);
    const isCell = CELLS.has(lower);
    if (isBlock) sink.block();
    if (isBlock) stack.push({ node, closing: 'block' });
    else if (isCell) stack.push({ node, closing: 'cell' });
    pushChildren(el);
  }
}

const TAG = /^<(\/?)([A-Za-z][A-Za-z0-9:_-]*)/;
const ATTRIBUTE = /([^\s=/>"']+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))?/g;

/** HTML held as text (QTI 1.2 mattext): a flat tokenizer, never a recursive parse. */
export function writeHtml(html: string, sink: TextSink): void {
  let i = 0;
  const n = html.length;
  while (i < n) {
    const lt = html.indexOf('<', i);
    if (lt < 0) {
      sink.text(decodeCharacterReferences(html.slice(i)));
      break;
    }
    if (lt > i) sink.text(decodeCharacterReferences(html.slice(i, lt)));
    if (html.startsWith('<!--', lt)) {
      const end = html.indexOf('-->', lt + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    const tag = TAG.exec(html.slice(lt, lt + 80));
    if (!tag) {
      if (html[lt + 1] === '!' || html[lt + 1] === '?') {
        const end = html.indexOf('>', lt);
        i = end < 0 ? n : end + 1;
      } else {
        sink.text('<');
        i = lt + 1;
      }
      continue;
    }
    const end = tagEnd(html, lt);
    const closing = tag[1] === '/';
    const name = tag[2]!.toLowerCase().replace(/^.*:/, '');
    i = end;
    if (closing) {
      if (BLOCKS.has(name)) sink.block();
      else if (CELLS.has(name)) sink.cell();
      continue;
    }
    const attrs: Array<[string, string]> = [];
    const body = html.slice(lt + tag[0].length, end - 1);
    for (const m of body.matchAll(ATTRIBUTE))
      attrs.push([m[1]!, decodeCharacterReferences(m[2] ?? m[3] ?? m[4] ?? '')]);
    if (body.trimEnd().endsWith('/')) {
      if (!UNSHOWN.has(name)) sink.noteElement(name, attrs);
      if (BLOCKS.has(name)) sink.block();
      continue;
    }
    if (UNSHOWN.has(name) || sink.noteElement(name, attrs) === 'drop') {
      const closer = new RegExp(`</${name}`, 'ig');
      closer.lastIndex = i;
      const close = closer.exec(html);
      i = close ? tagEnd(html, close.index) : n;
      continue;
    }
    if (BLOCKS.has(name)) sink.block();
  }
}

function tagEnd(html: string, from: number): number {
  let quote = '';
  for (let j = from + 1; j < html.length; j++) {
    const c = html[j];
    if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '>') return j + 1;
  }
  return html.length;
}
