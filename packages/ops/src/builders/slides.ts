// Course structure: sections and slides added, moved, deleted and configured.
import { boundsOf } from '@dunmarrow/zoz';
import { InvalidOperationError, reject } from '../errors';
import { deepCopy, isObject, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import {
  checkTextField,
  commitPlan,
  idsInside,
  omissionRemovals,
  plan,
  referencingTriggers,
  round2,
  withReferencingHint,
  type AppliedEdit,
  type EditPlan,
  type EditSession,
} from './frame';
import {
  questionIdsInside,
  sectionsHolding,
  sectionsOf,
  slideIdsOf,
  slidesOf,
  structureSection,
  structureSlide,
} from './structure-common';

export const NAMED_LAYOUTS = ['title', 'title-and-text', 'two-columns', 'picture-and-caption', 'blank'] as const;
export type NamedLayout = (typeof NAMED_LAYOUTS)[number];
export const FONT_SIZE_ROLES = ['title', 'subtitle', 'content', 'caption'] as const;
export const TRANSITION_EFFECTS = ['none', 'fade', 'push', 'wipe', 'cover', 'uncover', 'zoom'] as const;
export const TRANSITION_DIRECTIONS = ['left', 'right', 'up', 'down'] as const;
const DIRECTIONAL = new Set(['push', 'wipe', 'cover', 'uncover']);
const DOC: TargetRef = { type: 'document' };

type Box = { x: number; y: number; width: number; height: number };

const roundBox = (b: Box): Box => ({
  x: round2(b.x),
  y: round2(b.y),
  width: round2(b.width),
  height: round2(b.height),
});

// ---- sections ----

export function addSection(
  session: EditSession,
  input: { title: unknown; afterSectionId?: unknown },
): AppliedEdit & { sectionId: string } {
  const doc = session.doc;
  if (typeof input?.title !== 'string') throw reject('/title', 'Section title must be text', 'supply a text title.');
  const title = checkTextField(input.title, 'title');
  const sectionId = session.log.nextAuthoredId(doc, 'section');
  const section = { id: sectionId, title, slideIds: [] as string[] };
  let op: DocumentOperation;
  if (input.afterSectionId !== undefined && input.afterSectionId !== null) {
    const anchor = structureSection(doc, input.afterSectionId, '/afterSectionId');
    op = { kind: 'insert', target: DOC, prop: ['sections'], index: anchor.index + 1, value: section };
  } else if (Array.isArray(doc.sections)) {
    op = { kind: 'insert', target: DOC, prop: ['sections'], index: doc.sections.length, value: section };
  } else {
    op = { kind: 'set', target: DOC, prop: ['sections'], after: [section] };
  }
  return { ...commitPlan(session, plan(`Add section ${title}`, [op], [sectionId])), sectionId };
}

export function deleteSection(session: EditSession, input: { sectionId: unknown }): AppliedEdit {
  const doc = session.doc;
  const { index } = structureSection(doc, input?.sectionId);
  const sectionId = String(input.sectionId);
  const ops = [
    ...omissionRemovals(doc, ['sections', index]),
    { kind: 'remove', target: DOC, prop: ['sections'], index } as DocumentOperation,
  ];
  return commitPlan(session, plan(`Delete section ${sectionId}`, ops, [sectionId]));
}

// ---- placeholder geometry ----

export interface PlaceholderSpec {
  role: string;
  name: string;
  bounds: Box;
  shapeKind?: string;
}

function layoutWithPlaceholders(doc: JsonObject, kind: string): JsonValue[] | undefined {
  const layouts = Array.isArray(doc.layouts) ? doc.layouts : [];
  for (const l of layouts)
    if (isObject(l) && l.kind === kind && Array.isArray(l.placeholders) && l.placeholders.length > 0)
      return l.placeholders;
  return undefined;
}

/** Placeholders whose bounds hold four finite numbers, with those bounds. */
function placedOnly(list: JsonValue[]): { p: JsonObject; bounds: Box }[] {
  return list.flatMap((p) => {
    const bounds = isObject(p) ? boundsOf(p.bounds) : undefined;
    return isObject(p) && bounds ? [{ p, bounds }] : [];
  });
}

function masterPlaceholders(doc: JsonObject): JsonObject[] {
  const master = doc.master;
  return isObject(master) && Array.isArray(master.placeholders) ? master.placeholders.filter(isObject) : [];
}

function defaultName(role: string, nth: number, other: number): string {
  switch (role) {
    case 'title':
      return 'Title';
    case 'subtitle':
      return 'Subtitle';
    case 'picture':
      return 'Picture placeholder';
    case 'caption':
      return 'Caption';
    case 'content':
      return nth === 0 ? 'Text' : `Column ${nth + 1}`;
    default:
      return `Placeholder ${other}`;
  }
}

export function canvasSize(doc: JsonObject, slide?: JsonObject): { width: number; height: number } | undefined {
  const pick = (c: unknown) =>
    isObject(c) && typeof c.width === 'number' && typeof c.height === 'number' && c.width > 0 && c.height > 0
      ? { width: c.width, height: c.height }
      : undefined;
  return (slide ? pick(slide.canvas) : undefined) ?? pick(doc.canvas);
}

/** Where the placeholders of a named layout lie on a W × H canvas. */
export function placeholderGeometry(doc: JsonObject, layout: NamedLayout, W: number, H: number): PlaceholderSpec[] {
  if (!(W > 0) || !(H > 0))
    throw reject(
      '/canvas',
      'The requested fixed layout needs a stated positive canvas size',
      'set the course canvas width and height.',
    );
  const own = layoutWithPlaceholders(doc, layout);
  if (own) {
    const counts = new Map<string, number>();
    let other = 0;
    return placedOnly(own).map(({ p, bounds }) => {
      const role = String(p.role);
      const nth = counts.get(role) ?? 0;
      counts.set(role, nth + 1);
      if (!['title', 'subtitle', 'picture', 'caption', 'content'].includes(role)) other++;
      const spec: PlaceholderSpec = {
        role,
        name: typeof p.prompt === 'string' && p.prompt !== '' ? p.prompt : defaultName(role, nth, other),
        bounds: roundBox(bounds),
      };
      if (role === 'picture') spec.shapeKind = typeof p.shapeKind === 'string' ? p.shapeKind : 'roundedRectangle';
      return spec;
    });
  }
  const master = masterPlaceholders(doc);
  const fromMaster = (role: string) => {
    const hit = placedOnly(master).find(({ p }) => p.role === role);
    return hit
      ? { bounds: hit.bounds, shapeKind: typeof hit.p.shapeKind === 'string' ? hit.p.shapeKind : undefined }
      : undefined;
  };
  const title = fromMaster('title')?.bounds ?? { x: 0.05 * W, y: 0.05 * H, width: 0.9 * W, height: 0.15 * H };
  const body = fromMaster('content')?.bounds ?? { x: 0.05 * W, y: 0.25 * H, width: 0.9 * W, height: 0.7 * H };
  const specs: PlaceholderSpec[] = [];
  switch (layout) {
    case 'title':
      specs.push({
        role: 'title',
        name: 'Title',
        bounds: fromMaster('title')?.bounds ?? { x: 0.1 * W, y: 0.28 * H, width: 0.8 * W, height: 0.2 * H },
      });
      specs.push({
        role: 'subtitle',
        name: 'Subtitle',
        bounds: fromMaster('subtitle')?.bounds ?? { x: 0.15 * W, y: 0.52 * H, width: 0.7 * W, height: 0.14 * H },
      });
      break;
    case 'title-and-text':
      specs.push({ role: 'title', name: 'Title', bounds: title }, { role: 'content', name: 'Text', bounds: body });
      break;
    case 'two-columns': {
      const c = (body.width * 0.425) / 0.9;
      const gap = body.width - 2 * c;
      specs.push(
        { role: 'title', name: 'Title', bounds: title },
        { role: 'content', name: 'Column 1', bounds: { x: body.x, y: body.y, width: c, height: body.height } },
        {
          role: 'content',
          name: 'Column 2',
          bounds: { x: body.x + c + gap, y: body.y, width: c, height: body.height },
        },
      );
      break;
    }
    case 'picture-and-caption': {
      const picture = fromMaster('picture');
      specs.push(
        { role: 'title', name: 'Title', bounds: title },
        {
          role: 'picture',
          name: 'Picture placeholder',
          bounds: picture?.bounds ?? { x: body.x, y: body.y, width: 0.56 * body.width, height: body.height },
          shapeKind: picture?.shapeKind ?? 'roundedRectangle',
        },
        {
          role: 'caption',
          name: 'Caption',
          bounds: fromMaster('caption')?.bounds ?? {
            x: body.x + 0.6 * body.width,
            y: body.y,
            width: 0.4 * body.width,
            height: body.height,
          },
        },
      );
      break;
    }
    case 'blank':
      break;
  }
  return specs.map((s) => ({ ...s, bounds: roundBox(s.bounds) }));
}

function sizedText(plain: string, fontSizePt: number | undefined): JsonObject {
  if (fontSizePt === undefined) return { plain };
  return { plain, paragraphs: [{ runs: [{ text: plain, style: { fontSizePt } }] }] };
}

function placeholderObject(
  spec: PlaceholderSpec,
  id: string,
  title: string,
  sizes: Record<string, number>,
): JsonObject {
  const text = sizedText(spec.role === 'title' ? title : '', sizes[spec.role]);
  if (spec.role === 'picture') {
    return {
      id,
      name: spec.name,
      type: 'shape',
      placeholderRole: 'picture',
      bounds: { ...spec.bounds },
      shape: { kind: spec.shapeKind ?? 'roundedRectangle' },
      text: { plain: '' },
    };
  }
  return { id, name: spec.name, type: 'text', placeholderRole: spec.role, bounds: { ...spec.bounds }, text };
}

// ---- add slide ----

export interface AddSlideInput {
  title: unknown;
  layout: unknown;
  sectionId?: unknown;
  afterSlideId?: unknown;
  slideLayout?: unknown;
  placeholderFontSizes?: unknown;
}

function checkFontSizes(value: unknown): Record<string, number> {
  if (value === undefined || value === null) return {};
  if (!isObject(value))
    throw reject(
      '/placeholderFontSizes',
      'placeholderFontSizes must be an object of sizes by role',
      'pass sizes keyed by title, subtitle, content or caption.',
    );
  const sizes: Record<string, number> = {};
  for (const [role, v] of Object.entries(value)) {
    if (!(FONT_SIZE_ROLES as readonly string[]).includes(role))
      throw reject(
        `/placeholderFontSizes/${role}`,
        `Unknown placeholder role ${role}`,
        'use title, subtitle, content or caption.',
      );
    if (typeof v !== 'number' || !Number.isFinite(v) || v <= 0 || v > 400) {
      throw reject(
        `/placeholderFontSizes/${role}`,
        `Font size ${String(v)} is not a size in points`,
        'use a size above 0 and at most 400 points.',
      );
    }
    sizes[role] = v;
  }
  return sizes;
}

/** Play-order index before which a slide of an empty section goes: the first slide of a later section not in it. */
function beforeLaterSection(doc: JsonObject, sectionIndex: number, members: Set<string>): number | undefined {
  const slides = slidesOf(doc);
  const sections = sectionsOf(doc);
  for (let s = sectionIndex + 1; s < sections.length; s++) {
    for (const id of slideIdsOf(sections[s]!)) {
      if (members.has(id)) continue;
      const at = slides.findIndex((sl) => sl.id === id);
      if (at >= 0) return at;
    }
  }
  return undefined;
}

function lastSlideIndexOf(doc: JsonObject, section: JsonObject): number {
  const slides = slidesOf(doc);
  let last = -1;
  for (const id of slideIdsOf(section)) {
    const at = slides.findIndex((s) => s.id === id);
    if (at > last) last = at;
  }
  return last;
}

export function addSlide(session: EditSession, input: AddSlideInput): AppliedEdit & { slideId: string } {
  const doc = session.doc;
  if (typeof input?.title !== 'string') throw reject('/title', 'Slide title must be text', 'supply a text title.');
  const title = checkTextField(input.title, 'title');
  const layout = input.layout;
  if (typeof layout !== 'string' || !(NAMED_LAYOUTS as readonly string[]).includes(layout)) {
    throw reject(
      '/layout',
      `Unknown layout ${String(layout)}`,
      'choose title, title-and-text, two-columns, picture-and-caption, or blank.',
    );
  }
  const canvas = isObject(doc.canvas) ? doc.canvas : {};
  const courseLayout = canvas.layout;
  if (courseLayout !== 'fixed' && courseLayout !== 'responsive' && courseLayout !== 'flow') {
    throw reject(
      '/canvas/layout',
      'The course canvas layout is unknown',
      'set the course canvas layout to fixed, responsive or flow.',
    );
  }
  const slides = slidesOf(doc);
  const sections = sectionsOf(doc);
  let anchor: { slide: JsonObject; index: number } | undefined;
  if (input.afterSlideId !== undefined && input.afterSlideId !== null)
    anchor = structureSlide(doc, input.afterSlideId, '/afterSlideId');
  let ownerIndex: number | undefined;
  if (input.sectionId !== undefined && input.sectionId !== null) {
    ownerIndex = structureSection(doc, input.sectionId).index;
    if (anchor && !slideIdsOf(sections[ownerIndex]!).includes(String(anchor.slide.id))) {
      throw reject(
        '/sectionId',
        `Slide ${anchor.slide.id} does not belong to section ${input.sectionId}`,
        'choose the section that holds the anchor slide, or omit sectionId.',
      );
    }
  } else if (anchor) {
    const holding = sectionsHolding(doc, String(anchor.slide.id));
    if (holding.length > 1)
      throw reject(
        '/afterSlideId',
        'The anchor slide belongs to several sections',
        'supply sectionId explicitly to choose its owner.',
      );
    ownerIndex = holding[0];
  }
  const owner = ownerIndex === undefined ? undefined : sections[ownerIndex]!;
  const sizes = checkFontSizes(input.placeholderFontSizes);

  let slideLayout: 'fixed' | 'blocks';
  if (input.slideLayout !== undefined && input.slideLayout !== null) {
    if (input.slideLayout !== 'fixed' && input.slideLayout !== 'blocks')
      throw reject('/slideLayout', `Unknown slide layout ${String(input.slideLayout)}`, 'choose fixed or blocks.');
    slideLayout = input.slideLayout;
  } else if (courseLayout === 'fixed') {
    slideLayout = 'fixed';
  } else if (courseLayout === 'responsive') {
    const follows = anchor?.slide ?? (owner ? slides[lastSlideIndexOf(doc, owner)] : undefined);
    slideLayout = follows?.layout === 'fixed' ? 'fixed' : 'blocks';
  } else {
    slideLayout = 'blocks';
  }
  if (slideLayout === 'blocks' && courseLayout === 'fixed')
    throw reject(
      '/slideLayout',
      'Block slides need a responsive or flow course',
      'choose slideLayout fixed for this course.',
    );
  const size = canvasSize(doc);
  if (slideLayout === 'fixed' && !size)
    throw reject(
      '/slideLayout',
      'A fixed slide needs the course slide size, and this course has none',
      'choose slideLayout blocks, or set the course canvas size.',
    );

  const slideId = session.log.nextAuthoredId(doc, 'slide');
  const issued = [slideId];
  const nextId = (kind: string) => {
    const id = session.log.nextAuthoredId(doc, kind, issued);
    issued.push(id);
    return id;
  };
  const slide: JsonObject = { id: slideId, title, kind: 'content', layout: slideLayout };
  if (slideLayout === 'fixed') {
    const { width: W, height: H } = size!;
    const objects: JsonObject[] = [];
    if (layout === 'blank') {
      // Nothing to place.
    } else if (
      layout === 'title-and-text' &&
      masterPlaceholders(doc).length === 0 &&
      !layoutWithPlaceholders(doc, layout)
    ) {
      objects.push({
        id: nextId('object'),
        name: 'Title',
        type: 'text',
        bounds: roundBox({ x: 0.05 * W, y: 0.05 * H, width: 0.9 * W, height: 0.15 * H }),
        text: sizedText(title, sizes.title),
      });
      objects.push({
        id: nextId('object'),
        name: 'Text',
        type: 'text',
        bounds: roundBox({ x: 0.05 * W, y: 0.25 * H, width: 0.9 * W, height: 0.7 * H }),
        text: sizedText('', sizes.content),
      });
    } else {
      slide.layoutName = layout;
      for (const spec of placeholderGeometry(doc, layout as NamedLayout, W, H))
        objects.push(placeholderObject(spec, nextId('object'), title, sizes));
    }
    slide.objects = objects;
  } else {
    slide.blocks =
      layout === 'blank'
        ? []
        : [
            { id: nextId('block'), type: 'heading', text: { plain: title } },
            { id: nextId('block'), type: 'text', text: { plain: '' } },
          ];
  }

  // Play order: after the anchor, after the owner's last slide, before a later section, or at the end.
  let at = slides.length;
  if (anchor) at = anchor.index + 1;
  else if (owner) {
    const last = lastSlideIndexOf(doc, owner);
    if (last >= 0) at = last + 1;
    else at = beforeLaterSection(doc, ownerIndex!, new Set(slideIdsOf(owner))) ?? slides.length;
  }
  const ops: DocumentOperation[] = [{ kind: 'insert', target: DOC, prop: ['slides'], index: at, value: slide }];
  const changed = idsInside(slide);
  if (owner) {
    const members = slideIdsOf(owner);
    const anchorPos = anchor ? members.indexOf(String(anchor.slide.id)) : -1;
    ops.push({
      kind: 'insert',
      target: { type: 'section', id: String(owner.id) },
      prop: ['slideIds'],
      index: anchorPos >= 0 ? anchorPos + 1 : ((owner.slideIds as unknown[] | undefined)?.length ?? 0),
      value: slideId,
    });
    changed.push(String(owner.id));
  }
  return { ...commitPlan(session, plan(`Add slide ${title}`, ops, changed)), slideId };
}

// ---- move ----

function checkIndex(value: unknown, count: number, path: string): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0 || value >= count) {
    throw reject(path, `Index ${String(value)} is outside this collection`, `use an integer from 0 to ${count - 1}.`);
  }
  return value;
}

