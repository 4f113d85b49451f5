// New text boxes, shapes, buttons, images and media on a slide or layer, placed by name or exact bounds.
import { boundsOf, findView, layerOf, objectOfKind, type LayerView, type SlideView } from '@dunmarrow/zoz';
import { reject } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import {
  checkTextField,
  commitPlan,
  findObject,
  optionalName,
  round2,
  type AppliedEdit,
  type EditSession,
} from './frame';
import { pictureReplacementOps } from './appearance';
import { blockMediaSize } from './blocks';
import { stateWarnings } from './text';
import { gridPlacement, overlapWarnings, placeObject, type Box, type PlacementItem } from './placement';
import { canvasSize } from './slides';
import { findTextStyle, BUILT_IN_TEXT_STYLES } from './text-styles';
import { parseLine, unknownTokenWarning, variablesOf } from './text-model';
import { slidesOf, structureSlide } from './structure-common';
import { findQuickStyle } from './quick-styles';

export const SHAPE_KINDS = [
  'rectangle',
  'roundedRectangle',
  'ellipse',
  'line',
  'arrow',
  'triangle',
  'callout',
  'diamond',
  'hexagon',
  'star',
  'doubleArrow',
  'elbowConnector',
  'pointerCallout',
  'banner',
  'badge',
];
const PLACEMENT_HINT =
  'pass placement "center", "full-bleed", "beside-text" or "below-text", or bounds {x, y, width, height} in slide pixels.';

export interface Container {
  slide: SlideView<JsonValue>;
  slideIndex: number;
  layer?: LayerView<JsonValue>;
  owner: TargetRef;
  label: string;
  /** The list as the course holds it: its length is where a new object goes. */
  objects: JsonValue[];
  hasList: boolean;
  canvas?: { width: number; height: number };
}

export function container(doc: JsonObject, slideId: unknown, layerId: unknown): Container {
  if (!slidesOf(doc).some((s) => s.id === slideId))
    throw reject(
      '/slideId',
      `Slide ${JSON.stringify(String(slideId))} does not exist.`,
      'choose an existing slideId from get_outline.',
    );
  const { slide, index } = structureSlide(doc, slideId);
  const id = slide.id;
  if (layerId !== undefined && layerId !== null) {
    const layers = Array.isArray(slide.layers) ? slide.layers : [];
    const layer = findView(layers, layerOf, (l) => l.id === layerId)?.value;
    if (!layer)
      throw reject(
        '/layerId',
        `Layer "${String(layerId)}" does not exist on slide "${id}".`,
        `choose an existing layerId from get_slide("${id}") or omit layerId for the base slide.`,
      );
    const objects = Array.isArray(layer.objects) ? layer.objects : [];
    const c: Container = {
      slide,
      slideIndex: index,
      layer,
      owner: { type: 'layer', id: layer.id, slideId: id },
      label: layer.id,
      objects,
      hasList: Array.isArray(layer.objects),
    };
    const size = canvasSize(doc, slide);
    if (size) c.canvas = size;
    return c;
  }
  const c: Container = {
    slide,
    slideIndex: index,
    owner: { type: 'slide', id },
    label: id,
    objects: Array.isArray(slide.objects) ? slide.objects : [],
    hasList: Array.isArray(slide.objects),
  };
  const size = canvasSize(doc, slide);
  if (size) c.canvas = size;
  return c;
}

function checkFontSize(value: unknown): number | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0 || value > 400) {
    throw reject(
      '/fontSizePt',
      `Font size ${String(value)} is not a size in points.`,
      'pass a number of points above 0 and at most 400, or omit it.',
    );
  }
  return value;
}

/** Exact bounds, or a named placement turned into bounds. */
export function resolveBounds(
  builder: string,
  c: Container,
  input: { placement?: unknown; bounds?: unknown },
  item: PlacementItem | undefined,
  allowPlaceholder: boolean,
  prefix = 'Bounds',
): { bounds: Box; stack: 'top' | 'bottom'; warnings: string[]; placeholderId?: string } {
  if (input.bounds !== undefined) {
    if (input.placement !== undefined)
      throw reject(
        '/placement',
        `Pass either placement or bounds for ${builder}, not both.`,
        'omit placement when you give the exact bounds, or omit bounds to use a named placement.',
      );
    const b = input.bounds;
    if (!isObject(b) || ![b.x, b.y, b.width, b.height].every((v) => typeof v === 'number' && Number.isFinite(v))) {
      throw reject(
        '/bounds',
        `${prefix} need finite x, y, width and height numbers.`,
        'pass bounds {x, y, width, height} in slide pixels.',
      );
    }
    if (!((b.width as number) > 0) || !((b.height as number) > 0)) {
      throw reject(
        '/bounds',
        `${prefix} need a positive width and height (got ${b.width} × ${b.height}).`,
        'pass a width and height of at least 1 pixel.',
      );
    }
    return {
      bounds: { x: b.x as number, y: b.y as number, width: b.width as number, height: b.height as number },
      stack: 'top',
      warnings: [],
    };
  }
  const placement = input.placement;
  if (typeof placement !== 'string' || placement.trim() === '')
    throw reject('/placement', `${builder} needs a placement or exact bounds.`, PLACEMENT_HINT);
  if (placement === 'grid' || (!allowPlaceholder && placement.startsWith('placeholder:'))) {
    throw reject(
      '/placement',
      `Placement "${placement}" cannot be used with ${builder}.`,
      `use one of "center", "full-bleed", "beside-text", or "below-text" for ${builder}.`,
    );
  }
  if (!c.canvas)
    throw reject(
      '/canvas',
      `Slide "${c.slide.id}" has no fixed or responsive canvas dimensions.`,
      'use a course or slide with canvas width and height.',
    );
  return placeObject(placement, c.canvas, c.objects, item);
}

