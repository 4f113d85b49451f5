// Content blocks on block-layout slides: switching a slide to blocks, adding, reordering and deleting blocks.
import { reject } from '../errors';
import { deepCopy, isObject, pointerOf, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { commitPlan, dedupe, plan, slideById, type AppliedEdit, type EditSession } from './frame';
import { slidesOf } from './structure-common';
import { reconcileText, unknownTokenWarning, variablesOf } from './text-model';

export const BLOCK_TYPES = [
  'heading',
  'text',
  'list',
  'statement',
  'quote',
  'divider',
  'button',
  'continue',
  'container',
] as const;
const BLOCK_URL_LIMIT = 8192;
type Path = (string | number)[];

function sessionAuthor(session: EditSession): EditSession {
  return session.author && session.author.trim() !== '' ? session : { ...session, author: 'user' };
}

function requireSlide(doc: JsonObject, slideId: unknown): { slide: JsonObject; index: number } {
  if (typeof slideId !== 'string' || slideId.trim() === '')
    throw reject('/slideId', 'slideId is required.', 'pass an existing slideId from get_outline.');
  return slideById(doc, slideId);
}

const textOf = (plain: string): JsonObject => ({ plain });

/** Omission removals for every record at or under any of the pointers, highest index first. */
function omissionsUnder(doc: JsonObject, paths: readonly Path[]): DocumentOperation[] {
  const pointers = paths.map((p) => pointerOf(p));
  const omissions = Array.isArray(doc.omissions) ? doc.omissions : [];
  const ops: DocumentOperation[] = [];
  for (let i = omissions.length - 1; i >= 0; i--) {
    const record = omissions[i];
    if (!isObject(record) || typeof record.path !== 'string') continue;
    const at = record.path;
    if (pointers.some((p) => at === p || at.startsWith(p + '/')))
      ops.push({ kind: 'remove', target: { type: 'document' }, prop: ['omissions'], index: i });
  }
  return ops;
}

// ---- switching a slide to blocks ----

function objectLabel(object: JsonObject): string {
  const name = typeof object.name === 'string' ? object.name.trim() : '';
  return name !== '' ? `"${name}" (${String(object.id)})` : String(object.id);
}

function isHeadingObject(object: JsonObject): boolean {
  const access = isObject(object.accessibility) ? object.accessibility : {};
  return access.role === 'heading' || object.placeholderRole === 'title';
}

/** The blocks an object list turns into, and the objects that have no block form. */
function convertObjects(
  session: EditSession,
  objects: unknown[],
  issued: string[],
): { blocks: JsonObject[]; dropped: JsonObject[] } {
  const blocks: JsonObject[] = [];
  const dropped: JsonObject[] = [];
  for (const object of objects) {
    if (!isObject(object)) continue;
    const nextId = () => {
      const id = session.log.nextAuthoredId(session.doc, 'block', issued);
      issued.push(id);
      return id;
    };
    if (object.type === 'text' && isObject(object.text)) {
      if (isHeadingObject(object)) {
        const access = isObject(object.accessibility) ? object.accessibility : {};
        const level = typeof access.headingLevel === 'number' ? access.headingLevel : 2;
        blocks.push({ id: nextId(), type: 'heading', text: deepCopy(object.text), headingLevel: level });
      } else {
        blocks.push({ id: nextId(), type: 'text', text: deepCopy(object.text) });
      }
    } else if (object.type === 'image' && isObject(object.image) && typeof object.image.assetId === 'string') {
      const block: JsonObject = { id: nextId(), type: 'image', assetId: object.image.assetId };
      const alt = isObject(object.accessibility) ? object.accessibility.altText : undefined;
      if (typeof alt === 'string' && alt.trim() !== '') block.text = textOf(alt);
      blocks.push(block);
    } else {
      dropped.push(object);
    }
  }
  return { blocks, dropped };
}

function namesRemoved(trigger: unknown, removed: ReadonlySet<string>): boolean {
  const visit = (v: unknown): boolean => {
    if (Array.isArray(v)) return v.some(visit);
    if (!isObject(v)) return false;
    for (const key of ['objectId', 'objectStateOf'])
      if (typeof v[key] === 'string' && removed.has(v[key] as string)) return true;
    if (Array.isArray(v.objectIds) && v.objectIds.some((id) => typeof id === 'string' && removed.has(id))) return true;
    return Object.values(v).some((m) => typeof m === 'object' && m !== null && visit(m));
  };
  return visit(trigger);
}

function allIdsOf(objects: unknown[]): string[] {
  const ids: string[] = [];
  const visit = (v: unknown) => {
    if (Array.isArray(v)) v.forEach(visit);
    else if (isObject(v)) {
      if (typeof v.id === 'string') ids.push(v.id);
      for (const [key, member] of Object.entries(v))
        if (key !== 'vendorExtensions' && key !== 'sourceRef' && typeof member === 'object' && member !== null)
          visit(member);
    }
  };
  objects.forEach(visit);
  return ids;
}

export interface SwitchToBlocksInput {
  slideId: unknown;
  maxWidthPx?: unknown;
}

export function switchSlideToBlocks(session: EditSession, input: SwitchToBlocksInput): AppliedEdit {
  session = sessionAuthor(session);
  const doc = session.doc;
  const { slide, index: slideIndex } = requireSlide(doc, input?.slideId);
  const slideId = String(slide.id);
  if (slide.layout === 'blocks')
    throw reject('/slideId', `Slide "${slideId}" already uses block layout.`, 'choose a slide with a fixed layout.');
  const maxWidth = input.maxWidthPx;
  if (
    maxWidth !== undefined &&
    maxWidth !== null &&
    (typeof maxWidth !== 'number' || !Number.isFinite(maxWidth) || maxWidth <= 0 || maxWidth > 10_000)
  ) {
    throw reject(
      '/maxWidthPx',
      'maxWidthPx must be a number above 0 and at most 10000, or null.',
      'pass a page width such as 800, or null for no limit.',
    );
  }
  const ops: DocumentOperation[] = [];
  const changed: string[] = [];
  const warnings: string[] = [];
  const slideTarget: TargetRef = { type: 'slide', id: slideId };

  // The course canvas: a fixed course becomes a flowing one.
  const canvas = isObject(doc.canvas) ? doc.canvas : { layout: 'fixed' };
  if (canvas.layout === 'fixed' || (canvas.layout === 'flow' && maxWidth !== undefined)) {
    const next: JsonObject = { layout: 'flow' };
    const width = maxWidth === undefined ? canvas.width : maxWidth;
    if (typeof width === 'number') next.width = width;
    if (canvas.layout === 'fixed') {
      const size =
        typeof canvas.width === 'number' && typeof canvas.height === 'number'
          ? { width: canvas.width, height: canvas.height }
          : undefined;
      slidesOf(doc).forEach((other) => {
        if (other === slide || other.layout !== 'fixed' || isObject(other.canvas) || size === undefined) return;
        ops.push({
          kind: 'set',
          target: { type: 'slide', id: String(other.id) },
          prop: ['canvas'],
          after: { ...size },
        });
        changed.push(String(other.id));
      });
    }
    ops.push({ kind: 'set', target: { type: 'document' }, prop: ['canvas'], after: next });
    changed.push(String(doc.id));
  } else if (canvas.layout === 'responsive' && typeof maxWidth === 'number') {
    ops.push({ kind: 'set', target: { type: 'document' }, prop: ['canvas', 'width'], after: maxWidth });
    changed.push(String(doc.id));
  }

  // Convert the base objects and each layer's objects.
  const issued: string[] = [];
  const baseObjects = Array.isArray(slide.objects) ? slide.objects : [];
  const base = convertObjects(session, baseObjects, issued);
  const layers = Array.isArray(slide.layers) ? (slide.layers as unknown[]) : [];
  const layerResults = layers.map((layer) =>
    isObject(layer) && Array.isArray(layer.objects) ? convertObjects(session, layer.objects, issued) : undefined,
  );
  if (base.blocks.length === 0 && typeof slide.title === 'string' && slide.title.trim() !== '') {
    const id = session.log.nextAuthoredId(doc, 'block', issued);
    issued.push(id);
    base.blocks.push({ id, type: 'heading', text: textOf(slide.title), headingLevel: 2 });
  }

  const removedIds = new Set<string>([
    ...allIdsOf(baseObjects),
    ...layers.flatMap((l) => (isObject(l) && Array.isArray(l.objects) ? allIdsOf(l.objects) : [])),
  ]);
  const droppedNames = base.dropped.map(objectLabel);
  layerResults.forEach((result, li) => {
    const layer = layers[li] as JsonObject;
    if (!result || result.dropped.length === 0) return;
    const layerName = typeof layer.name === 'string' && layer.name.trim() !== '' ? layer.name.trim() : String(layer.id);
    droppedNames.push(...result.dropped.map((o) => `${objectLabel(o)} in layer ${layerName}`));
  });
  if (droppedNames.length > 0) {
    warnings.push(
      `Switching slide "${slideId}" to block layout removes ${droppedNames.length === 1 ? 'an object' : `${droppedNames.length} objects`} with no block form: ${droppedNames.join(', ')}.`,
    );
  }

  // Triggers that reference a removed object go first, highest index first.
  const triggerRemovals = (owner: TargetRef, list: unknown): void => {
    if (!Array.isArray(list)) return;
    for (let i = list.length - 1; i >= 0; i--) {
      if (!namesRemoved(list[i], removedIds)) continue;
      ops.push({ kind: 'remove', target: owner, prop: ['triggers'], index: i });
      const id = isObject(list[i]) ? (list[i] as JsonObject).id : undefined;
      if (typeof id === 'string') changed.push(id);
    }
  };
  triggerRemovals(slideTarget, slide.triggers);
  layers.forEach((layer) => {
    if (isObject(layer)) triggerRemovals({ type: 'layer', id: String(layer.id), slideId }, layer.triggers);
  });

  const objectPaths: Path[] = [];
  if (baseObjects.length > 0) objectPaths.push(['slides', slideIndex, 'objects']);
  layers.forEach((layer, li) => {
    if (isObject(layer) && Array.isArray(layer.objects))
      objectPaths.push(['slides', slideIndex, 'layers', li, 'objects']);
  });
  ops.push(...omissionsUnder(doc, objectPaths));

  if (slide.canvas !== undefined) ops.push({ kind: 'set', target: slideTarget, prop: ['canvas'] });
  if (slide.objects !== undefined) ops.push({ kind: 'set', target: slideTarget, prop: ['objects'] });
  ops.push({ kind: 'set', target: slideTarget, prop: ['layout'], after: 'blocks' });
  ops.push({ kind: 'set', target: slideTarget, prop: ['blocks'], after: base.blocks as JsonValue });
  layers.forEach((layer, li) => {
    if (!isObject(layer)) return;
    const layerTarget: TargetRef = { type: 'layer', id: String(layer.id), slideId };
    if (layer.objects !== undefined) ops.push({ kind: 'set', target: layerTarget, prop: ['objects'] });
    // A layer may hide base objects that no longer exist once the slide flows as blocks.
    if (Array.isArray(layer.hideBaseObjectIds)) {
      const kept = layer.hideBaseObjectIds.filter((id) => !(typeof id === 'string' && removedIds.has(id)));
      if (kept.length !== layer.hideBaseObjectIds.length)
        ops.push({
          kind: 'set',
          target: layerTarget,
          prop: ['hideBaseObjectIds'],
          ...(kept.length > 0 ? { after: kept } : {}),
        });
    }
    const existing = Array.isArray(layer.blocks) ? (layer.blocks as JsonObject[]) : [];
    ops.push({
      kind: 'set',
      target: layerTarget,
      prop: ['blocks'],
      after: [...deepCopy(existing), ...(layerResults[li]?.blocks ?? [])] as JsonValue,
    });
  });
  changed.unshift(slideId);
  changed.push(...issued);
  return commitPlan(session, plan(`Switch slide ${slideId} to block layout`, ops, dedupe(changed), warnings));
}

// ---- finding blocks ----

interface BlockList {
  owner: TargetRef;
  prop: Path;
  blocks: JsonObject[];
  where: string;
}

function listFor(slide: JsonObject, layerId: unknown): BlockList {
  const slideId = String(slide.id);
  if (layerId === undefined)
    return {
      owner: { type: 'slide', id: slideId },
      prop: ['blocks'],
      blocks: Array.isArray(slide.blocks) ? (slide.blocks as JsonObject[]) : [],
      where: `slide ${slideId}`,
    };
  if (typeof layerId !== 'string' || layerId.trim() === '')
    throw reject('/layerId', 'layerId is required.', 'pass a layerId from get_slide.');
  const layer = (Array.isArray(slide.layers) ? slide.layers : []).find((l) => isObject(l) && l.id === layerId) as
    JsonObject | undefined;
  if (!layer)
    throw reject(
      '/layerId',
      `Layer "${layerId}" does not exist on slide "${slideId}".`,
      'call get_slide on the owning slide to list its layerId values.',
    );
  return {
    owner: { type: 'layer', id: layerId, slideId },
    prop: ['blocks'],
    blocks: Array.isArray(layer.blocks) ? (layer.blocks as JsonObject[]) : [],
    where: `layer ${layerId}`,
  };
}

interface BlockHit {
  list: BlockList;
  index: number;
  block: JsonObject;
  path: Path;
}

/** Every block of a slide: its own, its layers' and those nested in containers, depth first. */
function findBlock(slide: JsonObject, slideIndex: number, blockId: string): BlockHit | undefined {
  const slideId = String(slide.id);
  const search = (blocks: unknown, owner: TargetRef, prop: Path, path: Path, where: string): BlockHit | undefined => {
    if (!Array.isArray(blocks)) return undefined;
    for (let i = 0; i < blocks.length; i++) {
      const block = blocks[i];
      if (!isObject(block)) continue;
      if (block.id === blockId)
        return { list: { owner, prop, blocks: blocks as JsonObject[], where }, index: i, block, path: [...path, i] };
      const nested = search(block.blocks, owner, [...prop, i, 'blocks'], [...path, i, 'blocks'], where);
      if (nested) return nested;
    }
    return undefined;
  };
  const own = search(
    slide.blocks,
    { type: 'slide', id: slideId },
    ['blocks'],
    ['slides', slideIndex, 'blocks'],
    `slide ${slideId}`,
  );
  if (own) return own;
  const layers = Array.isArray(slide.layers) ? slide.layers : [];
  for (let li = 0; li < layers.length; li++) {
    const layer = layers[li];
    if (!isObject(layer)) continue;
    const hit = search(
      layer.blocks,
      { type: 'layer', id: String(layer.id), slideId },
      ['blocks'],
      ['slides', slideIndex, 'layers', li, 'blocks'],
      `layer ${String(layer.id)}`,
    );
    if (hit) return hit;
  }
  return undefined;
}

function requireBlock(slide: JsonObject, slideIndex: number, blockId: unknown): BlockHit {
  if (typeof blockId !== 'string' || blockId.trim() === '')
    throw reject('/blockId', 'blockId is required.', 'call get_slide to list the block ids of the slide.');
  const hit = findBlock(slide, slideIndex, blockId);
  if (!hit)
    throw reject(
      '/blockId',
      `Block "${blockId}" does not exist on slide "${String(slide.id)}".`,
      'call get_slide to list the block ids of the slide.',
    );
  return hit;
}

function requireBlockSlide(slide: JsonObject): void {
  if (slide.layout !== 'blocks')
    throw reject(
      '/slideId',
      `Slide "${String(slide.id)}" uses layout "${String(slide.layout)}", not "blocks".`,
      'switch the slide to block layout first, or choose a block slide.',
    );
}

// ---- adding ----

export interface AddBlockInput {
  slideId: unknown;
  type: unknown;
  text?: unknown;
  containerBlockId?: unknown;
  layerId?: unknown;
  afterBlockId?: unknown;
  headingLevel?: unknown;
  attribution?: unknown;
  linkSlideId?: unknown;
  linkUrl?: unknown;
  openInNewWindow?: unknown;
}

const DEFAULT_TEXT: Record<string, string> = {
  heading: 'Section heading',
  text: 'New paragraph text.',
  list: 'First item\nSecond item',
  statement: 'Key takeaway statement.',
  quote: 'Notable quote.',
  button: 'Continue to next topic',
  continue: 'Continue',
};

/** Checks a block link address: http or https, no credentials, at most 8,192 characters. */
export function checkBlockUrl(value: unknown, path = '/linkUrl'): string {
  const invalid = () =>
    reject(
      path,
      'Block link URL must be a valid HTTP or HTTPS address.',
      'pass a full address such as https://example.com/page.',
    );
  if (typeof value !== 'string' || value.trim() === '' || value.length > BLOCK_URL_LIMIT) throw invalid();
  let url: URL;
  try {
    url = new URL(value.trim());
  } catch {
    throw invalid();
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username !== '' || url.password !== '') {
    throw reject(
      path,
      'Only HTTP and HTTPS links without credentials are allowed on blocks.',
      'remove any user name or password and use an http or https address.',
    );
  }
  return value.trim();
}

function listText(text: string): JsonObject {
  const lines = text.split(/\r?\n/);
  return {
    plain: lines.join('\n'),
    paragraphs: lines.map((line) => ({
      runs: line === '' ? [] : [{ text: line }],
      list: { type: 'bullet', level: 0 },
    })),
  };
}

export function addBlock(session: EditSession, input: AddBlockInput): AppliedEdit & { blockId: string } {
  session = sessionAuthor(session);
  const doc = session.doc;
  const { slide, index: slideIndex } = requireSlide(doc, input?.slideId);
  const slideId = String(slide.id);
  requireBlockSlide(slide);
  const type = input.type;
  if (typeof type !== 'string' || !(BLOCK_TYPES as readonly string[]).includes(type))
    throw reject('/type', `Unsupported block type "${String(type)}".`, `use one of ${BLOCK_TYPES.join(', ')}.`);
  let list = listFor(slide, input.layerId);
  if (input.containerBlockId !== undefined) {
    const containerId = input.containerBlockId;
    const hit = typeof containerId === 'string' ? findBlock(slide, slideIndex, containerId) : undefined;
    if (!hit)
      throw reject(
        '/containerBlockId',
        `Container block "${String(containerId)}" does not exist on slide "${slideId}".`,
        'call get_slide to list the container blocks of the slide.',
      );
    if (hit.block.type !== 'container')
      throw reject(
        '/containerBlockId',
        `Block "${String(containerId)}" has type "${String(hit.block.type)}", not "container".`,
        'choose a container block.',
      );
    list = {
      owner: hit.list.owner,
      prop: [...hit.list.prop, hit.index, 'blocks'],
      blocks: Array.isArray(hit.block.blocks) ? (hit.block.blocks as JsonObject[]) : [],
      where: list.where,
    };
  }
  if (input.text !== undefined && typeof input.text !== 'string')
    throw reject('/text', 'Block text must be text.', 'pass text as a string.');
  if (typeof input.text === 'string' && input.text.length > 100_000)
    throw reject('/text', 'Block text exceeds 100,000 characters.', 'shorten the text to at most 100000 characters.');
  const given = typeof input.text === 'string' && input.text.trim() !== '' ? input.text : undefined;

  const issued: string[] = [];
  const id = session.log.nextAuthoredId(doc, 'block', issued);
  issued.push(id);
  const block: JsonObject = { id, type };
  const text = given ?? DEFAULT_TEXT[type];
  if (type === 'list') block.text = listText(text!);
  else if (text !== undefined) block.text = textOf(text);
  if (type === 'heading') {
    const level = input.headingLevel ?? 1;
    if (typeof level !== 'number' || !Number.isInteger(level) || level < 1 || level > 6)
      throw reject('/headingLevel', 'Heading level must be an integer from 1 to 6.', 'pass headingLevel 1..6.');
    block.headingLevel = level;
  } else if (input.headingLevel !== undefined) {
    throw reject(
      '/headingLevel',
      'Only heading blocks have a heading level.',
      'omit headingLevel, or add a heading block.',
    );
  }
  if (type === 'quote' && typeof input.attribution === 'string' && input.attribution.trim() !== '') {
    if (input.attribution.length > 100_000)
      throw reject('/attribution', 'Block text exceeds 100,000 characters.', 'shorten the attribution.');
    block.attribution = textOf(input.attribution.trim());
  }
  if (type === 'button') {
    if (input.linkUrl !== undefined && input.linkSlideId !== undefined)
      throw reject(
        '/linkUrl',
        'Button block link cannot specify both linkSlideId and linkUrl.',
        'pass either linkSlideId or linkUrl.',
      );
    const link: JsonObject = {};
    if (input.linkUrl !== undefined) {
      link.url = checkBlockUrl(input.linkUrl);
    } else if (input.linkSlideId !== undefined) {
      const target = input.linkSlideId;
      if (typeof target !== 'string' || !slidesOf(doc).some((s) => s.id === target))
        throw reject(
          '/linkSlideId',
          `Slide "${String(target)}" does not exist.`,
          'choose an existing slideId from get_outline.',
        );
      link.slideId = target;
    } else {
      const other = slidesOf(doc).find((s) => s.id !== slideId);
      link.slideId = String((other ?? slide).id);
    }
    if (input.openInNewWindow !== undefined) {
      if (typeof input.openInNewWindow !== 'boolean')
        throw reject('/openInNewWindow', 'openInNewWindow must be true or false.', 'pass true or false.');
      link.openInNewWindow = input.openInNewWindow;
    }
    block.link = link;
  }
  if (type === 'container') {
    const inner = session.log.nextAuthoredId(doc, 'block', issued);
    issued.push(inner);
    block.blocks = [{ id: inner, type: 'text', text: textOf('Container block content.') }];
  }

  let at = list.blocks.length;
  if (input.afterBlockId !== undefined) {
    const after = list.blocks.findIndex((b) => isObject(b) && b.id === input.afterBlockId);
    if (after < 0)
      throw reject(
        '/afterBlockId',
        `Block "${String(input.afterBlockId)}" does not exist in this block list.`,
        'pass the id of a block in the same list, or omit afterBlockId to append.',
      );
    at = after + 1;
  }
  const present =
    list.prop.length > 1 ? Array.isArray((containerOf(slide, list) ?? {}).blocks) : listExists(slide, list);
  const op: DocumentOperation = present
    ? { kind: 'insert', target: list.owner, prop: list.prop, index: at, value: block }
    : { kind: 'set', target: list.owner, prop: list.prop, after: [block] };
  const inLayer = input.layerId !== undefined ? ` in layer ${String(input.layerId)}` : '';
  const result = commitPlan(
    session,
    plan(`Add ${type} block ${id} on ${slideId}${inLayer}`, [op], [...issued, slideId]),
  );
  return { ...result, blockId: id };
}

function listExists(slide: JsonObject, list: BlockList): boolean {
  if (list.owner.type === 'slide') return Array.isArray(slide.blocks);
  const layer = (Array.isArray(slide.layers) ? slide.layers : []).find((l) => isObject(l) && l.id === list.owner.id);
  return isObject(layer) && Array.isArray(layer.blocks);
}

function containerOf(slide: JsonObject, list: BlockList): JsonObject | undefined {
  let current: unknown =
    list.owner.type === 'slide'
      ? slide
      : (Array.isArray(slide.layers) ? slide.layers : []).find((l) => isObject(l) && l.id === list.owner.id);
  for (const key of list.prop.slice(0, -1)) {
    if (!isObject(current) && !Array.isArray(current)) return undefined;
    current = Array.isArray(current) ? current[key as number] : (current as JsonObject)[String(key)];
  }
  return isObject(current) ? current : undefined;
}

// ---- reordering ----

export function reorderBlock(
  session: EditSession,
  input: { slideId: unknown; blockId: unknown; toIndex?: unknown; direction?: unknown },
): AppliedEdit {
  session = sessionAuthor(session);
  const { slide, index: slideIndex } = requireSlide(session.doc, input?.slideId);
  const hit = requireBlock(slide, slideIndex, input.blockId);
  const last = hit.list.blocks.length - 1;
  let to: number;
  if (input.toIndex !== undefined) {
    const t = input.toIndex;
    if (typeof t !== 'number' || !Number.isInteger(t) || t < 0 || t > last)
      throw reject(
        '/toIndex',
        `Target index ${String(t)} is out of range (0..${last}).`,
        `pass an index from 0 to ${last}.`,
      );
    to = t;
  } else if (input.direction !== undefined) {
    const moves: Record<string, number> = { up: hit.index - 1, down: hit.index + 1, first: 0, last };
    if (typeof input.direction !== 'string' || !(input.direction in moves))
      throw reject(
        '/direction',
        `Unknown reorder direction "${String(input.direction)}".`,
        'use up, down, first or last.',
      );
    to = Math.max(0, Math.min(last, moves[input.direction]!));
  } else {
    throw reject(
      '/direction',
      'Reorder requires either direction or toIndex.',
      'pass direction (up, down, first, last) or toIndex.',
    );
  }
  if (to === hit.index)
    throw reject(
      input.toIndex !== undefined ? '/toIndex' : '/direction',
      `Block "${String(hit.block.id)}" is already at position ${hit.index + 1}.`,
      'choose another position.',
    );
  const op: DocumentOperation = {
    kind: 'move',
    target: hit.list.owner,
    prop: hit.list.prop,
    fromIndex: hit.index,
    toIndex: to,
  };
  return commitPlan(
    session,
    plan(
      `Reorder block ${String(hit.block.id)} on ${String(slide.id)}`,
      [op],
      [String(hit.block.id), String(slide.id)],
    ),
  );
}

// ---- deleting ----

function eventNames(trigger: unknown, ids: ReadonlySet<string>): boolean {
  if (!isObject(trigger) || !isObject(trigger.event)) return false;
  return Object.entries(trigger.event).some(
    ([key, v]) =>
      (key.endsWith('Id') && typeof v === 'string' && ids.has(v)) ||
      (key.endsWith('Ids') && Array.isArray(v) && v.some((m) => typeof m === 'string' && ids.has(m))),
  );
}

export function deleteBlock(session: EditSession, input: { slideId: unknown; blockId: unknown }): AppliedEdit {
  session = sessionAuthor(session);
  const doc = session.doc;
  const { slide, index: slideIndex } = requireSlide(doc, input?.slideId);
  const hit = requireBlock(slide, slideIndex, input.blockId);
  const blockId = String(hit.block.id);
  const removed = new Set(allIdsOf([hit.block]));
  const ops: DocumentOperation[] = [];
  const changed: string[] = [blockId, String(slide.id)];
  const triggerRemovals = (owner: TargetRef, list: unknown) => {
    if (!Array.isArray(list)) return;
    for (let i = list.length - 1; i >= 0; i--) {
      if (!eventNames(list[i], removed)) continue;
      ops.push({ kind: 'remove', target: owner, prop: ['triggers'], index: i });
      changed.push(String((list[i] as JsonObject).id));
    }
  };
  triggerRemovals({ type: 'slide', id: String(slide.id) }, slide.triggers);
  (Array.isArray(slide.layers) ? slide.layers : []).forEach((layer) => {
    if (isObject(layer))
      triggerRemovals({ type: 'layer', id: String(layer.id), slideId: String(slide.id) }, layer.triggers);
  });
  ops.push(...omissionsUnder(doc, [hit.path]));
  ops.push({ kind: 'remove', target: hit.list.owner, prop: hit.list.prop, index: hit.index });
  return commitPlan(session, plan(`Delete block ${blockId} from ${String(slide.id)}`, ops, changed));
}

// ---- editing content ----

export interface EditBlockContentInput {
  slideId: unknown;
  blockId: unknown;
  text?: unknown;
  headingLevel?: unknown;
  attribution?: unknown;
  linkSlideId?: unknown;
  linkUrl?: unknown;
  openInNewWindow?: unknown;
}

/** List text: each line keeps its paragraph's list settings, and its runs when the line count holds. */
function listTextEdit(old: unknown, plain: string): JsonObject {
  const lines = plain.split(/\r?\n/);
  const oldParagraphs = isObject(old) && Array.isArray(old.paragraphs) ? (old.paragraphs as JsonObject[]) : [];
  const sameCount = oldParagraphs.length === lines.length;
  const oldPlain = isObject(old) && typeof old.plain === 'string' ? old.plain.split('\n') : [];
  const paragraphs = lines.map((line, i) => {
    const before = oldParagraphs[i] ?? oldParagraphs[oldParagraphs.length - 1];
    const paragraph: JsonObject = before ? deepCopy(before) : { runs: [] };
    if (!isObject(paragraph.list)) paragraph.list = { type: 'bullet', level: 0 };
    const keepRuns = sameCount && oldPlain[i] === line;
    if (!keepRuns) paragraph.runs = line === '' ? [] : [{ text: line }];
    return paragraph;
  });
  return { plain: lines.join('\n'), paragraphs: paragraphs as JsonValue };
}

export function editBlockContent(session: EditSession, input: EditBlockContentInput): AppliedEdit {
  session = sessionAuthor(session);
  const doc = session.doc;
  const { slide, index: slideIndex } = requireSlide(doc, input?.slideId);
  const hit = requireBlock(slide, slideIndex, input.blockId);
  const block = hit.block;
  const blockId = String(block.id);
  const next: JsonObject = deepCopy(block);
  const warnings: string[] = [];
  if (input.text !== undefined) {
    if (typeof input.text !== 'string') throw reject('/text', 'Block text must be text.', 'pass text as a string.');
    if (input.text.length > 100_000)
      throw reject('/text', 'Block text exceeds 100,000 characters.', 'shorten the text to at most 100000 characters.');
    if (block.type === 'list') next.text = listTextEdit(block.text, input.text);
    else {
      const unknown: string[] = [];
      const variables = variablesOf(doc);
      next.text = reconcileText(block.text, input.text, variables, unknown).text as unknown as JsonValue;
      for (const token of dedupe(unknown)) warnings.push(unknownTokenWarning(token, variables));
    }
  }
  if (input.headingLevel !== undefined) {
    if (block.type !== 'heading')
      throw reject(
        '/headingLevel',
        `Block "${blockId}" is a ${String(block.type)} block; only heading blocks have a heading level.`,
        'omit headingLevel.',
      );
    const level = input.headingLevel;
    if (level === null) delete next.headingLevel;
    else if (typeof level !== 'number' || !Number.isInteger(level) || level < 1 || level > 6)
      throw reject(
        '/headingLevel',
        'Heading level must be an integer from 1 to 6, or null.',
        'pass headingLevel 1..6 or null.',
      );
    else next.headingLevel = level;
  }
  if (input.attribution === null) delete next.attribution;
  else if (input.attribution !== undefined) {
    if (typeof input.attribution !== 'string' || input.attribution.length > 100_000)
      throw reject(
        '/attribution',
        'Attribution must be text of at most 100000 characters.',
        'pass the attribution as text.',
      );
    if (input.attribution.trim() === '') delete next.attribution;
    else next.attribution = textOf(input.attribution.trim());
  }
  // null clears each part of the link; a link left with nothing to follow goes.
  const given = (v: unknown) => v !== undefined && v !== null;
  if (given(input.linkSlideId) && given(input.linkUrl))
    throw reject(
      '/linkUrl',
      'Button block link cannot specify both linkSlideId and linkUrl.',
      'pass either linkSlideId or linkUrl.',
    );
  if (input.linkSlideId !== undefined || input.linkUrl !== undefined || input.openInNewWindow !== undefined) {
    const link: JsonObject = isObject(block.link) ? deepCopy(block.link) : {};
    if (input.linkSlideId === null) delete link.slideId;
    else if (input.linkSlideId !== undefined) {
      const target = input.linkSlideId;
      if (typeof target !== 'string' || !slidesOf(doc).some((s) => s.id === target))
        throw reject(
          '/linkSlideId',
          `Slide "${String(target)}" does not exist.`,
          'choose an existing slideId from get_outline.',
        );
      link.slideId = target;
      delete link.url;
      delete link.openInNewWindow;
    }
    if (input.linkUrl === null) delete link.url;
    else if (input.linkUrl !== undefined) {
      link.url = checkBlockUrl(input.linkUrl);
      delete link.slideId;
    }
    if (input.openInNewWindow === null) delete link.openInNewWindow;
    else if (input.openInNewWindow !== undefined) {
      if (typeof input.openInNewWindow !== 'boolean')
        throw reject('/openInNewWindow', 'openInNewWindow must be true or false.', 'pass true or false.');
      link.openInNewWindow = input.openInNewWindow;
    }
    if (link.slideId === undefined && link.url === undefined) delete next.link;
    else next.link = link;
  }
  if (JSON.stringify(next) === JSON.stringify(block))
    throw reject(
      '',
      `No content changes were specified for block "${blockId}".`,
      'pass text, headingLevel, attribution or a link.',
    );
  const ops: DocumentOperation[] = [];
  for (const key of ['text', 'headingLevel', 'attribution', 'link']) {
    if (JSON.stringify(next[key]) === JSON.stringify(block[key])) continue;
    const op: DocumentOperation = { kind: 'set', target: hit.list.owner, prop: [...hit.list.prop, hit.index, key] };
    if (block[key] !== undefined) op.before = deepCopy(block[key]);
    if (next[key] !== undefined) op.after = next[key] as JsonValue;
    ops.push(op);
  }
  return commitPlan(session, plan(`Edit block ${blockId} content`, ops, [blockId, String(slide.id)], warnings));
}

// ---- layout style: column, spacing and media size ----

export const BLOCK_IMAGE_SIZES: Record<string, { label: string; percent: number }> = {
  small: { label: 'Small', percent: 33 },
  medium: { label: 'Medium', percent: 60 },
  large: { label: 'Large', percent: 80 },
  full: { label: 'Full width', percent: 100 },
};
const MEDIA_BLOCKS = ['image', 'gallery', 'video', 'media'];

export interface StyleBlockInput {
  slideId: unknown;
  blockId: unknown;
  column?: unknown;
  spacingTopPx?: unknown;
  spacingBottomPx?: unknown;
  size?: unknown;
  widthPercent?: unknown;
  align?: unknown;
  maxHeightPx?: unknown;
  narrow?: unknown;
  mediaWidthPercent?: unknown;
  mediaAlign?: unknown;
  mediaMaxHeightPx?: unknown;
  mediaNarrow?: unknown;
  paddingPx?: unknown;
  autoLayoutDirection?: unknown;
  autoLayoutGapPx?: unknown;
  autoLayoutAlign?: unknown;
  backgroundColor?: unknown;
  borderColor?: unknown;
  borderWidthPx?: unknown;
  borderRadiusPx?: unknown;
  borderStyle?: unknown;
  shadowColor?: unknown;
  shadowBlurPx?: unknown;
  shadowOffsetXPx?: unknown;
  shadowOffsetYPx?: unknown;
}

function spacingValue(value: unknown, path: string): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0 || value > 2000)
    throw reject(
      path,
      'Block spacing must be a number from 0 to 2000 pixels.',
      'pass spacing in pixels, for example 24.',
    );
  return Math.round(value * 100) / 100;
}