/** Section operations that keep membership in step with the slide's new play-order place. */
function sectionOps(
  doc: JsonObject,
  slideId: string,
  order: string[],
  sectionId: string | null | undefined,
  sectionIndex: number | undefined,
): { ops: DocumentOperation[]; touched: string[] } {
  const ops: DocumentOperation[] = [];
  const touched: string[] = [];
  const sections = sectionsOf(doc);
  const rank = (id: string) => order.indexOf(id);
  if (sectionId === undefined) {
    for (const section of sections) {
      const members = slideIdsOf(section);
      const from = members.indexOf(slideId);
      if (from < 0) continue;
      const others = members.filter((id) => id !== slideId);
      const to = others.filter((id) => rank(id) >= 0 && rank(id) < rank(slideId)).length;
      if (to !== from) {
        ops.push({
          kind: 'move',
          target: { type: 'section', id: String(section.id) },
          prop: ['slideIds'],
          fromIndex: from,
          toIndex: to,
        });
        touched.push(String(section.id));
      }
    }
    return { ops, touched };
  }
  for (const section of sections) {
    const members = slideIdsOf(section);
    for (let i = members.length - 1; i >= 0; i--) {
      if (members[i] !== slideId) continue;
      ops.push({ kind: 'remove', target: { type: 'section', id: String(section.id) }, prop: ['slideIds'], index: i });
      if (!touched.includes(String(section.id))) touched.push(String(section.id));
    }
  }
  if (sectionId !== null) {
    const section = sections.find((s) => s.id === sectionId)!;
    const others = slideIdsOf(section).filter((id) => id !== slideId);
    const index = sectionIndex ?? others.filter((id) => rank(id) >= 0 && rank(id) < rank(slideId)).length;
    ops.push({ kind: 'insert', target: { type: 'section', id: sectionId }, prop: ['slideIds'], index, value: slideId });
    if (!touched.includes(sectionId)) touched.push(sectionId);
  }
  return { ops, touched };
}