/** Plain text into course text: tokens become variable runs, the size goes on every run, the style on every paragraph. */
export function courseText(
  doc: JsonObject,
  plain: string,
  fontSizePt: number | undefined,
  align: string | undefined,
  styleId: string | undefined,
  warnings: string[],
): JsonObject {
  const variables = variablesOf(doc);
  const unknown: string[] = [];
  const defaults = defaultRunStyle(doc, styleId);
  const paragraphs = plain.split('\n').map((line) => {
    const runs = parseLine(line, variables, unknown).runs.map((r) => {
      const style: JsonObject = { ...defaults };
      if (fontSizePt !== undefined) style.fontSizePt = fontSizePt;
      return Object.keys(style).length > 0 ? { ...r, style } : r;
    });
    const p: JsonObject = { runs: runs as unknown as JsonValue };
    if (align) p.align = align;
    if (styleId) p.styleId = styleId;
    return p;
  });
  for (const t of unknown) warnings.push(unknownTokenWarning(t, variables));
  const plainOut = paragraphs
    .map((p) =>
      (p.runs as unknown as Array<{ text?: string; variableId?: string }>)
        .map((r) => (r.variableId ? `{{${r.variableId}}}` : (r.text ?? '')))
        .join(''),
    )
    .join('\n');
  const simple =
    fontSizePt === undefined &&
    Object.keys(defaults).length === 0 &&
    !align &&
    !styleId &&
    !paragraphs.some((p) => (p.runs as unknown as unknown[]).some((r) => isObject(r) && r.variableId !== undefined));
  return simple ? { plain: plainOut } : { plain: plainOut, paragraphs: paragraphs as unknown as JsonValue };
}

/** The course's default text formatting, less each field the paragraph style sets itself. */
function defaultRunStyle(doc: JsonObject, styleId: string | undefined): JsonObject {
  const defaults =
    isObject(doc.defaultFormatting) && isObject(doc.defaultFormatting.text) ? doc.defaultFormatting.text : {};
  const style = styleId ? findTextStyle(doc, styleId)?.style : undefined;
  const out: JsonObject = {};
  for (const key of ['color', 'fontSizePt', 'bold', 'italic', 'fontFamily']) {
    const value = defaults[key];
    if (value === undefined) continue;
    if (style && (style[key] !== undefined || (key === 'fontFamily' && style.fontRole !== undefined))) continue;
    out[key] = deepCopy(value);
  }
  return out;
}

/** A named object quick style; a built-in one joins the document's styles first in the batch. */
function quickStyleOps(doc: JsonObject, request: unknown, ops: DocumentOperation[]): JsonObject | undefined {
  if (request === undefined || request === null) return undefined;
  const found = typeof request === 'string' ? findQuickStyle(doc, request) : undefined;
  if (!found)
    throw reject('/style', `Unknown object style "${String(request)}".`, 'call list_styles for the available styles.');
  if (found.builtIn) {
    const value = deepCopy(found.style);
    ops.unshift(
      Array.isArray(doc.objectStyles)
        ? {
            kind: 'insert',
            target: { type: 'document' },
            prop: ['objectStyles'],
            index: doc.objectStyles.length,
            value,
          }
        : { kind: 'set', target: { type: 'document' }, prop: ['objectStyles'], after: [value] },
    );
  }
  return found.style;
}

/** Without a quick style, the course's defaults for new shapes or buttons fill what the request leaves unset. */
function withDefaults(doc: JsonObject, kind: 'shape' | 'button', shape: JsonObject): JsonObject {
  const given = isObject(doc.defaultFormatting) ? doc.defaultFormatting[kind] : undefined;
  const defaults = isObject(given) ? given : {};
  const out = { ...shape };
  for (const key of ['fill', 'stroke', 'shadow', 'cornerRadiusPx']) {
    const value = defaults[key];
    if (out[key] === undefined && value !== undefined) out[key] = deepCopy(value);
  }
  return out;
}

function textStyleOps(doc: JsonObject, request: unknown, ops: DocumentOperation[]): string | undefined {
  if (request === undefined || request === null) return undefined;
  const found = typeof request === 'string' ? findTextStyle(doc, request) : undefined;
  if (!found)
    throw reject(
      '/textStyle',
      `Unknown text style "${String(request)}".`,
      'call list_styles for the available styles.',
    );
  if (found.builtIn && !ops.some((op) => op.kind !== 'move' && JSON.stringify(op.prop) === '["textStyles"]')) {
    const value = deepCopy(BUILT_IN_TEXT_STYLES.find((s) => s.id === found.style.id)!);
    if (Array.isArray(doc.textStyles))
      ops.push({
        kind: 'insert',
        target: { type: 'document' },
        prop: ['textStyles'],
        index: doc.textStyles.length,
        value,
      });
    else ops.push({ kind: 'set', target: { type: 'document' }, prop: ['textStyles'], after: [value] });
  }
  return String(found.style.id);
}

export function insertOp(c: Container, object: JsonObject, stack: 'top' | 'bottom'): DocumentOperation {
  if (!c.hasList) return { kind: 'set', target: c.owner, prop: ['objects'], after: [object] };
  return {
    kind: 'insert',
    target: c.owner,
    prop: ['objects'],
    index: stack === 'bottom' ? 0 : c.objects.length,
    value: object,
  };
}

