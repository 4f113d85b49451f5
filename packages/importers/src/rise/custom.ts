// Custom Rise blocks: a layout document of positioned items, read as objects on a small canvas.
import type { ContentBlock, SlideObject } from '@dunmarrow/zoz';
import type { Json } from './context.js';
import type { BlockMaker } from './block-maker.js';

function lookup(table: unknown, key: unknown): Json | undefined {
  if (key && typeof key === 'object') return key as Json;
  if (typeof key !== 'string' && typeof key !== 'number') return undefined;
  if (Array.isArray(table))
    return table.find((t) => t && typeof t === 'object' && String((t as Json).id) === String(key));
  if (table && typeof table === 'object') {
    const hit = (table as Json)[String(key)];
    return hit && typeof hit === 'object' ? hit : undefined;
  }
  return undefined;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const r3 = (n: number) => Math.round(n * 1000) / 1000;

function stateOf(item: Json): Json {
  return item.states?.default ?? item.defaultState ?? item.state ?? item;
}

function richTextLines(doc: unknown): string[] {
  const lines: string[] = [];
  const walk = (node: unknown, depth: number): string => {
    if (depth > 64 || !node || typeof node !== 'object') return '';
    const n = node as Json;
    if (typeof n.text === 'string') return n.text;
    const kids: unknown[] = Array.isArray(n.content) ? n.content : Array.isArray(n.children) ? n.children : [];
    const parts = kids.map((k) => walk(k, depth + 1));
    const joined = parts.join('');
    if (n.type === 'paragraph' || n.type === 'heading') {
      lines.push(joined.replace(/\s+/g, ' ').trim());
      return '';
    }
    return joined;
  };
  const rest = walk(typeof doc === 'string' ? safeParse(doc) : doc, 0);
  if (rest.trim()) lines.push(rest.replace(/\s+/g, ' ').trim());
  return lines.filter(Boolean);
}

function safeParse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function readCustomBlock(m: BlockMaker, item: Json, path: string, nativeKind: string): ContentBlock | undefined {
  const ctx = m.ctx;
  const mondrian = m.page.mondrian;
  const docId = item.blockumentId ?? item.items?.[0]?.blockumentId;
  const doc = lookup(mondrian?.blockuments, docId);
  if (!doc) return undefined;
  const items = mondrian?.items ?? doc.items;
  const visited = new Set<string>();
  const childrenOf = (node: Json): Json[] => {
    const order: unknown[] = Array.isArray(node.visualOrder)
      ? node.visualOrder
      : Array.isArray(node.children)
        ? node.children
        : [];
    return order.map((ref) => lookup(items, ref)).filter((c): c is Json => !!c && !c.removed && !c.deleted);
  };
  let top = childrenOf(doc);
  let ox = 0;
  let oy = 0;
  let width: number;
  let height: number;
  if (top.length === 1 && top[0]!.type === 'group') {
    const s = stateOf(top[0]!);
    width = num(s.width) ?? 0;
    height = num(s.height) ?? 0;
    if (top[0]!.id !== undefined) visited.add(String(top[0]!.id));
    top = childrenOf(top[0]!);
  } else {
    const boxes = top.map(stateOf).filter((s) => num(s.x) !== undefined && num(s.y) !== undefined);
    ox = Math.min(...boxes.map((s) => s.x));
    oy = Math.min(...boxes.map((s) => s.y));
    width = Math.max(...boxes.map((s) => s.x + (num(s.width) ?? 0))) - ox;
    height = Math.max(...boxes.map((s) => s.y + (num(s.height) ?? 0))) - oy;
  }
  if (!(width > 0 && height > 0)) return undefined;
  let dropped = 0;
  const convert = (node: Json, bx: number, by: number, index: number): SlideObject | undefined => {
    const key = node.id !== undefined ? String(node.id) : undefined;
    if (key !== undefined) {
      if (visited.has(key)) return undefined;
      visited.add(key);
    }
    const s = stateOf(node);
    const x = num(s.x);
    const y = num(s.y);
    const w = num(s.width);
    const h = num(s.height);
    if (x === undefined || y === undefined || w === undefined || h === undefined) {
      dropped++;
      return undefined;
    }
    const claimed = ctx.claim(node.id, 'rise-mondrian-item', `${String(docId)}.item`, index);
    const obj: SlideObject = {
      id: claimed.id,
      type: 'other',
      bounds: { x: r3(x - bx), y: r3(y - by), width: r3(Math.max(0, w)), height: r3(Math.max(0, h)) },
      sourceRef: claimed.sourceRef,
    };
    const rot = num(s.rotation);
    if (rot) obj.rotationDeg = ((rot % 360) + 360) % 360;
    const opacity = num(s.opacity);
    if (opacity !== undefined && opacity >= 0 && opacity < 1) obj.opacity = opacity;
    if (node.initialVisible === false) obj.initiallyHidden = true;
    const fills: Json[] = Array.isArray(node.fills) ? node.fills : node.fill ? [node.fill] : [];
    const imageFill = fills.find((f) => f?.type === 'image');
    if (node.type === 'group') {
      obj.type = 'group';
      const kids = childrenOf(node)
        .map((c, n) => convert(c, bx, by, n))
        .filter((c): c is SlideObject => !!c);
      if (!kids.length) return undefined;
      obj.children = kids;
      return obj;
    }
    if (node.type === 'image' || imageFill) {
      const media =
        (Array.isArray(node.assets) ? node.assets[0] : undefined) ??
        imageFill?.media?.image ??
        imageFill?.image ??
        node.media?.image;
      const assetId = ctx.media(media, path);
      const asset = assetId ? [...ctx.assets.values()].find((a) => a.id === assetId) : undefined;
      if (!asset || asset.availability !== 'present') {
        dropped++;
        return undefined;
      }
      obj.type = 'image';
      obj.image = { assetId: asset.id };
      const alt = node.alt ?? node.altText ?? media?.alt;
      if (typeof alt === 'string' && alt.trim()) obj.accessibility = { altText: alt.trim() };
      return obj;
    }
    if (node.type === 'shape') {
      obj.type = 'shape';
      const preset = String(node.preset ?? node.shape ?? 'rectangle');
      const kind = /^rect/i.test(preset) ? 'rectangle' : /^(ellipse|oval|circle)/i.test(preset) ? 'ellipse' : 'other';
      obj.shape = { kind, ...(kind === 'other' ? { nativePreset: preset } : {}) };
      const colour = fills.find(
        (f) => f?.type === 'color' && typeof f.color === 'string' && /^#[0-9A-Fa-f]{6}$/.test(f.color),
      );
      if (colour) obj.shape.fill = { type: 'solid', color: colour.color.toUpperCase() };
      const lines = richTextLines(node.richText ?? node.text);
      if (lines.length) obj.text = { plain: lines.join('\n'), paragraphs: lines.map((l) => ({ runs: [{ text: l }] })) };
      return obj;
    }
    dropped++;
    return undefined;
  };
  const objects = top.map((c, n) => convert(c, ox, oy, n)).filter((o): o is SlideObject => !!o);
  if (dropped)
    ctx.add(
      'lossy',
      path,
      `${dropped} item(s) in this custom block are of a kind Pelmar does not read, or name a picture that is not in the package, and were left out. [rise.custom-block-item]`,
      'content',
    );
  if (!objects.length) return undefined;
  const { id, sourceRef } = m.next(nativeKind, item.id);
  if (objects.length === 1 && objects[0]!.type === 'image') {
    ctx.add(
      'lossy',
      path,
      'A custom block holding one picture was imported as an image block; its custom sizing and position were not kept. [rise.custom-block]',
      'layout',
    );
    return { id, type: 'image', nativeKind: 'custom/mondrian', assetId: objects[0]!.image!.assetId, sourceRef };
  }
  ctx.add(
    'lossy',
    path,
    'A custom block was imported with its authored positions; Rise resizes it to the screen, which Pelmar does not reproduce yet. [rise.custom-block]',
    'layout',
  );
  return { id, type: 'objects', nativeKind, canvas: { width: r3(width), height: r3(height) }, objects, sourceRef };
}
