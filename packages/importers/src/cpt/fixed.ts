// Slides that hold one fixed canvas: detection, background and absolutely placed items.
import type { Background, Fill, SlideObject, Stroke, Trigger } from '@dunmarrow/zoz';
import { ObjectType, PropertyId, type ObjectRecord } from '@dunmarrow/cpt-engine';
import type { CptImporter } from './context.js';
import { arr, at, isObj, num, obj, str, type Json } from './json.js';
import { readItem, isStateVisual, newScope } from './blocks.js';
import { findBlocks, readRichText } from './rich-text.js';
import { readTriggers } from './triggers.js';
import { gradientAngle } from '@dunmarrow/cpt-engine';
import { isValidPathData, MAX_PATH_CHARS } from './shape-path.js';
import { FILL_CLASS, readSlideBackground } from './backgrounds.js';

const IGNORED = new Set([193, 194, 55, 634, 691, 667]);
const GEOMETRY = [121, 212, 227, 99];
const CONSTRAINTS = 2242;
const ACTIVE = 2104;

export interface FixedCanvas {
  container: ObjectRecord;
  list: ObjectRecord;
  width: number;
  height: number;
  owners: ObjectRecord[];
  background?: ObjectRecord;
}

function typedGeometry(
  ctx: CptImporter,
  o: ObjectRecord,
): { x: number; y: number; width: number; height: number } | undefined {
  const [x, y, width, height] = GEOMETRY.map((p) => ctx.number(o, p, 5));
  if (x === undefined || y === undefined || width === undefined || height === undefined) return undefined;
  return { x, y, width, height };
}

function boxOf(v: unknown): { x: number; y: number; width: number; height: number } | undefined {
  const b = obj(v);
  const x = num(b?.left) ?? num(b?.x);
  const y = num(b?.top) ?? num(b?.y);
  const width = num(b?.width);
  const height = num(b?.height);
  if (x === undefined || y === undefined || width === undefined || height === undefined || width <= 0 || height <= 0)
    return undefined;
  return { x, y, width, height };
}

function ownedLists(ctx: CptImporter, o: ObjectRecord): ObjectRecord[] {
  return ctx.list(o).filter((c) => c.type === ObjectType.SLOT_LIST && ctx.parentOf(c) === o.id);
}

/** The slide's fixed canvas, or undefined when the slide is responsive. */
export function detectFixedCanvas(ctx: CptImporter, slide: ObjectRecord, report = false): FixedCanvas | undefined {
  const lists = ownedLists(ctx, slide);
  if (lists.length > 1) {
    if (report)
      ctx.omit('ambiguous', 'Ambiguous ordered lists in the fixed canvas ownership chain.', {
        record: slide,
        aspect: 'layout',
      });
    return undefined;
  }
  if (!lists.length) return undefined;
  const owners: ObjectRecord[] = [lists[0]!];
  let holder = lists[0]!;
  let candidates = ctx.list(holder).filter((c) => !IGNORED.has(c.type));
  if (
    candidates.length === 1 &&
    candidates[0]!.type === ObjectType.CONTAINER &&
    ctx.text(candidates[0]!, PropertyId.CONTAINER_KIND) === 'cp-custom-widget-container'
  ) {
    const wrapper = candidates[0]!;
    if (ctx.layout(wrapper)?.shouldRender === false) return undefined;
    const inner = ownedLists(ctx, wrapper);
    if (inner.length !== 1) return undefined;
    owners.push(wrapper, inner[0]!);
    holder = inner[0]!;
    candidates = ctx.list(holder).filter((c) => !IGNORED.has(c.type));
  }
  if (candidates.length !== 1) return undefined;
  const container = candidates[0]!;
  if (container.type !== ObjectType.CONTAINER || ctx.text(container, PropertyId.CONTAINER_KIND) !== 'cp-custom-widget')
    return undefined;
  const layout = ctx.layout(container);
  if (layout?.shouldRender === false) return undefined;
  const box = typedGeometry(ctx, container) ?? boxOf(layout?.sizeNPos);
  if (!box || box.x !== 0 || box.y !== 0 || !(box.width > 0) || !(box.height > 0)) return undefined;
  const canvasLists = ownedLists(ctx, container);
  if (canvasLists.length !== 1) return undefined;
  const fills = ctx.owned(container, FILL_CLASS).filter((f) => ctx.flag(f, ACTIVE) === true);
  if (fills.length > 1 && report)
    ctx.omit('ambiguous', 'The fixed canvas has more than one active background fill.', {
      record: container,
      aspect: 'styling',
    });
  const invisible = [...owners, container].some((o) => ctx.flag(o, PropertyId.VISIBLE) === false);
  const background =
    fills.length === 1 && !invisible && (fills[0]!.value(2117, 3) ?? fills[0]!.value(2116, 5)) !== 0
      ? fills[0]
      : undefined;
  return {
    container,
    list: canvasLists[0]!,
    width: box.width,
    height: box.height,
    owners: [...owners, container],
    ...(background ? { background } : {}),
  };
}