export interface MoveSlideInput {
  slideId: unknown;
  toIndex: unknown;
  sectionId?: unknown;
  sectionIndex?: unknown;
}

export function moveSlide(session: EditSession, input: MoveSlideInput): AppliedEdit {
  const doc = session.doc;
  const { index: from } = structureSlide(doc, input?.slideId);
  const slideId = String(input.slideId);
  const slides = slidesOf(doc);
  const toIndex = checkIndex(input.toIndex, slides.length, '/toIndex');
  let sectionId: string | null | undefined;
  if (input.sectionId === null) sectionId = null;
  else if (input.sectionId !== undefined) sectionId = String(structureSection(doc, input.sectionId).section.id);
  let sectionIndex: number | undefined;
  if (input.sectionIndex !== undefined && input.sectionIndex !== null) {
    if (typeof sectionId !== 'string')
      throw reject(
        '/sectionIndex',
        'A section position needs a destination section',
        'pass sectionId with sectionIndex.',
      );
    const section = sectionsOf(doc).find((s) => s.id === sectionId)!;
    const others = slideIdsOf(section).filter((id) => id !== slideId).length;
    sectionIndex = checkIndex(input.sectionIndex, others + 1, '/sectionIndex');
  }
  const order = slides.map((s) => String(s.id));
  order.splice(toIndex, 0, order.splice(from, 1)[0]!);
  const ops: DocumentOperation[] = [{ kind: 'move', target: DOC, prop: ['slides'], fromIndex: from, toIndex }];
  const { ops: more, touched } = sectionOps(doc, slideId, order, sectionId, sectionIndex);
  return commitPlan(session, {
    label: `Move slide ${slideId}`,
    ops: [...ops, ...more],
    changed: [slideId, ...touched],
    warnings: [],
  });
}

