// Named placements: bounds for a new object that avoid what is already on the slide.
import { reject } from '../errors';
import { boundsOf, objectOfKind } from '@dunmarrow/zoz';
import { isObject } from '../json';
import { round2 } from './frame';

export type Box = { x: number; y: number; width: number; height: number };

export type PlacementItem =
  | { kind: 'text'; text: string; fontSizePt?: number }
  | { kind: 'shape'; shapeKind: string; text?: string; fontSizePt?: number }
  | { kind: 'button'; label: string; fontSizePt?: number }
  | { kind: 'fixed'; width: number; height: number }
  | { kind: 'asset'; width?: number; height?: number };

export interface PlacementResult {
  bounds: Box;
  stack: 'top' | 'bottom';
  placeholderId?: string;
  warnings: string[];
}

const rbox = (b: Box): Box => ({ x: round2(b.x), y: round2(b.y), width: round2(b.width), height: round2(b.height) });
const overlaps = (a: Box, b: Box) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// Object lists come straight from the course: entries that are not records are passed over.
function boxOf(o: unknown): Box | undefined {
  const b = isObject(o) ? boundsOf(o.bounds) : undefined;
  return b && { x: b.x, y: b.y, width: b.width, height: b.height };
}

export function overlapWarnings(existing: readonly unknown[], result: Box): string[] {
  const out: string[] = [];
  for (const o of existing) {
    const view = objectOfKind(o, ['text', 'image']);
    if (!view) continue;
    const b = boxOf(view);
    if (!b || !overlaps(b, result)) continue;
    const name = typeof view.name === 'string' && view.name.trim() !== '' ? ` ("${view.name}")` : '';
    out.push(
      `Placement overlaps existing ${view.type} object ${view.id}${name} at (${round2(b.x)}, ${round2(b.y)}, ${round2(b.width)}x${round2(b.height)}).`,
    );
  }
  return out;
}

const pxOf = (pt: number | undefined) => ((typeof pt === 'number' && pt > 0 ? pt : 14) * 4) / 3;

export function textHeight(text: string, width: number, fontSizePt?: number): number {
  const px = pxOf(fontSizePt);
  const usable = Math.max(px, width - 32);
  const perLine = Math.max(1, Math.floor(usable / (px * 0.55)));
  const lines = text.split('\n').reduce((n, line) => n + Math.max(1, Math.ceil(line.trim().length / perLine)), 0);
  return (Math.max(1, lines) + 0.5) * px * 1.3 + 16;
}

function itemSize(item: PlacementItem, area: Box, W: number, H: number): { width: number; height: number } {
  const clamp = (w: number, h: number) => ({
    width: Math.min(Math.max(1, w), area.width),
    height: Math.min(Math.max(1, h), area.height),
  });
  switch (item.kind) {
    case 'fixed':
      return clamp(item.width, item.height);
    case 'button': {
      const px = pxOf(item.fontSizePt);
      const width = Math.round(
        Math.min(Math.max(item.label.trim().length * px * 0.55 + 48, 140), Math.max(280, 0.3 * W)),
      );
      return clamp(width, Math.round(Math.max(44, (48 / 720) * H)));
    }
    case 'shape': {
      if (item.shapeKind === 'line' || item.shapeKind === 'elbowConnector')
        return clamp(Math.round(0.3 * W), Math.round(Math.max(24, 0.04 * H)));
      if (item.text !== undefined && item.text !== '') {
        const width = Math.min(area.width, Math.round(0.25 * W));
        return clamp(width, Math.max(Math.round(0.28 * H), Math.ceil(textHeight(item.text, width, item.fontSizePt))));
      }
      if (['arrow', 'doubleArrow', 'banner'].includes(item.shapeKind))
        return clamp(Math.round(0.25 * W), Math.round(0.14 * H));
      const side = Math.round(0.28 * Math.min(W, H));
      return clamp(side, side);
    }
    case 'text': {
      const width = Math.min(area.width, Math.round(0.75 * W));
      return clamp(width, Math.ceil(textHeight(item.text, width, item.fontSizePt)));
    }
    default:
      return { width: area.width, height: area.height };
  }
}