const BLOCK_STYLE_FIELDS = [
  'paddingPx',
  'autoLayoutDirection',
  'autoLayoutGapPx',
  'autoLayoutAlign',
  'backgroundColor',
  'borderColor',
  'borderWidthPx',
  'borderRadiusPx',
  'borderStyle',
  'shadowColor',
  'shadowBlurPx',
  'shadowOffsetXPx',
  'shadowOffsetYPx',
] as const;
const HEX_COLOUR = /^#(?:[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$/;

function styleNumber(value: unknown, field: string, min: number, max: number, what: string): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < min || value > max)
    throw reject(
      `/${field}`,
      `${what} must be a number from ${min} to ${max} pixels (received ${String(value)}).`,
      `pass ${field} in pixels from ${min} to ${max}, or null to clear it.`,
    );
  const rounded = Math.round(value * 100) / 100;
  return rounded === 0 ? 0 : rounded;
}

function styleColour(value: unknown, field: string): string {
  if (typeof value !== 'string' || !HEX_COLOUR.test(value))
    throw reject(
      `/${field}`,
      `${field} must be a colour "#RRGGBB" or "#RRGGBBAA" (received ${JSON.stringify(value) ?? String(value)}).`,
      'pass a hex colour such as "#1D4ED8", or null to clear it.',
    );
  return value.toUpperCase();
}

