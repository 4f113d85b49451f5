// Putting a new object on the slide: the kinds that can be armed, their sizes on a given canvas,
// the box a click or a drag gives, and the names new objects get.

export interface Size {
  width: number;
  height: number;
}
export interface Box extends Size {
  x: number;
  y: number;
}
export interface Point {
  x: number;
  y: number;
}

export interface PlacementSpec {
  /** A placement kind, or "shape:{kind}" for the shape gallery. */
  id: string;
  label: string;
  baseSize: Size;
  minSize: Size;
  /** A line kind: its box may be very flat. */
  line?: boolean;
}

export const REFERENCE_WIDTH = 1280;
export const CLICK_LIMIT = 4;
export const LINE_MIN_HEIGHT = 8;

const kind = (id: string, label: string, w: number, h: number, mw: number, mh: number): PlacementSpec => ({
  id,
  label,
  baseSize: { width: w, height: h },
  minSize: { width: mw, height: mh },
});

export const PLACEMENT_KINDS: readonly PlacementSpec[] = [
  kind('text', 'Text box', 360, 72, 40, 24),
  kind('button', 'Button', 180, 52, 32, 24),
  kind('hotspot', 'Hotspot', 200, 140, 24, 24),
  kind('slider', 'Slider', 320, 48, 60, 24),
  kind('dial', 'Dial', 160, 160, 48, 48),
  kind('input', 'Input field', 320, 48, 60, 24),
  kind('marker', 'Marker', 48, 48, 24, 24),
  kind('scrolling-panel', 'Scrolling panel', 420, 240, 80, 60),
  kind('widget', 'Widget', 760, 360, 320, 200),
  kind('video', 'Video', 640, 360, 80, 45),
  kind('audio', 'Audio', 360, 64, 120, 40),
  kind('image', 'Image', 480, 320, 16, 16),
  kind('slide-number', 'Slide number', 120, 44, 32, 24),
  kind('caption', 'Caption', 420, 56, 40, 24),
  kind('symbol', 'Symbol', 80, 80, 24, 24),
  kind('hyperlink', 'Link', 280, 44, 40, 24),
  kind('table', 'Table', 640, 240, 120, 60),
  kind('web-object', 'Web object', 640, 400, 120, 80),
];

export const DEFAULT_TEXTS = {
  text: 'Text',
  button: 'Button',
  marker: 'Describe this point.',
  scrollingPanel: 'Add your scrolling content here.',
  inputPlaceholder: 'Type your answer',
  caption: 'Caption',
} as const;

