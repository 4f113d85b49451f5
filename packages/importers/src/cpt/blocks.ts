// Block slides: slot lists, containers and items as content blocks with their slide objects.
import type { ContentBlock, ObjectState, SlideObject, Text, Trigger } from '@dunmarrow/zoz';
import { isObjectRef, ObjectType, PropertyId, type ObjectRecord } from '@dunmarrow/cpt-engine';
import { checkLink } from '../support/links.js';
import { WALK_LIMIT, type CptImporter } from './context.js';
import { at, isObj, num, obj, str, type Json } from './json.js';
import { readMedia } from './media.js';
import { findBlocks, readRichText } from './rich-text.js';
import { readTriggers } from './triggers.js';
import { readBlockBackground } from './backgrounds.js';
import { WIDGET_KINDS, readWidget } from './widgets.js';
import type { BlockScope } from './block-scope.js';

export type { BlockScope } from './block-scope.js';

/** Containers nest at most this deep, keeping the document under its nesting bound. */
const CONTAINER_DEPTH = 48;
const STANDARD_STATES = new Set([
  'Normal',
  'Hover',
  'Down',
  'Visited',
  'Disabled',
  'Hidden',
  'Selected',
  'Drag Over',
  'Drop Correct',
  'Drop Incorrect',
]);
const ITEM_TYPES = new Set<number>([
  ObjectType.TEXT,
  ObjectType.IMAGE,
  ObjectType.BUTTON,
  ObjectType.VIDEO,
  ObjectType.INPUT,
  ObjectType.RADIO,
  ObjectType.CHECKBOX,
  ObjectType.WEB_OBJECT,
]);
const STATE_VISUALS = 2615;
const VISUAL_OF = [2617, 70005];

export interface PlacedObject {
  objectId: string;
  recordId: number;
  chain: number[];
  object: SlideObject;
}

export function newScope(triggers: Trigger[], master = false): BlockScope {
  return {
    chain: [],
    hidden: false,
    depth: 0,
    triggers,
    visited: new Set(),
    interactions: { count: 0 },
    readSlots: readSlotList,
    ...(master ? { master } : {}),
  };
}

export const roleBase = (role: string | undefined) => (role ?? '').replace(/^slide-item-/, '').replace(/\d+$/, '');

export function isStateVisual(ctx: CptImporter, o: ObjectRecord): boolean {
  if (ctx.stateVisuals.has(o.id)) return true;
  for (const p of VISUAL_OF) {
    const v = o.value(p, 2) ?? o.value(p, 3);
    if (isObjectRef(v) && v !== o.id && ctx.get(v)) return true;
  }
  return false;
}

function visibleInParent(ctx: CptImporter, o: ObjectRecord, scope: BlockScope): boolean {
  const layout = ctx.layout(o);
  if (layout && layout.shouldRender === false) return false;
  const role = ctx.role(o) ?? '';
  const base = role.replace(/\d+$/, '');
  const info = obj(scope.parentLayout?.visibilityInfo);
  if (info && scope.parentLayout?.isVisibilityDerivedFromChild !== true) {
    if (scope.master) {
      if (info[base] !== true && info[role] !== true) return false;
    } else if (info[base] === false || info[role] === false) return false;
  }
  const grouped = obj(scope.parentLayout?.groupedItemsVisibility);
  const n = /(\d+)$/.exec(role);
  if (grouped && n) {
    const count = num(grouped[base]);
    if (count !== undefined && Number(n[1]) >= count) return false;
  }
  return true;
}

/** The children of a slot list as blocks, in order. */
export async function readSlotList(ctx: CptImporter, list: ObjectRecord, scope: BlockScope): Promise<ContentBlock[]> {
  const out: ContentBlock[] = [];
  if (scope.depth > WALK_LIMIT) {
    ctx.omit(
      'unverified',
      'Nested slide content runs deeper than the importer follows; the deeper part was not read.',
      { record: list, aspect: 'structure' },
    );
    return out;
  }
  for (const child of ctx.list(list)) {
    if (scope.visited.has(child.id)) continue;
    scope.visited.add(child.id);
    if (child.type === ObjectType.SLOT_LIST) {
      out.push(...(await readSlotList(ctx, child, { ...scope, depth: scope.depth + 1 })));
      continue;
    }
    if (!visibleInParent(ctx, child, scope) || isStateVisual(ctx, child)) continue;
    if (child.type === ObjectType.CONTAINER) out.push(...(await readContainer(ctx, child, scope)));
    else if (ITEM_TYPES.has(child.type)) {
      const block = await readItem(ctx, child, scope);
      if (block) out.push(block);
    } else if (child.type === ObjectType.IMPORTED_SHAPE) {
      const frame = [121, 212, 227, 99].map((p) => ctx.number(child, p, 5));
      const layout = ctx.layout(child);
      ctx.issue(
        'warn',
        'captivate.imported-shape-omitted',
        'An imported fixed-canvas shape and any text inside it were omitted.',
        {
          record: child,
          details: { frame, textEnabled: at(layout, 'abstractObjData', 'textBoxProps', 'isTextEnabled') === true },
        },
      );
    }
  }
  return out;
}

