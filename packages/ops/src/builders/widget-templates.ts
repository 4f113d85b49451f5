// Widget templates on canvas slides: a whole interaction built from ordinary objects, states, layers and triggers.
import { reject } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { checkTextField, commitPlan, dedupe, optionalName, round2, type AppliedEdit, type EditSession } from './frame';
import { container, courseText, insertOp, resolveBounds, type Container } from './creation';
import type { Box } from './placement';
import { WIDGET_FAMILIES, addWidgetBlock, checkWidgetItems, defaultWidgetItems, type WidgetItem } from './widgets';

export type WidgetRole =
  | 'container'
  | 'card'
  | 'tab'
  | 'tabpanel'
  | 'tabPanel'
  | 'accordionHeader'
  | 'accordionPanel'
  | 'carouselDeck'
  | 'carouselPrev'
  | 'carouselNext'
  | 'revealTrigger'
  | 'revealPanel'
  | 'certificate'
  | 'printButton';

export interface WidgetPalette {
  surface: JsonValue;
  subtle: JsonValue;
  tint: JsonValue;
  selected: JsonValue;
  border: JsonValue;
  accent: JsonValue;
  accentDark: JsonValue;
  accentLight: JsonValue;
}

/** The widget colours: a theme reference where the theme defines the slot, else the fixed colour. */
export function widgetPalette(doc: JsonObject | undefined): WidgetPalette {
  const colors = doc && isObject(doc.theme) && isObject(doc.theme.colors) ? doc.theme.colors : {};
  const slot = (name: string, literal: string, mods: JsonObject = {}): JsonValue =>
    typeof colors[name] === 'string' ? { themeColor: name, ...mods } : literal;
  return {
    surface: slot('light1', '#FFFFFF'),
    subtle: slot('accent1', '#F8FAFC', { lumMod: 0.05, lumOff: 0.95 }),
    tint: slot('accent1', '#EFF6FF', { lumMod: 0.1, lumOff: 0.9 }),
    selected: slot('accent1', '#DBEAFE', { lumMod: 0.2, lumOff: 0.8 }),
    border: slot('accent1', '#CBD5E1', { lumMod: 0.4, lumOff: 0.6 }),
    accent: slot('accent1', '#1D4ED8'),
    accentDark: slot('accent1', '#1E40AF', { lumMod: 0.75 }),
    accentLight: slot('accent1', '#3B82F6', { lumMod: 0.8, lumOff: 0.2 }),
  };
}

/** The fixed colours the templates use on a course without a theme. */
export const LITERAL_WIDGET_PALETTE: WidgetPalette = widgetPalette(undefined);

type Tone = keyof WidgetPalette;
export interface Paint {
  fill: Tone;
  stroke: Tone;
  width: number;
}
export interface RoleLook {
  kind: string;
  cornerRadiusPx?: number;
  shadow?: JsonObject;
  /** Paint of a part without states. */
  paint?: Paint;
  /** States in order: name, built-in kind and paint. */
  states?: Array<{ name: string; builtIn?: string; paint: Paint }>;
  textBox: JsonObject;
  centred: boolean;
}

const MARGINS = { left: 16, top: 12, right: 16, bottom: 12 };
const BUTTON_BOX: JsonObject = { verticalAlign: 'middle', marginsPx: { ...MARGINS } };
const PANEL_BOX: JsonObject = { marginsPx: { ...MARGINS } };
const CARD_SHADOW: JsonObject = { color: '#0F172A26', blurPx: 12, offsetXPx: 0, offsetYPx: 4 };
const paint = (fill: Tone, stroke: Tone, width: number): Paint => ({ fill, stroke, width });
const PANEL: Paint = paint('surface', 'border', 1);

