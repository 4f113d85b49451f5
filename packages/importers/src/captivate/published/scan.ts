// Reads the data a published Captivate script declares, as text: object literals found by their keys,
// each read over a bounded region, never run. Every scan is one pass with simple patterns, and the
// "nearest before" lookups go through sorted position lists.

const utf16 = new TextDecoder('utf-16le');

export function isWhiteSpace(c: number): boolean {
  return (
    (c >= 9 && c <= 13) ||
    c === 32 ||
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

const FEW_RUNS = 4096;

/**
 * Collapses every run of white space to one blank, as all the table scans expect. A script written
 * on one line has few runs to change, or none: its pieces are joined. Otherwise it is written into
 * one buffer: a global replace over millions of runs keeps a growing list of pieces that every
 * young-generation collection walks again.
 */
export function collapseWhiteSpace(text: string): string {
  const runs = /\s{2,}|[^\S ]/g;
  const pieces: string[] = [];
  let last = 0;
  for (let m = runs.exec(text); m; m = runs.exec(text)) {
    if (pieces.length === FEW_RUNS) return copyCollapsed(text);
    pieces.push(text.slice(last, m.index));
    last = m.index + m[0].length;
  }
  if (!pieces.length) return text;
  pieces.push(text.slice(last));
  return pieces.join(' ');
}

function copyCollapsed(text: string): string {
  const out = new Uint16Array(text.length);
  let n = 0;
  let blank = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (isWhiteSpace(c)) {
      if (!blank) out[n++] = 32;
      blank = true;
    } else {
      out[n++] = c;
      blank = false;
    }
  }
  return utf16.decode(out.subarray(0, n));
}

/** A raw value of an object literal: its source text and where it starts in the script. */
export interface RawValue {
  text: string;
  at: number;
}

export type Fields = Map<string, RawValue>;

const STRING_LIMIT = 1_048_576;

/** The end (exclusive) of the quoted string opening at `at`, or -1 when it does not close in bounds. */
function stringEnd(text: string, at: number, quotes?: QuoteIndex): number {
  if (quotes) {
    const close = quotes.after(at);
    if (close !== undefined) return close >= 0 && close < at + STRING_LIMIT ? close + 1 : -1;
  }
  const quote = text[at];
  const stop = Math.min(text.length, at + STRING_LIMIT);
  for (let i = at + 1; i < stop; i++) {
    const c = text.charCodeAt(i);
    if (c === 92) i++;
    else if (text[i] === quote) return i + 1;
  }
  return -1;
}

const BACKSLASH = 92;

/**
 * The quotes of one text that close strings, found with indexOf as far as the reader has asked and
 * kept in order, so the end of a string is a lookup: walking every string from its opening quote
 * would read the same long unclosed string again for every object that opens inside it. Whether a
 * backslash escapes a quote depends only on the backslashes right before it (an odd number escapes
 * it), never on where the string began, so every reader of the text shares the list. Positions
 * before the latest `release` are dropped and not asked for again.
 */
export class QuoteIndex {
  private readonly single: QuotePositions;
  private readonly double: QuotePositions;
  private low = 0;

  constructor(readonly text: string) {
    this.single = new QuotePositions(text, "'");
    this.double = new QuotePositions(text, '"');
  }

  /**
   * The first unescaped quote like the one at `at` after it, or -1 when there is none; undefined
   * when `at` lies before the released part (the caller then walks the string).
   */
  after(at: number): number | undefined {
    if (at < this.low) return undefined;
    const c = this.text.charCodeAt(at);
    const list = c === 39 ? this.single : c === 34 ? this.double : undefined;
    return list?.after(at, this.low);
  }

  /** No position before `low` will be asked for again. */
  release(low: number): void {
    if (low <= this.low) return;
    this.low = low;
    this.single.release(low);
    this.double.release(low);
  }
}

class QuotePositions {
  private at = new Int32Array(256);
  private head = 0;
  private size = 0;
  /** Where the next search starts: every unescaped quote before it at or after `low` is listed. */
  private frontier = 0;

  constructor(
    private readonly text: string,
    private readonly quote: string,
  ) {}

  after(position: number, low: number): number {
    let lo = this.head;
    let hi = this.size;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.at[mid]! > position) hi = mid;
      else lo = mid + 1;
    }
    if (lo < this.size) return this.at[lo]!;
    for (let from = Math.max(this.frontier, low); ;) {
      const q = this.text.indexOf(this.quote, from);
      if (q < 0) {
        this.frontier = this.text.length;
        return -1;
      }
      from = this.frontier = q + 1;
      if (this.escaped(q)) continue;
      this.push(q);
      if (q > position) return q;
    }
  }

  release(low: number): void {
    while (this.head < this.size && this.at[this.head]! < low) this.head++;
    // Moved down once half the list is dropped, so each position moves at most once on average.
    if (this.head > 0 && this.head * 2 >= this.size) {
      this.at.copyWithin(0, this.head, this.size);
      this.size -= this.head;
      this.head = 0;
    }
  }

  private escaped(q: number): boolean {
    let k = q - 1;
    while (k >= 0 && this.text.charCodeAt(k) === BACKSLASH) k--;
    return (q - 1 - k) % 2 === 1;
  }

  private push(q: number): void {
    if (this.size === this.at.length) {
      const grown = new Int32Array(this.at.length * 2);
      grown.set(this.at);
      this.at = grown;
    }
    this.at[this.size++] = q;
  }
}

