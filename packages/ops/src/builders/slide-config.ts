// Slide configuration: size, background, theme preset, named layouts and the master.
import { reject } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { checkTextField, commitPlan, round2, type AppliedEdit, type EditSession } from './frame';
import { canvasSize, NAMED_LAYOUTS, placeholderGeometry, type NamedLayout, type PlaceholderSpec } from './slides';
import { slidesOf } from './structure-common';

const MAX_SLIDE_SIDE = 100_000;
const DOC: TargetRef = { type: 'document' };
const PICTURE_SHAPES = ['rectangle', 'roundedRectangle', 'ellipse', 'triangle', 'callout', 'arrow'];
const ACTION_HINT = 'choose size, layout, reset-layout, background, background-hidden, theme or master.';

/** The small colour presets of the slide configuration. */
export const MINI_THEME_PRESETS: Record<string, { name: string; colors: Record<string, string> }> = {
  orchard: { name: 'Orchard', colors: { light1: '#FFFFFF', dark1: '#172A22', accent1: '#276347', accent2: '#A24A22' } },
  harbor: { name: 'Harbor', colors: { light1: '#F5F8FF', dark1: '#172A45', accent1: '#245CAD', accent2: '#854B12' } },
  graphite: {
    name: 'Graphite',
    colors: { light1: '#FFFFFF', dark1: '#262626', accent1: '#525252', accent2: '#704292' },
  },
};

type Box = { x: number; y: number; width: number; height: number };

function isBox(value: unknown): value is Box {
  return (
    isObject(value) &&
    ['x', 'y', 'width', 'height'].every((k) => typeof value[k] === 'number' && Number.isFinite(value[k] as number))
  );
}

function setOp(target: TargetRef, prop: (string | number)[], before: unknown, after: unknown): DocumentOperation {
  const op: DocumentOperation = { kind: 'set', target, prop };
  if (before !== undefined) op.before = deepCopy(before as JsonValue);
  if (after !== undefined) op.after = after as JsonValue;
  return op;
}

const isText = (o: JsonObject) => o.type === 'text';

interface Relaid {
  objects: JsonObject[];
}

