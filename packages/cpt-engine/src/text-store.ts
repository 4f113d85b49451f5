// text.cptd of the Classic family: a PostScript-like dictionary of fonts and stories.
import { latin1 } from './actions.js';

export class TextStoreError extends Error {
  override readonly name = 'TextStoreError';
}

export const TEXT_NESTING_LIMIT = 256;

export type StoreValue = null | boolean | number | string | StoreName | StoreValue[] | StoreDict | StoreDup;
export interface StoreName {
  name: string;
}
export interface StoreDict {
  [key: string]: StoreValue;
}
export interface StoreDup {
  $dup: StoreValue[];
}
export interface DuplicateKey {
  key: string;
  offset: number;
}

function isDup(v: StoreValue): v is StoreDup {
  return (
    v !== null &&
    typeof v === 'object' &&
    !Array.isArray(v) &&
    Array.isArray((v as StoreDup).$dup) &&
    Object.keys(v).length === 1
  );
}

const DELIMITERS = new Set(['(', ')', '<', '>', '[', ']', '/']);
const isSpace = (ch: string) => ch === '\0' || /\s/.test(ch);
const NUMBER = /^-?(\d+(\.\d*)?|\.\d+)([eE][-+]?\d+)?/;

function decodeStringBytes(bytes: number[]): string {
  if (bytes[0] === 0xfe && bytes[1] === 0xff) {
    let s = '';
    for (let i = 2; i + 1 < bytes.length; i += 2) s += String.fromCharCode((bytes[i]! << 8) | bytes[i + 1]!);
    return s;
  }
  if (bytes[0] === 0xff && bytes[1] === 0xfe) {
    let s = '';
    for (let i = 2; i + 1 < bytes.length; i += 2) s += String.fromCharCode(bytes[i]! | (bytes[i + 1]! << 8));
    return s;
  }
  return latin1(Uint8Array.from(bytes));
}

class Parser {
  pos = 0;
  readonly duplicates: DuplicateKey[] = [];
  constructor(readonly text: string) {}

  fail(message: string, at = this.pos): never {
    throw new TextStoreError(`${message} in text.cptd at byte ${at}`);
  }

  skip(): void {
    while (this.pos < this.text.length && isSpace(this.text[this.pos]!)) this.pos++;
  }

  name(): string {
    const start = ++this.pos;
    while (this.pos < this.text.length) {
      const ch = this.text[this.pos]!;
      if (isSpace(ch) || DELIMITERS.has(ch)) break;
      this.pos++;
    }
    return this.text.slice(start, this.pos);
  }

  literal(): string {
    const start = this.pos++;
    const bytes: number[] = [];
    let depth = 1;
    while (this.pos < this.text.length) {
      const ch = this.text[this.pos++]!;
      if (ch === '\\') {
        if (this.pos >= this.text.length) this.fail('Unterminated string escape', start);
        const next = this.text[this.pos]!;
        if (/[0-7]/.test(next)) {
          let digits = '';
          while (digits.length < 3 && /[0-7]/.test(this.text[this.pos] ?? '')) digits += this.text[this.pos++];
          bytes.push(parseInt(digits, 8) % 256);
        } else if (next === '\r') {
          this.pos++;
          if (this.text[this.pos] === '\n') this.pos++;
        } else if (next === '\n') this.pos++;
        else {
          this.pos++;
          const escapes: Record<string, number> = { n: 10, r: 13, t: 9, b: 8, f: 12 };
          bytes.push(escapes[next] ?? next.charCodeAt(0));
        }
        continue;
      }
      if (ch === '(') depth++;
      else if (ch === ')' && --depth === 0) return decodeStringBytes(bytes);
      bytes.push(ch.charCodeAt(0) & 0xff);
    }
    return this.fail('Unterminated string', start);
  }

  hex(): string {
    const start = this.pos++;
    const end = this.text.indexOf('>', this.pos);
    if (end < 0) this.fail('Unterminated hex string', start);
    let digits = this.text.slice(this.pos, end).replace(/[\s\0]/g, '');
    if (!/^[0-9A-Fa-f]*$/.test(digits)) this.fail('Invalid hex string', start);
    if (digits.length % 2) digits += '0';
    this.pos = end + 1;
    const bytes: number[] = [];
    for (let i = 0; i < digits.length; i += 2) bytes.push(parseInt(digits.slice(i, i + 2), 16));
    return decodeStringBytes(bytes);
  }

