// Widgets: a whole interaction as one widget block on a block-layout slide.
import { BatchRejectedError, problem, reject } from '../errors';
import { isObject, type JsonObject } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { checkTextField, commitPlan, optionalName, slideById, type AppliedEdit, type EditSession } from './frame';

export const WIDGET_FAMILIES = [
  'cards',
  'tabs',
  'accordion',
  'carousel',
  'clickToReveal',
  'stackCards',
  'certificate',
] as const;
const BLOCK_FAMILY: Record<string, string> = {
  cards: 'flipCards',
  tabs: 'tabs',
  accordion: 'accordion',
  carousel: 'carousel',
  clickToReveal: 'clickToReveal',
};

export interface WidgetItem {
  label: string;
  body: string;
}

export interface WidgetBlockInput {
  slideId: unknown;
  layerId?: unknown;
  afterBlockId?: unknown;
  family: unknown;
  label: unknown;
  name?: unknown;
  items?: unknown;
  placement?: unknown;
  bounds?: unknown;
}

const withUser = (session: EditSession): EditSession =>
  session.author && session.author.trim() !== '' ? session : { ...session, author: 'user' };

/** Each item as {label, body}; refuses a count outside min..max or an item without both texts. */
export function checkWidgetItems(
  value: unknown,
  min: number,
  max: number,
  countMessage = `Widget items must contain between ${min} and ${max} entries.`,
): WidgetItem[] {
  if (!Array.isArray(value) || value.length < min || value.length > max)
    throw reject('/items', countMessage, `pass ${min} to ${max} items of {label, body}.`);
  return value.map((item, i) => {
    if (
      !isObject(item) ||
      typeof item.label !== 'string' ||
      typeof item.body !== 'string' ||
      item.label.trim() === ''
    ) {
      throw new BatchRejectedError([
        problem(
          `/items/${i}/label`,
          `Widget item ${i + 1} must be an object with label and body.`,
          'pass each item as {label, body} with a non-empty label.',
        ),
      ]);
    }
    return {
      label: checkTextField(item.label, 'label', `/items/${i}/label`),
      body: checkTextField(item.body, 'body', `/items/${i}/body`),
    };
  });
}

/** The three default items of a family. */
export function defaultWidgetItems(family: string): WidgetItem[] {
  const texts: Record<string, [string, string]> = {
    stackCards: ['Card {n}', 'Card {n} content'],
    cards: ['Card {n} Front', 'Card {n} Back details'],
    tabs: ['Tab {n}', 'Tab {n} panel content'],
    accordion: ['Section {n}', 'Section {n} details'],
    carousel: ['Slide {n}', 'Carousel item {n} description'],
    clickToReveal: ['Item {n}', 'Item {n} revealed explanation'],
  };
  if (family === 'certificate')
    return [{ label: 'Certificate of completion', body: 'Presented for completing this course.' }];
  const [label, body] = texts[family] ?? ['Item {n}', 'Item {n} details'];
  return [1, 2, 3].map((n) => ({ label: label.replace('{n}', String(n)), body: body.replace('{n}', String(n)) }));
}