function flexRow(layout: Json | null | undefined): boolean {
  const all = obj(at(layout, 'designOptionStyles', 'all'));
  if (!all) return false;
  if (all.flexDirection === 'row') return true;
  const cols = str(all.gridTemplateColumns);
  return (all.display === 'grid' || cols !== undefined) && cols !== undefined && cols.trim() !== '1fr';
}

function px(v: unknown): number | undefined {
  const n = typeof v === 'number' ? v : typeof v === 'string' ? Number.parseFloat(v) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : undefined;
}

export async function readContainer(
  ctx: CptImporter,
  container: ObjectRecord,
  scope: BlockScope,
): Promise<ContentBlock[]> {
  const kind = ctx.text(container, PropertyId.CONTAINER_KIND) ?? '';
  const layout = ctx.layout(container);
  if (WIDGET_KINDS.has(kind)) return readWidget(ctx, container, kind, scope);
  if (kind === 'cp-custom-widget') {
    ctx.issue(
      'warn',
      'captivate.imported-layout',
      'The imported fixed canvas is handled as a responsive container; original positions, sizes and text sizing are not retained.',
      {
        record: container,
        details: { reason: 'fixed-canvas-not-supported', layoutMode: 'responsive-fallback' },
      },
    );
  }
  if (scope.depth >= CONTAINER_DEPTH) {
    ctx.omit('unverified', 'Containers nest deeper than the importer follows; the deeper content was not read.', {
      record: container,
      aspect: 'structure',
    });
    return [];
  }
  const inner: BlockScope = {
    ...scope,
    chain: [...scope.chain, container.id],
    hidden: scope.hidden || ctx.flag(container, PropertyId.VISIBLE) === false,
    parentLayout: layout,
    alignment: obj(layout?.alignment) ?? scope.alignment,
    depth: scope.depth + 1,
  };
  const blocks: ContentBlock[] = [];
  for (const list of ctx.list(container)) {
    if (list.type !== ObjectType.SLOT_LIST || scope.visited.has(list.id)) continue;
    scope.visited.add(list.id);
    blocks.push(...(await readSlotList(ctx, list, inner)));
  }
  const triggers = readTriggers(ctx, container, { name: ctx.displayName(container), objectId: ctx.idOf(container) });
  if (triggers.length) {
    scope.interactions.count += triggers.length;
    if (!scope.master) scope.triggers.push(...triggers);
  }
  if (!blocks.length) return [];
  const block: ContentBlock = {
    id: ctx.idOf(container, ':block'),
    type: 'container',
    ...(kind ? { nativeKind: kind } : {}),
    blocks,
    sourceRef: ctx.ref(container),
    vendorExtensions: {
      captivateModern: { direction: flexRow(layout) ? 'row' : 'column', ...(inner.hidden ? { hidden: true } : {}) },
    },
  };
  const all = obj(at(layout, 'designOptionStyles', 'all'));
  const top = px(all?.paddingTop);
  const bottom = px(all?.paddingBottom);
  if (top !== undefined || bottom !== undefined)
    block.spacing = {
      ...(top !== undefined ? { topPx: top } : {}),
      ...(bottom !== undefined ? { bottomPx: bottom } : {}),
    };
  const background = readBlockBackground(ctx, container);
  if (background) block.background = background;
  return [block];
}

function layoutText(ctx: CptImporter, item: ObjectRecord, align: string | undefined): Text | null | undefined {
  const layout = ctx.layout(item);
  const blocks = findBlocks(layout);
  if (!blocks) return undefined;
  return readRichText(ctx, blocks, { name: ctx.displayName(item), record: item, ...(align ? { align } : {}) });
}

function itemAlign(ctx: CptImporter, item: ObjectRecord, scope: BlockScope): string | undefined {
  const role = ctx.role(item);
  const a = scope.alignment;
  const v = a && role ? (a[role] ?? a[roleBase(role)]) : undefined;
  return typeof v === 'string' ? v : undefined;
}