  dictionary(depth: number, closing: boolean): StoreDict {
    const out: StoreDict = Object.create(null) as StoreDict;
    for (;;) {
      this.skip();
      if (this.pos >= this.text.length) {
        if (closing) this.fail('Unterminated dictionary');
        return out;
      }
      if (closing && this.text.startsWith('>>', this.pos)) {
        this.pos += 2;
        return out;
      }
      const at = this.pos;
      if (this.text[this.pos] !== '/') this.fail(closing ? 'Expected dictionary key' : 'Expected name');
      const key = this.name();
      const value = this.value(depth + 1);
      if (Object.hasOwn(out, key)) {
        const held = out[key]!;
        if (isDup(held)) held.$dup.push(value);
        else out[key] = { $dup: [held, value] };
        this.duplicates.push({ key, offset: at });
      } else out[key] = value;
    }
  }

  value(depth: number): StoreValue {
    if (depth > TEXT_NESTING_LIMIT) this.fail('Text nesting limit exceeded');
    this.skip();
    if (this.pos >= this.text.length) this.fail('Unexpected token');
    const ch = this.text[this.pos]!;
    if (ch === '/') {
      const name = this.name();
      return name === 'nil' ? null : { name: `/${name}` };
    }
    if (ch === '(') return this.literal();
    if (this.text.startsWith('<<', this.pos)) {
      this.pos += 2;
      return this.dictionary(depth, true);
    }
    if (ch === '<') return this.hex();
    if (ch === '[') {
      const start = this.pos++;
      const items: StoreValue[] = [];
      for (;;) {
        this.skip();
        if (this.pos >= this.text.length) this.fail('Unterminated array', start);
        if (this.text[this.pos] === ']') {
          this.pos++;
          return items;
        }
        items.push(this.value(depth + 1));
      }
    }
    const rest = this.text.slice(this.pos, this.pos + 64);
    const number = NUMBER.exec(rest);
    if (number) {
      this.pos += number[0].length;
      return Number(number[0]);
    }
    if (rest.startsWith('true')) {
      this.pos += 4;
      return true;
    }
    if (rest.startsWith('false')) {
      this.pos += 5;
      return false;
    }
    return this.fail('Unexpected token');
  }
}

/** The first value of a key, also when the key was repeated. */
export function storeValue(holder: unknown, key: string): StoreValue | undefined {
  if (holder === null || typeof holder !== 'object' || Array.isArray(holder) || !Object.hasOwn(holder, key))
    return undefined;
  const v = (holder as StoreDict)[key]!;
  return isDup(v) ? v.$dup[0] : v;
}

export function storePath(holder: unknown, ...keys: string[]): StoreValue | undefined {
  let at: unknown = holder;
  for (const key of keys) {
    at = storeValue(at, key);
    if (at === undefined) return undefined;
  }
  return at as StoreValue;
}

export interface TextStore {
  fonts: Array<string | undefined>;
  stories: StoreValue[];
  duplicates: DuplicateKey[];
}

/** The whole file as its top dictionary. */
export function parseTextDictionary(bytes: Uint8Array): { top: StoreDict; duplicates: DuplicateKey[] } {
  const parser = new Parser(latin1(bytes));
  return { top: parser.dictionary(0, false), duplicates: parser.duplicates };
}

export function parseTextStore(bytes: Uint8Array): TextStore {
  const { top, duplicates } = parseTextDictionary(bytes);
  const fontList = storePath(top, '0', '1', '0');
  const fonts = (Array.isArray(fontList) ? fontList : []).map((entry) => {
    const name = storePath(entry, '0', '0', '0');
    return typeof name === 'string' && name !== '' ? name : undefined;
  });
  const stories = storePath(top, '1', '1');
  return { fonts, stories: Array.isArray(stories) ? stories : [], duplicates };
}

const POSTSCRIPT_FONTS: Record<string, { family: string; bold?: boolean; italic?: boolean }> = {
  ArialMT: { family: 'Arial' },
  'Arial-BoldMT': { family: 'Arial', bold: true },
  'Arial-ItalicMT': { family: 'Arial', italic: true },
  'Arial-BoldItalicMT': { family: 'Arial', bold: true, italic: true },
  'Verdana-Bold': { family: 'Verdana', bold: true },
  TimesNewRomanPSMT: { family: 'Times New Roman' },
};
const ALIGNMENTS = ['left', 'right', 'center', 'justify'] as const;