export function insertBlock(c: Container, block: JsonObject, afterBlockId: unknown): DocumentOperation {
  const list = c.layer ? c.layer.blocks : c.slide.blocks;
  const blocks = Array.isArray(list) ? list : [];
  let index = blocks.length;
  if (afterBlockId !== undefined && afterBlockId !== null) {
    const at = blocks.findIndex((b) => isObject(b) && b.id === afterBlockId);
    if (at < 0)
      throw reject(
        '/afterBlockId',
        `Block "${String(afterBlockId)}" does not exist on slide "${c.slide.id}".`,
        'pass a block id from get_slide, or omit afterBlockId.',
      );
    index = at + 1;
  }
  if (!Array.isArray(list)) return { kind: 'set', target: c.owner, prop: ['blocks'], after: [block] };
  return { kind: 'insert', target: c.owner, prop: ['blocks'], index, value: block };
}

const isBlockSlide = (c: Container) => c.slide.layout === 'blocks';

// ---- text ----

export interface AddTextInput {
  slideId: unknown;
  layerId?: unknown;
  text: unknown;
  name?: unknown;
  placement?: unknown;
  bounds?: unknown;
  fontSizePt?: unknown;
  textStyle?: unknown;
  /** An object quick style by id or name. */
  quickStyle?: unknown;
  paragraphAlign?: unknown;
  afterBlockId?: unknown;
}

function checkAlign(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (!['left', 'center', 'right', 'justify'].includes(value as string))
    throw reject(
      '/paragraphAlign',
      `Unsupported paragraphAlign "${String(value)}".`,
      'use left, center, right or justify.',
    );
  return value as string;
}

export function addText(session: EditSession, input: AddTextInput): AppliedEdit & { objectId: string } {
  const doc = session.doc;
  const c = container(doc, input?.slideId, input.layerId);
  const text = checkTextField(input.text, 'text');
  const warnings: string[] = [];
  const ops: DocumentOperation[] = [];
  const id = session.log.nextAuthoredId(doc, isBlockSlide(c) ? 'block' : 'object');
  if (isBlockSlide(c)) {
    if (input.placement !== undefined && input.placement !== 'center') {
      throw reject(
        '/placement',
        `Block-layout slides only support placement "center" (received "${String(input.placement)}").`,
        'use placement "center" on a block-layout slide.',
      );
    }
    if (input.quickStyle !== undefined && input.quickStyle !== null) {
      throw reject(
        '/style',
        'A quick style applies to an object on a fixed-layout slide, not to a block on a block-layout slide.',
        'omit style on a block-layout slide; blocks follow the block design.',
      );
    }
    if (input.fontSizePt !== undefined)
      throw reject(
        '/fontSizePt',
        'A font size applies to a text box on a fixed-layout slide, not to a block on a block-layout slide.',
        'omit style on a block-layout slide; blocks follow the block design.',
      );
    const styleId = textStyleOps(doc, input.textStyle, ops);
    const block: JsonObject = {
      id,
      type: 'text',
      text: courseText(doc, text, undefined, checkAlign(input.paragraphAlign), styleId, warnings),
    };
    ops.push(insertBlock(c, block, input.afterBlockId));
    return {
      ...commitPlan(session, {
        label: `Add text block on ${c.slide.id}`,
        ops,
        changed: [id, String(c.slide.id)],
        warnings,
      }),
      objectId: id,
    };
  }
  const fontSizePt = checkFontSize(input.fontSizePt);
  const placed = resolveBounds('addText', c, input, { kind: 'text', text, fontSizePt }, false);
  warnings.push(...placed.warnings);
  const styleId = textStyleOps(doc, input.textStyle, ops);
  const quick = quickStyleOps(doc, input.quickStyle, ops);
  const object: JsonObject = { id, type: 'text' };
  const name = optionalName(input.name);
  if (name) object.name = name;
  if (quick) object.styleId = String(quick.id);
  object.bounds = placed.bounds;
  object.text = courseText(doc, text, fontSizePt, checkAlign(input.paragraphAlign), styleId, warnings);
  ops.push(insertOp(c, object, placed.stack));
  return {
    ...commitPlan(session, { label: `Add text on ${c.label}`, ops, changed: [id, c.label], warnings }),
    objectId: id,
  };
}

// ---- shapes and buttons ----

function checkShapeStyle(value: unknown): JsonObject {
  if (value === undefined) return {};
  if (!isObject(value))
    throw reject('/style', 'Shape style must be an object.', 'pass fill, stroke or cornerRadiusPx.');
  for (const key of Object.keys(value))
    if (!['fill', 'stroke', 'cornerRadiusPx'].includes(key))
      throw reject('/style', `Shape style does not take "${key}".`, 'pass fill, stroke or cornerRadiusPx.');
  if (
    value.cornerRadiusPx !== undefined &&
    !(typeof value.cornerRadiusPx === 'number' && Number.isFinite(value.cornerRadiusPx) && value.cornerRadiusPx >= 0)
  ) {
    throw reject(
      '/style/cornerRadiusPx',
      'cornerRadiusPx must be a number of 0 or more.',
      'pass a corner radius in pixels.',
    );
  }
  return deepCopy(value);
}

