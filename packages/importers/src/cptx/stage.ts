// The stage of a Captivate Classic slide: its slot lists, checked link by link, as placed objects.
import type { Paragraph, Run, SlideObject, Text } from '@dunmarrow/zoz';
import { isObjectRef, storyText, type ObjectRecord } from '@dunmarrow/cpt-engine';
import { readMedia } from '../cpt/media.js';
import type { ClassicImporter } from './context.js';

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
function readText(ctx: ClassicImporter, o: ObjectRecord, path: string): Text | undefined {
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

function loss(ctx: ClassicImporter, record: ObjectRecord, path: string, code: string, reason: string): void {
  ctx.omit('unsupported', `${code}: ${reason}`, { record, path, aspect: 'content' });
}

function solidFill(ctx: ClassicImporter, o: ObjectRecord, path: string) {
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
    loss(ctx, o, path, 'classic.object-fill', 'ambiguous-fill');
    return undefined;
  }
  const opacity = ctx.number(fill, 2117, 3) ?? 100;
  const color = fill.value(82, 10);
  if (num(ctx, fill, 2186) !== 1 || typeof color !== 'string' || opacity < 0 || opacity > 100) {
    loss(ctx, o, path, 'classic.object-fill', 'unverified-fill');
    return undefined;
  }
  return {
    type: 'solid' as const,
    color:
      opacity < 100
        ? `${color}${Math.round((opacity / 100) * 255)
            .toString(16)
            .padStart(2, '0')}`
        : color,
  };
}

export async function readStage(ctx: ClassicImporter, slide: ObjectRecord, slidePath: string): Promise<StageResult> {
  const placed: StageResult['placed'] = [];
  const seen = new Set<number>();
  const readLists = async (
    holder: ObjectRecord,
    path: string,
    offset: { x: number; y: number },
  ): Promise<SlideObject[]> => {
    const out: SlideObject[] = [];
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
  ): Promise<SlideObject | undefined> => {
    if (o.type === 12) {
      loss(ctx, o, path, 'classic.mouse-pointer', 'recorded-pointer-and-animation');
      return undefined;
    }
    if (isObjectRef(o.value(2617, 2)) || isObjectRef(o.value(2619, 2))) {
      loss(ctx, o, path, 'classic.object-state', 'unverified-state-links');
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
      } else loss(ctx, o, path, 'classic.text-unread', 'text-object-without-readable-text');
    } else if (
      BUTTON_CLASSES.has(o.type) ||
      (o.type === 612 && (ctx.flag(o, 185) === true || ctx.flag(o, 2392) === true))
    ) {
      object.type = 'button';
      const text = readText(ctx, o, path);
      if (text) object.text = text;
      const fill = solidFill(ctx, o, path);
      if (fill) object.shape = { kind: 'rectangle', fill };
    } else if (o.type === 612) {
      object.type = 'shape';
      const fill = solidFill(ctx, o, path);
      object.shape = { kind: 'rectangle', ...(fill ? { fill } : {}) };
      const text = readText(ctx, o, path);
      if (text) object.text = text;
      loss(ctx, o, path, 'classic.shape-appearance', 'unverified-shape-geometry');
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
        ctx.stageTargets.set(
          o.id,
          children.map((c) => c.id),
        );
      } else loss(ctx, o, path, 'classic.object-unsupported', `class-${o.type}`);
      if (o.type === 681 || o.type === 683) loss(ctx, o, path, 'classic.fluid-layout', 'responsive-layout-unverified');
    } else loss(ctx, o, path, 'classic.object-unsupported', `class-${o.type}`);
    if (object.type !== 'other') delete object.nativeKind;
    if (!ctx.stageTargets.has(o.id)) ctx.stageTargets.set(o.id, [object.id]);
    placed.push({ record: o, objectId: object.id, type: object.type });
    return object;
  };
  const objects = await readLists(slide, `${slidePath}/objects`, { x: 0, y: 0 });
  return { objects, placed };
}
