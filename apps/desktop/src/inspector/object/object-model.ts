// What the object panel reads from an object: its groups, read-only reason, section summaries and field arithmetic.
import { round2, type JsonObject } from '@dunmarrow/ops';

import { BLOCK_FORMAT_NOTE } from '../blocks/block-model';

export const EXAMPLE_URL = 'https://example.com/';
export const OPEN_A_SLIDE = 'Open a slide first.';
export const BREAKPOINT_READ_ONLY = 'Breakpoint appearance is read-only. Select Base to edit format.';

const obj = (v: unknown): JsonObject | undefined =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as JsonObject) : undefined;
const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((x) => x && typeof x === 'object') : [];
const one = (n: number) => String(Math.round(n * 10) / 10);

export const hasText = (o: JsonObject) => obj(o.text) !== undefined;
export const plainText = (o: JsonObject) => {
  const t = obj(o.text);
  return typeof t?.plain === 'string' ? t.plain : '';
};
export const isTextCapable = (o: JsonObject) =>
  ['text', 'shape', 'button', 'checkbox', 'radioButton'].includes(String(o.type)) || hasText(o);
export const TEXT_BOX_TYPES = ['text', 'shape', 'button', 'textEntry', 'checkbox', 'radioButton', 'dropdown', 'other'];
export const hasTextBoxWindow = (o: JsonObject) => TEXT_BOX_TYPES.includes(String(o.type));
export const OBJECT_LINK_TYPES = ['shape', 'button', 'vector', 'image', 'text'];
export const isLinkCapable = (o: JsonObject) => ['text', 'shape', 'button', 'vector', 'image'].includes(String(o.type));
export const takesAltText = (o: JsonObject) => ['image', 'vector', 'shape'].includes(String(o.type));
export const takesHeading = (o: JsonObject) => o.type === 'text' || o.type === 'shape' || hasText(o);
export const isMedia = (o: JsonObject) => o.type === 'video' || o.type === 'audio';

export type ControlKind =
  'table' | 'marker' | 'scrolling' | 'hotspot' | 'slider' | 'dial' | 'textEntry' | 'group' | undefined;

export function controlKind(o: JsonObject): ControlKind {
  const type = String(o.type);
  if (type === 'table') return 'table';
  if (type === 'slider' || type === 'dial' || type === 'textEntry') return type;
  if (type === 'widget') {
    const w = obj(o.widget);
    return w?.family === 'hotspots' && list(w.spots).length > 0 ? 'marker' : undefined;
  }
  if (type === 'group') return o.scrollOverflow === true ? 'scrolling' : 'group';
  if (type === 'shape') {
    const noFill = obj(obj(o.shape)?.fill)?.type === 'none';
    return noFill && obj(o.accessibility)?.role === 'button' ? 'hotspot' : undefined;
  }
  return undefined;
}

export const CONTROL_TITLES: Record<string, string> = {
  table: 'Table',
  marker: 'Marker',
  scrolling: 'Scrolling panel',
  hotspot: 'Hotspot',
  slider: 'Slider',
  dial: 'Dial',
  textEntry: 'Text entry',
  group: 'Group',
};
export const controlTitle = (kind: ControlKind) => (kind ? CONTROL_TITLES[kind]! : 'Settings');

export interface ReasonInput {
  hasSlide: boolean;
  blockSlide: boolean;
  breakpointId: string | null;
  previewing?: string;
}

/** Why format and content controls are disabled, or undefined; the block-slide reason can be skipped. */
export function readOnlyReason(input: ReasonInput, skipBlockSlide = false): string | undefined {
  if (!input.hasSlide) return OPEN_A_SLIDE;
  if (input.blockSlide && !skipBlockSlide) return BLOCK_FORMAT_NOTE;
  if (input.breakpointId) return BREAKPOINT_READ_ONLY;
  if (input.previewing) return `Previewing the ${input.previewing} state. Click Edit look to change it.`;
  return undefined;
}

// ---- read-only notes ----