/** Re-lays copies of a slide's objects onto a named layout, creating missing placeholders. */
export function relayObjects(doc: JsonObject, slide: JsonObject, layout: NamedLayout, newId: () => string): Relaid {
  const objects = (Array.isArray(slide.objects) ? slide.objects : [])
    .filter(isObject)
    .map((o) => deepCopy(o as JsonObject));
  if (layout === 'blank') {
    for (const o of objects) delete o.placeholderRole;
    return { objects };
  }
  const size = canvasSize(doc, slide);
  if (!size)
    throw reject(
      '/canvas',
      'The requested fixed layout needs a stated positive canvas size',
      'set the course canvas width and height.',
    );
  const { width: W, height: H } = size;
  const hasMaster =
    isObject(doc.master) && Array.isArray(doc.master.placeholders) && doc.master.placeholders.length > 0;
  const hasLayout =
    Array.isArray(doc.layouts) &&
    doc.layouts.some(
      (l) => isObject(l) && l.kind === layout && Array.isArray(l.placeholders) && l.placeholders.length > 0,
    );
  const claimed = new Set<JsonObject>();
  const pick = (role: string, nth: number, fallbackName?: string): JsonObject | undefined => {
    const ofRole = objects.filter(
      (o) =>
        !claimed.has(o) &&
        o.placeholderRole === role &&
        (role === 'picture' ? o.type === 'shape' || o.type === 'image' : isText(o)),
    );
    const found =
      ofRole[0] ??
      (nth === 0 && fallbackName
        ? objects.find(
            (o) => !claimed.has(o) && isText(o) && o.placeholderRole === undefined && o.name === fallbackName,
          )
        : undefined);
    if (found) {
      claimed.add(found);
      found.placeholderRole = role;
    }
    return found;
  };
  const place = (spec: PlaceholderSpec, nth: number, fallbackName?: string) => {
    const existing = pick(spec.role, nth, fallbackName);
    if (existing) {
      existing.bounds = { ...spec.bounds };
      if (spec.role === 'picture' && spec.shapeKind && isObject(existing.shape)) existing.shape.kind = spec.shapeKind;
      return;
    }
    const created: JsonObject =
      spec.role === 'picture'
        ? {
            id: newId(),
            name: spec.name,
            type: 'shape',
            placeholderRole: 'picture',
            bounds: { ...spec.bounds },
            shape: { kind: spec.shapeKind ?? 'roundedRectangle' },
            text: { plain: '' },
          }
        : {
            id: newId(),
            name: spec.name,
            type: 'text',
            placeholderRole: spec.role,
            bounds: { ...spec.bounds },
            text: { plain: spec.role === 'title' && typeof slide.title === 'string' ? slide.title : '' },
          };
    objects.push(created);
  };
  if (!hasMaster && !hasLayout && (layout === 'title-and-text' || layout === 'two-columns')) {
    const title: Box = { x: 0.05 * W, y: 0.05 * H, width: 0.9 * W, height: 0.15 * H };
    const body: Box = { x: 0.05 * W, y: 0.25 * H, width: 0.9 * W, height: 0.7 * H };
    const r = (b: Box): Box => ({ x: round2(b.x), y: round2(b.y), width: round2(b.width), height: round2(b.height) });
    place({ role: 'title', name: 'Title', bounds: r(title) }, 0, 'Title');
    if (layout === 'title-and-text') place({ role: 'content', name: 'Text', bounds: r(body) }, 0, 'Text');
    else {
      place(
        {
          role: 'content',
          name: 'Column 1',
          bounds: r({ x: 0.05 * W, y: body.y, width: 0.425 * W, height: body.height }),
        },
        0,
        'Text',
      );
      place(
        {
          role: 'content',
          name: 'Column 2',
          bounds: r({ x: 0.525 * W, y: body.y, width: 0.425 * W, height: body.height }),
        },
        1,
      );
    }
    return { objects };
  }
  const counts = new Map<string, number>();
  for (const spec of placeholderGeometry(doc, layout, W, H)) {
    const nth = counts.get(spec.role) ?? 0;
    counts.set(spec.role, nth + 1);
    place(spec, nth, spec.role === 'title' ? 'Title' : spec.role === 'content' ? 'Text' : undefined);
  }
  return { objects };
}

export interface ConfigureSlideInput {
  slideId: unknown;
  action: unknown;
  [field: string]: unknown;
}