/** Named (non-standard) states of an item with the text of their first visual. */
export function namedStates(ctx: CptImporter, item: ObjectRecord): ObjectState[] {
  const out: ObjectState[] = [];
  const names = new Set<string>();
  for (const group of ctx.owned(item, ObjectType.STATE_GROUP)) {
    for (const state of ctx.list(group)) {
      if (state.type !== ObjectType.STATE) continue;
      const name = ctx.name(state);
      if (!name || name === 'Default_State' || STANDARD_STATES.has(name) || names.has(name) || name.length > 80)
        continue;
      names.add(name);
      const visuals = state.value(STATE_VISUALS, 9);
      const first = Array.isArray(visuals) ? ctx.get(visuals[0]) : undefined;
      const rich = first?.value(PropertyId.RICH_TEXT, 1);
      const text =
        typeof rich === 'string'
          ? readRichText(ctx, rich, { name: ctx.displayName(first!), record: first! })
          : undefined;
      out.push({ name, ...(text ? { text } : {}), sourceRef: ctx.ref(state) });
    }
  }
  return out;
}

function firstHttp(value: unknown, depth = 0): string | undefined {
  if (depth > 16) return undefined;
  if (typeof value === 'string') return /https?:\/\/[^\s"'<>]+/i.exec(value)?.[0];
  if (Array.isArray(value)) {
    for (const v of value) {
      const f = firstHttp(v, depth + 1);
      if (f) return f;
    }
  } else if (isObj(value)) {
    for (const v of Object.values(value)) {
      const f = firstHttp(v, depth + 1);
      if (f) return f;
    }
  }
  return undefined;
}

function viewBox(layout: Json | null | undefined): { x: number; y: number; width: number; height: number } | undefined {
  const box = obj(layout?.viewBox) ?? obj(at(layout, 'imageProps', 'viewBox')) ?? obj(at(layout, 'normal', 'viewBox'));
  const x = num(box?.x);
  const y = num(box?.y);
  const width = num(box?.width);
  const height = num(box?.height);
  if (x === undefined || y === undefined || width === undefined || height === undefined) return undefined;
  return { x, y, width, height };
}

export function cropOf(
  layout: Json | null | undefined,
): { left: number; top: number; right: number; bottom: number } | undefined {
  const box = viewBox(layout);
  if (!box || !(box.width < 0.999 || box.height < 0.999 || box.x > 0.001 || box.y > 0.001)) return undefined;
  const crop = { left: box.x, top: box.y, right: 1 - box.x - box.width, bottom: 1 - box.y - box.height };
  return Object.values(crop).every((v) => v >= 0 && v <= 1) ? crop : undefined;
}

const STATE_KIND = 2618;
const STATE_INITIAL = 2616;
const IMAGE_STATE_KIND = 9;
const LINK_PROPS = [2617, 70005, 2619];

/** Image states whose single visual is an image linked back to this state; others are reported. */
async function imageStates(ctx: CptImporter, item: ObjectRecord, defaults: number[]): Promise<ObjectState[]> {
  const out: ObjectState[] = [];
  const names = new Set<string>();
  for (const group of ctx.owned(item, ObjectType.STATE_GROUP)) {
    for (const state of ctx.list(group)) {
      if (state.type !== ObjectType.STATE) continue;
      const kind = ctx.number(state, STATE_KIND, 3);
      const visuals = (state.value(STATE_VISUALS, 9) as number[] | null) ?? [];
      if (kind === 0 && visuals.includes(item.id)) {
        defaults.push(state.id);
        continue;
      }
      const name = ctx.name(state);
      const refuse = (reason: string) =>
        ctx.issue(
          'warn',
          'captivate.object-state-omitted',
          `Image state "${name ?? state.id}" could not be read safely.`,
          { record: state, details: { reason } },
        );
      if (ctx.flag(state, STATE_INITIAL) === true && kind !== 0)
        ctx.issue(
          'warn',
          'captivate.image-initial-state-unreadable',
          'The image starts in an alternate appearance that this Captivate reader cannot yet retain.',
          { record: item },
        );
      if (!name || STANDARD_STATES.has(name) || name === 'Default_State' || names.has(name) || name.length > 80) {
        refuse('ambiguous-state-identity');
        continue;
      }
      names.add(name);
      if (kind !== IMAGE_STATE_KIND) {
        refuse('unsupported-state-kind');
        continue;
      }
      if (visuals.length !== 1) {
        refuse('unsupported-state-composition');
        continue;
      }
      const visual = ctx.get(visuals[0]);
      if (!visual || visual.type !== ObjectType.IMAGE) {
        refuse('unsupported-state-visual');
        continue;
      }
      const allowed = new Set([item.id, state.id, group.id]);
      const links = LINK_PROPS.map((p) => visual.value(p, 2) ?? visual.value(p, 3)).filter((v) => v !== null);
      if (!links.length || !links.every((v) => allowed.has(v as number)) || !allowed.has(ctx.parentOf(visual) ?? -1)) {
        refuse('unverified-state-links');
        continue;
      }
      const media = await readMedia(ctx, ctx.get(visual.value(PropertyId.ASSET, 2)), 'image', name);
      if (!media) {
        refuse('state-image-unavailable');
        continue;
      }
      const crop = cropOf(ctx.layout(visual));
      out.push({
        name,
        image: { assetId: media.assetId },
        objects: [
          {
            id: ctx.idOf(visual),
            type: 'image',
            image: { assetId: media.assetId, ...(crop ? { crop } : {}) },
            sourceRef: ctx.ref(visual),
          } as SlideObject,
        ],
        sourceRef: ctx.ref(state),
      });
    }
  }
  return out;
}

function solidFill(ctx: CptImporter, appearance: Json | undefined): string | undefined {
  const fill = obj(appearance?.fill);
  const raw = fill?.color ?? appearance?.fillColor;
  return raw === undefined
    ? undefined
    : (ctx.theme?.color(raw) ?? (/^#[0-9A-Fa-f]{6}$/.test(String(raw)) ? String(raw).toUpperCase() : undefined));
}

function buttonStates(ctx: CptImporter, item: ObjectRecord, layout: Json | null | undefined): ObjectState[] {
  const out: ObjectState[] = [];
  const visibility = obj(layout?.stateVisibility);
  for (const [key, name, builtIn, kind] of [
    ['hover', 'Hover', 'hover', 'hover'],
    ['selected', 'Selected', 'selected', 'custom'],
  ] as const) {
    if (visibility?.[key] !== true) continue;
    const look = obj(layout?.[key]);
    const fill = obj(look?.fill);
    const text = look ? findBlocks(look) : undefined;
    const color = solidFill(ctx, look);
    const plain =
      look &&
      (num(look.opacity) ?? 100) === 100 &&
      (fill?.enable ?? fill?.enabled ?? true) !== false &&
      (num(fill?.type) ?? 1) === 1 &&
      !obj(look.stroke)?.enable &&
      !look.strokeEnable &&
      !obj(look.shadow)?.enable &&
      !look.shadowEnable;
    const rich = text ? readRichText(ctx, text, { name: ctx.displayName(item), record: item }) : undefined;
    if (!plain || !color || !rich || rich.plain.trim() === '') {
      ctx.issue(
        'warn',
        'captivate.button-state-omitted',
        'The customized button appearance could not be read safely.',
        { record: item, details: { reason: 'unsupported-button-appearance', state: name } },
      );
      continue;
    }
    out.push({ name, builtIn, text: rich, fill: { type: 'solid', color }, sourceRef: ctx.ref(item, `:${key}`) });
    void kind;
  }
  return out;
}

export function firstLink(triggers: Trigger[]): { url?: string; slideId?: string } | undefined {
  for (const t of triggers) {
    for (const a of t.actions) {
      if (a.type === 'goToSlide') return { slideId: a.slideId };
      if (a.type === 'openUrl') return { url: a.url };
    }
  }
  return undefined;
}

function vendor(
  ctx: CptImporter,
  item: ObjectRecord,
  scope: BlockScope,
  extra: Record<string, unknown> = {},
): Record<string, unknown> {
  return {
    captivateModern: {
      role: ctx.role(item) ?? '',
      ...(itemAlign(ctx, item, scope) ? { align: itemAlign(ctx, item, scope) } : {}),
      hidden: scope.hidden || ctx.flag(item, PropertyId.VISIBLE) === false,
      ...extra,
    },
  };
}

function mediaDropped(ctx: CptImporter, item: ObjectRecord, name: string): undefined {
  ctx.omit('invalidSource', `"${name}" was left out because its media was not imported.`, {
    record: item,
    aspect: 'media',
  });
  return undefined;
}

export async function readItem(
  ctx: CptImporter,
  item: ObjectRecord,
  scope: BlockScope,
): Promise<ContentBlock | undefined> {
  const name = ctx.displayName(item);
  const role = roleBase(ctx.role(item));
  const layout = ctx.layout(item);
  const hidden = scope.hidden || ctx.flag(item, PropertyId.VISIBLE) === false;
  const align = itemAlign(ctx, item, scope);
  const base = {
    id: ctx.idOf(item),
    name,
    nativeKind: role || undefined,
    sourceRef: ctx.ref(item),
    ...(hidden ? { initiallyHidden: true } : {}),
  };
  const blockBase = (type: ContentBlock['type']) => ({
    id: ctx.idOf(item, ':block'),
    type,
    ...(role ? { nativeKind: role } : {}),
    sourceRef: ctx.ref(item),
    vendorExtensions: vendor(ctx, item, scope),
  });
  const ownTriggers = () => {
    const t = readTriggers(ctx, item, { name, objectId: ctx.idOf(item) });
    scope.interactions.count += t.length;
    if (!scope.master) scope.triggers.push(...t);
    return t;
  };
  const states = namedStates(ctx, item);
  const clean = <T extends Record<string, unknown>>(o: T): T =>
    Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as T;
  switch (item.type) {
    case ObjectType.TEXT: {
      const rich = item.value(PropertyId.RICH_TEXT, 1);
      const text =
        typeof rich === 'string'
          ? readRichText(ctx, rich, { name, record: item, ...(align ? { align } : {}) })
          : layoutText(ctx, item, align);
      ownTriggers();
      if (!text || text.plain.trim() === '') return undefined;
      const object = clean({ ...base, type: 'text', text, ...(states.length ? { states } : {}) }) as SlideObject;
      const heading = role === 'heading' || role === 'title';
      return { ...blockBase(heading ? 'heading' : 'text'), text, objects: [object] } as ContentBlock;
    }
    case ObjectType.BUTTON: {
      const text = layoutText(ctx, item, align) ?? { plain: name, paragraphs: [{ runs: [{ text: name }] }] };
      const triggers = ownTriggers();
      const fillColor = solidFill(ctx, obj(layout?.normal));
      const all = [...states, ...buttonStates(ctx, item, layout)];
      ctx.buttonLooks.push({
        ...(str(layout?.presetId) ? { preset: str(layout?.presetId) } : {}),
        ...(num(at(layout, 'normal', 'cornerRadius')) !== undefined
          ? { radius: num(at(layout, 'normal', 'cornerRadius')) }
          : {}),
      });
      const object = clean({
        ...base,
        type: 'button',
        text,
        ...(fillColor ? { shape: { fill: { type: 'solid', color: fillColor } } } : {}),
        ...(all.length ? { states: all } : {}),
      }) as SlideObject;
      const link = firstLink(triggers) ?? { url: `#${item.id}` };
      return {
        ...blockBase('button'),
        text,
        link,
        objects: [object],
        vendorExtensions: vendor(ctx, item, scope, fillColor ? { fillColor } : {}),
      } as ContentBlock;
    }
    case ObjectType.IMAGE: {
      const media = await readMedia(ctx, ctx.get(item.value(PropertyId.ASSET, 2)), 'image', name);
      ownTriggers();
      if (!media) return mediaDropped(ctx, item, name);
      const crop = cropOf(layout);
      const defaults: number[] = [];
      const all = await imageStates(ctx, item, defaults);
      const object = clean({
        ...base,
        type: 'image',
        image: { assetId: media.assetId, ...(crop ? { crop } : {}) },
        ...(all.length ? { states: all } : {}),
      }) as SlideObject;
      return {
        ...blockBase('image'),
        assetId: media.assetId,
        objects: [object],
        vendorExtensions: vendor(ctx, item, scope, {
          ...(crop ? { crop } : {}),
          ...(defaults.length ? { defaultStates: defaults.map(String) } : {}),
        }),
      } as ContentBlock;
    }
    case ObjectType.VIDEO: {
      const media = await readMedia(ctx, ctx.get(item.value(PropertyId.ASSET, 2)), 'video', name);
      ownTriggers();
      if (!media) return mediaDropped(ctx, item, name);
      const poster = await readMedia(ctx, ctx.get(item.value(PropertyId.VIDEO_POSTER, 2)), 'image', name).catch(
        () => undefined,
      );
      const object = clean({
        ...base,
        type: 'video',
        media: { assetId: media.assetId, ...(poster ? { posterAssetId: poster.assetId } : {}) },
      }) as SlideObject;
      return {
        ...blockBase('media'),
        assetId: media.assetId,
        objects: [object],
        vendorExtensions: vendor(ctx, item, scope, poster ? { posterAssetId: poster.assetId } : {}),
      } as ContentBlock;
    }
    case ObjectType.INPUT: {
      const slots = item.value(PropertyId.INPUT_SLOTS, 9) ?? item.value(PropertyId.INPUT_SLOTS, 13);
      const selected = num(at(layout, 'inputFieldProps', 'selectedInputFieldType'));
      const slot = Array.isArray(slots) && (selected === 0 || selected === 1) ? slots[selected] : undefined;
      const variable = typeof slot === 'number' ? ctx.variablesByRecord.get(slot) : undefined;
      ownTriggers();
      if (!variable) {
        ctx.issue(
          'manual',
          'input.unbound',
          `Input field "${name}" has no resolvable answer variable; recreate it manually.`,
          { record: item },
        );
        return undefined;
      }
      const placeholder = layoutText(ctx, item, align)?.plain;
      const object = clean({
        ...base,
        nativeKind: role || 'input',
        type: 'textEntry',
        input: {
          variableId: variable.id,
          ...(variable.type === 'number' ? { numeric: true } : {}),
          ...(placeholder ? { placeholderText: placeholder } : {}),
        },
      }) as SlideObject;
      return {
        ...blockBase('objects'),
        nativeKind: role || 'input',
        objects: [object],
        vendorExtensions: vendor(ctx, item, scope, { variableId: variable.id }),
      } as ContentBlock;
    }
    case ObjectType.RADIO:
    case ObjectType.CHECKBOX: {
      const native = item.type === ObjectType.RADIO ? 'radio' : 'checkbox';
      const options = Array.isArray(layout?.options) ? (layout!.options as unknown[]) : undefined;
      if (options && options.length) {
        const groupId = `Button Set ${item.id}`;
        const selected = num(layout?.selectedOption) ?? num(layout?.selectedIndex);
        const blocks: ContentBlock[] = options.map((option, n) => {
          const label = str(obj(option)?.text) ?? str(option) ?? `Option ${n + 1}`;
          const text: Text = {
            plain: label || `Option ${n + 1}`,
            paragraphs: [{ runs: [{ text: label || `Option ${n + 1}` }] }],
          };
          const triggers = readTriggers(ctx, item, { name, objectId: ctx.idOf(item, `:opt-${n}`), optionIndex: n });
          scope.interactions.count += triggers.length;
          if (!scope.master) scope.triggers.push(...triggers);
          const object = {
            id: ctx.idOf(item, `:opt-${n}`),
            name: `${name} ${n + 1}`,
            type: 'button',
            nativeKind: native,
            text,
            sourceRef: ctx.ref(item, `:opt-${n}`),
            vendorExtensions: { captivateModern: { groupId, ...(selected === n ? { selected: true } : {}) } },
          } as SlideObject;
          return {
            id: ctx.idOf(item, `:opt-block-${n}`),
            type: 'text',
            text,
            objects: [object],
            sourceRef: ctx.ref(item, `:opt-block-${n}`),
          } as ContentBlock;
        });
        ownTriggers();
        return {
          ...blockBase('container'),
          nativeKind: 'radio-group',
          blocks,
          vendorExtensions: vendor(ctx, item, scope, { groupId }),
        } as ContentBlock;
      }
      const label = layoutText(ctx, item, align) ?? { plain: name, paragraphs: [{ runs: [{ text: name }] }] };
      const groupId = `Button Set ${ctx.parentOf(item) ?? item.id}`;
      ownTriggers();
      const object = clean({ ...base, type: 'button', nativeKind: native, text: label }) as SlideObject;
      return {
        ...blockBase('text'),
        text: label,
        objects: [object],
        vendorExtensions: vendor(ctx, item, scope, { groupId }),
      } as ContentBlock;
    }
    case ObjectType.WEB_OBJECT: {
      const found = firstHttp(layout);
      const link = found ? checkLink(found) : undefined;
      ownTriggers();
      if (!link || !link.ok) {
        ctx.issue('warn', 'webObject.missing-url', `Web object "${name}" has no resolvable URL.`, { record: item });
        return undefined;
      }
      const object = clean({ ...base, type: 'webObject', web: { url: link.url } }) as SlideObject;
      return { ...blockBase('embed'), link: { url: link.url }, objects: [object] } as ContentBlock;
    }
  }
  return undefined;
}