/** The template look of each role; deck states are named per item, so their names come from the part itself. */
export function roleLook(role: string, deckStateNames: readonly string[] = []): RoleLook | undefined {
  const normalSelected = [
    { name: 'Normal', builtIn: 'normal', paint: paint('subtle', 'border', 2) },
    { name: 'Selected', builtIn: 'selected', paint: paint('selected', 'accent', 2) },
  ];
  switch (role) {
    case 'card':
      return {
        kind: 'roundedRectangle',
        cornerRadiusPx: 12,
        shadow: CARD_SHADOW,
        states: [
          { name: 'Normal', builtIn: 'normal', paint: paint('selected', 'border', 1) },
          { name: 'Back', paint: paint('surface', 'accent', 2) },
        ],
        textBox: BUTTON_BOX,
        centred: true,
      };
    case 'tab':
      return { kind: 'roundedRectangle', states: normalSelected, textBox: BUTTON_BOX, centred: true };
    case 'accordionHeader':
      return { kind: 'roundedRectangle', states: normalSelected, textBox: BUTTON_BOX, centred: false };
    case 'revealTrigger':
      return {
        kind: 'roundedRectangle',
        states: [
          { name: 'Normal', builtIn: 'normal', paint: paint('subtle', 'border', 2) },
          { name: 'Selected', builtIn: 'selected', paint: paint('selected', 'accentDark', 2) },
          { name: 'Visited', builtIn: 'visited', paint: paint('tint', 'accentLight', 2) },
        ],
        textBox: BUTTON_BOX,
        centred: false,
      };
    case 'carouselDeck':
      return {
        kind: 'roundedRectangle',
        states: (deckStateNames.length > 0 ? deckStateNames : ['Normal']).map((name, i) => ({
          name,
          ...(i === 0 ? { builtIn: 'normal' } : {}),
          paint: PANEL,
        })),
        textBox: PANEL_BOX,
        centred: false,
      };
    case 'carouselPrev':
      return { kind: 'roundedRectangle', paint: paint('subtle', 'accent', 2), textBox: BUTTON_BOX, centred: false };
    case 'carouselNext':
    case 'printButton':
      return { kind: 'roundedRectangle', paint: paint('selected', 'accent', 2), textBox: BUTTON_BOX, centred: false };
    case 'tabPanel':
    case 'accordionPanel':
    case 'revealPanel':
      return { kind: 'roundedRectangle', paint: PANEL, textBox: PANEL_BOX, centred: false };
    case 'certificate':
      return { kind: 'rectangle', paint: paint('surface', 'accent', 2), textBox: PANEL_BOX, centred: false };
    default:
      return undefined;
  }
}

const solid = (color: JsonValue): JsonObject => ({ type: 'solid', color: deepCopy(color) });
const stroke = (p: Paint, palette: WidgetPalette): JsonObject => ({
  widthPx: p.width,
  color: deepCopy(palette[p.stroke]),
});

/** The shape style of a role in a palette, painted for its initial state. */
export function roleShape(look: RoleLook, p: Paint, palette: WidgetPalette): JsonObject {
  const shape: JsonObject = { kind: look.kind, fill: solid(palette[p.fill]), stroke: stroke(p, palette) };
  if (look.cornerRadiusPx !== undefined) shape.cornerRadiusPx = look.cornerRadiusPx;
  if (look.shadow !== undefined) shape.shadow = deepCopy(look.shadow);
  return shape;
}

export function statePaint(p: Paint, palette: WidgetPalette): { fill: JsonObject; stroke: JsonObject } {
  return { fill: solid(palette[p.fill]), stroke: stroke(p, palette) };
}

// ---- inserting ----

export interface InsertWidgetInput {
  family: unknown;
  label: unknown;
  name?: unknown;
  items?: unknown;
  slideId: unknown;
  layerId?: unknown;
  placement?: unknown;
  bounds?: unknown;
  side?: unknown;
  afterBlockId?: unknown;
}

const withUser = (session: EditSession): EditSession =>
  session.author && session.author.trim() !== '' ? session : { ...session, author: 'user' };

function placementOf(input: InsertWidgetInput, slideId: string): unknown {
  const placement = input.placement;
  if (
    input.bounds === undefined &&
    (placement === undefined || placement === null || (typeof placement === 'string' && placement.trim() === ''))
  ) {
    throw reject(
      '/placement',
      `Slide "${slideId}" is a canvas slide, so the widget needs a placement or bounds.`,
      'pass placement "center", "full-bleed", "beside-text" or "below-text", or bounds {x, y, width, height}.',
    );
  }
  if (typeof placement === 'string' && (placement === 'grid' || placement.startsWith('placeholder:'))) {
    throw reject(
      '/placement',
      `Placement "${placement}" is not supported for widget templates.`,
      'use "center", "full-bleed", "beside-text" or "below-text".',
    );
  }
  if (input.side === undefined || input.side === null) return placement;
  if (input.side !== 'left' && input.side !== 'right')
    throw reject('/side', `Unknown side "${String(input.side)}".`, 'use "left" or "right".');
  return placement === 'beside-text' ? `beside-text:${input.side}` : placement;
}