function checkTextBox(value: unknown): JsonObject | undefined {
  if (value === undefined) return undefined;
  if (!isObject(value)) throw reject('/textBox', 'textBox must be an object.', 'pass {"verticalAlign": "middle"}.');
  for (const key of Object.keys(value))
    if (key !== 'verticalAlign')
      throw reject('/textBox', `textBox does not take "${key}" when adding an object.`, 'pass only verticalAlign.');
  if (value.verticalAlign !== undefined && !['top', 'middle', 'bottom'].includes(value.verticalAlign as string)) {
    throw reject(
      '/textBox/verticalAlign',
      `Unsupported textBox verticalAlign "${String(value.verticalAlign)}".`,
      'use top, middle or bottom.',
    );
  }
  return deepCopy(value);
}

export interface AddShapeInput extends Omit<AddTextInput, 'text'> {
  kind?: unknown;
  text?: unknown;
  style?: unknown;
  textBox?: unknown;
  altText?: unknown;
  decorative?: unknown;
}

export function addShape(session: EditSession, input: AddShapeInput): AppliedEdit & { objectId: string } {
  const doc = session.doc;
  const c = container(doc, input?.slideId, input.layerId);
  const defaultKind =
    isObject(doc.defaultFormatting) &&
    isObject(doc.defaultFormatting.shape) &&
    SHAPE_KINDS.includes(doc.defaultFormatting.shape.kind as string) &&
    (input.quickStyle === undefined || input.quickStyle === null)
      ? doc.defaultFormatting.shape.kind
      : undefined;
  const kind = input.kind ?? defaultKind ?? 'rectangle';
  if (typeof kind !== 'string' || !SHAPE_KINDS.includes(kind))
    throw reject('/kind', `Unsupported shape kind "${String(kind)}".`, `use one of ${SHAPE_KINDS.join(', ')}.`);
  if (isBlockSlide(c)) {
    throw reject(
      '/slideId',
      `Slide "${c.slide.id}" uses a block layout and does not support standalone shapes.`,
      'add shapes on a fixed or responsive canvas slide, or add a text, image, button, or media block on a block-layout slide.',
    );
  }
  const text = input.text === undefined ? undefined : checkTextField(input.text, 'text');
  const style = checkShapeStyle(input.style);
  const textBox = checkTextBox(input.textBox);
  const align = checkAlign(input.paragraphAlign);
  if (align && !text)
    throw reject(
      '/paragraphAlign',
      'paragraphAlign needs text: a shape without text has no paragraph to align.',
      'add text or omit paragraphAlign.',
    );
  if (input.textStyle !== undefined && !text)
    throw reject(
      '/textStyle',
      'textStyle needs text: a shape without text has no paragraph to style.',
      'add text or omit textStyle.',
    );
  const alt = typeof input.altText === 'string' ? input.altText.trim() : '';
  if (alt && input.decorative === true)
    throw reject(
      '/altText',
      'Cannot specify both non-empty altText and decorative: true.',
      'provide either altText or decorative: true, not both.',
    );
  const fontSizePt = checkFontSize(input.fontSizePt);
  const warnings: string[] = [];
  const placed = resolveBounds(
    'addShape',
    c,
    input,
    { kind: 'shape', shapeKind: kind, text, fontSizePt },
    false,
    'Shape bounds',
  );
  warnings.push(...placed.warnings);
  const ops: DocumentOperation[] = [];
  const styleId = textStyleOps(doc, input.textStyle, ops);
  const quick = quickStyleOps(doc, input.quickStyle, ops);
  const id = session.log.nextAuthoredId(doc, 'object');
  const object: JsonObject = { id, type: 'shape' };
  const name = optionalName(input.name);
  if (name) object.name = name;
  if (quick) object.styleId = String(quick.id);
  object.bounds = placed.bounds;
  object.shape = quick ? { kind, ...style } : withDefaults(doc, 'shape', { kind, ...style });
  if (textBox) object.textBox = textBox;
  if (text) object.text = courseText(doc, text, fontSizePt, align, styleId, warnings);
  if (input.decorative === true) object.accessibility = { hidden: true };
  else if (alt) object.accessibility = { altText: alt };
  ops.push(insertOp(c, object, placed.stack));
  return {
    ...commitPlan(session, { label: `Add ${kind} shape on ${c.label}`, ops, changed: [id, c.label], warnings }),
    objectId: id,
  };
}

export function addButton(
  session: EditSession,
  input: AddShapeInput & { label: unknown },
): AppliedEdit & { objectId: string } {
  const doc = session.doc;
  const c = container(doc, input?.slideId, input.layerId);
  if (typeof input.label !== 'string' || input.label.trim() === '')
    throw reject(
      '/label',
      'Button label is required so the button has an accessible name.',
      'pass a short label such as "Continue".',
    );
  const label = checkTextField(input.label, 'label');
  if (isBlockSlide(c))
    throw reject(
      '/slideId',
      `Slide "${c.slide.id}" uses block layout and does not accept canvas button objects.`,
      'add a button block instead.',
    );
  const style = checkShapeStyle(input.style);
  const textBox = checkTextBox(input.textBox);
  const align = checkAlign(input.paragraphAlign);
  const fontSizePt = checkFontSize(input.fontSizePt);
  const warnings: string[] = [];
  const placed = resolveBounds('addButton', c, input, { kind: 'button', label, fontSizePt }, false);
  warnings.push(...placed.warnings);
  const ops: DocumentOperation[] = [];
  const styleId = textStyleOps(doc, input.textStyle, ops);
  const quick = quickStyleOps(doc, input.quickStyle, ops);
  const id = session.log.nextAuthoredId(doc, 'object');
  const object: JsonObject = { id, type: 'button' };
  const name = optionalName(input.name);
  if (name) object.name = name;
  if (quick) object.styleId = String(quick.id);
  object.bounds = placed.bounds;
  const look = quick ? style : withDefaults(doc, 'button', style);
  if (Object.keys(look).length > 0) object.shape = { kind: 'roundedRectangle', ...look };
  if (textBox) object.textBox = textBox;
  object.text = courseText(doc, label, fontSizePt, align, styleId, warnings);
  ops.push(insertOp(c, object, placed.stack));
  return {
    ...commitPlan(session, { label: `Add button on ${c.label}`, ops, changed: [id, c.label], warnings }),
    objectId: id,
  };
}

