// The stage of a Captivate Classic slide: its slot lists, checked link by link, as placed objects.
import type { Fill, Paragraph, Run, ShapeStyle, SlideObject, Text } from '@dunmarrow/zoz';
import {
  decodeFill,
  isObjectRef,
  storePath,
  storyText,
  type ObjectRecord,
  type PathValue,
} from '@dunmarrow/cpt-engine';
import { readMedia } from '../cpt/media.js';
import type { ClassicImporter } from './context.js';
import { isStateVisual, readStates, type StateReaders } from './states.js';
import { isTemplateDefault } from './triggers.js';

const SLOT_LIST = 69;
const TEXT_CLASSES = new Set([19, 589, 590, 79, 80, 86, 87, 92, 94, 10086, 10087, 111, 112, 10088, 10110]);
const BUTTON_CLASSES = new Set([29, 177, 91, 83, 84, 85, 103, 175, 10119, 10126, 13, 587]);
const GROUP_CLASSES = new Set([10137, 190, 10142, 10082, 681, 683]);
const FLATTENED = new Set([10143, 10144]);
const IMAGE_CLASSES = new Set([15, 652]);
const TEXT_HOLDER = 169;
const FILL = 194;

export interface StageResult {
  objects: SlideObject[];
  /** Records placed, for their triggers: record and object id. */
  placed: Array<{ record: ObjectRecord; objectId: string; type: SlideObject['type'] }>;
}

/** A number property: kind 5, else kind 3 read as signed 32-bit. */
export function num(ctx: ClassicImporter, o: ObjectRecord, id: number): number | undefined {
  const f = ctx.number(o, id, 5);
  if (f !== undefined) return f;
  const i = ctx.number(o, id, 3);
  return i === undefined ? undefined : i | 0;
}

/** The text of `$$name$$` references as variable runs. */
export function withVariables(ctx: ClassicImporter, text: Text, objectPath: string): Text {
  const paragraphs: Paragraph[] = (text.paragraphs ?? [{ runs: [{ text: text.plain }] }]).map((p) => ({
    ...p,
    runs: p.runs.flatMap((run): Run[] => {
      if (!('text' in run) || !run.text.includes('$$')) return [run];
      const out: Run[] = [];
      const parts = run.text.split(/\$\$([^$\s]+)\$\$/);
      parts.forEach((part, i) => {
        if (i % 2 === 0) {
          if (part) out.push({ ...run, text: part });
          return;
        }
        const v = ctx.variablesByName.get(part);
        if (!v) {
          ctx.issue('warn', 'classic.variable-reference', `Text references unknown variable ${part}.`);
          out.push({ ...run, text: `$$${part}$$` });
          return;
        }
        if (!ctx.variables.includes(v)) {
          ctx.variables.push(v);
          if (v.kind === 'system')
            ctx.issue(
              'warn',
              'classic.system-variable',
              `Runtime variable ${part} is represented by its stored default and needs target-specific behavior.`,
            );
        }
        out.push({ variableId: v.id, ...(run.style ? { style: run.style } : {}) });
      });
      return out.length ? out : [{ text: '' }];
    }),
  }));
  void objectPath;
  // The plain text shows a variable run as its placeholder, as the course format spells it.
  const plain = paragraphs
    .map((p) => p.runs.map((r) => ('text' in r ? r.text : `{{${r.variableId}}}`)).join(''))
    .join('\n');
  return { plain, paragraphs };
}

