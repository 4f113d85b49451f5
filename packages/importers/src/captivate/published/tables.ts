// The scanned tables of a published Captivate script: items, coordinates, slides, texts and media.
import {
  arrayItems,
  keyedObjects,
  keyedStrings,
  numberOf,
  objectOf,
  openingBrace,
  PositionIndex,
  QuoteIndex,
  readObject,
  stringOf,
  stringView,
  type Fields,
} from './scan.js';

export interface ScannedItem {
  id: string;
  at: number;
  name?: string;
  type?: number;
  tag?: string;
  slide?: string;
  parentGroup?: string;
  oca?: string;
  ofa?: string;
  vt?: string;
  states: string[];
  fields: Fields;
}

export interface Box {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

export interface ScannedCoordinates {
  key: string;
  box?: Box;
  rawBox?: string;
  imagePath?: string;
  shapeColor?: string;
  backgroundColor?: string;
  fillAlpha?: number;
  strokeWidth?: number;
  fields: Fields;
}

export interface ScannedSlide {
  id: string;
  at: number;
  order: Array<{ name: string; type?: number }>;
  hasOrder: boolean;
  backgroundColor?: string;
  backgroundImage?: string;
  hidden: boolean;
  label?: string;
}

export interface ScannedText {
  at: number;
  slide?: string;
  /** Rich-text JSON (newer) or HTML (version 11). */
  value: string;
  rich: boolean;
}

export interface ScannedMedia {
  path: string;
  slide?: string;
  kind: 'image' | 'audio';
}

export interface ScriptTables {
  items: Map<string, ScannedItem>;
  itemOrder: string[];
  coordinates: Map<string, ScannedCoordinates>;
  slides: Map<string, ScannedSlide>;
  slideOrder: string[];
  texts: ScannedText[];
  media: ScannedMedia[];
  /** Positions of item keys, so a region can stop at the next one. */
  itemKeys: PositionIndex<string>;
  slideAt: (position: number) => string | undefined;
}

const ITEM_LIMIT = 2600;
const SLIDE_LIMIT = 8000;

/** A coordinate box: four finite numbers, width and height above 1. */
export function boxOf(raw: string | undefined): Box | undefined {
  if (!raw) return undefined;
  const m = /^\[ ?(-?[\d.eE+-]+) ?, ?(-?[\d.eE+-]+) ?, ?(-?[\d.eE+-]+) ?, ?(-?[\d.eE+-]+) ?\]$/.exec(raw);
  if (!m) return undefined;
  const [x1, y1, x2, y2] = m.slice(1).map(Number) as [number, number, number, number];
  if (![x1, y1, x2, y2].every(Number.isFinite)) return undefined;
  if (x2 - x1 <= 1 || y2 - y1 <= 1) return undefined;
  return { x1, y1, x2, y2 };
}

/** A script colour in lower case: 3 and 4 digits expanded, 6 and 8 kept; the "none" words mean none. */
export function scriptColor(value: string | undefined): string | undefined {
  if (value === undefined) return undefined;
  const t = value.trim().toLowerCase();
  if (!t || ['unset', 'none', 'transparent', 'auto'].includes(t)) return undefined;
  const hex = t.startsWith('0x') ? t.slice(2) : t.startsWith('#') ? t.slice(1) : t;
  if (!/^[0-9a-f]+$/.test(hex)) return undefined;
  if (hex.length === 3 || hex.length === 4) return `#${[...hex].map((c) => c + c).join('')}`;
  if (hex.length === 6 || hex.length === 8) return `#${hex}`;
  return undefined;
}

function colorField(fields: Fields, key: string): string | undefined {
  const raw = fields.get(key);
  if (!raw) return undefined;
  return scriptColor(stringOf(raw) ?? raw.text);
}

function imageUnderDr(fields: Fields): string | undefined {
  const ip = stringOf(fields.get('ip'));
  return ip && ip.trim().startsWith('dr/') ? ip.trim() : undefined;
}

const isWordUnit = (c: number) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95;

/**
 * Every `vt ?: ?'…'` of a collapsed script (no line breaks left), in order, as the pattern
 * `\bvt ?: ?'((?:[^'\\]|\\.)*)'` finds them: the key by indexOf and the string's end through the quote
 * index, so a caption is not matched character by character.
 */
export function captionStrings(script: string): Array<{ at: number; value: string }> {
  const out: Array<{ at: number; value: string }> = [];
  const quotes = new QuoteIndex(script);
  for (let k = script.indexOf('vt'); k >= 0; k = script.indexOf('vt', k + 1)) {
    if (k > 0 && isWordUnit(script.charCodeAt(k - 1))) continue;
    let i = k + 2;
    if (script[i] === ' ') i++;
    if (script[i] !== ':') continue;
    i++;
    if (script[i] === ' ') i++;
    if (script[i] !== "'") continue;
    // Each opening quote lies past the one before, so the index can drop what lies before it.
    quotes.release(i);
    const close = quotes.after(i)!;
    if (close < 0) continue;
    out.push({ at: k, value: script.slice(i + 1, close) });
    // The next match starts after this one.
    k = close;
  }
  return out;
}

/** The tables of a script whose white space is collapsed (see `collapseWhiteSpace`). */
export function scanTables(script: string): ScriptTables {
  const items = new Map<string, ScannedItem>();
  const itemOrder: string[] = [];
  const coordinates = new Map<string, ScannedCoordinates>();
  const slides = new Map<string, ScannedSlide>();
  const slideOrder: string[] = [];
  const itemKeys = new PositionIndex<string>();
  const apsn = new PositionIndex<string>();
  const slideKeys = new PositionIndex<string>();

  for (const m of script.matchAll(/\bapsn ?: ?'([^']*)'/g)) apsn.add(m.index, m[1]!);

  // Objects are read in the order their braces open, each from its brace onwards.
  const quotes = new QuoteIndex(script);
  for (const { key, at, brace } of keyedObjects(script)) {
    quotes.release(brace);
    if (/^Slide\d+$/.test(key)) {
      slideKeys.add(at, key);
      if (slides.has(key)) continue;
      const { fields } = readObject(script, brace, SLIDE_LIMIT, quotes);
      const order = arrayItems(fields.get('si')).flatMap((entry) => {
        const f = objectOf(entry);
        const name = stringOf(f?.get('n'));
        if (!name) return [];
        const t = numberOf(f?.get('t'));
        return [{ name, ...(t !== undefined ? { type: t } : {}) }];
      });
      const canvas = objectOf(fields.get('canvasData'));
      const imgf = objectOf(canvas?.get('imgf'));
      const bgImage = stringOf(imgf?.get('ip'));
      const label = stringOf(fields.get('lb'));
      slides.set(key, {
        id: key,
        at,
        order,
        hasOrder: fields.has('si') && order.length > 0,
        ...((colorField(fields, 'bc') ?? (canvas && colorField(canvas, 'bc')))
          ? { backgroundColor: colorField(fields, 'bc') ?? colorField(canvas!, 'bc') }
          : {}),
        ...(bgImage ? { backgroundImage: bgImage.trim() } : {}),
        hidden: fields.get('v')?.text === 'false',
        ...(label !== undefined ? { label } : {}),
      });
      slideOrder.push(key);
      continue;
    }
    const after = script.slice(brace, brace + 50);
    // Each key is an item once, so a repeated key is not read again.
    if (!items.has(key) && /\btype ?: ?\d+/.test(after)) {
      const { fields } = readObject(script, brace, ITEM_LIMIT, quotes);
      if (stringOf(fields.get('mdi')) === `${key}c` && !items.has(key)) {
        itemKeys.add(at, key);
        const states = arrayItems(fields.get('stl')).flatMap((s) => {
          const n = stringOf(objectOf(s)?.get('stn'));
          return n !== undefined ? [n] : [];
        });
        const item: ScannedItem = { id: key, at, states, fields };
        const name = stringOf(fields.get('name'));
        if (name !== undefined) item.name = name;
        const type = numberOf(fields.get('type'));
        if (type !== undefined) item.type = type;
        const tag = stringOf(fields.get('tag'));
        if (tag !== undefined) item.tag = tag;
        const slide = stringOf(fields.get('apsn'));
        if (slide) item.slide = slide;
        const parent = stringOf(fields.get('parentGroup'));
        if (parent) item.parentGroup = parent;
        for (const k of ['oca', 'ofa'] as const) {
          const v = stringOf(fields.get(k));
          if (v !== undefined) item[k] = v;
        }
        const vt = stringView(fields.get('vt'));
        if (vt !== undefined) item.vt = vt;
        items.set(key, item);
        itemOrder.push(key);
        continue;
      }
    }
    if (key.endsWith('c') && /^\{ ?b ?: ?\[/.test(script.slice(brace, brace + 12)) && !coordinates.has(key)) {
      const { fields } = readObject(script, brace, ITEM_LIMIT, quotes);
      const dn = stringOf(fields.get('dn'));
      const owner = dn?.trim() || key.slice(0, -1);
      if (coordinates.has(owner)) continue;
      const rawBox = fields.get('b')?.text;
      const box = boxOf(rawBox);
      const c: ScannedCoordinates = { key: owner, fields };
      if (box) c.box = box;
      if (rawBox) c.rawBox = rawBox;
      const image = imageUnderDr(fields);
      if (image) c.imagePath = image;
      const sc = colorField(fields, 'sc');
      if (sc) c.shapeColor = sc;
      const bc = colorField(fields, 'bc');
      if (bc) c.backgroundColor = bc;
      const fa = numberOf(fields.get('fa'));
      if (fa !== undefined) c.fillAlpha = fa;
      const sw = numberOf(fields.get('sw'));
      if (sw !== undefined) c.strokeWidth = sw;
      coordinates.set(owner, c);
    }
  }

  const slideAt = (position: number) => apsn.before(position, 80_000) ?? slideKeys.before(position);

  const texts: ScannedText[] = [];
  for (const m of script.matchAll(/\btext ?: ?'(\{ ?"blocks"(?:[^'\\]|\\.)*)'/g)) {
    const slide = slideAt(m.index);
    texts.push({ at: m.index, value: m[1]!, rich: true, ...(slide ? { slide } : {}) });
  }
  for (const { at, value } of captionStrings(script)) {
    const slide = slideAt(at);
    texts.push({ at, value, rich: false, ...(slide ? { slide } : {}) });
  }
  texts.sort((a, b) => a.at - b.at);

  const media: ScannedMedia[] = [];
  for (const { at, value } of keyedStrings(script, 'dr/')) {
    const slide = slideAt(at);
    media.push({ path: value.trim(), kind: 'image', ...(slide ? { slide } : {}) });
  }
  for (const m of script.matchAll(
    /\b(?:src|au) ?: ?(?:'(ar\/[^'\\]*\.(?:mp3|ogg|wav|m4a|aac))'|"(ar\/[^"\\]*\.(?:mp3|ogg|wav|m4a|aac))")/gi,
  )) {
    const slide = slideAt(m.index);
    media.push({ path: (m[1] ?? m[2]!).trim(), kind: 'audio', ...(slide ? { slide } : {}) });
  }

  return { items, itemOrder, coordinates, slides, slideOrder, texts, media, itemKeys, slideAt };
}

/** The `{` of a key's object value near `at`, or -1. */
export function objectNear(script: string, keyEnd: number): number {
  return openingBrace(script, keyEnd);
}
