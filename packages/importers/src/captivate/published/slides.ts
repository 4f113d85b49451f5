// Slides of a published Captivate package: fixed slides (version 11) with positioned objects, and
// block slides (newer) whose items become flow blocks.
import type { Background, ContentBlock, SlideObject, Text } from '@dunmarrow/zoz';
import type { AssetTable } from './assets.js';
import type { CaptivateContext } from './context.js';
import { boundsOf, EMPTY_TEXT, GROUP_CODES, itemVendor, paintOf, statesOf, TEXT_CODES } from './objects.js';
import { stringOf, stringView } from './scan.js';
import type { ScannedCoordinates, ScannedItem, ScannedSlide, ScriptTables } from './tables.js';
import { htmlPlain, htmlText, richText } from './text.js';

export type Json = Record<string, any>;

export interface SlideInput {
  id: string;
  /** The document slide id. */
  slideId: string;
  path: string;
  scanned?: ScannedSlide;
}

/** Items of a slide: its `si` order, then the other items whose slide it is; each once. */
export function slideItems(
  tables: ScriptTables,
  slideKey: string,
): Array<{ id: string; item?: ScannedItem; siType?: number }> {
  const out: Array<{ id: string; item?: ScannedItem; siType?: number }> = [];
  const seen = new Set<string>();
  for (const entry of tables.slides.get(slideKey)?.order ?? []) {
    if (seen.has(entry.name)) continue;
    seen.add(entry.name);
    out.push({
      id: entry.name,
      ...(tables.items.get(entry.name) ? { item: tables.items.get(entry.name) } : {}),
      ...(entry.type !== undefined ? { siType: entry.type } : {}),
    });
  }
  for (const id of itemsBySlide(tables).get(slideKey) ?? []) {
    if (seen.has(id)) continue;
    seen.add(id);
    out.push({ id, item: tables.items.get(id)! });
  }
  return out;
}

const BY_SLIDE = new WeakMap<ScriptTables, Map<string, string[]>>();

/** Item ids by their slide, in item order; built once per script, so a slide never walks every item. */
function itemsBySlide(tables: ScriptTables): Map<string, string[]> {
  let index = BY_SLIDE.get(tables);
  if (index) return index;
  index = new Map();
  for (const id of tables.itemOrder) {
    const slide = tables.items.get(id)!.slide;
    if (slide === undefined) continue;
    const list = index.get(slide);
    if (list) list.push(id);
    else index.set(slide, [id]);
  }
  BY_SLIDE.set(tables, index);
  return index;
}

export function backgroundOf(tables: ScriptTables, assets: AssetTable, slideKey: string): Background | undefined {
  const s = tables.slides.get(slideKey);
  const image = tables.coordinates.get(slideKey)?.imagePath ?? s?.backgroundImage;
  const asset = image ? assets.byPath.get(image.trim()) : undefined;
  if (asset) return { fill: { type: 'image', assetId: asset.id, fit: 'stretch' } };
  if (s?.backgroundColor) return { fill: { type: 'solid', color: s.backgroundColor } };
  return undefined;
}

interface Built {
  object: SlideObject;
  item?: ScannedItem;
}