/** The text of a text object: a story through a class 169 descendant, else property 39. */
export function readText(ctx: ClassicImporter, o: ObjectRecord, path: string): Text | undefined {
  const holders = [o, ...descendants(ctx, o)].filter((r) => r.type === TEXT_HOLDER || r === o);
  for (const h of holders) {
    const index = ctx.number(h, 110013, 3);
    if (index === undefined) continue;
    const story = ctx.stories[index];
    if (story === undefined) {
      ctx.issue('manual', 'classic.text-missing', `Text story ${index} was not found.`, { record: o });
      return undefined;
    }
    const read = storyText(story, ctx.fonts);
    if (!read.plain.trim()) return undefined;
    const link = storePath(story, '0', '11');
    if (link !== undefined && link !== null && !(Array.isArray(link) && !link.length))
      ctx.issue('manual', 'classic.text-hyperlink', 'Classic text hyperlinks require target-specific reconstruction.', {
        record: o,
      });
    return withVariables(ctx, read as Text, path);
  }
  const plain = ctx.text(o, 39);
  if (plain === undefined || !plain.trim()) return undefined;
  const lines = plain.split(/\r\n|\r|\n/);
  return withVariables(ctx, { plain: lines.join('\n'), paragraphs: lines.map((l) => ({ runs: [{ text: l }] })) }, path);
}

/** Breadth-first descendants through CHILDREN, each once. */
export function descendants(ctx: ClassicImporter, o: ObjectRecord): ObjectRecord[] {
  const out: ObjectRecord[] = [];
  const seen = new Set([o.id]);
  const queue = [o];
  while (queue.length && out.length < 100_000) {
    const cur = queue.shift()!;
    for (const c of ctx.list(cur)) {
      if (seen.has(c.id)) continue;
      seen.add(c.id);
      out.push(c);
      queue.push(c);
    }
  }
  return out;
}

/** Whether an object belongs to the slide by its PARENT chain, each link once. */
export function belongsToSlide(ctx: ClassicImporter, o: ObjectRecord, slideId: number): boolean {
  const seen = new Set<number>();
  let cur: ObjectRecord | undefined = o;
  while (cur && !seen.has(cur.id)) {
    if (cur.id === slideId) return true;
    seen.add(cur.id);
    cur = ctx.get(ctx.parentOf(cur));
  }
  return false;
}

function familyOf(o: ObjectRecord): 'text' | 'shape' | 'image' | 'other' {
  if (TEXT_CLASSES.has(o.type)) return 'text';
  if (BUTTON_CLASSES.has(o.type) || o.type === 612) return 'shape';
  if (IMAGE_CLASSES.has(o.type) || o.type === 365) return 'image';
  return 'other';
}

/** A 10137 group whose stored box differs from its members' takes their union and keeps its own. */
function unionBounds(group: SlideObject, children: SlideObject[]): void {
  const boxes = children.map((c) => c.bounds).filter((b): b is NonNullable<typeof b> => !!b);
  if (!boxes.length || !group.bounds) return;
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  const union = {
    x,
    y,
    width: Math.max(...boxes.map((b) => b.x + b.width)) - x,
    height: Math.max(...boxes.map((b) => b.y + b.height)) - y,
  };
  const stored = group.bounds;
  if (stored.x === union.x && stored.y === union.y && stored.width === union.width && stored.height === union.height)
    return;
  group.bounds = union;
  group.vendorExtensions = { ...group.vendorExtensions, captivateClassic: { storedBounds: stored } };
}

const PRESETS: Record<string, ShapeStyle['kind']> = {
  Rectangle: 'rectangle',
  RoundRect: 'roundedRectangle',
  Oval: 'ellipse',
};

/** Outline (193) or shadow (212) records among the object's children. */
function hasEffects(ctx: ClassicImporter, o: ObjectRecord): boolean {
  return ctx.list(o).some((c) => c.type === 193 || c.type === 212);
}

/**
 * The plain template every preset shape and plain button shares: no rotation, skew or flip, one
 * owned opaque solid fill and one owned outline of width 0, children each listed once.
 */