/** Moves a slide into a section at a position among the section's other slides (default: last). */
export function moveSlideToSection(
  session: EditSession,
  input: { slideId: unknown; sectionId: unknown; position?: unknown },
): AppliedEdit {
  const doc = session.doc;
  const { index: from } = structureSlide(doc, input?.slideId);
  const slideId = String(input.slideId);
  const { section, index: sectionIndexInList } = structureSection(doc, input.sectionId);
  const slides = slidesOf(doc);
  const others = slideIdsOf(section).filter((id) => id !== slideId);
  const position =
    input.position === undefined || input.position === null
      ? others.length
      : checkIndex(input.position, others.length + 1, '/position');
  let target: number;
  const atPosition = others[position];
  const atIndex = atPosition === undefined ? -1 : slides.findIndex((s) => s.id === atPosition);
  if (atIndex >= 0) target = atIndex;
  else {
    const otherIndices = others.map((id) => slides.findIndex((s) => s.id === id)).filter((i) => i >= 0);
    if (otherIndices.length > 0) target = Math.max(...otherIndices) + 1;
    else target = beforeLaterSection(doc, sectionIndexInList, new Set([...others, slideId])) ?? slides.length;
  }
  // Taking the slide out first shifts later positions down by one.
  const toIndex = Math.min(Math.max(target > from ? target - 1 : target, 0), slides.length - 1);
  return moveSlide(session, { slideId, toIndex, sectionId: section.id, sectionIndex: position });
}