interface FixedScope {
  hidden: boolean;
  seen: Set<number>;
  triggers: Trigger[];
  objects: SlideObject[];
  depth: number;
}

const SHAPE_KINDS: Record<string, string> = {
  RECTANGLE: 'rectangle',
  ELLIPSE: 'ellipse',
  LINE: 'line',
  ROUNDED_RECTANGLE: 'roundedRectangle',
  BLOCK_ARROW: 'arrow',
};
const fmt = (n: number) => String(Math.round(n * 1000) / 1000);

function lineEnds(abstract: Json | undefined): { x1: number; y1: number; x2: number; y2: number } | undefined {
  const cp = obj(abstract?.controlPoints) ?? obj(at(abstract, 'lineProps', 'controlPoints'));
  const o = obj(cp?.origin);
  const e = obj(cp?.end);
  const ok = (p: Json | undefined) =>
    num(p?.left) !== undefined && num(p?.top) !== undefined && p?.leftRelativeTo === 1 && p?.topRelativeTo === 1;
  if (!ok(o) || !ok(e)) return undefined;
  return { x1: num(o!.left)!, y1: num(o!.top)!, x2: num(e!.left)!, y2: num(e!.top)! };
}

export async function readFixedItems(
  ctx: CptImporter,
  canvas: FixedCanvas,
  triggers: Trigger[],
): Promise<SlideObject[]> {
  const scope: FixedScope = { hidden: false, seen: new Set(), triggers, objects: [], depth: 0 };
  for (const owner of canvas.owners) {
    if (readTriggers(ctx, owner, { name: ctx.displayName(owner) }).length)
      ctx.omit('unsupported', 'Actions attached to the fixed canvas are not mapped.', {
        record: owner,
        aspect: 'interactions',
      });
  }
  await readList(ctx, canvas.list, scope);
  return scope.objects;
}

async function readList(ctx: CptImporter, list: ObjectRecord, scope: FixedScope): Promise<void> {
  if (scope.depth > 64) return;
  const hidden =
    scope.hidden || ctx.flag(list, PropertyId.VISIBLE) === false || ctx.layout(list)?.shouldRender === false;
  for (const id of ctx.childIds(list)) {
    const item = ctx.get(id);
    if (!item) {
      ctx.omit('invalidSource', `Missing or invalid fixed child reference ${id}.`, { record: list, aspect: 'content' });
      continue;
    }
    if (scope.seen.has(item.id)) continue;
    scope.seen.add(item.id);
    if (IGNORED.has(item.type) || isStateVisual(ctx, item)) continue;
    const layout = ctx.layout(item);
    if (layout?.shouldRender === false) continue;
    if (item.type === ObjectType.SLOT_LIST) {
      await readList(ctx, item, { ...scope, hidden, depth: scope.depth + 1 });
      continue;
    }
    const omit = (
      message: string,
      reason: 'unsupported' | 'invalidSource' = 'unsupported',
      aspect: 'content' | 'styling' | 'layout' | 'states' = 'content',
    ) => ctx.omit(reason, message, { record: item, aspect });
    if (ctx.parentOf(item) !== list.id) {
      omit('Invalid fixed-item ownership.', 'invalidSource');
      continue;
    }
    if (item.type === ObjectType.CONTAINER) {
      omit('Nested fixed groups are not mapped.');
      continue;
    }
    if (![ObjectType.IMPORTED_SHAPE, ObjectType.TEXT, ObjectType.IMAGE, ObjectType.BUTTON].includes(item.type as 15)) {
      omit('Unrecognized fixed item.');
      continue;
    }
    if (layout === null) {
      omit('Invalid fixed-layout JSON retained without guessing an appearance.', 'invalidSource');
      continue;
    }
    const object = await readFixedItem(ctx, item, layout ?? {}, hidden, scope, omit);
    if (object) scope.objects.push(object);
  }
}