/**
 * The end (exclusive) of the brace- or bracket-matched value opening at `at`, counting at most
 * `limit` characters outside quoted strings; -1 when it does not close within that.
 */
export function matchedEnd(text: string, at: number, limit: number, quotes?: QuoteIndex): number {
  let depth = 0;
  let counted = 0;
  for (let i = at; i < text.length; i++) {
    const ch = text[i]!;
    if (ch === "'" || ch === '"') {
      const end = stringEnd(text, i, quotes);
      if (end < 0) return -1;
      i = end - 1;
      continue;
    }
    if (++counted > limit) return -1;
    if (ch === '{' || ch === '[') depth++;
    else if (ch === '}' || ch === ']') {
      depth--;
      if (depth === 0) return i + 1;
      if (depth < 0) return -1;
    }
  }
  return -1;
}

/** The `{` that opens the value of the key ending at `keyEnd`, within `within` characters. */
export function openingBrace(text: string, keyEnd: number, within = 260): number {
  const stop = Math.min(text.length, keyEnd + within);
  for (let i = keyEnd; i < stop; i++) {
    const ch = text[i];
    if (ch === '{') return i;
    if (ch === "'" || ch === '"') return -1;
  }
  return -1;
}

/**
 * The top-level members of the object literal opening at `at` (a `{`), each with its raw value.
 * Reads at most `limit` characters outside strings; an object that does not close is read up to there.
 */
export function readObject(
  text: string,
  at: number,
  limit: number,
  quotes?: QuoteIndex,
): { fields: Fields; end: number; closed: boolean } {
  const fields: Fields = new Map();
  let i = at + 1;
  let counted = 0;
  const budget = () => ++counted <= limit;
  while (i < text.length) {
    while (i < text.length && (text[i] === ' ' || text[i] === ',')) {
      i++;
      if (!budget()) return { fields, end: i, closed: false };
    }
    if (text[i] === '}') return { fields, end: i + 1, closed: true };
    // Key: identifier, number or quoted.
    let key: string;
    const ch = text[i];
    if (ch === "'" || ch === '"') {
      const end = stringEnd(text, i, quotes);
      if (end < 0) return { fields, end: i, closed: false };
      key = unescapeScript(text.slice(i + 1, end - 1));
      i = end;
    } else {
      const start = i;
      while (i < text.length && isWordChar(text.charCodeAt(i))) i++;
      if (i === start) return { fields, end: i, closed: false };
      key = text.slice(start, i);
    }
    counted += key.length;
    if (!budget()) return { fields, end: i, closed: false };
    if (text[i] === ' ') i++;
    if (text[i] !== ':') return { fields, end: i, closed: false };
    i++;
    if (text[i] === ' ') i++;
    const start = i;
    const v = text[i];
    if (v === "'" || v === '"') {
      const end = stringEnd(text, i, quotes);
      if (end < 0) return { fields, end: i, closed: false };
      i = end;
    } else if (v === '{' || v === '[') {
      const end = matchedEnd(text, i, limit - counted, quotes);
      if (end < 0) return { fields, end: i, closed: false };
      counted += end - i;
      i = end;
    } else {
      while (i < text.length && text[i] !== ',' && text[i] !== '}') {
        if (text[i] === '{' || text[i] === '[' || text[i] === "'" || text[i] === '"') {
          const end =
            text[i] === "'" || text[i] === '"'
              ? stringEnd(text, i, quotes)
              : matchedEnd(text, i, limit - counted, quotes);
          if (end < 0) return { fields, end: i, closed: false };
          i = end;
          continue;
        }
        i++;
        if (!budget()) return { fields, end: i, closed: false };
      }
    }
    if (!fields.has(key)) fields.set(key, { text: text.slice(start, i).trim(), at: start });
    if (counted > limit) return { fields, end: i, closed: false };
  }
  return { fields, end: i, closed: false };
}