/** Adds one widget block holding the items' texts in its panels. */
export function addWidgetBlock(session: EditSession, input: WidgetBlockInput): AppliedEdit & { blockId: string } {
  const doc = session.doc;
  if (typeof input?.slideId !== 'string' || input.slideId.trim() === '')
    throw reject('/slideId', 'slideId is required.', 'pass an existing slideId from get_outline.');
  const { slide } = slideById(doc, input.slideId);
  const slideId = String(slide.id);
  if (slide.layout !== 'blocks')
    throw reject(
      '/slideId',
      `Slide "${slideId}" uses layout "${String(slide.layout ?? 'fixed')}", not "blocks".`,
      'switch the slide to block layout first, or insert the widget on the canvas.',
    );
  const family = input.family;
  if (typeof family !== 'string' || !BLOCK_FAMILY[family]) {
    if (typeof family === 'string' && (WIDGET_FAMILIES as readonly string[]).includes(family)) {
      throw reject(
        '/family',
        `Slide "${slideId}" uses a block layout, and the "${family}" widget has no block form.`,
        'use cards, tabs, accordion, carousel or clickToReveal on a block slide.',
      );
    }
    throw reject(
      '/family',
      `Widget pattern "${String(family)}" has no block-slide equivalent.`,
      'use cards, tabs, accordion, carousel or clickToReveal on a block slide.',
    );
  }
  if (input.bounds !== undefined)
    throw reject(
      '/bounds',
      `Slide "${slideId}" uses a block layout, so the widget has no bounds: blocks flow down the page.`,
      'omit bounds on a block-layout slide.',
    );
  if (typeof input.label !== 'string' || input.label.trim() === '')
    throw reject('/label', 'label is required.', 'pass a label that names the widget.');
  const label = checkTextField(input.label, 'label');
  const items =
    input.items === undefined
      ? defaultWidgetItems(family)
      : checkWidgetItems(input.items, 1, 12, 'A widget needs 1 to 12 items.');

  let owner: TargetRef = { type: 'slide', id: slideId };
  let blocks = Array.isArray(slide.blocks) ? (slide.blocks as JsonObject[]) : [];
  let where = `slide ${slideId}`;
  let hasList = Array.isArray(slide.blocks);
  if (input.layerId !== undefined && input.layerId !== null) {
    const layer = (Array.isArray(slide.layers) ? slide.layers : []).find(
      (l) => isObject(l) && l.id === input.layerId,
    ) as JsonObject | undefined;
    if (!layer)
      throw reject(
        '/layerId',
        `Layer "${String(input.layerId)}" does not exist on slide "${slideId}".`,
        'call get_slide on the owning slide to list its layerId values.',
      );
    owner = { type: 'layer', id: String(layer.id), slideId };
    blocks = Array.isArray(layer.blocks) ? (layer.blocks as JsonObject[]) : [];
    hasList = Array.isArray(layer.blocks);
    where = `layer ${String(layer.id)}`;
  }
  let index = blocks.length;
  if (input.afterBlockId !== undefined && input.afterBlockId !== null) {
    const at = blocks.findIndex((b) => isObject(b) && b.id === input.afterBlockId);
    if (at < 0)
      throw reject(
        '/afterBlockId',
        `Block "${String(input.afterBlockId)}" does not exist at the top level of ${where}.`,
        'pass a top-level block id from get_slide, or omit afterBlockId.',
      );
    index = at + 1;
  }

  const issued: string[] = [];
  const next = (kind: string) => {
    const id = session.log.nextAuthoredId(doc, kind, issued);
    issued.push(id);
    return id;
  };
  const blockId = next('block');
  const textBlock = (plain: string): JsonObject => ({ id: next('block'), type: 'text', text: { plain } });
  const panel = (...texts: string[]): JsonObject => ({ id: next('panel'), blocks: texts.map(textBlock) });
  const blockFamily = BLOCK_FAMILY[family]!;
  const widget: JsonObject = { family: blockFamily };
  if (family === 'cards')
    widget.cards = items.map((it) => ({ id: next('widget-item'), front: panel(it.label), back: panel(it.body) }));
  else if (family === 'tabs')
    widget.tabs = items.map((it) => ({ id: next('widget-item'), label: { plain: it.label }, content: panel(it.body) }));
  else if (family === 'accordion')
    widget.items = items.map((it) => ({
      id: next('widget-item'),
      title: { plain: it.label },
      content: panel(it.body),
    }));
  else if (family === 'carousel')
    widget.items = items.map((it) => ({ id: next('widget-item'), content: panel(it.label, it.body) }));
  else
    widget.cards = items.map((it) => ({
      id: next('widget-item'),
      label: { plain: it.label },
      content: panel(it.body),
    }));
  const block: JsonObject = { id: blockId, type: 'widget', text: { plain: label }, widget };

  const warnings: string[] = [];
  if (typeof input.placement === 'string' && input.placement.trim() !== '') {
    const at = index === blocks.length ? 'at the end of the page' : `after block ${String(input.afterBlockId)}`;
    warnings.push(
      `Slide "${slideId}" uses a block layout, so placement "${input.placement}" does not apply: the widget was added as a block ${at}.`,
    );
  }
  if (typeof input.name === 'string' && optionalName(input.name) !== undefined)
    warnings.push('A widget block has no name, so name was not stored; the label is its accessible name.');
  const op: DocumentOperation = hasList
    ? { kind: 'insert', target: owner, prop: ['blocks'], index, value: block }
    : { kind: 'set', target: owner, prop: ['blocks'], after: [block] };
  const applied = commitPlan(withUser(session), {
    label: `Add ${family} widget block ${blockId} on ${slideId}`,
    ops: [op],
    changed: [blockId, slideId],
    warnings,
  });
  return { ...applied, blockId };
}