function styleChoice(value: unknown, field: string, allowed: readonly string[]): string {
  if (typeof value !== 'string' || !allowed.includes(value))
    throw reject(
      `/${field}`,
      `Unknown ${field} "${String(value)}".`,
      `use ${allowed.join(', ')}, or null to clear it.`,
    );
  return value;
}

/** The block's style in its vendor extensions after the request; null clears a field, emptied records go. */
function nextBlockStyle(block: JsonObject, input: StyleBlockInput): JsonObject | undefined {
  const ve = isObject(block.vendorExtensions) ? block.vendorExtensions : {};
  const own = isObject(ve.dunmarrow) && isObject(ve.dunmarrow.blockStyle) ? deepCopy(ve.dunmarrow.blockStyle) : {};
  const style: JsonObject = own;
  const part = (key: string): JsonObject => (isObject(style[key]) ? (style[key] as JsonObject) : {});
  const put = (key: string, record: JsonObject) => {
    if (Object.keys(record).length === 0) delete style[key];
    else style[key] = record;
  };
  const field = (record: JsonObject, key: string, value: unknown, check: (v: unknown) => JsonValue) => {
    if (value === undefined) return;
    if (value === null) delete record[key];
    else record[key] = check(value);
  };
  if (input.paddingPx === null) delete style.paddingPx;
  else if (input.paddingPx !== undefined)
    style.paddingPx = styleNumber(input.paddingPx, 'paddingPx', 0, 500, 'Block padding');

  const layout = part('autoLayout');
  field(layout, 'direction', input.autoLayoutDirection, (v) =>
    styleChoice(v, 'autoLayoutDirection', ['vertical', 'horizontal']),
  );
  field(layout, 'gapPx', input.autoLayoutGapPx, (v) => styleNumber(v, 'autoLayoutGapPx', 0, 500, 'Auto layout gap'));
  field(layout, 'align', input.autoLayoutAlign, (v) =>
    styleChoice(v, 'autoLayoutAlign', ['start', 'center', 'end', 'stretch']),
  );
  put('autoLayout', layout);

  const background = part('background');
  field(background, 'color', input.backgroundColor, (v) => styleColour(v, 'backgroundColor'));
  put('background', background);

  const borderAsked = [input.borderColor, input.borderWidthPx, input.borderRadiusPx, input.borderStyle].some(
    (v) => v !== undefined,
  );
  if (borderAsked) {
    const border = part('border');
    const isNew = Object.keys(border).length === 0;
    field(border, 'color', input.borderColor, (v) => styleColour(v, 'borderColor'));
    field(border, 'widthPx', input.borderWidthPx, (v) => styleNumber(v, 'borderWidthPx', 0, 100, 'Border width'));
    field(border, 'radiusPx', input.borderRadiusPx, (v) => styleNumber(v, 'borderRadiusPx', 0, 500, 'Border radius'));
    field(border, 'style', input.borderStyle, (v) => styleChoice(v, 'borderStyle', ['solid', 'dashed', 'dotted']));
    // A new border that only names some fields starts from the standard thin grey line.
    if (isNew && Object.keys(border).length > 0) {
      if (border.color === undefined && input.borderColor !== null) border.color = '#CBD5E1';
      if (border.widthPx === undefined && input.borderWidthPx !== null) border.widthPx = 1;
    }
    // A border that draws nothing and rounds nothing is no border.
    if (
      (border.widthPx === 0 || border.widthPx === undefined) &&
      (border.radiusPx === undefined || border.radiusPx === 0)
    )
      put('border', {});
    else put('border', border);
  }

  const shadowAsked = [input.shadowColor, input.shadowBlurPx, input.shadowOffsetXPx, input.shadowOffsetYPx].some(
    (v) => v !== undefined,
  );
  if (shadowAsked) {
    const shadow = part('shadow');
    const isNew = Object.keys(shadow).length === 0;
    field(shadow, 'color', input.shadowColor, (v) => styleColour(v, 'shadowColor'));
    field(shadow, 'blurPx', input.shadowBlurPx, (v) => styleNumber(v, 'shadowBlurPx', 0, 200, 'Shadow blur'));
    field(shadow, 'offsetXPx', input.shadowOffsetXPx, (v) =>
      styleNumber(v, 'shadowOffsetXPx', -200, 200, 'Shadow offset'),
    );
    field(shadow, 'offsetYPx', input.shadowOffsetYPx, (v) =>
      styleNumber(v, 'shadowOffsetYPx', -200, 200, 'Shadow offset'),
    );
    if (isNew && Object.keys(shadow).length > 0) {
      if (shadow.color === undefined && input.shadowColor !== null) shadow.color = '#00000033';
      if (shadow.blurPx === undefined && input.shadowBlurPx !== null) shadow.blurPx = 12;
    }
    // Without a colour there is nothing to cast.
    put('shadow', shadow.color === undefined ? {} : shadow);
  }

  const nextVe: JsonObject = deepCopy(ve);
  const dunmarrow: JsonObject = isObject(nextVe.dunmarrow) ? nextVe.dunmarrow : {};
  if (Object.keys(style).length === 0) delete dunmarrow.blockStyle;
  else dunmarrow.blockStyle = style;
  if (Object.keys(dunmarrow).length === 0) delete nextVe.dunmarrow;
  else nextVe.dunmarrow = dunmarrow;
  return Object.keys(nextVe).length === 0 ? undefined : nextVe;
}