// ---- images and media ----

function assetById(doc: JsonObject, id: unknown): JsonObject {
  const asset = (Array.isArray(doc.assets) ? doc.assets : []).find((a) => isObject(a) && a.id === id) as
    JsonObject | undefined;
  if (!asset)
    throw reject(
      '/assetId',
      `Asset "${String(id)}" does not exist in the course.`,
      'pass image bytes to insert_image or choose an existing assetId.',
    );
  return asset;
}

function imageAccessibility(altText: unknown, decorative: unknown): JsonObject {
  const alt = typeof altText === 'string' ? altText.trim() : '';
  if (alt && decorative === true)
    throw reject(
      '/altText',
      'Cannot specify both non-empty altText and decorative: true.',
      'provide either altText or decorative: true, not both.',
    );
  if (decorative === true) return { hidden: true };
  if (!alt)
    throw reject(
      '/altText',
      'Alt text is required for an image unless decorative: true is set.',
      'describe the image in altText, or set decorative: true.',
    );
  return { altText: alt };
}

export function insertImage(
  session: EditSession,
  input: {
    slideId: unknown;
    layerId?: unknown;
    assetId: unknown;
    altText?: unknown;
    decorative?: unknown;
    placement?: unknown;
    bounds?: unknown;
    afterBlockId?: unknown;
    size?: unknown;
    widthPercent?: unknown;
    align?: unknown;
    maxHeightPx?: unknown;
  },
): AppliedEdit & { objectId: string } {
  const doc = session.doc;
  const c = container(doc, input?.slideId, input.layerId);
  const sized = [input.size, input.widthPercent, input.align, input.maxHeightPx].some((v) => v !== undefined);
  if (sized && !isBlockSlide(c))
    throw reject(
      '/size',
      'Image size and alignment apply to block-layout slides only.',
      'place the image by name on a fixed-layout slide, or resize it with set_object_geometry.',
    );
  const asset = assetById(doc, input.assetId);
  if (asset.type !== 'image' && asset.type !== 'vector')
    throw reject(
      '/assetId',
      `Asset "${String(input.assetId)}" has type "${String(asset.type)}", not "image".`,
      'choose an image asset.',
    );
  const access = imageAccessibility(input.altText, input.decorative);
  const warnings: string[] = [];
  const ops: DocumentOperation[] = [];
  if (isBlockSlide(c)) {
    const id = session.log.nextAuthoredId(doc, 'block');
    const block: JsonObject = { id, type: 'image', assetId: String(asset.id) };
    if (access.altText) block.text = { plain: access.altText as string };
    if (sized) block.mediaSize = blockMediaSize(undefined, input);
    ops.push(insertBlock(c, block, input.afterBlockId));
    return {
      ...commitPlan(session, {
        label: `Insert image ${asset.id} on ${c.label}`,
        ops,
        changed: [id, c.label],
        warnings,
      }),
      objectId: id,
    };
  }
  if (input.placement === 'grid')
    throw reject('/placement', 'Placement "grid" requires insertImages.', 'use insertImages for a grid of images.');
  const item: PlacementItem = {
    kind: 'asset',
    width: asset.width as number | undefined,
    height: asset.height as number | undefined,
  };
  const placed = resolveBounds('insertImage', c, input, item, true);
  warnings.push(...placed.warnings);
  if (placed.placeholderId !== undefined) {
    // The placeholder keeps its place and size; only its picture and description change.
    const found = findObject(doc, placed.placeholderId, String(c.slide.id), c.layer ? String(c.layer.id) : undefined);
    ops.push(...pictureReplacementOps(found, String(asset.id)));
    const next = isObject(found.object.accessibility) ? deepCopy(found.object.accessibility) : {};
    if (access.hidden) {
      next.hidden = true;
      delete next.altText;
    } else {
      next.altText = access.altText as string;
      delete next.hidden;
    }
    if (JSON.stringify(next) !== JSON.stringify(found.object.accessibility)) {
      ops.push({
        kind: 'set',
        target: found.target,
        prop: ['accessibility'],
        ...(found.object.accessibility !== undefined ? { before: deepCopy(found.object.accessibility) } : {}),
        after: next,
      });
    }
    warnings.push(...stateWarnings(found.object, 'image settings'));
    return {
      ...commitPlan(session, {
        label: `Replace image on ${placed.placeholderId}`,
        ops,
        changed: [placed.placeholderId, c.label],
        warnings,
      }),
      objectId: placed.placeholderId,
    };
  }
  const id = session.log.nextAuthoredId(doc, 'object');
  const changed = [id, c.label];
  // Text beside the image makes room for it when it can stay a quarter of the canvas wide.
  if (typeof input.placement === 'string' && input.placement.startsWith('beside-text') && c.canvas) {
    const W = c.canvas.width;
    const m = 0.02 * W;
    const img = placed.bounds;
    const onRight = img.x + img.width / 2 >= W / 2;
    c.objects.forEach((entry) => {
      const o = objectOfKind(entry, ['text']);
      const b = o && boundsOf(o.bounds);
      if (!o || !b || !(b.width > 0 && b.height > 0)) return;
      const overlap =
        b.x < img.x + img.width && img.x < b.x + b.width && b.y < img.y + img.height && img.y < b.y + b.height;
      if (!overlap) return;
      let next: Box | undefined;
      if (onRight && b.x < img.x) next = { ...b, width: round2(img.x - m - b.x) };
      else if (!onRight && b.x + b.width > img.x + img.width)
        next = { ...b, x: round2(img.x + img.width + m), width: round2(b.x + b.width - (img.x + img.width + m)) };
      if (!next || next.width < 0.25 * W) return;
      ops.push({
        kind: 'set',
        target: {
          type: 'object',
          id: o.id,
          slideId: c.slide.id,
          ...(c.layer ? { layerId: c.layer.id } : {}),
        },
        prop: ['bounds'],
        before: deepCopy(o.bounds),
        after: next,
      });
      changed.push(o.id);
      const drop = overlapWarnings([o], img);
      for (const w of drop) warnings.splice(warnings.indexOf(w), 1);
    });
  }
  const object: JsonObject = {
    id,
    type: 'image',
    bounds: placed.bounds,
    image: { assetId: String(asset.id) },
    accessibility: access,
  };
  ops.push(insertOp(c, object, placed.stack));
  return {
    ...commitPlan(session, { label: `Insert image ${asset.id} on ${c.label}`, ops, changed, warnings }),
    objectId: id,
  };
}