/** A picture with one pin in its middle that reveals a text, as a widget block. */
export function addHotspotBlock(
  session: EditSession,
  input: {
    slideId: unknown;
    label: unknown;
    text: unknown;
    imageAssetId: unknown;
    revealOn?: unknown;
    afterBlockId?: unknown;
  },
): AppliedEdit & { blockId: string } {
  const doc = session.doc;
  if (typeof input?.slideId !== 'string' || input.slideId.trim() === '')
    throw reject('/slideId', 'slideId is required.', 'pass an existing slideId from get_outline.');
  const { slide } = slideById(doc, input.slideId);
  const slideId = String(slide.id);
  if (slide.layout !== 'blocks')
    throw reject(
      '/slideId',
      `Slide "${slideId}" uses layout "${String(slide.layout ?? 'fixed')}", not "blocks".`,
      'switch the slide to block layout first, or add a marker on the canvas.',
    );
  if (typeof input.label !== 'string' || input.label.trim() === '')
    throw reject('/label', 'label is required.', 'pass a label that names the hotspot.');
  const label = checkTextField(input.label, 'label');
  const text = checkTextField(input.text, 'text');
  const asset = (Array.isArray(doc.assets) ? doc.assets : []).find(
    (a) => isObject(a) && a.id === input.imageAssetId,
  ) as JsonObject | undefined;
  if (!asset || asset.type !== 'image')
    throw reject(
      '/imageAssetId',
      `Image asset "${String(input.imageAssetId)}" does not exist.`,
      'pass the id of an image asset of the course.',
    );
  const revealOn = input.revealOn ?? 'click';
  if (revealOn !== 'click' && revealOn !== 'hover')
    throw reject('/revealOn', `Unknown revealOn "${String(revealOn)}".`, 'use "click" or "hover".');
  const blocks = Array.isArray(slide.blocks) ? (slide.blocks as JsonObject[]) : [];
  let index = blocks.length;
  if (input.afterBlockId !== undefined && input.afterBlockId !== null) {
    const at = blocks.findIndex((b) => isObject(b) && b.id === input.afterBlockId);
    if (at < 0)
      throw reject(
        '/afterBlockId',
        `Block "${String(input.afterBlockId)}" does not exist at the top level of slide ${slideId}.`,
        'pass a top-level block id from get_slide, or omit afterBlockId.',
      );
    index = at + 1;
  }
  const issued: string[] = [];
  const next = (kind: string) => {
    const id = session.log.nextAuthoredId(doc, kind, issued);
    issued.push(id);
    return id;
  };
  const blockId = next('block');
  const spot = {
    id: next('spot'),
    xPercent: 50,
    yPercent: 50,
    revealOn,
    content: { id: next('panel'), blocks: [{ id: next('block'), type: 'text', text: { plain: text } }] },
  };
  const block: JsonObject = {
    id: blockId,
    type: 'widget',
    text: { plain: label },
    widget: { family: 'hotspots', imageAssetId: String(asset.id), spots: [spot] },
  };
  const owner: TargetRef = { type: 'slide', id: slideId };
  const op: DocumentOperation = Array.isArray(slide.blocks)
    ? { kind: 'insert', target: owner, prop: ['blocks'], index, value: block }
    : { kind: 'set', target: owner, prop: ['blocks'], after: [block] };
  return {
    ...commitPlan(withUser(session), {
      label: `Add hotspot block ${blockId} on ${slideId}`,
      ops: [op],
      changed: [blockId, slideId],
      warnings: [],
    }),
    blockId,
  };
}
