// The background and narration of a Captivate Classic slide.
import type { Background, TimelineAudio } from '@dunmarrow/zoz';
import { decodeFill, isObjectRef, storyText, type ObjectRecord } from '@dunmarrow/cpt-engine';
import { readMedia } from '../cpt/media.js';
import type { ClassicImporter } from './context.js';

const FILL = 194;
const MASTERS = new Set([583, 584, 10141]);

/**
 * The slide's background: its own fill, or, while the slide says it uses the master's (1911 false
 * and no image in 1912), the fill of the master chain through 1968, each master once.
 */
export async function readBackground(ctx: ClassicImporter, slide: ObjectRecord): Promise<Background | undefined> {
  let owner = slide;
  let inherited = false;
  const seen = new Set<number>([slide.id]);
  while (ctx.flag(owner, 1911) === false && !isObjectRef(owner.value(1912, 2))) {
    const ref = ctx.number(owner, 1968, 3);
    const master = ref !== undefined ? ctx.get(ref | 0) : undefined;
    if (ref === undefined || (ref | 0) <= 0) break;
    if (!master || !MASTERS.has(master.type) || seen.has(master.id)) {
      ctx.issue('warn', 'classic.background-omitted', 'The selected template background could not be resolved.', {
        record: slide,
        details: { reason: !master ? 'missing-master' : 'invalid-master-chain' },
      });
      ctx.omit('unmapped', 'The selected template background could not be resolved. [classic.background-omitted]', {
        record: slide,
        aspect: 'styling',
      });
      return undefined;
    }
    seen.add(master.id);
    owner = master;
    inherited = true;
  }
  const fill = ctx.list(owner).find((c) => c.type === FILL && ctx.parentOf(c) === owner.id);
  if (!fill) return undefined;
  const imageRef = owner.value(1912, 2);
  if (isObjectRef(imageRef)) await readMedia(ctx, ctx.get(imageRef), 'image', ctx.displayName(owner));
  const decoded = decodeFill(fill, {
    classic: true,
    ...(isObjectRef(imageRef) ? { imageRef } : {}),
    resolveAsset: (id) => ctx.mediaByRecord.get(id)?.assetId,
    sourceRef: ctx.ref(fill),
    ...(inherited ? { inherit: true } : {}),
    onFailure: (code) =>
      ctx.issue('warn', 'classic.background-omitted', 'The slide background could not be carried over.', {
        record: fill,
        details: { reason: code },
      }),
  });
  return decoded as Background | undefined;
}

/** The slide's narration (443): an imported audio asset, else a finding. */
export async function readSlideAudio(
  ctx: ClassicImporter,
  slide: ObjectRecord,
  slideId: string,
): Promise<TimelineAudio[] | undefined> {
  const ref = slide.value(443, 2);
  if (!isObjectRef(ref)) return undefined;
  const record = ctx.get(ref);
  const media = record ? await readMedia(ctx, record, 'audio', ctx.displayName(slide)) : undefined;
  if (!media || media.kind !== 'audio') {
    ctx.issue('manual', 'classic.audio-unavailable', 'Referenced slide narration could not be imported.', {
      record: slide,
    });
    return undefined;
  }
  return [{ id: `classic-slide-audio-${slideId}-${ref}`, assetId: media.assetId }];
}

const MOVIE = 271;
const STILL = 269;

/**
 * An imported PowerPoint slide (a linked .ppt/.pptx movie as the slide's asset) is kept as its still
 * picture when that picture is the slide's image background; its movie never plays.
 */
export function checkPowerPointSlide(
  ctx: ClassicImporter,
  slide: ObjectRecord,
  background: Background | undefined,
): void {
  const movie = ctx.get(slide.value(168, 2));
  if (movie?.type !== MOVIE) return;
  const name = (ctx.text(movie, 500) ?? ctx.name(movie) ?? '').toLowerCase();
  if (!/\.pptx?$/.test(name)) return;
  const stillRef = slide.value(1912, 2);
  const still = ctx.get(stillRef);
  const shown =
    still?.type === STILL &&
    movie.value(32, 2) === stillRef &&
    background?.fill?.type === 'image' &&
    background.fill.assetId === ctx.mediaByRecord.get(still.id)?.assetId;
  if (shown)
    ctx.issue(
      'warn',
      'classic.powerpoint-picture',
      'The imported PowerPoint slide is retained as its still picture; linked movie playback is not imported.',
      { record: slide },
    );
  else
    ctx.issue(
      'manual',
      'classic.powerpoint-unavailable',
      'The imported PowerPoint slide has no verified retained still picture; linked movie playback is not imported.',
      { record: slide },
    );
  ctx.omit('unsupported', 'Linked PowerPoint movie playback is not imported.', { record: movie, aspect: 'media' });
}

/**
 * Template items of the slide's master are drawn by the authoring tool on every slide that uses it;
 * the course has no master layer of that kind here, so each item is named.
 */
export function checkMasterContent(ctx: ClassicImporter, slide: ObjectRecord): void {
  const ref = ctx.number(slide, 1968, 3);
  const master = ref !== undefined && (ref | 0) > 0 ? ctx.get(ref | 0) : undefined;
  if (!master || !MASTERS.has(master.type)) return;
  for (const list of ctx.owned(master, 69))
    for (const item of ctx.list(list)) {
      if (ctx.parentOf(item) !== list.id) continue;
      ctx.issue(
        'manual',
        'classic.master-content',
        `Template item "${ctx.displayName(item)}" has no successfully converted slide instance.`,
        { record: slide, details: { reason: 'missing-slide-instance', item: item.id } },
      );
      const text = ctx.text(item, 39);
      if (text) ctx.ledgerNamed.push(text);
      for (const holder of ctx.owned(item, 169)) {
        const index = ctx.number(holder, 110013, 3);
        const story = index === undefined ? undefined : ctx.stories[index];
        if (story !== undefined) ctx.ledgerNamed.push(storyText(story, ctx.fonts).plain);
      }
    }
}