/** The course tool: picks the section move when a section is named. */
export function moveSlideTool(session: EditSession, input: MoveSlideInput): AppliedEdit {
  if (typeof input?.sectionId === 'string') {
    if (input.sectionIndex !== undefined && input.toIndex !== undefined && input.sectionIndex !== input.toIndex) {
      throw reject(
        '/sectionIndex',
        `toIndex ${String(input.toIndex)} and sectionIndex ${String(input.sectionIndex)} disagree.`,
        'pass only sectionIndex to place the slide within the section.',
      );
    }
    return moveSlideToSection(session, {
      slideId: input.slideId,
      sectionId: input.sectionId,
      position: input.sectionIndex ?? input.toIndex,
    });
  }
  if (input?.sectionIndex !== undefined)
    throw reject(
      '/sectionIndex',
      'sectionIndex needs a sectionId.',
      'pass sectionId with sectionIndex, or use toIndex.',
    );
  if (input?.toIndex === undefined)
    throw reject(
      '/toIndex',
      'toIndex is required without a sectionId.',
      'pass the play-order index to move the slide to.',
    );
  return moveSlide(session, input);
}

// ---- delete slide ----

export function planDeleteSlide(
  doc: JsonObject,
  slideId: unknown,
): { edit: EditPlan; removedIds: string[]; path: (string | number)[] } {
  const { slide, index } = structureSlide(doc, slideId);
  const questions = Array.isArray(doc.questions) ? doc.questions : [];
  const heldIds = questionIdsInside(slide);
  const questionIndices = heldIds
    .map((id) => questions.findIndex((q) => isObject(q) && q.id === id))
    .filter((i) => i >= 0)
    .sort((a, b) => b - a);
  const ops: DocumentOperation[] = [];
  // Omissions at or under the slide and the removed questions, highest index first.
  const omissionOps = [
    ...omissionRemovals(doc, ['slides', index]),
    ...questionIndices.flatMap((qi) => omissionRemovals(doc, ['questions', qi])),
  ];
  const seen = new Set<number>();
  omissionOps
    .filter((op) => op.kind === 'remove' && !seen.has(op.index) && seen.add(op.index))
    .sort((a, b) => (b as { index: number }).index - (a as { index: number }).index)
    .forEach((op) => ops.push(op));
  for (const qi of questionIndices) ops.push({ kind: 'remove', target: DOC, prop: ['questions'], index: qi });
  const removedQuestions = new Set(
    questionIndices.map((qi) => {
      const q = questions[qi];
      return String(isObject(q) ? q.id : undefined);
    }),
  );
  const changed: string[] = [...idsInside(slide), ...removedQuestions];
  // Quizzes and, so the batch stays valid, question banks lose the removed questions too.
  for (const [list, type] of [
    ['quizzes', 'quiz'],
    ['questionPools', 'questionPool'],
  ] as const) {
    const holders = doc[list];
    for (const holder of Array.isArray(holders) ? holders : []) {
      if (!isObject(holder) || !Array.isArray(holder.questionIds)) continue;
      const ids = holder.questionIds;
      let touched = false;
      for (let i = ids.length - 1; i >= 0; i--) {
        const held = ids[i];
        if (typeof held === 'string' && removedQuestions.has(held)) {
          ops.push({ kind: 'remove', target: { type, id: String(holder.id) }, prop: ['questionIds'], index: i });
          touched = true;
        }
      }
      if (touched) changed.push(String(holder.id));
    }
  }
  for (const section of sectionsOf(doc)) {
    const members = slideIdsOf(section);
    for (let i = members.length - 1; i >= 0; i--) {
      if (members[i] === slide.id) {
        ops.push({ kind: 'remove', target: { type: 'section', id: String(section.id) }, prop: ['slideIds'], index: i });
        changed.push(String(section.id));
      }
    }
  }
  ops.push({ kind: 'remove', target: DOC, prop: ['slides'], index, value: deepCopy(slide) });
  return {
    edit: plan(`Delete slide ${slide.id}`, ops, changed),
    removedIds: [...idsInside(slide), ...removedQuestions],
    path: ['slides', index],
  };
}