async function readFixedItem(
  ctx: CptImporter,
  item: ObjectRecord,
  layout: Json,
  hidden: boolean,
  scope: FixedScope,
  omit: (m: string, r?: 'unsupported' | 'invalidSource', a?: 'content' | 'styling' | 'layout' | 'states') => void,
): Promise<SlideObject | undefined> {
  const abstract = obj(layout.abstractObjData);
  const preset = str(layout.shapeId) ?? str(abstract?.shapeId);
  const constraints = item.value(CONSTRAINTS, 13);
  const constrained = Array.isArray(constraints) && constraints.some((c) => GEOMETRY.includes(c as number));
  const typed = typedGeometry(ctx, item);
  let bounds = constrained
    ? (boxOf(layout.transformInfo) ?? boxOf(layout.sizeNPos))
    : typed && typed.width > 0 && typed.height > 0
      ? typed
      : undefined;
  let lineBox:
    | { width: number; height: number; dx: number; dy: number; x1: number; y1: number; x2: number; y2: number }
    | undefined;
  if (item.type === ObjectType.IMPORTED_SHAPE && preset === 'LINE') {
    const ends = lineEnds(abstract);
    if (ends) {
      const dx = Math.min(ends.x1, ends.x2);
      const dy = Math.min(ends.y1, ends.y2);
      lineBox = { ...ends, dx, dy, width: Math.abs(ends.x2 - ends.x1), height: Math.abs(ends.y2 - ends.y1) };
      const origin = constrained ? boxOrigin(layout) : typed;
      const keepTyped =
        !constrained &&
        typed &&
        (Math.abs(typed.width - lineBox.width) > 0.5 || Math.abs(typed.height - lineBox.height) > 0.5);
      const zero = lineBox.width === 0 && lineBox.height === 0;
      if (origin && !keepTyped && !zero)
        bounds = { x: origin.x + dx, y: origin.y + dy, width: lineBox.width, height: lineBox.height };
      else if (keepTyped || zero) {
        bounds = typed && typed.width > 0 && typed.height > 0 ? typed : undefined;
        lineBox = undefined;
      }
    }
  }
  if (!bounds) {
    omit(
      constrained
        ? 'Layout geometry of a constraint-placed fixed item is unavailable.'
        : 'Typed fixed-item geometry is unavailable.',
      'invalidSource',
      'layout',
    );
    return undefined;
  }
  const visible = ctx.flag(item, PropertyId.VISIBLE);
  const common: Record<string, unknown> = {
    id: ctx.idOf(item),
    bounds,
    ...(ctx.name(item) ? { name: ctx.name(item) } : {}),
    ...(hidden || visible === false ? { initiallyHidden: true } : {}),
    sourceRef: ctx.ref(item),
  };
  const info = obj(layout.transformInfo);
  const angle = info?.rotationAngle ?? layout.rotationAngle;
  if (angle !== undefined) {
    if (typeof angle !== 'number' || !Number.isFinite(angle))
      omit('Invalid fixed-item rotation.', 'invalidSource', 'layout');
    else {
      const r = ((angle % 360) + 360) % 360;
      if (r !== 0) common.rotationDeg = r;
    }
  }
  for (const flip of ['flipHorizontal', 'flipVertical']) {
    const v = info?.[flip];
    if (v === undefined) continue;
    if (typeof v === 'boolean') {
      if (v) common[flip] = true;
    } else omit(`Invalid fixed-item ${flip}.`, 'invalidSource', 'layout');
  }
  const itemTriggers = readTriggers(ctx, item, { name: ctx.displayName(item), objectId: ctx.idOf(item) });
  scope.triggers.push(...itemTriggers);
  const vendor = {
    captivateModern: {
      layout: preset ?? ctx.role(item) ?? String(item.type),
      rawLayout: JSON.stringify(layout).slice(0, 65536),
    },
  };

  if (item.type === ObjectType.IMAGE || item.type === ObjectType.BUTTON) {
    const block = await readItem(ctx, item, newScope([]));
    const made = block?.objects?.[0];
    if (!made) {
      omit('Fixed media/button item is unavailable.');
      return undefined;
    }
    const states = (made.states ?? []).filter((state) => {
      const stateRecord = ctx.get(Number(/^\d+/.exec(state.sourceRef?.id ?? '')?.[0]));
      const dropState = (message: string) =>
        ctx.omit('unsupported', message, { record: stateRecord ?? item, aspect: 'states' });
      const own = typed && typed.width > 0 && typed.height > 0 ? typed : undefined;
      if (!own) {
        dropState(`Fixed image state ${state.name} has unavailable typed geometry.`);
        return false;
      }
      for (const visual of state.objects ?? []) {
        const record = ctx.get(Number(/^\d+/.exec(visual.sourceRef?.id ?? '')?.[0]));
        const box = record ? typedGeometry(ctx, record) : undefined;
        if (!box || !(box.width > 0) || !(box.height > 0)) {
          dropState(`Fixed image state ${state.name} has unavailable visual geometry.`);
          return false;
        }
        visual.bounds = box;
      }
      state.bounds = own;
      return true;
    });
    const fixedObject = {
      ...made,
      ...common,
      vendorExtensions: {
        captivateModern: { ...vendor.captivateModern, itemSource: block.vendorExtensions?.captivateModern ?? {} },
      },
    } as SlideObject;
    if (states.length) fixedObject.states = states;
    else delete fixedObject.states;
    if (fixedObject.initialState && !states.some((st) => st.name === fixedObject.initialState))
      delete fixedObject.initialState;
    return fixedObject;
  }
  const textOf = (): ReturnType<typeof readRichText> | 'fail' => {
    if (item.type === ObjectType.TEXT) {
      const rich = item.value(PropertyId.RICH_TEXT, 1);
      if (typeof rich !== 'string') return undefined;
      return readRichText(ctx, rich, { name: ctx.displayName(item), record: item }) ?? 'fail';
    }
    const box = obj(abstract?.textBoxProps);
    if (box?.isTextEnabled === false) return undefined;
    const state = box?.textBoxState;
    if (state === undefined) return undefined;
    const blocks = typeof state === 'string' ? state : (findBlocks(state) ?? (isObj(state) ? undefined : undefined));
    if (blocks === undefined) return 'fail';
    return readRichText(ctx, blocks, { name: ctx.displayName(item), record: item }) ?? 'fail';
  };
  const text = textOf();
  if (text === 'fail') omit('Invalid fixed-item Draft text.', 'invalidSource');
  const readable = text && text !== 'fail' && text.plain.trim() !== '' ? text : undefined;
  if (item.type === ObjectType.TEXT && !readable) {
    omit('Fixed text is unavailable.');
    return undefined;
  }
  if (item.type === ObjectType.IMPORTED_SHAPE && obj(abstract?.textBoxProps)?.isTextEnabled === true && !readable)
    omit('Embedded shape text is unavailable.');
  const object: Record<string, unknown> = { ...common, type: item.type === ObjectType.TEXT ? 'text' : 'shape' };
  if (readable) {
    object.text = readable;
    const textBox: Record<string, unknown> = {};
    const aligns = new Set(readable.paragraphs?.map(() => undefined));
    void aligns;
    const padding =
      item.type === ObjectType.TEXT ? obj(layout.padding) : obj(at(abstract, 'textBoxProps', 'textPadding'));
    const m = ['left', 'top', 'right', 'bottom'].map((k) => num(padding?.[k]));
    if (m.every((v) => v !== undefined && v >= 0))
      textBox.marginsPx = { left: m[0], top: m[1], right: m[2], bottom: m[3] };
    const vertical = verticalAlign(
      item.type === ObjectType.TEXT
        ? item.value(PropertyId.RICH_TEXT, 1)
        : at(abstract, 'textBoxProps', 'textBoxState'),
    );
    if (vertical) textBox.verticalAlign = vertical;
    if (Object.keys(textBox).length) object.textBox = textBox;
  }
  if (hasAlternateStates(ctx, item))
    omit(
      'Alternate fixed text/shape states are not mapped; native descriptors remain in the source.',
      'unsupported',
      'states',
    );
  if (item.type === ObjectType.IMPORTED_SHAPE)
    object.shape = shapeOf(layout, abstract, preset, bounds, lineBox, (m) => omit(m, 'unsupported', 'styling'));
  object.vendorExtensions = vendor;
  return object as unknown as SlideObject;
}