export function readOnlyNotes(o: JsonObject): string[] {
  const notes: string[] = [];
  const kind = controlKind(o);
  if (o.type === 'widget' && kind !== 'marker') {
    const family = obj(o.widget)?.family;
    notes.push(`Widget (${typeof family === 'string' ? family : 'unknown'}) content is shown read-only in v1.`);
  }
  if (o.type === 'other') {
    const native = o.nativeKind;
    notes.push(`Unmapped native object (${typeof native === 'string' ? native : 'other'}) is shown read-only.`);
  }
  if (o.type === 'group') {
    const n = list(o.children).length;
    notes.push(
      o.scrollOverflow === true
        ? `Scrolling panel with ${n} child object(s).`
        : `Group with ${n} child object(s). Moving the group moves its children together.`,
    );
  }
  const parts = animationParts(o);
  if (parts.length > 0) notes.push(`Animations: ${parts.join(', ')}. Edit them on the Animation tab.`);
  return notes;
}

function effectName(a: unknown): string | undefined {
  const r = obj(a);
  if (!r) return undefined;
  return typeof r.effect === 'string' ? r.effect : 'other';
}

export function animationParts(o: JsonObject): string[] {
  const a = obj(o.animations) ?? {};
  const out: string[] = [];
  const entrance = effectName(a.entrance);
  const exit = effectName(a.exit);
  if (entrance) out.push(`entrance (${entrance})`);
  if (exit) out.push(`exit (${exit})`);
  const emphasis = list(a.emphasis).length;
  if (emphasis > 0) out.push(`${emphasis} emphasis`);
  const paths = list(a.motionPaths).length;
  if (paths > 0) out.push(`${paths} motion path(s)`);
  return out;
}

// ---- section summaries ----

interface TextLook {
  font?: string;
  size?: number;
  align?: string;
}

function firstRunStyle(o: JsonObject): { run: JsonObject; paragraph: JsonObject } {
  const t = obj(o.text) ?? {};
  const paragraph = list(t.paragraphs)[0] ?? {};
  const run = obj(list(paragraph.runs)[0]?.style) ?? {};
  return { run, paragraph };
}

export function textLook(doc: JsonObject | undefined, o: JsonObject): TextLook {
  const { run, paragraph } = firstRunStyle(o);
  const theme = obj(doc?.theme) ?? {};
  const fonts = obj(theme.fonts) ?? {};
  const defaults = obj(obj(theme.objectStyles)?.text) ?? {};
  const heading = obj(o.accessibility)?.role === 'heading';
  let font: string | undefined;
  const family = run.fontFamily ?? defaults.fontFamily;
  if (typeof family === 'string' && family.trim() !== '') {
    if (family === fonts.major) font = 'Theme heading';
    else if (family === fonts.minor) font = 'Theme body';
    else font = family;
  } else font = heading ? 'Theme heading' : 'Theme body';
  const sizeValue = run.fontSizePt ?? defaults.fontSizePt;
  const align = paragraph.align ?? obj(paragraph.style)?.align;
  return {
    font,
    ...(typeof sizeValue === 'number' ? { size: sizeValue } : {}),
    ...(typeof align === 'string' ? { align } : {}),
  };
}

const ALIGN_WORDS: Record<string, string> = { left: 'left', center: 'centred', right: 'right', justify: 'justified' };

export function textSummary(doc: JsonObject | undefined, o: JsonObject): string {
  if (plainText(o).trim() === '') return 'No text yet';
  const look = textLook(doc, o);
  const parts = [look.font ?? 'Theme body'];
  if (look.size !== undefined) parts.push(`${one(look.size)} pt`);
  parts.push(ALIGN_WORDS[look.align ?? 'left'] ?? 'left');
  return parts.join(', ');
}

export function boundsOf(o: JsonObject): { x: number; y: number; width: number; height: number } | undefined {
  const b = obj(o.bounds);
  if (!b) return undefined;
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return { x: n(b.x), y: n(b.y), width: n(b.width), height: n(b.height) };
}

export function sizeSummary(o: JsonObject): string {
  const b = boundsOf(o);
  if (!b) return '';
  return `${one(b.width)} × ${one(b.height)} at ${one(b.x)}, ${one(b.y)}${o.initiallyHidden === true ? ', hidden at start' : ''}`;
}

