// Interactive widgets: the structure check, the verified families, else a plain column.
import type { ContentBlock } from '@dunmarrow/zoz';
import { ObjectType, PropertyId, type ObjectRecord } from '@dunmarrow/cpt-engine';
import type { CptImporter } from './context.js';
import { at, num } from './json.js';
import type { BlockScope } from './block-scope.js';
import { readRichText, findBlocks } from './rich-text.js';
import { readTriggers } from './triggers.js';

export const WIDGET_KINDS = new Set([
  'tabs-widget',
  'timeline-widget',
  'slider-widget',
  'cards-widget',
  'hotspot-widget',
  'click-to-reveal-widget',
]);
const MAX_WIDGET_OBJECTS = 4096;

class WidgetRefusal extends Error {}
const refuse = (reason: string): never => {
  throw new WidgetRefusal(reason);
};

/** The widget's owned tree: each object once, every child owned by its parent. */
function ownedTree(ctx: CptImporter, root: ObjectRecord): ObjectRecord[] {
  const out: ObjectRecord[] = [];
  const seen = new Set<number>([root.id]);
  const queue = [root];
  while (queue.length) {
    const o = queue.shift()!;
    out.push(o);
    if (out.length > MAX_WIDGET_OBJECTS) refuse('widget-ownership-invalid');
    for (const child of ctx.list(o)) {
      if (seen.has(child.id) || ctx.parentOf(child) !== o.id) refuse('widget-ownership-invalid');
      seen.add(child.id);
      queue.push(child);
    }
  }
  return out;
}

function single(ctx: CptImporter, tree: ObjectRecord[], kind: string, role: string): ObjectRecord {
  const found = tree.filter(
    (o) => o.type === ObjectType.CONTAINER && ctx.text(o, PropertyId.CONTAINER_KIND) === kind && ctx.role(o) === role,
  );
  if (found.length !== 1) refuse('widget-kind-unverified');
  return found[0]!;
}

function members(ctx: CptImporter, container: ObjectRecord): ObjectRecord[] {
  const lists = ctx.list(container).filter((c) => c.type === ObjectType.SLOT_LIST);
  if (lists.length !== 1) refuse('widget-kind-unverified');
  return ctx.list(lists[0]);
}

function configured(value: unknown, found: number): number {
  const n = num(value);
  if (n === undefined || !Number.isInteger(n) || n < 1 || n > 32 || n > found) refuse('widget-count-unverified');
  return n!;
}

async function panelBlocks(ctx: CptImporter, container: ObjectRecord, scope: BlockScope): Promise<ContentBlock[]> {
  const out: ContentBlock[] = [];
  for (const list of ctx.list(container))
    if (list.type === ObjectType.SLOT_LIST)
      out.push(
        ...(await scope.readSlots(ctx, list, {
          ...scope,
          chain: [...scope.chain, container.id],
          depth: scope.depth + 1,
        })),
      );
  return out;
}

async function tabs(
  ctx: CptImporter,
  widget: ObjectRecord,
  tree: ObjectRecord[],
  scope: BlockScope,
): Promise<ContentBlock> {
  const buttonRow = single(ctx, tree, 'tabs-button-container', 'container-tabs-buttons');
  const contentRow = single(ctx, tree, 'content-global-container', 'container-content-global');
  const buttons = members(ctx, buttonRow);
  const panels = members(ctx, contentRow).filter(
    (p) =>
      p.type === ObjectType.CONTAINER &&
      ctx.text(p, PropertyId.CONTAINER_KIND) === 'content-container-tabs-widget' &&
      ctx.role(p) === 'container-content',
  );
  if (buttons.length !== panels.length) refuse('widget-pair-count-mismatch');
  buttons.forEach((b, i) => {
    if (b.type !== ObjectType.BUTTON || ctx.role(b) !== `tab-button${i}`) refuse('widget-control-ordinal-mismatch');
  });
  const layout = ctx.layout(widget);
  const count = configured(at(layout, 'numberOfTabs', 'value'), buttons.length);
  const active = at(layout, 'activeTab', 'value');
  if (active !== undefined && active !== null && !(Number.isInteger(active) && (active as number) >= 0))
    refuse('widget-count-unverified');
  const items = [];
  for (let i = 0; i < count; i++) {
    const button = buttons[i]!;
    const label = readRichText(ctx, findBlocks(ctx.layout(button)) ?? [], {
      name: ctx.displayName(button),
      record: button,
    }) ?? { plain: ctx.displayName(button), paragraphs: [{ runs: [{ text: ctx.displayName(button) }] }] };
    const blocks = await panelBlocks(ctx, panels[i]!, scope);
    if (!blocks.length)
      ctx.issue('warn', 'interaction.widget-omitted', 'One part of the interaction has no available content.', {
        record: panels[i]!,
      });
    items.push({
      id: ctx.idOf(panels[i]!, ':tab'),
      label,
      content: { id: ctx.idOf(panels[i]!), blocks, sourceRef: ctx.ref(panels[i]!) },
      sourceRef: ctx.ref(button),
    });
  }
  return {
    id: ctx.idOf(widget, ':block'),
    type: 'widget',
    nativeKind: 'tabs-widget',
    widget: {
      family: 'tabs',
      initialIndex: 0,
      tabs: items,
      sourceRef: ctx.ref(widget),
      vendorExtensions: { captivateModern: { members: [String(buttonRow.id), String(contentRow.id)] } },
    },
    sourceRef: ctx.ref(widget),
  } as ContentBlock;
}