/**
 * A copy of a piece of the script that does not hold the script: an engine may keep a cut-out
 * piece as a view of the whole text, which the document would then keep alive.
 */
export function detached(piece: string): string {
  return (' ' + piece).slice(1);
}

/** Unescapes the body of a quoted script string (no surrounding quotes); never a view of the script. */
export function unescapeScript(body: string): string {
  if (!body.includes('\\')) return detached(body);
  return body.replace(/\\(u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|[\s\S])/g, (_, e: string) => {
    if (e[0] === 'u' && e.length === 5) return String.fromCharCode(parseInt(e.slice(1), 16));
    if (e[0] === 'x' && e.length === 3) return String.fromCharCode(parseInt(e.slice(1), 16));
    return e === 'n' ? '\n' : e === 't' ? '\t' : e === 'r' ? '\r' : e === 'b' || e === 'f' || e === 'v' ? ' ' : e;
  });
}

/** The text of a quoted raw value, unescaped; undefined for anything else. */
export function stringOf(raw: RawValue | undefined): string | undefined {
  const body = quotedBody(raw);
  return body === undefined ? undefined : unescapeScript(body);
}

/**
 * As `stringOf`, but possibly a view of the script, not a copy: for long values that are only read
 * and converted (captions, rich text), never kept in the document as they are.
 */
export function stringView(raw: RawValue | undefined): string | undefined {
  const body = quotedBody(raw);
  if (body === undefined) return undefined;
  return body.includes('\\') ? unescapeScript(body) : body;
}

function quotedBody(raw: RawValue | undefined): string | undefined {
  const t = raw?.text;
  if (!t || t.length < 2) return undefined;
  const q = t[0];
  if ((q !== "'" && q !== '"') || t[t.length - 1] !== q) return undefined;
  return t.slice(1, -1);
}