/** The text of an item, and its source runs counted for the completeness check. */
function itemText(ctx: CaptivateContext, item: ScannedItem | undefined): Text | undefined {
  if (!item) return undefined;
  const rich = stringView(item.fields.get('text'));
  if (rich && /^\{ ?"blocks"/.test(rich)) {
    const r = richText(rich);
    if (r.text) {
      for (const p of r.text.paragraphs ?? []) for (const run of p.runs) if ('text' in run) ctx.texts.add(run.text);
      return r.text;
    }
  }
  if (item.vt) {
    const plain = htmlPlain(item.vt);
    ctx.texts.add(plain);
    return htmlText(item.vt, plain);
  }
  return undefined;
}

/** Builds the fixed-slide objects of a version-11 slide, group members as children. */
export function buildFixedObjects(
  ctx: CaptivateContext,
  tables: ScriptTables,
  assets: AssetTable,
  input: SlideInput,
): SlideObject[] {
  const entries = slideItems(tables, input.id);
  const byId = new Map(entries.map((e) => [e.id, e]));
  const groupOf = (e: { item?: ScannedItem }) => {
    const p = e.item?.parentGroup;
    if (!p || p === e.item?.id) return undefined;
    const parent = byId.get(p);
    const code = parent?.item?.type ?? parent?.siType;
    return parent && code !== undefined && GROUP_CODES.has(code) ? p : undefined;
  };
  const childrenOf = new Map<string, typeof entries>();
  const top: typeof entries = [];
  for (const e of entries) {
    const g = groupOf(e);
    if (!g) top.push(e);
    else if (childrenOf.has(g)) childrenOf.get(g)!.push(e);
    else childrenOf.set(g, [e]);
  }
  const visiting = new Set<string>();
  const build = (list: typeof entries, path: string): SlideObject[] => {
    const out: SlideObject[] = [];
    list.forEach((e, z) => {
      if (visiting.has(e.id)) return;
      visiting.add(e.id);
      const objectPath = `${path}/${out.length}`;
      const built = buildFixedObject(ctx, tables, assets, input, e, z, objectPath);
      if (built) {
        const members = childrenOf.get(e.id);
        if (built.object.type === 'group') {
          const children = members?.length ? build(members, `${objectPath}/children`) : [];
          if (children.length) built.object.children = children;
          else {
            // A group none of whose members could be placed keeps its own box and paint.
            const paint = paintOf(tables.coordinates.get(e.id));
            built.object.type = 'shape';
            built.object.shape = {
              kind: 'rectangle',
              ...(paint?.fill ? { fill: paint.fill } : {}),
              ...(paint?.stroke ? { stroke: paint.stroke } : {}),
            };
            delete built.object.opacity;
          }
        }
        out.push(built.object);
      } else {
        for (const m of childrenOf.get(e.id) ?? []) {
          const t = itemText(ctx, m.item);
          if (t) ctx.texts.name(t.plain);
        }
      }
      visiting.delete(e.id);
    });
    return out;
  };
  return build(top, `${input.path}/objects`);
}

function buildFixedObject(
  ctx: CaptivateContext,
  tables: ScriptTables,
  assets: AssetTable,
  input: SlideInput,
  entry: { id: string; item?: ScannedItem; siType?: number },
  z: number,
  path: string,
): Built | undefined {
  const { item } = entry;
  const coords = tables.coordinates.get(entry.id);
  const code = item?.type ?? entry.siType;
  const text = itemText(ctx, item);
  const spoken = accessibleText(coords);
  const bounds = boundsOf(coords);
  if (!bounds) {
    if (text) ctx.texts.name(text.plain);
    if (spoken) {
      ctx.texts.add(spoken);
      ctx.texts.name(spoken);
    }
    ctx.add(
      'unverified',
      `${input.path}/objects`,
      `Captivate item "${entry.id}" on fixed slide "${input.id}" has a missing or degenerate coordinate box (${coords?.rawBox ?? 'none'}) and could not be placed.`,
      'layout',
    );
    return undefined;
  }
  const kind = item?.tag?.trim() || (code !== undefined ? `type:${code}` : 'object');
  const claimed = ctx.claim(entry.id, kind, `${input.id}:${entry.id}:${z}`);
  const imagePath = coords?.imagePath;
  const isImage = (imagePath !== undefined && (code === 15 || /image/i.test(item?.tag ?? ''))) || code === 15;
  const type: 'image' | 'hotspot' | 'text' | 'group' | 'shape' = isImage
    ? 'image'
    : code === 13
      ? 'hotspot'
      : code !== undefined && TEXT_CODES.has(code)
        ? 'text'
        : code !== undefined && GROUP_CODES.has(code)
          ? 'group'
          : 'shape';
  const paint = paintOf(coords);
  const { states, initialState } = item ? statesOf(ctx, item) : {};
  const vendor = itemVendor(item, coords, z, {
    ...(type === 'hotspot' ? { elementKind: 'hotspot' } : {}),
    ...(paint ? { paint: paint.raw } : {}),
  });
  const object: SlideObject = {
    id: claimed.id,
    ...(item?.name ? { name: item.name } : { name: entry.id }),
    type: 'shape',
    bounds,
    sourceRef: claimed.sourceRef,
  };
  const asset = imagePath ? assets.byPath.get(imagePath) : undefined;
  // The player shows a caption or shape without caption HTML as its own picture with the words
  // drawn in; the words survive only as the item's accessibility text, so they become its text.
  const drawn =
    !text && spoken && imagePath && !(type === 'image' && asset) && type !== 'group' && type !== 'hotspot'
      ? { plain: spoken, paragraphs: spoken.split('\n').map((l) => ({ runs: [{ text: l }] })) }
      : undefined;
  if (drawn)
    ctx.add(
      'lossy',
      path,
      `Captivate item "${entry.id}" was published as a picture (${imagePath}) with its text drawn in; the text was taken from its accessibility text and its font, size and placement are not carried over.`,
      'styling',
    );
  if (type === 'image' && asset) {
    object.type = 'image';
    object.image = { assetId: asset.id };
  } else if (type === 'text') {
    object.type = 'text';
    object.text = text ?? drawn ?? EMPTY_TEXT;
  } else if (type === 'group') {
    object.type = 'group';
  } else {
    object.type = 'shape';
    if (type === 'hotspot') object.nativeKind = 'clickBox';
    object.shape = {
      kind: 'rectangle',
      ...(paint?.fill ? { fill: paint.fill } : {}),
      ...(paint?.stroke ? { stroke: paint.stroke } : {}),
    };
    const shown = text ?? drawn;
    if (shown) object.text = shown;
    if (type === 'shape' && !(type === 'shape' && isImage)) {
      const p0 = item?.fields.get('p0') ?? coords?.fields.get('p0');
      if (p0)
        ctx.add(
          'lossy',
          path,
          `Captivate vector autoshape "${entry.id}" carries p0 path commands that are not reconstructed as SVG pathData; preserved in vendorExtensions.captivate.p0.`,
          'styling',
        );
      else if (code !== undefined && !imagePath)
        ctx.add(
          'lossy',
          path,
          `Captivate autoshape "${entry.id}" (type ${code}) vector outline is not reconstructed; fill and stroke colours are preserved from coord sc/bc.`,
          'styling',
        );
    }
  }
  if (object.type !== 'shape' && paint?.opacity !== undefined) object.opacity = paint.opacity;
  if (states) object.states = states;
  if (initialState) object.initialState = initialState;
  if (hiddenAtStart(coords)) object.initiallyHidden = true;
  if (spoken) {
    ctx.texts.add(spoken);
    object.accessibility = { altText: spoken };
  }
  object.vendorExtensions = { captivate: vendor };
  return { object, ...(item ? { item } : {}) };
}

/** The item's accessibility text (`accstr`), trimmed; blank gives none. */
export function accessibleText(c: ScannedCoordinates | undefined): string | undefined {
  const raw = stringOf(c?.fields.get('accstr'));
  const t = raw
    ?.split(/\r\n|\r|\n/)
    .map((l) => l.replace(/[ \t\u00a0]+/g, ' ').trim())
    .filter(Boolean)
    .join('\n');
  return t || undefined;
}

/** Items the player starts hidden (shown later by a script) carry `visible: 0` in their coordinates. */
function hiddenAtStart(c: ScannedCoordinates | undefined): boolean {
  const v = c?.fields.get('visible');
  if (!v) return false;
  const t = (stringOf(v) ?? v.text).trim();
  return t === '0' || t === 'false';
}

type Role = 'container' | 'image' | 'hotspot' | 'button' | 'radio' | 'checkbox' | 'text' | 'heading' | 'shape';

export function roleOf(
  item: ScannedItem | undefined,
  id: string,
  code: number | undefined,
  hasChildren: boolean,
  imagePath: string | undefined,
): Role {
  const tag = (item?.tag ?? '').trim().toLowerCase();
  const name = (item?.name ?? '').toLowerCase();
  const lid = id.toLowerCase();
  if (tag.startsWith('container'))
    return tag === 'container-image' && !hasChildren && imagePath ? 'image' : 'container';
  if (hasChildren) return 'container';
  if (
    tag.includes('click') ||
    tag.includes('hotspot') ||
    name.includes('click_box') ||
    name.includes('clickbox') ||
    lid.startsWith('click_box') ||
    code === 13
  )
    return 'hotspot';
  if (tag.includes('button') || name.startsWith('button_')) return 'button';
  if (tag.includes('radio')) return 'radio';
  if (tag.includes('checkbox')) return 'checkbox';
  if (tag.includes('image') || code === 15) return 'image';
  if (/subtitle|subheading|body|caption|paragraph|text/.test(tag)) return 'text';
  if (/heading|title/.test(tag)) return 'heading';
  if (code !== undefined && GROUP_CODES.has(code)) return 'container';
  if (code === 15) return 'image';
  if (code === 13) return 'hotspot';
  if (code !== undefined && TEXT_CODES.has(code)) return 'text';
  return 'shape';
}

/** Builds the blocks of a newer slide; returns the blocks and whether any carries geometry. */
export function buildBlocks(
  ctx: CaptivateContext,
  tables: ScriptTables,
  assets: AssetTable,
  input: SlideInput,
  canvas: { width: number; height: number } | undefined,
  targets: Set<string>,
): ContentBlock[] {
  const entries = slideItems(tables, input.id).filter((e) => e.item || tables.coordinates.has(e.id));
  const byId = new Map(entries.map((e) => [e.id, e]));
  const childrenOf = new Map<string, typeof entries>();
  const top: typeof entries = [];
  for (const e of entries) {
    const p = e.item?.parentGroup;
    if (!p || p === e.id || !byId.has(p)) top.push(e);
    else if (childrenOf.has(p)) childrenOf.get(p)!.push(e);
    else childrenOf.set(p, [e]);
  }
  let z = 0;
  const visiting = new Set<string>();
  const build = (list: typeof entries, path: string): ContentBlock[] => {
    const out: ContentBlock[] = [];
    for (const e of list) {
      if (visiting.has(e.id)) continue;
      visiting.add(e.id);
      const here = z++;
      const blockPath = `${path}/${out.length}`;
      const coords = tables.coordinates.get(e.id);
      const code = e.item?.type ?? e.siType;
      const kids = childrenOf.get(e.id) ?? [];
      const role = roleOf(e.item, e.id, code, kids.length > 0, coords?.imagePath);
      const tag = e.item?.tag?.trim();
      const kind = tag || (code !== undefined ? `type:${code}` : role);
      const claimed = ctx.claim(e.id, kind, `${input.id}:${e.id}:${here}`);
      const text = itemText(ctx, e.item);
      const asset = coords?.imagePath ? assets.byPath.get(coords.imagePath) : undefined;
      const captivate = itemVendor(e.item, coords, here);
      captivate.role = role;
      if (e.item?.name) captivate.name = e.item.name;
      const vendor = { captivate };
      // Each block starts as one literal and takes the rest by assignment: spreading a shared head into
      // thousands of blocks gave each its own hidden class, which made every later reader slow.
      const block = (rest: Omit<ContentBlock, 'id'>): ContentBlock =>
        Object.assign({ id: claimed.id, sourceRef: claimed.sourceRef, vendorExtensions: vendor }, rest);
      const bounds = boundsOf(coords);
      if (role === 'container') {
        const blocks = build(kids, `${blockPath}/blocks`);
        if (blocks.length || !asset) out.push(block({ type: 'container', nativeKind: tag ?? 'container', blocks }));
        else out.push(block({ type: 'image', assetId: asset.id }));
      } else if (bounds || targets.has(e.id)) {
        const object: SlideObject = {
          id: ctx.claim(`${e.id}:object`, kind, `${input.id}:${e.id}:object:${here}`).id,
          name: e.item?.name ?? e.id,
          type: 'shape',
          ...(bounds ? { bounds } : {}),
        };
        const paint = paintOf(coords);
        if (role === 'image' && asset) {
          object.type = 'image';
          object.image = { assetId: asset.id };
        } else if (role === 'button') {
          object.type = 'button';
          object.text = text ?? { plain: e.item?.name ?? 'Button' };
          if (paint?.fill)
            object.shape = { kind: 'rectangle', fill: paint.fill, ...(paint.stroke ? { stroke: paint.stroke } : {}) };
        } else if ((role === 'heading' || role === 'text') && text) {
          object.type = 'text';
          object.text = text;
        } else {
          object.shape = {
            kind: 'rectangle',
            ...(role === 'hotspot' ? { nativePreset: tag || 'Click_Box' } : {}),
            ...(paint?.fill ? { fill: paint.fill } : {}),
            ...(paint?.stroke ? { stroke: paint.stroke } : {}),
          };
          if (text) object.text = text;
        }
        if (object.type !== 'shape' && paint?.opacity !== undefined) object.opacity = paint.opacity;
        if (hiddenAtStart(coords)) object.initiallyHidden = true;
        const { states, initialState } = e.item ? statesOf(ctx, e.item) : {};
        if (states) object.states = states;
        if (initialState) object.initialState = initialState;
        out.push(
          block({
            type: 'objects',
            nativeKind: tag || role,
            objects: [object],
            ...(canvas ? { canvas } : {}),
          }),
        );
      } else if (role === 'image' && asset) out.push(block({ type: 'image', assetId: asset.id }));
      else if (role === 'heading') {
        const level = /heading-([1-6])/i.exec(tag ?? '')?.[1];
        out.push(
          block({
            type: 'heading',
            text: text ?? { plain: e.item?.name ?? e.id },
            ...(level ? { headingLevel: Number(level) } : {}),
          }),
        );
      } else if (role === 'text' || text)
        out.push(block({ type: 'text', nativeKind: tag || role, text: text ?? { plain: e.item?.name ?? e.id } }));
      else {
        out.push(block({ type: 'other', nativeKind: tag || role }));
        ctx.add(
          'unmapped',
          blockPath,
          `Captivate 12.x flow item "${e.id}" (${tag || role}) has no direct ContentBlock equivalent.`,
          'layout',
        );
      }
      visiting.delete(e.id);
    }
    return out;
  };
  const blocks = build(top, `${input.path}/blocks`);
  ctx.add(
    'unsupported',
    input.path,
    `Captivate 12.x slide "${input.id}" uses responsive per-breakpoint %/flex CSS placement, which is not statically modelled in ZOZ; items are emitted as flow ContentBlocks with raw css preserved in vendorExtensions.captivate.`,
    'layout',
  );
  return blocks;
}