export function insertImages(
  session: EditSession,
  input: {
    slideId: unknown;
    layerId?: unknown;
    assetIds: unknown;
    placement?: unknown;
    altText?: unknown;
    altTexts?: unknown;
    decorative?: unknown;
  },
): AppliedEdit & { objectIds: string[] } {
  const doc = session.doc;
  const c = container(doc, input?.slideId, input.layerId);
  if (input.placement !== 'grid')
    throw reject(
      '/placement',
      `insertImages only supports placement "grid" (received "${String(input.placement)}").`,
      'pass placement "grid".',
    );
  if (!Array.isArray(input.assetIds))
    throw reject('/assetIds', 'assetIds must be an array of 1 to 6 image asset ids.', 'pass 1 to 6 assetIds.');
  if (isBlockSlide(c))
    throw reject(
      '/slideId',
      `Slide "${c.slide.id}" uses block layout; insert images one by one as image blocks.`,
      'use insertImage on a block-layout slide.',
    );
  if (!c.canvas)
    throw reject(
      '/canvas',
      `Slide "${c.slide.id}" has no fixed or responsive canvas dimensions.`,
      'use a course or slide with canvas width and height.',
    );
  const assets = input.assetIds.map((id) => {
    const asset = assetById(doc, id);
    if (asset.type !== 'image' && asset.type !== 'vector')
      throw reject(
        '/assetIds',
        `Asset "${String(id)}" has type "${String(asset.type)}", not "image".`,
        'choose image assets.',
      );
    return asset;
  });
  const cells = gridPlacement(
    assets.length,
    c.canvas,
    assets.map((a) => ({ width: a.width as number | undefined, height: a.height as number | undefined })),
  );
  const alts = Array.isArray(input.altTexts) ? input.altTexts : [];
  const ids = session.log.idAllocator(doc);
  const warnings: string[] = [];
  const ops: DocumentOperation[] = [];
  const objectIds: string[] = [];
  let index = c.objects.length;
  const list: JsonObject[] = [];
  assets.forEach((asset, k) => {
    const alt =
      typeof alts[k] === 'string' && (alts[k] as string).trim() !== ''
        ? alts[k]
        : typeof input.altText === 'string' && input.altText.trim() !== ''
          ? input.altText
          : input.decorative === true
            ? undefined
            : asset.altText;
    const id = ids.next('object');
    objectIds.push(id);
    for (const w of overlapWarnings(c.objects, cells[k]!)) if (!warnings.includes(w)) warnings.push(w);
    list.push({
      id,
      type: 'image',
      bounds: cells[k]!,
      image: { assetId: String(asset.id) },
      accessibility: imageAccessibility(alt, input.decorative),
    });
  });
  if (!c.hasList) ops.push({ kind: 'set', target: c.owner, prop: ['objects'], after: list });
  else for (const o of list) ops.push({ kind: 'insert', target: c.owner, prop: ['objects'], index: index++, value: o });
  return {
    ...commitPlan(session, {
      label: `Insert ${assets.length} images on ${c.label}`,
      ops,
      changed: [...objectIds, c.label],
      warnings,
    }),
    objectIds,
  };
}