/** A kind's spec, with the caller's label and base size when given. */
export function placementSpec(
  id: string,
  override: { label?: string; baseSize?: Size } = {},
): PlacementSpec | undefined {
  const found = PLACEMENT_KINDS.find((k) => k.id === id);
  if (!found) return undefined;
  return {
    ...found,
    ...(override.label ? { label: override.label } : {}),
    ...(override.baseSize ? { baseSize: override.baseSize } : {}),
  };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The base size scaled to the canvas width, shrunk to fit the slide, rounded, at least 1. */
export function defaultSize(spec: PlacementSpec, canvas: Size): Size {
  const k = canvas.width / REFERENCE_WIDTH;
  const w = spec.baseSize.width * k;
  const h = spec.baseSize.height * k;
  const fit = Math.min(1, canvas.width / w, canvas.height / h);
  return { width: Math.max(1, Math.round(w * fit)), height: Math.max(1, Math.round(h * fit)) };
}

/** A box of the given size centred on a point and kept inside the slide. */
export function centredAt(point: Point, size: Size, canvas: Size): Box {
  const x = clamp(point.x - size.width / 2, 0, Math.max(0, canvas.width - size.width));
  const y = clamp(point.y - size.height / 2, 0, Math.max(0, canvas.height - size.height));
  return { x: Math.round(x), y: Math.round(y), width: size.width, height: size.height };
}

/** The box of a drag from start to end, or undefined when it was small enough to be a click. */
export function draggedBox(
  spec: PlacementSpec,
  canvas: Size,
  start: Point,
  end: Point,
  keepRatio: boolean,
): Box | undefined {
  const a = { x: clamp(start.x, 0, canvas.width), y: clamp(start.y, 0, canvas.height) };
  const b = { x: clamp(end.x, 0, canvas.width), y: clamp(end.y, 0, canvas.height) };
  let w = Math.abs(b.x - a.x);
  let h = Math.abs(b.y - a.y);
  if (w < CLICK_LIMIT && h < CLICK_LIMIT) return undefined;
  const sx = b.x >= a.x ? 1 : -1;
  const sy = b.y >= a.y ? 1 : -1;
  if (keepRatio) {
    const base = defaultSize(spec, canvas);
    const ratio = base.width / base.height;
    // The larger of the horizontal extent and the vertical extent times the ratio drives.
    w = Math.max(w, h * ratio);
    h = w / ratio;
    const roomX = sx > 0 ? canvas.width - a.x : a.x;
    const roomY = sy > 0 ? canvas.height - a.y : a.y;
    const shrink = Math.min(1, roomX / w, roomY / h);
    w *= shrink;
    h *= shrink;
  }
  w = Math.max(1, Math.round(w));
  h = Math.max(1, Math.round(h));
  if (spec.line) h = Math.max(h, LINE_MIN_HEIGHT);
  w = Math.min(Math.max(w, spec.minSize.width), canvas.width);
  h = Math.min(Math.max(h, spec.minSize.height), canvas.height);
  let x = sx > 0 ? a.x : a.x - w;
  let y = sy > 0 ? a.y : a.y - h;
  x = clamp(x, 0, canvas.width - w);
  y = clamp(y, 0, canvas.height - h);
  return { x: Math.round(x), y: Math.round(y), width: w, height: h };
}

/** Where a click places the default size: at the point inside the slide, else the visible centre. */
export function clickedBox(spec: PlacementSpec, canvas: Size, point: Point, visibleCentre: Point): Box {
  const size = defaultSize(spec, canvas);
  const inside = point.x >= 0 && point.y >= 0 && point.x <= canvas.width && point.y <= canvas.height;
  return centredAt(inside ? point : visibleCentre, size, canvas);
}

// ---- names ----

/** "{base} {n}", n one more than the highest number already used in that form among siblings. */
export function nextObjectName(base: string, siblingNames: Iterable<string>): string {
  const pattern = new RegExp(`^${base.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} (\\d+)$`);
  let highest = 0;
  for (const name of siblingNames) {
    const m = pattern.exec(name);
    if (m) highest = Math.max(highest, Number(m[1]));
  }
  return `${base} ${highest + 1}`;
}

/** A picture's name from its file name: folders and extension dropped, separators as spaces. */
export function pictureName(fileName: string): string {
  const last = fileName.split(/[\\/]/).pop() ?? '';
  const stem = last.includes('.') ? last.slice(0, last.lastIndexOf('.')) : last;
  const words = stem
    .replace(/[_\-.]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  const cut = [...words].slice(0, 120).join('').trim();
  return cut === '' ? 'Image' : cut;
}

export const PICTURE_FIT: Size = { width: 640, height: 400 };

/** A picture's size: its natural size scaled down to fit 640 × 400, never below 16. */
export function pictureSize(natural: Size): Size {
  const k = Math.min(1, PICTURE_FIT.width / natural.width, PICTURE_FIT.height / natural.height);
  return { width: Math.max(16, Math.round(natural.width * k)), height: Math.max(16, Math.round(natural.height * k)) };
}

// ---- block media widths ----

export const BLOCK_MEDIA_PRESETS = [
  { id: 'small', label: 'Small', percent: 33 },
  { id: 'medium', label: 'Medium', percent: 60 },
  { id: 'large', label: 'Large', percent: 80 },
  { id: 'full', label: 'Full width', percent: 100 },
] as const;

const one = (v: number) => Math.round(v * 10) / 10;

export function widthLabel(percent: number): string {
  const preset = BLOCK_MEDIA_PRESETS.find((p) => Math.abs(p.percent - percent) < 0.05);
  return `${preset ? preset.label : 'Custom'} · ${one(percent)}%`;
}

export type MediaAlign = 'left' | 'center' | 'right';

/** The width a handle drag asks for, as a percentage of the block's column. */
export function draggedWidth(
  pointerX: number,
  column: { left: number; width: number },
  align: MediaAlign,
  snap: boolean,
): number {
  let distance: number;
  if (align === 'left') distance = pointerX - column.left;
  else if (align === 'right') distance = column.left + column.width - pointerX;
  else distance = 2 * Math.abs(pointerX - (column.left + column.width / 2));
  const percent = clamp((distance / column.width) * 100, 10, 100);
  if (!snap) return Math.round(percent);
  let best: number = BLOCK_MEDIA_PRESETS[0].percent;
  for (const p of BLOCK_MEDIA_PRESETS) if (Math.abs(p.percent - percent) < Math.abs(best - percent)) best = p.percent;
  return best;
}

/** The preset a key steps to from the current width, or undefined when there is none that way. */
export function steppedWidth(current: number, key: string): number | undefined {
  if (key === 'Home') return 33;
  if (key === 'End') return 100;
  if (key === 'ArrowRight' || key === 'ArrowUp')
    return BLOCK_MEDIA_PRESETS.find((p) => p.percent > current + 0.05)?.percent;
  if (key === 'ArrowLeft' || key === 'ArrowDown')
    return [...BLOCK_MEDIA_PRESETS].reverse().find((p) => p.percent < current - 0.05)?.percent;
  return undefined;
}