export function configureSlide(session: EditSession, input: ConfigureSlideInput): AppliedEdit {
  const doc = session.doc;
  const slides = slidesOf(doc);
  const slide = slides.find((s) => s.id === input?.slideId);
  if (!slide) throw reject('/slideId', 'The slide no longer exists.', 'choose a slide id from get_outline.');
  const id = String(slide.id);
  const target: TargetRef = { type: 'slide', id };
  const action = input.action;
  const ops: DocumentOperation[] = [];
  const changed = [id];
  const warnings: string[] = [];
  const issued: string[] = [];
  const newIdOf = (kind: string) => {
    const next = session.log.nextAuthoredId(doc, kind, issued);
    issued.push(next);
    return next;
  };
  const newId = () => newIdOf('object');
  switch (action) {
    case 'size': {
      const { width, height } = input;
      const ok = (v: unknown) => typeof v === 'number' && Number.isFinite(v) && v > 0 && v <= MAX_SLIDE_SIDE;
      if (!ok(width) || !ok(height))
        throw reject(
          '/width',
          'Width and height must be positive and at most 100000.',
          'pass a positive width and height.',
        );
      if (slide.layout !== 'fixed')
        throw reject('/slideId', 'Slide size applies to fixed-layout slides.', 'choose a fixed-layout slide.');
      ops.push(setOp(target, ['canvas'], slide.canvas, { width: width as number, height: height as number }));
      break;
    }
    case 'background': {
      if (!isObject(input.fill))
        throw reject(
          '/fill',
          'Background fill must be an object.',
          'pass a fill such as {"kind": "solid", "color": "#FFFFFF"}.',
        );
      const next: JsonObject = {
        ...(isObject(slide.background) ? deepCopy(slide.background) : {}),
        fill: deepCopy(input.fill as JsonObject),
      };
      if (input.opacity !== undefined) next.opacity = input.opacity as number;
      ops.push(setOp(target, ['background'], slide.background, next));
      break;
    }
    case 'background-hidden': {
      if (typeof input.hidden !== 'boolean')
        throw reject('/hidden', 'Hidden must be true or false.', 'pass hidden: true or hidden: false.');
      const masterBackground =
        isObject(doc.master) && isObject(doc.master.background) ? doc.master.background : undefined;
      if (!isObject(slide.background) && !masterBackground)
        throw reject(
          '/hidden',
          'This slide has no recorded background to hide.',
          'give the slide or the master a background first.',
        );
      // A background needs its fill: a slide without one records the master's, marked as inherited.
      const next: JsonObject = isObject(slide.background)
        ? { ...deepCopy(slide.background), hidden: input.hidden }
        : { inherit: true, fill: deepCopy(masterBackground!.fill as JsonValue), hidden: input.hidden };
      ops.push(setOp(target, ['background'], slide.background, next));
      break;
    }
    case 'theme': {
      const preset = typeof input.preset === 'string' ? MINI_THEME_PRESETS[input.preset] : undefined;
      if (!preset || !Object.prototype.hasOwnProperty.call(MINI_THEME_PRESETS, input.preset as string)) {
        throw reject('/preset', 'Unknown theme preset.', 'choose orchard, harbor or graphite.');
      }
      const theme = isObject(doc.theme) ? deepCopy(doc.theme) : {};
      theme.name = preset.name;
      theme.colors = { ...(isObject(theme.colors) ? theme.colors : {}), ...preset.colors };
      ops.push(setOp(DOC, ['theme'], doc.theme, theme));
      changed.push(String(doc.id));
      break;
    }
    case 'layout': {
      const layout = input.layout;
      if (typeof layout !== 'string' || !(NAMED_LAYOUTS as readonly string[]).includes(layout))
        throw reject(
          '/layout',
          'Unknown named layout.',
          'choose title, title-and-text, two-columns, picture-and-caption, or blank.',
        );
      if (slide.layout !== 'fixed')
        throw reject('/slideId', 'Named layouts require a fixed slide.', 'choose a fixed-layout slide.');
      const { objects } = relayObjects(doc, slide, layout as NamedLayout, newId);
      ops.push(setOp(target, ['objects'], slide.objects, objects));
      const keepUnnamed = ['blank', 'title-and-text', 'two-columns'].includes(layout) && slide.layoutName === undefined;
      if (!keepUnnamed && slide.layoutName !== layout)
        ops.push(setOp(target, ['layoutName'], slide.layoutName, layout));
      warnings.push('Existing content is retained. Review overlaps with objects outside the named placeholders.');
      break;
    }
    case 'reset-layout': {
      if (slide.layout !== 'fixed')
        throw reject('/slideId', 'Reset layout requires a fixed slide.', 'choose a fixed-layout slide.');
      const layout = (typeof slide.layoutName === 'string' ? slide.layoutName : 'title-and-text') as NamedLayout;
      const { objects } = relayObjects(doc, slide, layout, newId);
      ops.push(setOp(target, ['objects'], slide.objects, objects));
      warnings.push(`Slide reset to ${layout} layout while retaining existing content.`);
      break;
    }
    case 'master':
      ops.push(...masterOps(doc, input, () => newIdOf('placeholder'), changed));
      changed.push(String(doc.id));
      break;
    default:
      throw reject('/action', 'Unknown slide action.', ACTION_HINT);
  }
  const changedOps = ops.filter((op) => !(op.kind === 'set' && JSON.stringify(op.before) === JSON.stringify(op.after)));
  return commitPlan(session, { label: `Apply ${String(action)} on ${id}`, ops: changedOps, changed, warnings });
}

function checkBounds(value: unknown, role: string): Box {
  if (!isBox(value) || !(value.width > 0) || !(value.height > 0)) {
    throw reject(
      `/${role}Bounds`,
      `${role[0]!.toUpperCase()}${role.slice(1)} placeholder bounds must have finite x, y and positive width and height.`,
      'pass finite x and y and a positive width and height.',
    );
  }
  return { x: value.x, y: value.y, width: value.width, height: value.height };
}