export function insertMedia(
  session: EditSession,
  input: {
    slideId: unknown;
    layerId?: unknown;
    assetId: unknown;
    kind?: unknown;
    altText?: unknown;
    captionsAssetId?: unknown;
    transcript?: unknown;
    name?: unknown;
    placement?: unknown;
    bounds?: unknown;
    afterBlockId?: unknown;
  },
): AppliedEdit & { objectId: string } {
  const doc = session.doc;
  const c = container(doc, input?.slideId, input.layerId);
  const asset = assetById(doc, input.assetId);
  if (asset.type !== 'audio' && asset.type !== 'video')
    throw reject(
      '/assetId',
      `Asset "${String(input.assetId)}" has type "${String(asset.type)}", not "audio" or "video".`,
      'choose an audio or video asset.',
    );
  if (input.kind !== undefined && input.kind !== asset.type)
    throw reject(
      '/kind',
      `Asset "${String(input.assetId)}" is "${String(asset.type)}", not "${String(input.kind)}".`,
      'choose an asset of that kind.',
    );
  const alt = typeof input.altText === 'string' ? input.altText.trim() : '';
  if (!alt) throw reject('/altText', `Alt text is required for ${asset.type} media.`, 'describe the media in altText.');
  if (input.captionsAssetId !== undefined) {
    const captions = (Array.isArray(doc.assets) ? doc.assets : []).find(
      (a): a is JsonObject => isObject(a) && a.id === input.captionsAssetId,
    );
    if (!captions)
      throw reject(
        '/captionsAssetId',
        `Captions asset "${String(input.captionsAssetId)}" does not exist in the course.`,
        'add the captions file first.',
      );
    if (captions.type !== 'captions')
      throw reject(
        '/captionsAssetId',
        `Asset "${String(input.captionsAssetId)}" has type "${String(captions.type)}", not "captions".`,
        'choose a captions asset.',
      );
  }
  const transcript = input.transcript === undefined ? undefined : checkTextField(input.transcript, 'transcript');
  const ops: DocumentOperation[] = [];
  if (isBlockSlide(c)) {
    if (input.placement !== undefined && input.placement !== 'center')
      throw reject(
        '/placement',
        `Block-layout slides only support placement "center" (received "${String(input.placement)}").`,
        'use placement "center" on a block-layout slide.',
      );
    if (input.captionsAssetId !== undefined || transcript !== undefined) {
      throw reject(
        '/captionsAssetId',
        `Slide "${c.slide.id}" uses block layout, where media blocks do not store captionsAssetId or transcript.`,
        'omit captionsAssetId and transcript on a block-layout slide.',
      );
    }
    const id = session.log.nextAuthoredId(doc, 'block');
    ops.push(
      insertBlock(c, { id, type: 'media', assetId: String(asset.id), text: { plain: alt } }, input.afterBlockId),
    );
    return {
      ...commitPlan(session, {
        label: `Insert ${asset.type} block on ${c.slide.id}`,
        ops,
        changed: [id, c.label],
        warnings: [],
      }),
      objectId: id,
    };
  }
  const item: PlacementItem | undefined =
    asset.type === 'video'
      ? { kind: 'asset', width: asset.width as number | undefined, height: asset.height as number | undefined }
      : { kind: 'fixed', width: 320, height: 80 };
  const placed = resolveBounds('insertMedia', c, input, item, false);
  const id = session.log.nextAuthoredId(doc, 'object');
  const media: JsonObject = { assetId: String(asset.id) };
  if (input.captionsAssetId !== undefined) media.captionsAssetId = String(input.captionsAssetId);
  if (transcript !== undefined) media.transcript = transcript;
  const object: JsonObject = { id, type: String(asset.type) };
  const name = optionalName(input.name);
  if (name) object.name = name;
  Object.assign(object, { bounds: placed.bounds, accessibility: { altText: alt }, media });
  ops.push(insertOp(c, object, placed.stack));
  return {
    ...commitPlan(session, {
      label: `Insert ${asset.type} on ${c.label}`,
      ops,
      changed: [id, c.label],
      warnings: placed.warnings,
    }),
    objectId: id,
  };
}

// ---- small insertions ----

export const SLIDE_CONTENT_KINDS = ['symbol', 'caption', 'hyperlink', 'slide-number', 'web-object', 'table'];
const MAX_TABLE_ROWS = 20;
const MAX_TABLE_COLUMNS = 12;
const MAX_WEB_URL = 8192;

function contentText(value: unknown, field: string): string {
  if (typeof value !== 'string' || value.length > 100_000)
    throw reject(`/${field}`, `${field} must be text of at most 100000 characters.`, `pass ${field} as text.`);
  return value;
}

/** An http or https address without spaces, control characters or credentials. */
export function checkWebUrl(value: unknown): string {
  if (
    typeof value !== 'string' ||
    value.length === 0 ||
    value.length > MAX_WEB_URL ||
    /[\s\u0000-\u001f\u007f]/.test(value)
  ) {
    throw reject('/url', 'Supply a complete HTTPS or HTTP URL.', 'pass an address such as https://example.com/page.');
  }
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw reject('/url', 'Supply a complete HTTPS or HTTP URL.', 'pass an address such as https://example.com/page.');
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username !== '' || url.password !== '') {
    throw reject(
      '/url',
      'Only HTTP and HTTPS links without credentials can be inserted.',
      'pass an http or https address without a user name or password.',
    );
  }
  return value;
}

export interface SlideContentInput {
  slideId: unknown;
  layerId?: unknown;
  kind: unknown;
  name?: unknown;
  placement?: unknown;
  bounds?: unknown;
  text?: unknown;
  url?: unknown;
  linkSlideId?: unknown;
  openInNewWindow?: unknown;
  cells?: unknown;
  headerRow?: unknown;
  caption?: unknown;
}