function containersIn(ctx: CptImporter, list: ObjectRecord[], kind: string, role: string): ObjectRecord[] {
  return list.filter(
    (o) => o.type === ObjectType.CONTAINER && ctx.text(o, PropertyId.CONTAINER_KIND) === kind && ctx.role(o) === role,
  );
}

/** A container named by one word, which the source writes as its kind or as its role. */
function named(ctx: CptImporter, tree: ObjectRecord[], name: string): ObjectRecord {
  const found = tree.filter(
    (o) => o.type === ObjectType.CONTAINER && (ctx.text(o, PropertyId.CONTAINER_KIND) === name || ctx.role(o) === name),
  );
  if (found.length !== 1) refuse('widget-kind-unverified');
  return found[0]!;
}

function flag(value: unknown): boolean | undefined {
  if (value === undefined) return undefined;
  if (typeof value !== 'boolean') refuse('widget-setting-unverified');
  return value as boolean;
}

async function panelOf(ctx: CptImporter, container: ObjectRecord, scope: BlockScope) {
  return { id: ctx.idOf(container), blocks: await panelBlocks(ctx, container, scope), sourceRef: ctx.ref(container) };
}

async function flipCards(
  ctx: CptImporter,
  widget: ObjectRecord,
  tree: ObjectRecord[],
  scope: BlockScope,
): Promise<ContentBlock> {
  const group = single(ctx, tree, 'cards-group', 'container-cards-group');
  const cards = containersIn(ctx, members(ctx, group), 'flip-card', 'container-flip-card');
  const layout = ctx.layout(widget);
  const count = configured(at(layout, 'numberOfCards', 'value') ?? at(layout, 'numberOfCards'), cards.length);
  flag(at(layout, 'isFlipped', 'value') ?? at(layout, 'isFlipped'));
  const items = [];
  for (const card of cards.slice(0, count)) {
    const sides = members(ctx, card);
    const front = containersIn(ctx, sides, 'flip-card-front', 'container-flip-card-front');
    const back = containersIn(ctx, sides, 'flip-card-back', 'container-flip-card-back');
    if (sides.length !== 2 || front.length !== 1 || back.length !== 1) refuse('widget-pair-count-mismatch');
    const state = ctx.layout(card)?.flipcardState;
    if (state !== undefined && state !== 'front') refuse('widget-initial-state-unverified');
    items.push({
      id: ctx.idOf(card, ':card'),
      front: await panelOf(ctx, front[0]!, scope),
      back: await panelOf(ctx, back[0]!, scope),
      sourceRef: ctx.ref(card),
    });
  }
  const vendor = { captivateModern: { members: [String(group.id)] } };
  return {
    id: ctx.idOf(widget, ':block'),
    type: 'widget',
    nativeKind: 'cards-widget',
    widget: { family: 'flipCards', cards: items, sourceRef: ctx.ref(widget), vendorExtensions: vendor },
    sourceRef: ctx.ref(widget),
  } as ContentBlock;
}