function boxOrigin(layout: Json): { x: number; y: number } | undefined {
  const b = obj(layout.transformInfo) ?? obj(layout.sizeNPos);
  const x = num(b?.left) ?? num(b?.x);
  const y = num(b?.top) ?? num(b?.y);
  return x !== undefined && y !== undefined ? { x, y } : undefined;
}

function verticalAlign(source: unknown): 'top' | 'middle' | 'bottom' | undefined {
  let value: unknown = source;
  if (typeof source === 'string') {
    try {
      value = JSON.parse(source);
    } catch {
      return undefined;
    }
  }
  const blocks = findBlocks(value);
  if (!blocks?.length) return undefined;
  const set = new Set(blocks.map((b) => at(b, 'data', 'verticalAlign')));
  const only = set.size === 1 ? [...set][0] : undefined;
  return only === 'top' || only === 'middle' || only === 'bottom' ? only : undefined;
}

function hasAlternateStates(ctx: CptImporter, item: ObjectRecord): boolean {
  for (const group of ctx.owned(item, ObjectType.STATE_GROUP)) {
    for (const state of ctx.list(group)) {
      if (state.type !== ObjectType.STATE) continue;
      const visuals = state.value(2615, 9);
      const onlyItem = Array.isArray(visuals) && visuals.length === 1 && visuals[0] === item.id;
      if (!(ctx.number(state, 2618, 3) === 0 && onlyItem)) return true;
    }
  }
  return false;
}