export function insertSlideContent(session: EditSession, input: SlideContentInput): AppliedEdit & { objectId: string } {
  const doc = session.doc;
  const c = container(doc, input?.slideId, input.layerId);
  if (c.slide.layout !== 'fixed')
    throw reject(
      '/slideId',
      'This insertion requires a fixed-layout slide.',
      'choose a fixed slide; block content remains unchanged.',
    );
  const kind = input.kind;
  if (typeof kind !== 'string' || !SLIDE_CONTENT_KINDS.includes(kind))
    throw reject('/kind', 'Unknown content kind.', `choose one of ${SLIDE_CONTENT_KINDS.join(', ')}.`);
  let name: string | undefined;
  if (input.name !== undefined) {
    name = typeof input.name === 'string' ? input.name.trim() : '';
    if (name.length < 1 || name.length > 200)
      throw reject('/name', 'Name must be 1 to 200 characters.', 'pass a short name.');
  }
  const ops: DocumentOperation[] = [];
  const warnings: string[] = [];
  const id = session.log.nextAuthoredId(doc, 'object');
  let object: JsonObject;
  let item: PlacementItem = { kind: 'text', text: typeof input.text === 'string' ? input.text : '' };
  switch (kind) {
    case 'table': {
      const cells = input.cells;
      const ok =
        Array.isArray(cells) &&
        cells.length >= 1 &&
        cells.length <= MAX_TABLE_ROWS &&
        cells.every(
          (r) =>
            Array.isArray(r) &&
            r.length >= 1 &&
            r.length <= MAX_TABLE_COLUMNS &&
            r.length === (cells[0] as unknown[]).length &&
            r.every((t) => typeof t === 'string'),
        );
      if (!ok)
        throw reject(
          '/cells',
          'A table needs 1–20 rectangular rows with 1–12 cells per row.',
          'supply equally sized arrays of cell text.',
        );
      const total = (cells as string[][]).reduce((n, r) => n + r.reduce((m, t) => m + t.length, 0), 0);
      if (total > 100_000)
        throw reject('/cells', 'The complete table exceeds 100000 text characters.', 'shorten the cell texts.');
      const table: JsonObject = {
        rows: (cells as string[][]).map((r) => ({
          cells: r.map((t) => ({ text: { plain: t } })),
        })) as unknown as JsonValue,
      };
      if (typeof input.headerRow === 'boolean') table.headerRow = input.headerRow;
      if (input.caption !== undefined) table.caption = { plain: contentText(input.caption, 'caption') };
      object = { id, type: 'table', table };
      item = {
        kind: 'fixed',
        width: Math.min(0.8 * (c.canvas?.width ?? 800), 160 * (cells as unknown[][])[0]!.length),
        height: 40 * (cells as unknown[]).length,
      };
      break;
    }
    case 'web-object': {
      const url = checkWebUrl(input.url);
      const web: JsonObject = { url };
      if (typeof input.openInNewWindow === 'boolean') web.openInNewWindow = input.openInNewWindow;
      object = { id, type: 'webObject', web };
      if (input.text !== undefined) object.accessibility = { altText: contentText(input.text, 'text') };
      item = { kind: 'fixed', width: 0.6 * (c.canvas?.width ?? 800), height: 0.5 * (c.canvas?.height ?? 600) };
      break;
    }
    case 'slide-number': {
      const variables = Array.isArray(doc.variables) ? doc.variables : [];
      let variable = variables.find((v): v is JsonObject => isObject(v) && v.name === 'Project.SlideNumber');
      if (!variable) {
        variable = {
          id: session.log.nextAuthoredId(doc, 'variable'),
          name: 'Project.SlideNumber',
          type: 'number',
          kind: 'system',
        };
        if (Array.isArray(doc.variables))
          ops.push({
            kind: 'insert',
            target: { type: 'document' },
            prop: ['variables'],
            index: variables.length,
            value: variable,
          });
        else ops.push({ kind: 'set', target: { type: 'document' }, prop: ['variables'], after: [variable] });
      }
      object = {
        id,
        type: 'text',
        text: { plain: `{{${variable.id}}}`, paragraphs: [{ runs: [{ variableId: String(variable.id) }] }] },
      };
      item = { kind: 'text', text: '00' };
      break;
    }
    case 'hyperlink': {
      const text = contentText(input.text, 'text');
      const hasUrl = input.url !== undefined && input.url !== null;
      const hasSlide = input.linkSlideId !== undefined && input.linkSlideId !== null;
      if (hasUrl === hasSlide) throw reject('/url', 'Choose one link target.', 'pass either url or linkSlideId.');
      const style: JsonObject = {};
      if (hasUrl) style.linkUrl = checkWebUrl(input.url);
      else {
        if (!(Array.isArray(doc.slides) && doc.slides.some((s) => isObject(s) && s.id === input.linkSlideId)))
          throw reject('/linkSlideId', 'The target slide does not exist.', 'choose a slide id from get_outline.');
        style.linkSlideId = String(input.linkSlideId);
      }
      object = { id, type: 'text', text: { plain: text, paragraphs: [{ runs: [{ text, style }] }] } };
      break;
    }
    case 'caption':
      object = {
        id,
        type: 'text',
        text: { plain: contentText(input.text, 'text') },
        accessibility: { role: 'caption' },
      };
      break;
    default:
      object = { id, type: 'text', text: { plain: contentText(input.text, 'text') } };
  }
  const placed = resolveBounds('insertSlideContent', c, input, item, true);
  warnings.push(...placed.warnings);
  if (name) object = { id, name, ...object };
  object.bounds = placed.bounds;
  ops.push(insertOp(c, object, placed.stack));
  return {
    ...commitPlan(session, {
      label: `Insert ${kind} on ${c.slide.id}`,
      ops,
      changed: [id, String(c.slide.id)],
      warnings,
    }),
    objectId: id,
  };
}