function plainTemplate(ctx: ClassicImporter, o: ObjectRecord): { color: string; kids: ObjectRecord[] } | undefined {
  const zeros = [288, 289, 293, 1905, 1906, 1908, 1909];
  if (!zeros.every((p) => ctx.number(o, p, 5) === 0) || ![1904, 1907].every((p) => ctx.number(o, p, 5) === 1))
    return undefined;
  const ids = ctx.childIds(o);
  const kids = ctx.list(o);
  if (new Set(ids).size !== ids.length || kids.length !== ids.length) return undefined;
  const fills = kids.filter((c) => c.type === FILL);
  const outlines = kids.filter((c) => c.type === 193);
  if (fills.length !== 1 || outlines.length !== 1) return undefined;
  const [fill, outline] = [fills[0]!, outlines[0]!];
  if (ctx.parentOf(fill) !== o.id || ctx.parentOf(outline) !== o.id) return undefined;
  if (num(ctx, fill, 2186) !== 1 || ctx.number(fill, 2116, 5) !== 100) return undefined;
  if (ctx.flag(fill, 1936) !== false || ctx.flag(fill, 792) !== false) return undefined;
  if (num(ctx, outline, 93) !== 0 || num(ctx, outline, 2114) !== 0 || ctx.flag(outline, 1936) !== false)
    return undefined;
  const color = fill.value(82, 10);
  return typeof color === 'string' ? { color, kids } : undefined;
}

/** A rectangle, rounded rectangle or oval that matches the plain template exactly. */
function shapeGeometry(ctx: ClassicImporter, o: ObjectRecord, width: number, height: number): ShapeStyle | undefined {
  const preset = ctx.text(o, 2582);
  const kind = preset !== undefined ? PRESETS[preset] : undefined;
  if (!kind || !(width > 0) || !(height > 0)) return undefined;
  const adjust = o.value(2391, 14);
  const adjustments = Array.isArray(adjust) ? (adjust as number[]) : [];
  const adjustOk =
    adjustments.length === 0 || (preset === 'RoundRect' && adjustments.length === 1 && adjustments[0] === 5400);
  const paths = o.value(2394, 15) as PathValue[] | null;
  if (!adjustOk || !Array.isArray(paths) || paths.length !== 1 || paths[0]!.flag !== -1 || paths[0]!.subpaths.length)
    return undefined;
  const template = plainTemplate(ctx, o);
  if (!template) return undefined;
  return {
    kind,
    nativePreset: preset,
    ...(preset === 'RoundRect'
      ? { cornerRadiusPx: Math.round((5400 / 21600) * Math.min(width, height) * 1000) / 1000 }
      : {}),
    fill: { type: 'solid', color: template.color },
  };
}

/** A class 177 button with no picture or sound, the plain template and one owned shadow record turned off. */
function plainButton(ctx: ClassicImporter, o: ObjectRecord): ShapeStyle | undefined {
  if (o.type !== 177 || isObjectRef(o.value(168, 2)) || isObjectRef(o.value(443, 2))) return undefined;
  const template = plainTemplate(ctx, o);
  const shadows = template?.kids.filter((c) => c.type === 212) ?? [];
  if (!template || shadows.length !== 1 || ctx.parentOf(shadows[0]!) !== o.id || ctx.flag(shadows[0]!, 7) !== false)
    return undefined;
  return { kind: 'rectangle', fill: { type: 'solid', color: template.color } };
}

function loss(ctx: ClassicImporter, record: ObjectRecord, path: string, code: string, reason: string): void {
  ctx.omit('unsupported', `${code}: ${reason}`, { record, path, aspect: 'content' });
}