function colorOf(v: unknown): string | undefined {
  return typeof v === 'string' && /^#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$/.test(v) ? v.toLowerCase() : undefined;
}

function shapeOf(
  layout: Json,
  abstract: Json | undefined,
  preset: string | undefined,
  bounds: { width: number; height: number },
  line: { dx: number; dy: number; x1: number; y1: number; x2: number; y2: number } | undefined,
  omit: (m: string) => void,
): Record<string, unknown> {
  const shape: Record<string, unknown> = {};
  if (preset) shape.nativePreset = preset;
  const w = bounds.width;
  const h = bounds.height;
  const svg = obj(abstract?.fallbackSVGData);
  let mapped = false;
  if (svg) {
    const paths = arr(svg.path);
    const joined = paths.every((p) => typeof p === 'string') ? (paths as string[]).join(' ') : '';
    const box = str(svg.viewBox)?.trim().split(/\s+/).map(Number);
    const boxOk = box?.length === 4 && box[0] === 0 && box[1] === 0 && box[2] === w && box[3] === h;
    if (
      boxOk &&
      paths.length &&
      joined.length <= MAX_PATH_CHARS &&
      (paths as string[]).every(isValidPathData) &&
      svg.subPathControls === undefined
    ) {
      Object.assign(shape, { kind: 'freeform', pathData: joined });
      mapped = true;
    } else omit('Unsupported or invalid shape path/viewBox/subpath styling; source data is retained.');
  } else if (preset && SHAPE_KINDS[preset]) {
    const kind = SHAPE_KINDS[preset]!;
    shape.kind = kind;
    mapped = true;
    if (kind === 'rectangle') shape.pathData = `M0 0H${fmt(w)}V${fmt(h)}H0Z`;
    else if (kind === 'ellipse')
      shape.pathData = `M0 ${fmt(h / 2)}A${fmt(w / 2)} ${fmt(h / 2)} 0 1 0 ${fmt(w)} ${fmt(h / 2)}A${fmt(w / 2)} ${fmt(h / 2)} 0 1 0 0 ${fmt(h / 2)}Z`;
    else if (kind === 'line') {
      if (line)
        shape.pathData = `M${fmt(line.x1 - line.dx)} ${fmt(line.y1 - line.dy)}L${fmt(line.x2 - line.dx)} ${fmt(line.y2 - line.dy)}`;
      else {
        omit('Line end points are not in a known encoding; the line is not drawn.');
        delete shape.kind;
        mapped = false;
      }
      for (const [key, word] of [
        ['markerStart', 'start'],
        ['markerEnd', 'end'],
      ] as const) {
        const type = str(obj(abstract?.[key])?.markerType);
        if (type && type !== 'none') omit(`Line ${word} marker "${type}" is not mapped; the line is drawn without it.`);
      }
    } else if (kind === 'arrow' && abstract?.controlPoints !== undefined)
      omit('Block-arrow head and shaft proportions are not mapped; the arrow is drawn with standard proportions.');
  } else omit('Unsupported fixed-shape preset; editable text is retained.');
  const fill = fillOf(abstract, omit);
  if (fill) shape.fill = fill;
  if (abstract?.showStroke === true) {
    if (!mapped) omit('Fixed-shape outline is not drawn because the shape geometry is not mapped.');
    else {
      const style = obj(abstract.strokeStyle);
      const color = colorOf(style?.stroke);
      const width = num(style?.strokeWidth);
      if (!color || width === undefined || width < 0)
        omit('Unresolved fixed-shape stroke colour or width; source controls are retained.');
      else {
        const dash = style?.strokeDasharray;
        if (!(dash === 0 || dash === '0' || dash === 'none' || dash === undefined))
          omit('Fixed-shape dash pattern is not mapped; the outline is drawn without it.');
        shape.stroke = { color, widthPx: width, dash: 'solid' } satisfies Stroke;
      }
    }
  }
  if (abstract?.showShadow === true) omit('Fixed-shape shadow encoding is not mapped; source controls are retained.');
  if (abstract?.opacity !== undefined || layout.opacity !== undefined)
    omit('Fixed-shape opacity units are unproven; source opacity is retained.');
  return shape;
}