/** `assetUri`: the path of the media file, whose last segment names it when nothing else does. */
export function mediaSummary(o: JsonObject, assetUri?: string): string {
  const media = obj(o.media) ?? {};
  const captions = obj(media.captions);
  const cues = list(captions?.cues).length;
  const parts: string[] = [];
  if (cues > 0) parts.push(`${cues} ${cues === 1 ? 'caption' : 'captions'}`);
  else if (typeof media.captionsAssetId === 'string') parts.push('captions');
  if (obj(media.transcript) || typeof media.transcriptAssetId === 'string') parts.push('transcript');
  if (parts.length > 0) return parts.join(', ');
  if (assetUri) return assetUri.split(/[\\/]/).pop() || assetUri;
  return 'No captions or transcript';
}

export function controlSummary(o: JsonObject, variableName: (id: unknown) => string | undefined): string {
  const kind = controlKind(o);
  const input = obj(o.input) ?? {};
  if (kind === 'slider' || kind === 'dial') {
    const parts: string[] = [];
    if (typeof input.min === 'number' && typeof input.max === 'number') parts.push(`${input.min} to ${input.max}`);
    if (typeof input.step === 'number') parts.push(`step ${input.step}`);
    const v = variableName(input.variableId);
    if (v) parts.push(v);
    return parts.join(', ');
  }
  if (kind === 'textEntry') {
    const v = variableName(input.variableId) ?? 'No variable';
    const p = typeof input.placeholderText === 'string' && input.placeholderText !== '' ? input.placeholderText : '';
    return p ? `${v}, “${p}”` : v;
  }
  if (kind === 'table') {
    const { rows, columns } = tableSize(o);
    return `${rows} × ${columns}${obj(o.table)?.headerRow === true ? ', header row' : ''}`;
  }
  if (kind === 'group' || kind === 'scrolling') {
    const n = list(o.children).length;
    return `${n} ${n === 1 ? 'object' : 'objects'}${kind === 'scrolling' ? ', scrolls' : ''}`;
  }
  return '';
}

export interface LinkRead {
  url?: string;
  slideId?: string;
  states?: JsonObject;
}

/** The object's own link, else the first linked text run. */
export function linkOf(o: JsonObject): LinkRead {
  const own = obj(o.link);
  if (own && (typeof own.url === 'string' || typeof own.slideId === 'string' || obj(own.states))) {
    return {
      ...(typeof own.url === 'string' ? { url: own.url } : {}),
      ...(typeof own.slideId === 'string' ? { slideId: own.slideId } : {}),
      ...(obj(own.states) ? { states: obj(own.states) } : {}),
    };
  }
  return runLink(o);
}

export function runLink(o: JsonObject): LinkRead {
  for (const p of list(obj(o.text)?.paragraphs)) {
    for (const r of list(p.runs)) {
      const s = obj(r.style) ?? {};
      if (typeof s.linkUrl === 'string' || typeof s.linkSlideId === 'string' || obj(s.linkStates)) {
        return {
          ...(typeof s.linkUrl === 'string' ? { url: s.linkUrl } : {}),
          ...(typeof s.linkSlideId === 'string' ? { slideId: s.linkSlideId } : {}),
          ...(obj(s.linkStates) ? { states: obj(s.linkStates) } : {}),
        };
      }
    }
  }
  return {};
}

export function linkSummary(o: JsonObject, slideTitle: (id: string) => string): string {
  const link = linkOf(o);
  if (link.url) return `Web URL: ${link.url.replace(/^https?:\/\//i, '')}`;
  if (link.slideId) return `Slide: ${slideTitle(link.slideId)}`;
  return 'No link';
}

export type LinkKind = 'run' | 'object';

/** The explicit choice wins; else the object's own link; else text runs for text; else the whole object. */
export function linkTarget(o: JsonObject, chosen: LinkKind | undefined, wordsSelected: boolean): LinkKind {
  const canRun = hasText(o);
  const canObject = OBJECT_LINK_TYPES.includes(String(o.type));
  if (chosen && (chosen === 'run' ? canRun : canObject)) return chosen;
  const own = obj(o.link);
  if (canObject && own && (own.url !== undefined || own.slideId !== undefined || own.states !== undefined))
    return 'object';
  if (canRun && ((o.type === 'text' && plainText(o) !== '') || wordsSelected)) return 'run';
  return canObject ? 'object' : 'run';
}