function solidFill(ctx: ClassicImporter, o: ObjectRecord, path: string, report = true) {
  const fills = ctx.list(o).filter((c) => c.type === FILL);
  if (!fills.length) return undefined;
  const owned = fills.filter((f) => ctx.parentOf(f) === o.id);
  const fill =
    fills.length === 1
      ? fills[0]
      : owned.length === 1 && fills.every((f) => f === owned[0] || ctx.parentOf(f) === undefined)
        ? owned[0]
        : undefined;
  if (!fill || ctx.parentOf(fill) !== o.id) {
    if (report) loss(ctx, o, path, 'classic.object-fill', 'ambiguous-fill');
    return undefined;
  }
  const opacity = ctx.number(fill, 2117, 3) ?? 100;
  const mode = num(ctx, fill, 2186);
  const fail = () => {
    if (report) loss(ctx, o, path, 'classic.object-fill', 'unverified-fill');
    return undefined;
  };
  if (opacity < 0 || opacity > 100) return fail();
  const alpha =
    opacity < 100
      ? Math.round((opacity / 100) * 255)
          .toString(16)
          .padStart(2, '0')
      : '';
  if (mode === 1) {
    const color = fill.value(82, 10);
    return typeof color === 'string' ? { type: 'solid' as const, color: `${color}${alpha}` } : fail();
  }
  if (mode === 2) {
    const decoded = decodeFill(fill, { classic: true })?.fill as Fill | undefined;
    if (decoded?.type !== 'gradient') return fail();
    return {
      ...decoded,
      gradient: {
        ...decoded.gradient,
        stops: decoded.gradient.stops.map((st) => ({ ...st, color: `${st.color}${alpha}` })),
      },
    };
  }
  return fail();
}