function masterOps(
  doc: JsonObject,
  input: ConfigureSlideInput,
  newPlaceholderId: () => string,
  changed: string[],
): DocumentOperation[] {
  const master: JsonObject = isObject(doc.master) ? deepCopy(doc.master) : {};
  const size = canvasSize(doc);
  const W = size?.width ?? 0;
  const H = size?.height ?? 0;
  if (input.fill !== undefined) {
    if (input.fill === null) {
      delete master.background;
    } else {
      if (!isObject(input.fill))
        throw reject('/fill', 'Background fill must be an object.', 'pass a fill object or null.');
      master.background = {
        ...(isObject(master.background) ? master.background : {}),
        fill: deepCopy(input.fill as JsonObject),
      };
    }
  }
  for (const band of ['header', 'footer'] as const) {
    const value = input[band];
    if (value === undefined) continue;
    if (value === null || value === '') delete master[band];
    else master[band] = { plain: checkTextField(value, band) };
  }
  const placeholders = Array.isArray(master.placeholders) ? (master.placeholders as JsonObject[]) : [];
  const ensure = (role: string, fallback: Box): JsonObject => {
    let p = placeholders.find((x) => isObject(x) && x.role === role);
    if (!p) {
      p = {
        id: newPlaceholderId(),
        role,
        bounds: {
          x: round2(fallback.x),
          y: round2(fallback.y),
          width: round2(fallback.width),
          height: round2(fallback.height),
        },
      };
      placeholders.push(p);
    }
    return p;
  };
  const titleDefault = { x: 0.05 * W, y: 0.05 * H, width: 0.9 * W, height: 0.15 * H };
  const bodyDefault = { x: 0.05 * W, y: 0.25 * H, width: 0.9 * W, height: 0.7 * H };
  let titleBounds: Box | undefined;
  let contentBounds: Box | undefined;
  let pictureKind: string | undefined;
  if (input.titleBounds !== undefined) {
    titleBounds = checkBounds(input.titleBounds, 'title');
    ensure('title', titleDefault).bounds = titleBounds;
  }
  if (input.contentBounds !== undefined) {
    contentBounds = checkBounds(input.contentBounds, 'content');
    ensure('content', bodyDefault).bounds = contentBounds;
  }
  if (input.pictureShapeKind !== undefined) {
    if (typeof input.pictureShapeKind !== 'string' || !PICTURE_SHAPES.includes(input.pictureShapeKind)) {
      throw reject('/pictureShapeKind', 'Unknown picture placeholder shape.', `choose ${PICTURE_SHAPES.join(', ')}.`);
    }
    pictureKind = input.pictureShapeKind;
    ensure('picture', { ...bodyDefault, width: bodyDefault.width * 0.56 }).shapeKind = pictureKind;
  }
  if (placeholders.length > 0) master.placeholders = placeholders;
  const ops: DocumentOperation[] = [setOp(DOC, ['master'], doc.master, master)];
  if (!titleBounds && !contentBounds && !pictureKind) return ops;
  for (const slide of slidesOf(doc)) {
    if (slide.layout !== 'fixed' || !Array.isArray(slide.objects) || slide.objects.length === 0) continue;
    let touched = false;
    const objects = (slide.objects as JsonObject[]).map((o) => {
      const copy = deepCopy(o);
      const isTitle = copy.placeholderRole === 'title' || (copy.placeholderRole === undefined && copy.name === 'Title');
      const isContent =
        copy.placeholderRole === 'content' || (copy.placeholderRole === undefined && copy.name === 'Text');
      if (titleBounds && isTitle) {
        copy.bounds = { ...titleBounds };
        touched = true;
      } else if (contentBounds && isContent && slide.layoutName !== 'two-columns') {
        copy.bounds = { ...contentBounds };
        touched = true;
      } else if (pictureKind && copy.placeholderRole === 'picture' && isObject(copy.shape)) {
        copy.shape.kind = pictureKind;
        touched = true;
      }
      return copy;
    });
    if (touched && JSON.stringify(objects) !== JSON.stringify(slide.objects)) {
      ops.push(setOp({ type: 'slide', id: String(slide.id) }, ['objects'], slide.objects, objects));
      changed.push(String(slide.id));
    }
  }
  return ops;
}