interface Build {
  doc: JsonObject;
  c: Container;
  family: string;
  label: string;
  name: string;
  items: WidgetItem[];
  palette: WidgetPalette;
  warnings: string[];
  next: (kind: string) => string;
  triggers: JsonObject[];
  layers: JsonObject[];
}

const rb = (b: Box): Box => ({ x: round2(b.x), y: round2(b.y), width: round2(b.width), height: round2(b.height) });

function tag(b: Build, role: WidgetRole, extra: JsonObject = {}): JsonObject {
  return { dunmarrow: { widgetTemplate: { family: b.family, role, label: b.label, count: b.items.length, ...extra } } };
}

// Widget texts take the template look, not the course's default text formatting, so the course look can recognise them.
function text(b: Build, plain: string, centred: boolean): JsonObject {
  const { defaultFormatting: _defaults, ...withoutDefaults } = b.doc;
  return courseText(withoutDefaults, plain, undefined, centred ? 'center' : undefined, undefined, b.warnings);
}

/** A part in its role's look; stateful parts start in the paint of their initial state. */
function part(
  b: Build,
  id: string,
  type: 'button' | 'shape',
  role: WidgetRole,
  name: string,
  box: Box,
  plain: string,
  extras: {
    states?: Array<{ text: string }>;
    initial?: string;
    deckNames?: string[];
    altText?: string;
    tag?: JsonObject;
    hidden?: boolean;
  } = {},
): JsonObject {
  const look = roleLook(role, extras.deckNames)!;
  const initial = look.states
    ? look.states.find((s) => s.name === (extras.initial ?? look.states![0]!.name))!
    : undefined;
  const o: JsonObject = {
    id,
    type,
    name,
    bounds: rb(box),
    shape: roleShape(look, initial ? initial.paint : look.paint!, b.palette),
    text: text(b, plain, look.centred),
    textBox: deepCopy(look.textBox),
  };
  if (extras.altText !== undefined) o.accessibility = { altText: extras.altText };
  if (extras.hidden) o.initiallyHidden = true;
  if (look.states) {
    o.states = look.states.map((s, i) => {
      const state: JsonObject = { name: s.name };
      if (s.builtIn) state.builtIn = s.builtIn;
      if (s.builtIn === 'normal') state.isDefault = true;
      state.text = text(b, extras.states?.[i]?.text ?? plain, look.centred);
      Object.assign(state, statePaint(s.paint, b.palette));
      return state;
    });
    o.initialState = initial!.name;
  }
  o.vendorExtensions = tag(b, role, extras.tag ?? {});
  return o;
}

function trigger(b: Build, objectId: string, actions: JsonObject[]): JsonObject {
  const t = { id: b.next('trigger'), event: { type: 'click', objectId }, actions };
  b.triggers.push(t);
  return t;
}

const setState = (objectId: string, state: string): JsonObject => ({ type: 'setState', objectId, state });