export function accessibilitySummary(o: JsonObject): string {
  const a = obj(o.accessibility) ?? {};
  const parts: string[] = [];
  if (takesAltText(o)) {
    if (a.hidden === true) parts.push('Decorative');
    else if (typeof a.altText === 'string' && a.altText.trim() !== '') {
      const t = a.altText.trim();
      parts.push(`Alt text: ${t.length > 24 ? `${t.slice(0, 23)}…` : t}`);
    } else parts.push('No alt text');
  }
  if (a.role === 'heading') parts.push(`Heading ${typeof a.headingLevel === 'number' ? a.headingLevel : 1}`);
  return parts.join(', ');
}

export function advancedSummary(o: JsonObject): string {
  const name = typeof o.name === 'string' && o.name.trim() !== '' ? `Name: ${o.name.trim()}` : 'No name';
  return typeof o.scriptName === 'string' && o.scriptName !== '' ? `${name}, script ${o.scriptName}` : name;
}

// ---- geometry ----

export type GeometryField = 'x' | 'y' | 'width' | 'height';
export type Bounds = { x: number; y: number; width: number; height: number };

/**
 * The change a typed value asks for: nothing for blank, non-numbers and negative sizes; with the aspect lock
 * on a sized object, the other side follows at the current ratio.
 */
export function geometryChange(
  current: Bounds,
  field: GeometryField,
  typed: string,
  lockAspect: boolean,
): Partial<Bounds> | undefined {
  const text = typed.trim();
  if (text === '') return undefined;
  const value = Number(text);
  if (!Number.isFinite(value)) return undefined;
  if ((field === 'width' || field === 'height') && value < 0) return undefined;
  const change: Partial<Bounds> = { [field]: value };
  if (lockAspect && (field === 'width' || field === 'height') && current.width > 0 && current.height > 0) {
    const ratio = current.width / current.height;
    if (field === 'width') change.height = Math.max(0, round2(value / ratio));
    else change.width = Math.max(0, round2(value * ratio));
  }
  const changed = (Object.keys(change) as GeometryField[]).some((k) => change[k] !== current[k]);
  return changed ? change : undefined;
}

// ---- tables ----

export const TABLE_MAX_ROWS = 20;
export const TABLE_MAX_COLUMNS = 12;

export function tableGrid(o: JsonObject): string[][] {
  return list(obj(o.table)?.rows).map((r) =>
    list(r.cells).map((c) => {
      const t = c.text;
      return typeof t === 'string' ? t : typeof obj(t)?.plain === 'string' ? String(obj(t)!.plain) : '';
    }),
  );
}

export function tableSize(o: JsonObject): { rows: number; columns: number } {
  const grid = tableGrid(o);
  return { rows: grid.length, columns: grid[0]?.length ?? 0 };
}

export const newCell = (r: number, c: number) => `Row ${r + 1}, Col ${c + 1}`;

export function addRow(grid: string[][]): string[][] {
  const columns = grid[0]?.length ?? 1;
  return [...grid.map((r) => [...r]), Array.from({ length: columns }, (_, c) => newCell(grid.length, c))];
}
export function addColumn(grid: string[][]): string[][] {
  const columns = grid[0]?.length ?? 0;
  return grid.map((r, i) => [...r, newCell(i, columns)]);
}
export const removeRow = (grid: string[][]) => grid.slice(0, -1).map((r) => [...r]);
export const removeColumn = (grid: string[][]) => grid.map((r) => r.slice(0, -1));
export function setCell(grid: string[][], r: number, c: number, text: string): string[][] {
  return grid.map((row, i) => (i === r ? row.map((t, j) => (j === c ? text : t)) : [...row]));
}

export interface TableLimits {
  addRow: boolean;
  removeRow: boolean;
  addColumn: boolean;
  removeColumn: boolean;
}
export function tableLimits(rows: number, columns: number): TableLimits {
  return {
    addRow: rows < TABLE_MAX_ROWS,
    removeRow: rows > 1,
    addColumn: columns < TABLE_MAX_COLUMNS,
    removeColumn: columns > 1,
  };
}