/** The picture size of an image, gallery, video or media block after the stated changes. */
export function blockMediaSize(
  current: unknown,
  input: { size?: unknown; widthPercent?: unknown; align?: unknown; maxHeightPx?: unknown; narrow?: unknown },
): JsonObject {
  if (input.size !== undefined && input.widthPercent !== undefined)
    throw reject(
      '/mediaWidthPercent',
      'Pass either size or widthPercent, not both.',
      'choose a named size or a percentage.',
    );
  const size: JsonObject = isObject(current) ? deepCopy(current) : { widthPercent: 60, align: 'center' };
  if (input.size !== undefined) {
    const named = typeof input.size === 'string' ? BLOCK_IMAGE_SIZES[input.size] : undefined;
    if (!named)
      throw reject(
        '/mediaWidthPercent',
        `Unknown image size "${String(input.size)}".`,
        'use small, medium, large or full.',
      );
    size.widthPercent = named.percent;
  }
  if (input.widthPercent !== undefined) {
    const w = input.widthPercent;
    if (typeof w !== 'number' || !Number.isFinite(w) || w < 10 || w > 100)
      throw reject(
        '/mediaWidthPercent',
        `Image width must be a number from 10 to 100 percent (received ${String(w)}).`,
        'pass a percentage such as 60.',
      );
    size.widthPercent = Math.round(w * 10) / 10;
  }
  if (input.align !== undefined) {
    if (typeof input.align !== 'string' || !['left', 'center', 'right'].includes(input.align))
      throw reject(
        '/mediaWidthPercent',
        `Unknown image alignment "${String(input.align)}".`,
        'use left, center or right.',
      );
    size.align = input.align;
  }
  if (input.maxHeightPx !== undefined) {
    const h = input.maxHeightPx;
    if (h === null) delete size.maxHeightPx;
    else if (typeof h !== 'number' || !Number.isFinite(h) || h < 40 || h > 4000)
      throw reject(
        '/mediaWidthPercent',
        `Maximum height must be a number from 40 to 4000 pixels (received ${String(h)}).`,
        'pass a height such as 480.',
      );
    else size.maxHeightPx = Math.round(h);
  }
  if (input.narrow !== undefined) {
    if (input.narrow !== 'full' && input.narrow !== 'keep')
      throw reject('/mediaWidthPercent', `Unknown narrow-screen rule "${String(input.narrow)}".`, 'use full or keep.');
    size.narrow = input.narrow;
  }
  return size;
}