function buildParts(b: Build, box: Box, W: number): JsonObject[] {
  const { x, y, width: w, height: h } = box;
  const T = b.items.length;
  const parts: JsonObject[] = [];
  switch (b.family) {
    case 'cards': {
      const gap = Math.max(12, 0.02 * W);
      const cw = Math.max(60, (w - gap * (T - 1)) / T);
      const ids = b.items.map(() => b.next('object'));
      b.items.forEach((it, n) => {
        const card = part(
          b,
          ids[n]!,
          'button',
          'card',
          `${b.name} — Card ${n + 1}`,
          { x: x + n * (cw + gap), y, width: cw, height: h },
          it.label,
          {
            states: [{ text: it.label }, { text: it.body }],
            altText: it.label,
            tag: { label: it.label, index: n, siblingIds: ids },
          },
        );
        trigger(b, ids[n]!, [{ type: 'cycleState', objectId: ids[n]!, direction: 'next', wrap: 'wrap' }]);
        parts.push(card);
      });
      break;
    }
    case 'tabs': {
      const th = Math.min(48, Math.max(36, 0.2 * h));
      const tw = Math.max(48, (w - 12 * (T - 1)) / T);
      const ids = b.items.map(() => b.next('object'));
      const panelIds = b.items.map(() => b.next('object'));
      const layerIds = b.items.map(() => b.next('layer'));
      b.items.forEach((it, n) => {
        parts.push(
          part(
            b,
            ids[n]!,
            'button',
            'tab',
            `${b.name} — ${it.label}`,
            { x: x + n * (tw + 12), y, width: tw, height: th },
            it.label,
            {
              initial: n === 0 ? 'Selected' : 'Normal',
              altText: it.label,
              tag: {
                label: it.label,
                index: n,
                siblingIds: ids,
                controlsId: panelIds[n]!,
                controlsLayerId: layerIds[n]!,
              },
            },
          ),
        );
        const panel = part(
          b,
          panelIds[n]!,
          'shape',
          'tabPanel',
          `${b.name} — ${it.label} Panel`,
          { x, y: y + th + 12, width: w, height: Math.max(60, h - th - 12) },
          it.body,
          {
            tag: { label: it.label, index: n, labelledById: ids[n]! },
          },
        );
        b.layers.push({
          id: layerIds[n]!,
          name: `${b.name}: ${it.label}`,
          kind: 'panel',
          initiallyVisible: n === 0,
          hideOtherLayers: true,
          objects: [panel],
          vendorExtensions: tag(b, 'tabpanel', { label: it.label, index: n, labelledById: ids[n]! }),
        });
        trigger(b, ids[n]!, [
          { type: 'showLayer', layerId: layerIds[n]! },
          ...ids.map((other) => setState(other, other === ids[n] ? 'Selected' : 'Normal')),
        ]);
      });
      break;
    }
    case 'accordion': {
      const hw = Math.max(120, Math.min(240, 0.36 * w));
      const hh = Math.max(36, (h - 12 * (T - 1)) / T);
      const ids = b.items.map(() => b.next('object'));
      const panelIds = b.items.map(() => b.next('object'));
      b.items.forEach((it, n) => {
        parts.push(
          part(
            b,
            ids[n]!,
            'button',
            'accordionHeader',
            `${b.name} — ${it.label} Header`,
            { x, y: y + n * (hh + 12), width: hw, height: hh },
            it.label,
            {
              initial: n === 0 ? 'Selected' : 'Normal',
              altText: it.label,
              tag: { label: it.label, index: n, siblingIds: ids, controlsId: panelIds[n]! },
            },
          ),
        );
      });
      b.items.forEach((it, n) => {
        parts.push(
          part(
            b,
            panelIds[n]!,
            'shape',
            'accordionPanel',
            `${b.name} — ${it.label} Panel`,
            { x: x + hw + 12, y, width: Math.max(120, w - hw - 12), height: h },
            it.body,
            {
              hidden: n !== 0,
              tag: { label: it.label, index: n, siblingIds: panelIds, labelledById: ids[n]! },
            },
          ),
        );
        trigger(b, ids[n]!, [
          { type: 'showObject', objectId: panelIds[n]! },
          ...panelIds.filter((p) => p !== panelIds[n]).map((p) => ({ type: 'hideObject', objectId: p })),
          ...ids.map((other) => setState(other, other === ids[n] ? 'Selected' : 'Normal')),
        ]);
      });
      break;
    }
    case 'carousel':
    case 'stackCards': {
      const dh = Math.max(80, h - 56);
      const deckId = b.next('object');
      const prevId = b.next('object');
      const nextId = b.next('object');
      const names = b.items.map((_, n) => (n === 0 ? 'Normal' : `Slide ${n + 1}`));
      const texts = b.items.map((it) => `${it.label}\n${it.body}`);
      const word = b.family === 'carousel' ? 'slide' : 'card';
      parts.push(
        part(b, deckId, 'shape', 'carouselDeck', `${b.name} — Slides`, { x, y, width: w, height: dh }, texts[0]!, {
          deckNames: names,
          states: texts.map((t) => ({ text: t })),
          altText: `${b.label} ${word}`,
          tag: { siblingIds: [prevId, nextId] },
        }),
      );
      const by = y + dh + 12;
      parts.push(
        part(
          b,
          prevId,
          'button',
          'carouselPrev',
          `${b.name} — Previous`,
          { x, y: by, width: 110, height: 44 },
          'Previous',
          { altText: `Previous ${b.label} item`, tag: { deckId } },
        ),
      );
      parts.push(
        part(
          b,
          nextId,
          'button',
          'carouselNext',
          `${b.name} — Next`,
          { x: x + w - 110, y: by, width: 110, height: 44 },
          'Next',
          { altText: `Next ${b.label} item`, tag: { deckId } },
        ),
      );
      trigger(b, prevId, [{ type: 'cycleState', objectId: deckId, direction: 'previous', wrap: 'wrap' }]);
      trigger(b, nextId, [{ type: 'cycleState', objectId: deckId, direction: 'next', wrap: 'wrap' }]);
      break;
    }
    case 'certificate': {
      const it = b.items[0]!;
      const frameId = b.next('object');
      const printId = b.next('object');
      parts.push(
        part(
          b,
          frameId,
          'shape',
          'certificate',
          `${b.name} - Certificate`,
          { x, y, width: w, height: Math.max(80, h - 56) },
          `${it.label}\n${it.body}`,
          { altText: it.label, tag: { label: it.label } },
        ),
      );
      parts.push(
        part(
          b,
          printId,
          'button',
          'printButton',
          `${b.name} - Print`,
          { x, y: y + h - 44, width: Math.min(180, w), height: 44 },
          'Print certificate',
          { altText: 'Print certificate', tag: { controlsId: frameId } },
        ),
      );
      trigger(b, printId, [{ type: 'printSlide' }]);
      break;
    }
    case 'clickToReveal': {
      const th = Math.min(48, Math.max(36, 0.22 * h));
      const tw = Math.max(48, (w - 12 * (T - 1)) / T);
      const ids = b.items.map(() => b.next('object'));
      const panelIds = b.items.map(() => b.next('object'));
      b.items.forEach((it, n) => {
        parts.push(
          part(
            b,
            ids[n]!,
            'button',
            'revealTrigger',
            `${b.name} — ${it.label}`,
            { x: x + n * (tw + 12), y, width: tw, height: th },
            it.label,
            {
              altText: it.label,
              tag: { label: it.label, index: n, siblingIds: ids, controlsId: panelIds[n]! },
            },
          ),
        );
      });
      b.items.forEach((it, n) => {
        parts.push(
          part(
            b,
            panelIds[n]!,
            'shape',
            'revealPanel',
            `${b.name} — ${it.label} Panel`,
            { x, y: y + th + 12, width: w, height: Math.max(60, h - th - 12) },
            it.body,
            {
              hidden: true,
              tag: { label: it.label, index: n, siblingIds: panelIds, labelledById: ids[n]! },
            },
          ),
        );
        // Another trigger that was the open one becomes Visited; one never opened stays Normal.
        const others = ids.filter((o) => o !== ids[n]);
        trigger(b, ids[n]!, [
          { type: 'showObject', objectId: panelIds[n]! },
          ...panelIds.filter((p) => p !== panelIds[n]).map((p) => ({ type: 'hideObject', objectId: p })),
          setState(ids[n]!, 'Selected'),
          ...others.map((o) => ({
            type: 'if',
            condition: { left: { objectStateOf: o }, operator: 'eq', right: { literal: 'Selected' } },
            then: [setState(o, 'Visited')],
          })),
        ]);
      });
      break;
    }
  }
  return parts;
}