function fillOf(abstract: Json | undefined, omit: (m: string) => void): Fill | undefined {
  if (abstract?.showFill === false) return { type: 'none' };
  if (abstract?.showFill !== true) return undefined;
  const controls = obj(abstract.fillControls);
  const type = num(controls?.fillType);
  if (type === 1) {
    const color = colorOf(at(controls, 'solidFillStyle', 'fill'));
    if (!color) omit('Unresolved fixed-shape solid fill.');
    return color ? { type: 'solid', color } : undefined;
  }
  if (type === 3) {
    const g = obj(controls?.linearGradientControls);
    const stops = arr(g?.colorStops).map((s) => ({
      color: colorOf(obj(s)?.color),
      position: num(obj(s)?.scaledPosition),
    }));
    const ends = arr(g?.endPoints).map((p) => ({ x: num(obj(p)?.x), y: num(obj(p)?.y) }));
    const ok =
      stops.length >= 2 &&
      stops.every(
        (s, i) =>
          s.color &&
          s.position !== undefined &&
          s.position >= 0 &&
          s.position <= 1 &&
          (i === 0 || s.position >= stops[i - 1]!.position!),
      ) &&
      ends.length === 2 &&
      ends.every((e) => e.x !== undefined && e.y !== undefined) &&
      !(ends[0]!.x === ends[1]!.x && ends[0]!.y === ends[1]!.y);
    if (!ok) {
      omit('Unsupported fixed-shape gradient.');
      return undefined;
    }
    return {
      type: 'gradient',
      gradient: {
        kind: 'linear',
        angleDeg: gradientAngle(ends[0]!.x!, ends[0]!.y!, ends[1]!.x!, ends[1]!.y!),
        stops: stops.map((s) => ({ color: s.color!, position: s.position! })),
      },
    };
  }
  omit('Unsupported fixed-shape fill mode.');
  return undefined;
}

export function fixedBackground(ctx: CptImporter, canvas: FixedCanvas): Background | undefined {
  if (!canvas.background) return undefined;
  return readSlideBackground(ctx, canvas.background, {
    mode: 'Unknown fixed-canvas fill mode; no background default was emitted.',
    kind: 'Unknown fixed-canvas gradient kind; no linear default was emitted.',
  });
}