export function deleteSlide(session: EditSession, input: { slideId: unknown }): AppliedEdit {
  const { edit, removedIds, path } = planDeleteSlide(session.doc, input?.slideId);
  try {
    return commitPlan(session, edit);
  } catch (error) {
    throw withReferencingHint(error, referencingTriggers(session.doc, removedIds, path));
  }
}

// ---- slide properties ----

export interface SlidePropertiesInput {
  slideId: unknown;
  title?: unknown;
  durationSeconds?: unknown;
  advance?: unknown;
  revisit?: unknown;
}

function durationValue(value: unknown, message: string): number | undefined {
  if (value === null) return undefined;
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) throw new InvalidOperationError(message);
  return value;
}

function setOrClear(
  target: TargetRef,
  prop: (string | number)[],
  before: unknown,
  after: unknown,
): DocumentOperation | undefined {
  if (before === after) return undefined;
  if (isObject(before) && isObject(after) && JSON.stringify(before) === JSON.stringify(after)) return undefined;
  const op: DocumentOperation = { kind: 'set', target, prop };
  if (before !== undefined) op.before = before as JsonValue;
  if (after !== undefined) op.after = after as JsonValue;
  return op;
}

export function editSlideProperties(doc: JsonObject, input: SlidePropertiesInput): EditPlan {
  const { slide } = structureSlide(doc, input?.slideId);
  const id = String(slide.id);
  const target: TargetRef = { type: 'slide', id };
  const ops: DocumentOperation[] = [];
  const given: string[] = [];
  if (input.title !== undefined) {
    given.push('title');
    const title = input.title === null ? undefined : checkTextField(input.title, 'title').trim() || undefined;
    const op = setOrClear(target, ['title'], slide.title, title);
    if (op) ops.push(op);
  }
  if (input.durationSeconds !== undefined) {
    given.push('duration');
    const value = durationValue(
      input.durationSeconds,
      'Invalid slide durationSeconds: must be a non-negative finite number.',
    );
    const op = setOrClear(target, ['durationSeconds'], slide.durationSeconds, value);
    if (op) ops.push(op);
  }
  if (input.advance !== undefined) {
    given.push('advance');
    if (input.advance !== null && input.advance !== 'user' && input.advance !== 'auto') {
      throw new InvalidOperationError(
        `Invalid slide advance "${String(input.advance)}": must be "user", "auto", or null.`,
      );
    }
    const op = setOrClear(target, ['advance'], slide.advance, input.advance ?? undefined);
    if (op) ops.push(op);
  }
  if (input.revisit !== undefined) {
    given.push('revisit');
    if (input.revisit !== null && !['reset', 'resume', 'auto'].includes(input.revisit as string)) {
      throw new InvalidOperationError(
        `Invalid slide revisit "${String(input.revisit)}": must be "reset", "resume", "auto", or null.`,
      );
    }
    const op = setOrClear(target, ['revisit'], slide.revisit, input.revisit ?? undefined);
    if (op) ops.push(op);
  }
  const label = given.length === 1 ? `Edit slide ${given[0]} (${id})` : `Edit slide (${id})`;
  return plan(label, ops, [id]);
}