/** Inserts a widget template: objects, states, layers and triggers on a canvas slide, or one widget block on a block slide. */
export function insertWidget(
  session: EditSession,
  input: InsertWidgetInput,
): AppliedEdit & { groupId?: string; blockId?: string; layerIds?: string[]; triggerIds?: string[] } {
  session = withUser(session);
  const doc = session.doc;
  const family = input?.family;
  if (typeof family !== 'string' || !(WIDGET_FAMILIES as readonly string[]).includes(family)) {
    throw reject(
      '/family',
      `Unsupported widget family "${String(family)}".`,
      `use one of ${WIDGET_FAMILIES.join(', ')}.`,
    );
  }
  const c = container(doc, input.slideId, input.layerId);
  const slideId = String(c.slide.id);
  if (c.slide.layout === 'blocks') {
    const { side: _side, ...rest } = input;
    return addWidgetBlock(session, rest);
  }
  if (typeof input.label !== 'string' || input.label.trim() === '')
    throw reject('/label', 'label is required.', 'pass a label that names the widget.');
  const label = checkTextField(input.label, 'label');
  const name =
    input.name === undefined || input.name === null
      ? label.trim()
      : (optionalName(checkTextField(input.name, 'name')) ?? label.trim());
  const items =
    input.items === undefined
      ? defaultWidgetItems(family)
      : family === 'certificate'
        ? checkWidgetItems(input.items, 1, 1)
        : checkWidgetItems(input.items, 2, 8);
  if (family === 'tabs' && c.layer) {
    throw reject(
      '/layerId',
      'Tabs widget templates create slide layers for their tab panels and must be inserted on the base slide.',
      'omit layerId for a tabs widget.',
    );
  }
  const placement = placementOf(input, slideId);
  const W = c.canvas?.width ?? 0;
  const H = c.canvas?.height ?? 0;
  const item = {
    kind: 'fixed' as const,
    width: Math.max(320, Math.min(0.82 * W, 760)),
    height: Math.max(200, Math.min(0.62 * H, 360)),
  };
  const placed = resolveBounds('insertWidget', c, { placement, bounds: input.bounds }, item, false);
  const box = rb(placed.bounds);

  const issued: string[] = [];
  const next = (kind: string) => {
    const id = session.log.nextAuthoredId(doc, kind, issued);
    issued.push(id);
    return id;
  };
  const b: Build = {
    doc,
    c,
    family,
    label,
    name,
    items,
    palette: widgetPalette(doc),
    warnings: [],
    next,
    triggers: [],
    layers: [],
  };
  const groupId = next('object');
  const children = buildParts(b, box, W);
  const group: JsonObject = {
    id: groupId,
    type: 'group',
    name,
    bounds: box,
    accessibility: { altText: label },
    children,
    vendorExtensions: tag(b, 'container', { siblingIds: children.map((o) => String(o.id)) }),
  };

  const ops: DocumentOperation[] = [insertOp(c, group, placed.stack)];
  const slideTarget: TargetRef = { type: 'slide', id: slideId };
  const layerCount = Array.isArray(c.slide.layers) ? c.slide.layers.length : 0;
  b.layers.forEach((layer, i) => {
    ops.push(
      layerCount + i === 0 && !Array.isArray(c.slide.layers)
        ? { kind: 'set', target: slideTarget, prop: ['layers'], after: [layer] }
        : { kind: 'insert', target: slideTarget, prop: ['layers'], index: layerCount + i, value: layer },
    );
  });
  const holder = c.layer ?? c.slide;
  const triggerCount = Array.isArray(holder.triggers) ? holder.triggers.length : 0;
  b.triggers.forEach((t, i) => {
    ops.push(
      triggerCount + i === 0 && !Array.isArray(holder.triggers)
        ? { kind: 'set', target: c.owner, prop: ['triggers'], after: [t] }
        : { kind: 'insert', target: c.owner, prop: ['triggers'], index: triggerCount + i, value: t },
    );
  });
  const layerIds = b.layers.map((l) => String(l.id));
  const triggerIds = b.triggers.map((t) => String(t.id));
  const changed = [
    groupId,
    ...children.map((o) => String(o.id)),
    ...layerIds,
    ...triggerIds,
    c.label,
    ...(c.layer ? [slideId] : []),
  ];
  const warnings = dedupe([...b.warnings, ...placed.warnings]);
  const applied = commitPlan(session, {
    label: `Insert ${family} widget "${name}" on ${c.label}`,
    ops,
    changed,
    warnings,
  });
  return { ...applied, groupId, layerIds, triggerIds };
}