export function styleBlock(session: EditSession, input: StyleBlockInput): AppliedEdit {
  session = sessionAuthor(session);
  // The inspector names the media fields with a "media" prefix.
  input = {
    ...input,
    widthPercent: input.widthPercent ?? input.mediaWidthPercent,
    align: input.align ?? input.mediaAlign,
    maxHeightPx: input.maxHeightPx ?? input.mediaMaxHeightPx,
    narrow: input.narrow ?? input.mediaNarrow,
  };
  const { slide, index: slideIndex } = requireSlide(session.doc, input?.slideId);
  const hit = requireBlock(slide, slideIndex, input.blockId);
  const block = hit.block;
  const blockId = String(block.id);
  const next: JsonObject = {};
  // null clears a layout field, as it does a style field; an emptied record goes.
  if (input.column === null) next.column = undefined;
  else if (input.column !== undefined) {
    if (typeof input.column !== 'string' || !['full', 'inset', 'left', 'right'].includes(input.column))
      throw reject('/column', `Unknown block column "${String(input.column)}".`, 'use full, inset, left or right.');
    next.column = input.column;
  }
  if (input.spacingTopPx !== undefined || input.spacingBottomPx !== undefined) {
    const spacing: JsonObject = isObject(block.spacing) ? deepCopy(block.spacing) : {};
    if (input.spacingTopPx === null) delete spacing.topPx;
    else if (input.spacingTopPx !== undefined) spacing.topPx = spacingValue(input.spacingTopPx, '/spacingTopPx');
    if (input.spacingBottomPx === null) delete spacing.bottomPx;
    else if (input.spacingBottomPx !== undefined)
      spacing.bottomPx = spacingValue(input.spacingBottomPx, '/spacingBottomPx');
    next.spacing = Object.keys(spacing).length === 0 ? undefined : spacing;
  }
  const mediaKeys = ['widthPercent', 'align', 'maxHeightPx', 'narrow'] as const;
  const media = [input.size, ...mediaKeys.map((k) => input[k])].some((v) => v !== undefined);
  if (media) {
    if (!MEDIA_BLOCKS.includes(String(block.type)))
      throw reject(
        '/mediaWidthPercent',
        `A ${String(block.type)} block has no picture or player to size.`,
        'choose an image, gallery, video or media block.',
      );
    const cleared = mediaKeys.filter((k) => input[k] === null);
    const given = { ...input };
    for (const k of cleared) given[k] = undefined;
    const size = blockMediaSize(block.mediaSize, given);
    for (const k of cleared) delete size[k];
    // Only clearing, on a block without a size, leaves it without one rather than with the default.
    const onlyClears = given.size === undefined && mediaKeys.every((k) => given[k] === undefined);
    next.mediaSize = (onlyClears && !isObject(block.mediaSize)) || Object.keys(size).length === 0 ? undefined : size;
  }
  const ops: DocumentOperation[] = [];
  for (const [key, value] of Object.entries(next)) {
    if (JSON.stringify(value) === JSON.stringify(block[key])) continue;
    const op: DocumentOperation = {
      kind: 'set',
      target: hit.list.owner,
      prop: [...hit.list.prop, hit.index, key],
    };
    if (value !== undefined) op.after = value as JsonValue;
    if (block[key] !== undefined) op.before = deepCopy(block[key]);
    ops.push(op);
  }
  if (BLOCK_STYLE_FIELDS.some((f) => input[f] !== undefined)) {
    const ve = nextBlockStyle(block, input);
    if (JSON.stringify(ve) !== JSON.stringify(block.vendorExtensions)) {
      const op: DocumentOperation = {
        kind: 'set',
        target: hit.list.owner,
        prop: [...hit.list.prop, hit.index, 'vendorExtensions'],
      };
      if (block.vendorExtensions !== undefined) op.before = deepCopy(block.vendorExtensions);
      if (ve !== undefined) op.after = ve;
      ops.push(op);
    }
  }
  if (ops.length === 0)
    throw reject(
      '',
      `No style changes were specified for block "${blockId}".`,
      'pass column, spacing, a media size or a style field that differs from the current one.',
    );
  return commitPlan(session, plan(`Style block ${blockId} on ${String(slide.id)}`, ops, [blockId, String(slide.id)]));
}

/** The inspector's size label: "<label or Custom> · <percent>%". */
export function blockImageSizeLabel(widthPercent: number): string {
  const named = Object.values(BLOCK_IMAGE_SIZES).find((s) => s.percent === widthPercent);
  return `${named ? named.label : 'Custom'} · ${Math.round(widthPercent * 10) / 10}%`;
}