export function setSlidesDuration(doc: JsonObject, input: { slideIds: unknown; durationSeconds: unknown }): EditPlan {
  const ids = input?.slideIds;
  if (!Array.isArray(ids) || ids.length === 0) {
    throw new InvalidOperationError(
      'setSlidesDuration requires a non-empty array of slideIds. Try: pass at least one slideId from get_outline.',
    );
  }
  const seen = new Set<string>();
  for (const id of ids) {
    if (typeof id !== 'string' || id.trim() === '')
      throw new InvalidOperationError('Every entry in slideIds must be a non-empty slide ID string.');
    if (seen.has(id))
      throw new InvalidOperationError(`Duplicate slide ID "${id}" in slideIds. Try: list each slide ID at most once.`);
    seen.add(id);
    structureSlide(doc, id, '/slideIds');
  }
  const value = durationValue(
    input.durationSeconds,
    'Invalid slide durationSeconds: must be a non-negative finite number, or null to clear.',
  );
  const ops: DocumentOperation[] = [];
  for (const id of ids as string[]) {
    const { slide } = structureSlide(doc, id);
    const op = setOrClear({ type: 'slide', id }, ['durationSeconds'], slide.durationSeconds, value);
    if (op) ops.push(op);
  }
  const clear = value === undefined;
  const label =
    ids.length === 1
      ? `${clear ? 'Clear' : 'Edit'} slide duration (${ids[0]})`
      : `${clear ? 'Clear' : 'Set'} duration on ${ids.length} slides`;
  return plan(
    label,
    ops,
    ops.map((op) => String(op.target.id)),
  );
}

// ---- transitions ----

export interface TransitionInput {
  slideId: unknown;
  effect?: unknown;
  direction?: unknown;
  durationSeconds?: unknown;
  applyToAll?: unknown;
}

const sameTransition = (a: unknown, b: unknown) => {
  const pick = (t: unknown) =>
    isObject(t)
      ? [t.effect, t.nativeEffect, t.direction, t.durationSeconds]
      : [undefined, undefined, undefined, undefined];
  return JSON.stringify(pick(a)) === JSON.stringify(pick(b));
};