export async function readStage(ctx: ClassicImporter, slide: ObjectRecord, slidePath: string): Promise<StageResult> {
  const placed: StageResult['placed'] = [];
  const seen = new Set<number>();
  // State visuals met on the stage, and those a state of their owner names.
  const strays: Array<{ record: ObjectRecord; path: string }> = [];
  const claimed = new Set<number>();
  const readLists = async (
    holder: ObjectRecord,
    path: string,
    offset: { x: number; y: number },
  ): Promise<SlideObject[]> => {
    const out: SlideObject[] = [];
    // A slot list the holder lists but does not own is not read: its members are named instead.
    for (const list of ctx.list(holder)) {
      if (list.type !== SLOT_LIST || ctx.parentOf(list) === holder.id) continue;
      loss(ctx, list, path, 'classic.stage-links', 'unverified-stage-list-owner');
      for (const member of ctx.list(list)) {
        const t = ctx.text(member, 39);
        if (t) ctx.ledgerNamed.push(t);
      }
    }
    for (const list of ctx.owned(holder, SLOT_LIST)) {
      const ids = ctx.childIds(list);
      const distinct = new Set<number>();
      for (const id of ids) {
        const member = ctx.get(id);
        if (!member || distinct.has(id)) {
          ctx.omit('unsupported', 'classic.stage-links: missing-or-duplicate-child', {
            record: list,
            path,
            aspect: 'structure',
          });
          continue;
        }
        distinct.add(id);
        const memberPath = `${path}/${out.length}`;
        if (seen.has(member.id) || member.id === holder.id) {
          loss(ctx, member, path, 'classic.stage-links', 'repeated-stage-member');
          continue;
        }
        if (ctx.parentOf(member) !== list.id) {
          loss(ctx, member, path, 'classic.stage-links', 'unverified-stage-member-owner');
          continue;
        }
        if (!belongsToSlide(ctx, member, slide.id)) {
          loss(ctx, member, path, 'classic.stage-links', 'foreign-slide-member');
          continue;
        }
        seen.add(member.id);
        if (FLATTENED.has(member.type)) {
          const x = num(ctx, member, 121) ?? 0;
          const y = num(ctx, member, 212) ?? 0;
          out.push(...(await readLists(member, path, { x: offset.x + x, y: offset.y + y })));
          continue;
        }
        const object = await readObject(member, memberPath, offset, readLists);
        if (object) out.push(object);
      }
    }
    return out;
  };
  const readObject = async (
    o: ObjectRecord,
    path: string,
    offset: { x: number; y: number },
    lists: typeof readLists,
    asVisual = false,
  ): Promise<SlideObject | undefined> => {
    if (o.type === 12) {
      loss(ctx, o, path, 'classic.mouse-pointer', 'recorded-pointer-and-animation');
      return undefined;
    }
    if (isStateVisual(o) && !asVisual) {
      strays.push({ record: o, path });
      return undefined;
    }
    const x = num(ctx, o, 121);
    const y = num(ctx, o, 212);
    const width = num(ctx, o, 227);
    const height = num(ctx, o, 99);
    if (x === undefined || y === undefined || !width || !height || width <= 0 || height <= 0) {
      loss(ctx, o, path, 'classic.object-bounds', 'unknown-or-nonpositive-bounds');
      const t = ctx.text(o, 39);
      if (t) ctx.ledgerNamed.push(t);
      return undefined;
    }
    const object: SlideObject = {
      id: ctx.idOf(o),
      name: ctx.displayName(o),
      type: 'other',
      nativeKind: `class-${o.type}`,
      bounds: { x: x + offset.x, y: y + offset.y, width, height },
      sourceRef: ctx.ref(o),
    };
    const start = num(ctx, o, 11);
    const duration = num(ctx, o, 209);
    if ((start !== undefined && start < 0) || (duration !== undefined && duration < 0))
      loss(ctx, o, path, 'classic.object-timing', 'negative-timing');
    else if (start !== undefined || duration !== undefined)
      object.timing = {
        ...(start !== undefined ? { startSeconds: start } : {}),
        ...(duration !== undefined ? { durationSeconds: duration } : {}),
      };
    const hidden = ctx.flag(o, 758);
    const visible = ctx.flag(o, 1184);
    if (typeof hidden === 'boolean' && visible === !hidden) {
      if (hidden) object.initiallyHidden = true;
    } else if (hidden !== undefined || visible !== undefined)
      loss(
        ctx,
        o,
        path,
        GROUP_CLASSES.has(o.type) ? 'classic.group-visibility' : 'classic.object-visibility',
        'unverified-or-conflicting-visibility',
      );
    if (TEXT_CLASSES.has(o.type)) {
      const text = readText(ctx, o, path);
      if (text) {
        object.type = 'text';
        object.text = text;
        object.nativeKind = `class-${o.type}`;
        // A caption's own fill is kept beside it: the course draws text without a box of its own.
        const fill = solidFill(ctx, o, path);
        if (fill) object.vendorExtensions = { ...object.vendorExtensions, captivateClassic: { fill } };
      } else loss(ctx, o, path, 'classic.text-unread', 'text-object-without-readable-text');
    } else if (
      BUTTON_CLASSES.has(o.type) ||
      (o.type === 612 && (ctx.flag(o, 185) === true || ctx.flag(o, 2392) === true))
    ) {
      object.type = 'button';
      const text = readText(ctx, o, path);
      if (text) object.text = text;
      const verified = o.type === 612 ? shapeGeometry(ctx, o, width, height) : plainButton(ctx, o);
      if (verified) object.shape = verified;
      else {
        const fill = solidFill(ctx, o, path);
        if (fill) object.shape = { kind: 'rectangle', fill };
        if (o.type === 612) loss(ctx, o, path, 'classic.shape-appearance', 'unverified-shape-geometry');
        if (hasEffects(ctx, o)) loss(ctx, o, path, 'classic.object-effects', 'outline-shadow-unmapped');
      }
    } else if (o.type === 612) {
      object.type = 'shape';
      const verified = shapeGeometry(ctx, o, width, height);
      if (verified) object.shape = verified;
      else {
        const fill = solidFill(ctx, o, path);
        object.shape = { kind: 'rectangle', ...(fill ? { fill } : {}) };
        loss(ctx, o, path, 'classic.shape-appearance', 'unverified-shape-geometry');
        if (hasEffects(ctx, o)) loss(ctx, o, path, 'classic.object-effects', 'outline-shadow-unmapped');
      }
      const text = readText(ctx, o, path);
      if (text) object.text = text;
    } else if (IMAGE_CLASSES.has(o.type) || o.type === 365) {
      const kind = o.type === 365 ? 'video' : 'image';
      const assetRef = o.value(168, 2);
      const media = isObjectRef(assetRef)
        ? await readMedia(ctx, ctx.get(assetRef), kind, ctx.displayName(o))
        : undefined;
      if (media) {
        object.type = kind;
        if (kind === 'image') object.image = { assetId: media.assetId };
        else object.media = { assetId: media.assetId };
      } else loss(ctx, o, path, 'classic.media-missing', 'no-decodable-linked-media');
    } else if (GROUP_CLASSES.has(o.type)) {
      const inner = o.type === 10142 ? { x: offset.x + x, y: offset.y + y } : offset;
      const children = await lists(o, `${path}/children`, inner);
      if (children.length) {
        object.type = 'group';
        object.children = children;
        if (o.type === 10137) unionBounds(object, children);
        ctx.stageTargets.set(
          o.id,
          children.map((c) => c.id),
        );
      } else loss(ctx, o, path, 'classic.object-unsupported', `class-${o.type}`);
      if (o.type === 681 || o.type === 683) loss(ctx, o, path, 'classic.fluid-layout', 'responsive-layout-unverified');
    } else loss(ctx, o, path, 'classic.object-unsupported', `class-${o.type}`);
    if (object.type !== 'other') delete object.nativeKind;
    if (asVisual) return object;
    for (const id of await readStates(ctx, o, object, path, offset, stateReaders(o, path, offset))) claimed.add(id);
    if (!ctx.stageTargets.has(o.id)) ctx.stageTargets.set(o.id, [object.id]);
    ctx.placedByRecord.set(o.id, object.id);
    placed.push({ record: o, objectId: object.id, type: object.type });
    return object;
  };
  const stateReaders = (owner: ObjectRecord, path: string, offset: { x: number; y: number }): StateReaders => ({
    family: familyOf,
    bounds: (v) => {
      const [x, y, width, height] = [121, 212, 227, 99].map((p) => num(ctx, v, p));
      return x !== undefined && y !== undefined && width && height && width > 0 && height > 0
        ? { x, y, width, height }
        : undefined;
    },
    text: (v) => readText(ctx, v, path),
    fill: (v) => solidFill(ctx, v, path, false),
    extra: (v, at) => readObject(v, at, offset, readLists, true),
    templateDefault: (binding, v) => isTemplateDefault(ctx, binding, v),
    loss: (code, reason) => loss(ctx, owner, path, code, reason),
    named: (v) => {
      const t = ctx.text(v, 39);
      if (t) ctx.ledgerNamed.push(t);
      for (const h of [v, ...descendants(ctx, v)]) {
        const index = ctx.number(h, 110013, 3);
        const story = index === undefined ? undefined : ctx.stories[index];
        if (story !== undefined) ctx.ledgerNamed.push(storyText(story, ctx.fonts).plain);
      }
    },
  });
  const objects = await readLists(slide, `${slidePath}/objects`, { x: 0, y: 0 });
  for (const { record, path } of strays) {
    if (claimed.has(record.id)) continue;
    loss(ctx, record, path, 'classic.object-state', 'unverified-state-links');
    const t = ctx.text(record, 39);
    if (t) ctx.ledgerNamed.push(t);
  }
  return { objects, placed };
}

function base64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    binary += String.fromCharCode(...bytes.subarray(i, Math.min(bytes.length, i + 0x8000)));
  return btoa(binary);
}

/** The slide record and all its descendants with each property's id, kind and stored bytes, kept beside the slide. */
export function stageSourceRecords(
  ctx: ClassicImporter,
  slide: ObjectRecord,
): Array<{ id: string; type: number; properties: Array<{ id: number; kind: number; raw: string }> }> {
  return [slide, ...descendants(ctx, slide)].map((o) => ({
    id: String(o.id),
    type: o.type,
    properties: o.properties.map((p) => ({ id: p.id, kind: p.kind, raw: base64(p.raw) })),
  }));
}