/** Fits an item of known size into an area, keeping its aspect and centring it. */
export function aspectFit(area: Box, width?: number, height?: number): Box {
  if (!width || !height || !(width > 0) || !(height > 0)) return rbox(area);
  const scale = Math.min(area.width / width, area.height / height);
  const w = width * scale;
  const h = height * scale;
  const fitted = rbox({ x: area.x + (area.width - w) / 2, y: area.y + (area.height - h) / 2, width: w, height: h });
  if (
    ![fitted.x, fitted.y, fitted.width, fitted.height].every(Number.isFinite) ||
    !(fitted.width > 0) ||
    !(fitted.height > 0)
  ) {
    throw reject(
      '/placement',
      'Image aspect ratio cannot produce positive bounds at two-decimal precision.',
      'Try: use a less extreme image aspect ratio or a larger placement area.',
    );
  }
  return fitted;
}

const itemWord = (item: PlacementItem) =>
  item.kind === 'button' ? 'button' : item.kind === 'shape' ? 'shape' : item.kind === 'text' ? 'text box' : 'object';

function slotSearch(
  area: Box,
  size: { width: number; height: number },
  anchor: 'center' | 'beside-text' | 'below-text',
  item: PlacementItem,
  existing: readonly unknown[],
  W: number,
  placement: string,
  warnings: string[],
): Box {
  let first: { x: number; y: number };
  if (anchor === 'center')
    first = { x: area.x + (area.width - size.width) / 2, y: area.y + (area.height - size.height) / 2 };
  else if (anchor === 'beside-text')
    first = { x: item.kind === 'text' ? area.x : area.x + (area.width - size.width) / 2, y: area.y };
  else first = { x: area.x, y: area.y };
  const m = 0.02 * W;
  const obstacles = existing
    .map(boxOf)
    .filter((b): b is Box => b !== undefined && b.width > 0 && b.height > 0 && overlaps(b, area))
    .filter(
      (b) =>
        !(
          b.x <= area.x &&
          b.y <= area.y &&
          b.x + b.width >= area.x + area.width &&
          b.y + b.height >= area.y + area.height
        ),
    );
  const make = (x: number, y: number): Box => ({ x, y, width: size.width, height: size.height });
  if (obstacles.length === 0) return rbox(make(first.x, first.y));
  const fits = (c: Box) => {
    const inside =
      c.x >= area.x - 0.01 &&
      c.y >= area.y - 0.01 &&
      c.x + c.width <= area.x + area.width + 0.01 &&
      c.y + c.height <= area.y + area.height + 0.01;
    if (!inside) return false;
    return !obstacles.some((o) =>
      overlaps(c, {
        x: o.x - m + 0.01,
        y: o.y - m + 0.01,
        width: o.width + 2 * m - 0.02,
        height: o.height + 2 * m - 0.02,
      }),
    );
  };
  const candidates: Array<{ x: number; y: number }> = [];
  if (anchor === 'center') {
    candidates.push(first);
    obstacles
      .map((o) => o.y + o.height + m)
      .sort((a, b) => a - b)
      .forEach((y) => candidates.push({ x: first.x, y }));
    obstacles
      .map((o) => o.y - m - size.height)
      .sort((a, b) => b - a)
      .forEach((y) => candidates.push({ x: first.x, y }));
  } else {
    const xs = [first.x, ...obstacles.map((o) => o.x + o.width + m), ...(anchor === 'below-text' ? [area.x] : [])].sort(
      (a, b) => a - b,
    );
    const ys = [first.y, ...obstacles.map((o) => o.y + o.height + m)].sort((a, b) => a - b);
    if (anchor === 'below-text') for (const y of ys) for (const x of xs) candidates.push({ x, y });
    else for (const x of xs) for (const y of ys) candidates.push({ x, y });
  }
  for (const c of candidates) if (fits(make(c.x, c.y))) return rbox(make(c.x, c.y));
  const fallback = rbox(make(first.x, first.y));
  warnings.push(
    `The "${placement}" area is full, so the new ${itemWord(item)} was placed over existing objects at (${fallback.x}, ${fallback.y}, ${fallback.width}x${fallback.height}). Move or resize it with set_object_geometry, or pass exact bounds.`,
  );
  return fallback;
}