export function setSlideTransition(doc: JsonObject, input: TransitionInput): EditPlan {
  const { slide } = structureSlide(doc, input?.slideId);
  const id = String(slide.id);
  const { effect, direction, durationSeconds } = input;
  const applyToAll = input.applyToAll === true;
  if (effect === undefined && direction === undefined && durationSeconds === undefined && !applyToAll) {
    throw new InvalidOperationError(
      'No slide transition change was supplied. Try: set effect, direction, durationSeconds, or applyToAll: true.',
    );
  }
  if (effect !== undefined && effect !== null && !(TRANSITION_EFFECTS as readonly unknown[]).includes(effect)) {
    throw new InvalidOperationError(
      `Invalid transition effect "${String(effect)}". Try: choose one of none, fade, push, wipe, cover, uncover, zoom, or null to clear.`,
    );
  }
  if (
    direction !== undefined &&
    direction !== null &&
    !(TRANSITION_DIRECTIONS as readonly unknown[]).includes(direction)
  ) {
    throw new InvalidOperationError(
      `Invalid transition direction "${String(direction)}". Try: choose one of left, right, up, down, or null to clear.`,
    );
  }
  if (
    durationSeconds !== undefined &&
    durationSeconds !== null &&
    (typeof durationSeconds !== 'number' || !Number.isFinite(durationSeconds) || durationSeconds < 0)
  ) {
    throw new InvalidOperationError(
      'Invalid transition durationSeconds: must be a non-negative finite number, or null to clear.',
    );
  }
  const current = isObject(slide.transition) ? slide.transition : undefined;
  let next: JsonObject | undefined;
  if (effect === null) {
    if (direction !== undefined || durationSeconds !== undefined) {
      throw new InvalidOperationError(
        'Cannot set direction or durationSeconds while clearing effect with null. Try: omit direction and durationSeconds when clearing the transition, or choose a transition effect.',
      );
    }
    next = undefined;
  } else {
    if (effect === undefined && !current && (direction !== undefined || durationSeconds !== undefined)) {
      throw new InvalidOperationError(
        `Slide "${id}" has no transition effect set yet. Try: choose a transition effect (Fade, Push, Wipe, or Cover) first.`,
      );
    }
    next = current ? deepCopy(current) : effect !== undefined ? { effect: effect as string } : undefined;
    if (next && effect !== undefined && effect !== current?.effect) {
      next.effect = effect as string;
      delete next.nativeEffect;
      if (!DIRECTIONAL.has(effect as string) && direction === undefined) delete next.direction;
    }
    if (next && direction !== undefined) {
      if (direction === null) delete next.direction;
      else next.direction = direction as string;
    }
    if (next && durationSeconds !== undefined) {
      if (durationSeconds === null) delete next.durationSeconds;
      else next.durationSeconds = durationSeconds as number;
    }
  }
  if (applyToAll) {
    const ops: DocumentOperation[] = [];
    for (const s of slidesOf(doc)) {
      if (sameTransition(s.transition, next)) continue;
      const op: DocumentOperation = { kind: 'set', target: { type: 'slide', id: String(s.id) }, prop: ['transition'] };
      if (s.transition !== undefined) op.before = s.transition as JsonValue;
      if (next !== undefined) op.after = deepCopy(next);
      ops.push(op);
    }
    return plan(
      'Apply slide transition to all slides',
      ops,
      ops.map((op) => String(op.target.id)),
    );
  }
  const ops: DocumentOperation[] = [];
  if (!sameTransition(current, next) || JSON.stringify(current) !== JSON.stringify(next)) {
    const op: DocumentOperation = { kind: 'set', target: { type: 'slide', id }, prop: ['transition'] };
    if (current !== undefined) op.before = current;
    if (next !== undefined) op.after = next;
    ops.push(op);
  }
  const onlyEffect = effect !== undefined && direction === undefined && durationSeconds === undefined;
  const onlyDirection = effect === undefined && direction !== undefined && durationSeconds === undefined;
  const onlyDuration = effect === undefined && direction === undefined && durationSeconds !== undefined;
  let label = `Edit slide transition (${id})`;
  if (onlyEffect)
    label = effect === null ? `Clear slide transition (${id})` : `Set slide transition to ${String(effect)} (${id})`;
  else if (onlyDirection)
    label =
      direction === null
        ? `Clear slide transition direction (${id})`
        : `Set slide transition direction to ${String(direction)} (${id})`;
  else if (onlyDuration)
    label =
      durationSeconds === null ? `Clear slide transition duration (${id})` : `Edit slide transition duration (${id})`;
  return plan(label, ops, [id]);
}

// ---- section runs of the slide list ----

export interface SectionRun {
  key: string;
  sectionId: string | null;
  slideIds: string[];
}

export function sectionRuns(doc: JsonObject): SectionRun[] {
  const slides = slidesOf(doc);
  const sections = sectionsOf(doc);
  const ownerOf = (slideId: string) => sections.find((s) => slideIdsOf(s).includes(slideId));
  const runs: SectionRun[] = [];
  for (const slide of slides) {
    const owner = ownerOf(String(slide.id));
    const sectionId = owner ? String(owner.id) : null;
    const last = runs[runs.length - 1];
    if (last && last.sectionId === sectionId) last.slideIds.push(String(slide.id));
    else runs.push({ key: sectionId ?? '__ungrouped__', sectionId, slideIds: [String(slide.id)] });
  }
  const seen = new Map<string, number>();
  for (const run of runs) {
    const n = (seen.get(run.key) ?? 0) + 1;
    seen.set(run.key, n);
    if (n > 1) run.key = `${run.key}#${n}`;
  }
  // Sections none of whose slides are present show as empty runs where their slides would go.
  const present = new Set(slides.map((s) => String(s.id)));
  sections.forEach((section, sIndex) => {
    if (slideIdsOf(section).some((id) => present.has(id))) return;
    const empty: SectionRun = { key: String(section.id), sectionId: String(section.id), slideIds: [] };
    const before = beforeLaterSection(doc, sIndex, new Set(slideIdsOf(section)));
    const followingId = before === undefined ? undefined : String(slides[before]!.id);
    const at = followingId === undefined ? -1 : runs.findIndex((r) => r.slideIds.includes(followingId));
    if (at < 0) runs.push(empty);
    else runs.splice(at, 0, empty);
  });
  return runs;
}