/** A finite number written as a bare literal (or quoted digits). */
export function numberOf(raw: RawValue | undefined): number | undefined {
  const t = stringOf(raw) ?? raw?.text;
  if (t === undefined || !/^-?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/.test(t.trim())) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

/** The members of an array literal, each as a raw value. */
export function arrayItems(raw: RawValue | undefined, limit = 8000): RawValue[] {
  const t = raw?.text;
  if (!t || t[0] !== '[') return [];
  const out: RawValue[] = [];
  let i = 1;
  while (i < t.length) {
    while (i < t.length && (t[i] === ' ' || t[i] === ',')) i++;
    if (i >= t.length || t[i] === ']') break;
    const start = i;
    const ch = t[i]!;
    if (ch === '{' || ch === '[') {
      const end = matchedEnd(t, i, limit);
      if (end < 0) break;
      i = end;
    } else if (ch === "'" || ch === '"') {
      const end = stringEnd(t, i);
      if (end < 0) break;
      i = end;
    } else while (i < t.length && t[i] !== ',' && t[i] !== ']') i++;
    out.push({ text: t.slice(start, i).trim(), at: raw!.at + start });
  }
  return out;
}

/** The fields of an object raw value. */
export function objectOf(raw: RawValue | undefined, limit = 8000): Fields | undefined {
  if (!raw || raw.text[0] !== '{') return undefined;
  return readObject(raw.text, 0, limit).fields;
}

/** Sorted positions with "nearest at or before" lookup, so backward searches stay logarithmic. */
export class PositionIndex<T> {
  private readonly at: number[] = [];
  private readonly values: T[] = [];
  /** Positions must be added in ascending order. */
  add(position: number, value: T): void {
    this.at.push(position);
    this.values.push(value);
  }
  /** The value at the greatest position at or before `position`, within `window` characters. */
  before(position: number, window = Number.POSITIVE_INFINITY): T | undefined {
    let lo = 0;
    let hi = this.at.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (this.at[mid]! <= position) {
        found = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    if (found < 0 || position - this.at[found]! > window) return undefined;
    return this.values[found];
  }
  /** The first position strictly after `position`, or undefined. */
  nextAfter(position: number): number | undefined {
    let lo = 0;
    let hi = this.at.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (this.at[mid]! > position) {
        found = mid;
        hi = mid - 1;
      } else lo = mid + 1;
    }
    return found < 0 ? undefined : this.at[found];
  }
}

/** Whether `c` is a character of a script word: a letter, a digit, `_` or `$`. */
function isWordChar(c: number): boolean {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95 || c === 36;
}

/** The start of the word key ending just before `end` (exclusive), or -1 when no word ends there. */
function keyStart(text: string, end: number): number {
  let s = end;
  while (s > 0 && isWordChar(text.charCodeAt(s - 1))) s--;
  return s < end ? s : -1;
}

/**
 * Where the key before the value at `value` ends: before a colon with at most one blank either side
 * (`key ?: ?`), or with any white space there when `spaced`. -1 when there is no colon.
 */
function colonBefore(text: string, value: number, spaced = false): number {
  let j = value - 1;
  if (spaced) while (j >= 0 && isWhiteSpace(text.charCodeAt(j))) j--;
  else if (text.charCodeAt(j) === 32) j--;
  if (j < 0 || text.charCodeAt(j) !== 58) return -1;
  if (spaced) {
    while (j > 0 && isWhiteSpace(text.charCodeAt(j - 1))) j--;
    return j;
  }
  return text.charCodeAt(j - 1) === 32 ? j - 1 : j;
}

export interface KeyedObject {
  key: string;
  /** Where the key starts. */
  at: number;
  /** The `{` that opens its value. */
  brace: number;
}

/**
 * Every `key: {` of the script, in order: a word key not starting with a digit, at most one blank
 * either side of the colon (any white space when `spaced`). Found from each `{` backwards, so the
 * text is searched with indexOf instead of trying a pattern at every word.
 */
export function keyedObjects(text: string, spaced = false): KeyedObject[] {
  const out: KeyedObject[] = [];
  for (let brace = text.indexOf('{'); brace >= 0; brace = text.indexOf('{', brace + 1)) {
    const colon = colonBefore(text, brace, spaced);
    if (colon < 0) continue;
    const at = keyStart(text, colon);
    if (at < 0) continue;
    const first = text.charCodeAt(at);
    if (first >= 48 && first <= 57) continue;
    out.push({ key: detached(text.slice(at, colon)), at, brace });
  }
  return out;
}

const ITEM_FIRST_KEYS = new Set(['name', 'type', 'b']);

/**
 * Where the item of a key starts, at the comma before it, when its object opens with `name`, `type`
 * or `b` (`, key: { name:`, white space anywhere between); -1 otherwise.
 */
function itemStart(raw: string, { at, brace }: KeyedObject): number {
  let comma = at - 1;
  while (comma >= 0 && isWhiteSpace(raw.charCodeAt(comma))) comma--;
  if (raw[comma] !== ',') return -1;
  let i = brace + 1;
  while (i < raw.length && isWhiteSpace(raw.charCodeAt(i))) i++;
  const start = i;
  while (i < raw.length && isWordChar(raw.charCodeAt(i))) i++;
  if (!ITEM_FIRST_KEYS.has(raw.slice(start, i))) return -1;
  while (i < raw.length && isWhiteSpace(raw.charCodeAt(i))) i++;
  return raw[i] === ':' ? comma : -1;
}

/** The item starts among keys found with any white space round their colons, in order. */
export function itemStartsOf(raw: string, keyed: KeyedObject[]): number[] {
  const out: number[] = [];
  for (const k of keyed) {
    const comma = itemStart(raw, k);
    if (comma >= 0) out.push(comma);
  }
  return out;
}

/**
 * Every `key: 'prefix…'` or `key: "prefix…"` of the script, in order: a word key, at most one blank
 * either side of the colon, a string without backslashes. A string's body is not searched again.
 */
export function keyedStrings(text: string, prefix: string): Array<{ at: number; value: string }> {
  const out: Array<{ at: number; value: string }> = [];
  const next = (quote: string, from: number) => text.indexOf(quote + prefix, from);
  let single = next("'", 0);
  let double = next('"', 0);
  let done = 0;
  while (single >= 0 || double >= 0) {
    const open = double < 0 || (single >= 0 && single < double) ? single : double;
    const quote = text[open]!;
    if (open === single) single = next("'", open + 1);
    else double = next('"', open + 1);
    const colon = colonBefore(text, open);
    const at = colon < 0 ? -1 : keyStart(text, colon);
    if (at < done || at < 0) continue;
    let close = open + 1 + prefix.length;
    while (close < text.length && text[close] !== quote && text[close] !== '\\') close++;
    if (text[close] !== quote) continue;
    out.push({ at, value: detached(text.slice(open + 1, close)) });
    done = close + 1;
  }
  return out;
}