export function placeObject(
  placement: string,
  canvas: { width: number; height: number },
  existing: readonly unknown[],
  item?: PlacementItem,
): PlacementResult {
  const { width: W, height: H } = canvas;
  if (!(W > 0) || !(H > 0))
    throw reject(
      '/placement',
      'Slide has no positive canvas width and height for fixed placement.',
      'Try: use a slide with a fixed or responsive canvas size, or use placement "center" on a block-layout slide.',
    );
  const warnings: string[] = [];
  if (placement.startsWith('placeholder:') && placement.length > 'placeholder:'.length) {
    const id = placement.slice('placeholder:'.length).trim();
    const o = existing.find((e) => isObject(e) && e.id === id);
    if (!isObject(o))
      throw reject(
        '/placement',
        `Placeholder object "${id}" was not found on the target slide or layer.`,
        'Try: call get_slide first and pass an existing image object id in "placeholder:<objectId>".',
      );
    const b = boxOf(o);
    if (o.type !== 'image' || !b) {
      throw reject(
        '/placement',
        `Object "${id}" has type "${String(o.type)}" and cannot be used as an image placeholder.`,
        'Try: pass the id of an image object in "placeholder:<objectId>", or use a named placement such as "beside-text" or "center".',
      );
    }
    return { bounds: b, stack: 'top', placeholderId: id, warnings };
  }
  const sized = (area: Box, anchor: 'center' | 'beside-text' | 'below-text'): Box => {
    if (!item || item.kind === 'asset')
      return aspectFit(
        area,
        item?.kind === 'asset' ? item.width : undefined,
        item?.kind === 'asset' ? item.height : undefined,
      );
    return slotSearch(area, itemSize(item, area, W, H), anchor, item, existing, W, placement, warnings);
  };
  let bounds: Box;
  let stack: 'top' | 'bottom' = 'top';
  switch (placement) {
    case 'full-bleed':
      bounds = aspectFit(
        { x: 0, y: 0, width: W, height: H },
        item?.kind === 'asset' ? item.width : undefined,
        item?.kind === 'asset' ? item.height : undefined,
      );
      stack = 'bottom';
      break;
    case 'center':
      bounds = sized({ x: 0.1 * W, y: 0.15 * H, width: 0.8 * W, height: 0.7 * H }, 'center');
      break;
    case 'beside-text':
    case 'beside-text:right':
    case 'beside-text:left':
      bounds = sized(
        { x: placement === 'beside-text:left' ? 0.05 * W : 0.5 * W, y: 0.25 * H, width: 0.45 * W, height: 0.7 * H },
        'beside-text',
      );
      break;
    case 'below-text': {
      const texts = existing
        .filter((o) => isObject(o) && o.type === 'text')
        .map(boxOf)
        .filter((b): b is Box => b !== undefined);
      const top = Math.max(0.25 * H, ...texts.map((b) => b.y + b.height));
      const y = Math.min(top + (texts.length > 0 ? 0.03 * H : 0), 0.95 * H - 0.12 * H);
      const height = Math.max(0.95 * H - y, 0.12 * H);
      bounds = sized({ x: 0.05 * W, y, width: 0.9 * W, height }, 'below-text');
      break;
    }
    default:
      throw reject(
        '/placement',
        `Unknown placement "${placement}".`,
        'Try: use one of "center", "full-bleed", "beside-text", "below-text", "grid", or "placeholder:<objectId>".',
      );
  }
  warnings.push(...overlapWarnings(existing, bounds));
  return { bounds, stack, warnings };
}

/** Cells of an image grid of 1 to 6 images, each image fitted to its cell. */
export function gridPlacement(
  count: number,
  canvas: { width: number; height: number },
  sizes: Array<{ width?: number; height?: number }>,
): Box[] {
  if (!Number.isInteger(count) || count < 1 || count > 6) {
    throw reject(
      '/assetIds',
      `Grid placement requires between 1 and 6 images, but ${count} were given.`,
      'pass 1 to 6 assetIds to insertImages with placement "grid".',
    );
  }
  const { width: W, height: H } = canvas;
  const columns = count <= 3 ? count : count === 4 ? 2 : 3;
  const rows = count <= 3 ? 1 : 2;
  const gapX = columns > 1 ? 0.02 * W : 0;
  const gapY = rows > 1 ? 0.02 * H : 0;
  const cellW = (0.9 * W - gapX * (columns - 1)) / columns;
  const cellH = (0.9 * H - gapY * (rows - 1)) / rows;
  return Array.from({ length: count }, (_, k) => {
    const cell = {
      x: 0.05 * W + (k % columns) * (cellW + gapX),
      y: 0.05 * H + Math.floor(k / columns) * (cellH + gapY),
      width: cellW,
      height: cellH,
    };
    return aspectFit(cell, sizes[k]?.width, sizes[k]?.height);
  });
}