async function clickToReveal(
  ctx: CptImporter,
  widget: ObjectRecord,
  tree: ObjectRecord[],
  scope: BlockScope,
): Promise<ContentBlock> {
  const content = named(ctx, tree, 'click-to-reveal-content-container');
  const overlays = named(ctx, tree, 'click-to-reveal-overlay-collection-container');
  const cards = members(ctx, content).filter(
    (o) =>
      o.type === ObjectType.CONTAINER &&
      (ctx.text(o, PropertyId.CONTAINER_KIND) === 'click-to-reveal-card-container' ||
        ctx.role(o) === 'click-to-reveal-card-container'),
  );
  const items = members(ctx, overlays).filter(
    (o) =>
      o.type === ObjectType.CONTAINER &&
      ctx.text(o, PropertyId.CONTAINER_KIND) === 'click-to-reveal-overlay-item-container',
  );
  if (cards.length !== items.length) refuse('widget-pair-count-mismatch');
  items.forEach((o, i) => {
    if (ctx.role(o) !== `click-to-reveal-overlay-${i + 1}`) refuse('widget-control-ordinal-mismatch');
  });
  const layout = ctx.layout(widget);
  const count = configured(at(layout, 'numberOfCards', 'value'), cards.length);
  const active = at(layout, 'activeOverlay', 'value');
  if (!(
    active === undefined ||
    active === null ||
    active === -1 ||
    (Number.isInteger(active) && (active as number) >= 0 && (active as number) < count)
  ))
    refuse('widget-count-unverified');
  const first = flag(at(layout, 'revealFirstCardByDefault', 'value'));
  const forced = flag(at(layout, 'isForcedNavigationEnabled', 'value'));
  const entries = [];
  for (let i = 0; i < count; i++) {
    const card = cards[i]!;
    const labels = ctx.db.objects.filter(
      (o) =>
        o.type === ObjectType.TEXT &&
        ctx.role(o) === `click-to-reveal-content-label-${i + 1}` &&
        ctx.ancestors(o)?.some((a) => a.id === card.id),
    );
    if (labels.length !== 1) refuse('widget-control-ordinal-mismatch');
    const rich = labels[0]!.value(PropertyId.RICH_TEXT, 1);
    const label =
      typeof rich === 'string'
        ? readRichText(ctx, rich, { name: ctx.displayName(labels[0]!), record: labels[0]! })
        : undefined;
    if (!label) refuse('widget-control-ordinal-mismatch');
    entries.push({
      id: ctx.idOf(items[i]!, ':card'),
      label: label!,
      content: await panelOf(ctx, card, scope),
      sourceRef: ctx.ref(items[i]!),
    });
  }
  for (const overlay of items.slice(0, count)) {
    for (const t of ctx.db.objects) {
      if (t.type !== ObjectType.TEXT || !ctx.ancestors(t)?.some((a) => a.id === overlay.id)) continue;
      const cover = readRichText(ctx, t.value(PropertyId.RICH_TEXT, 1), {
        name: ctx.displayName(t),
        record: t,
      })?.plain.trim();
      if (cover)
        ctx.omit(
          'unsupported',
          `The cover "${cover}" of a click-to-reveal card is drawn by the player; its own content was not imported.`,
          { record: t, aspect: 'interactions' },
        );
    }
  }
  const initial = typeof active === 'number' && active >= 0 ? active : first ? 0 : undefined;
  const vendor = { captivateModern: { members: [String(content.id), String(overlays.id)] } };
  return {
    id: ctx.idOf(widget, ':block'),
    type: 'widget',
    nativeKind: 'click-to-reveal-widget',
    widget: {
      family: 'clickToReveal',
      cards: entries,
      ...(initial !== undefined ? { initiallyActiveIndex: initial } : {}),
      ...(forced ? { completionRequired: true } : {}),
      sourceRef: ctx.ref(widget),
      vendorExtensions: vendor,
    },
    sourceRef: ctx.ref(widget),
  } as ContentBlock;
}

const FAMILIES: Record<
  string,
  {
    root: string;
    read: (ctx: CptImporter, widget: ObjectRecord, tree: ObjectRecord[], scope: BlockScope) => Promise<ContentBlock>;
  }
> = {
  'tabs-widget': { root: 'container-tabs-widget', read: (c, w, t, s) => tabs(c, w, t, s) },
  'cards-widget': { root: 'container-cards-widget', read: flipCards },
  'click-to-reveal-widget': { root: 'click-to-reveal-widget-container', read: clickToReveal },
};

function actionsUnder(ctx: CptImporter, tree: ObjectRecord[]): number {
  let n = 0;
  for (const o of tree)
    if (o.type === ObjectType.CONTAINER) n += readTriggers(ctx, o, { name: ctx.displayName(o) }).length;
  return n;
}

export async function readWidget(
  ctx: CptImporter,
  widget: ObjectRecord,
  kind: string,
  scope: BlockScope,
): Promise<ContentBlock[]> {
  let reason: string;
  try {
    if (scope.hidden || ctx.flag(widget, PropertyId.VISIBLE) === false) refuse('initially-hidden-widget');
    const tree = ownedTree(ctx, widget);
    const family = FAMILIES[kind];
    if (family) {
      if (ctx.role(widget) !== family.root) refuse('widget-kind-unverified');
      const block = await family.read(ctx, widget, tree, scope);
      if (actionsUnder(ctx, tree))
        ctx.issue(
          'manual',
          'interaction.widget-action-omitted',
          'An additional action attached to this interaction could not be carried over.',
          { record: widget },
        );
      ctx.issue('info', 'interaction.widget', 'The active interaction panels were rebuilt.', { record: widget });
      return [block];
    }
    reason = 'widget-kind-unverified';
  } catch (error) {
    if (!(error instanceof WidgetRefusal)) throw error;
    reason = error.message;
  }
  ctx.issue('manual', 'interaction.widget-omitted', 'The interactive controls could not be rebuilt reliably.', {
    record: widget,
    details: { reason, kind },
  });
  const blocks = await panelBlocks(ctx, widget, scope);
  if (!blocks.length) return [];
  return [
    {
      id: ctx.idOf(widget, ':block'),
      type: 'container',
      nativeKind: kind,
      blocks,
      sourceRef: ctx.ref(widget),
      vendorExtensions: { captivateModern: { direction: 'column', widgetReason: reason } },
    } as ContentBlock,
  ];
}