export interface StoryRunStyle {
  fontFamily?: string;
  fontSizePt?: number;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  color?: string;
}
export interface StoryText {
  plain: string;
  paragraphs: Array<{ runs: Array<{ text: string; style?: StoryRunStyle }>; align?: (typeof ALIGNMENTS)[number] }>;
}

interface Span {
  start: number;
  end: number;
  style: unknown;
}

function spans(list: unknown, styleKey: string): Span[] {
  const out: Span[] = [];
  let at = 0;
  for (const run of Array.isArray(list) ? list : []) {
    const length = storeValue(run, '1');
    if (typeof length !== 'number' || !Number.isInteger(length) || length < 0) continue;
    out.push({ start: at, end: at + length, style: storeValue(storePath(run, '0', '0'), styleKey) });
    at += length;
  }
  return out;
}

const hex2 = (v: number) =>
  Math.round(Math.min(1, Math.max(0, v)) * 255)
    .toString(16)
    .toUpperCase()
    .padStart(2, '0');

function runStyle(sheet: unknown, fonts: Array<string | undefined>): StoryRunStyle | undefined {
  const style: StoryRunStyle = {};
  const font = storeValue(sheet, '0');
  const postscript = typeof font === 'number' && Number.isInteger(font) ? fonts[font] : undefined;
  const known = postscript ? POSTSCRIPT_FONTS[postscript] : undefined;
  if (postscript) style.fontFamily = known?.family ?? postscript;
  const size = storeValue(sheet, '1');
  if (typeof size === 'number' && size > 0) style.fontSizePt = size;
  const bold = storeValue(sheet, '2');
  const italic = storeValue(sheet, '3');
  if (bold === true || known?.bold) style.bold = true;
  if (italic === true || known?.italic) style.italic = true;
  if (storeValue(sheet, '80') !== undefined || storeValue(sheet, '16') === 1) style.underline = true;
  const argb = storePath(sheet, '53', '0', '1');
  if (Array.isArray(argb) && argb.length === 4 && argb.every((v) => typeof v === 'number' && Number.isFinite(v))) {
    style.color = `#${(argb.slice(1) as number[]).map(hex2).join('')}`;
  }
  return Object.keys(style).length ? style : undefined;
}

export function storyText(story: unknown, fonts: Array<string | undefined>): StoryText {
  const raw = storePath(story, '0', '0');
  const text = typeof raw === 'string' ? raw : '';
  const chars = spans(storePath(story, '0', '6', '0'), '6');
  const paras = spans(storePath(story, '0', '5', '0'), '5');
  const lines: Array<{ start: number; end: number }> = [];
  const breaks = /\r\n|\r|\n/g;
  let at = 0;
  for (let m = breaks.exec(text); m; m = breaks.exec(text)) {
    lines.push({ start: at, end: m.index });
    at = m.index + m[0].length;
  }
  if (at < text.length || lines.length === 0) lines.push({ start: at, end: text.length });
  const paragraphs: StoryText['paragraphs'] = lines.map(({ start, end }) => {
    const runs: Array<{ text: string; style?: StoryRunStyle }> = [];
    let pos = start;
    while (pos < end) {
      const covering = chars.find((s) => s.start <= pos && s.end > pos);
      const stop = covering
        ? Math.min(covering.end, end)
        : Math.min(end, ...chars.filter((s) => s.start > pos).map((s) => s.start));
      const style = covering ? runStyle(covering.style, fonts) : undefined;
      runs.push({ text: text.slice(pos, stop), ...(style ? { style } : {}) });
      pos = stop;
    }
    if (runs.length === 0) runs.push({ text: '' });
    const paragraph: StoryText['paragraphs'][number] = { runs };
    const align = storeValue(paras.find((s) => s.start <= start && s.end > start)?.style, '0');
    if (typeof align === 'number' && ALIGNMENTS[align]) paragraph.align = ALIGNMENTS[align];
    return paragraph;
  });
  return { plain: paragraphs.map((p) => p.runs.map((r) => r.text).join('')).join('\n'), paragraphs };
}
