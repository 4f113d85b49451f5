import type { SlideDoc } from '../doc';
import { widgetPanels } from '../engine/dispatcher';

const MAX_IF_DEPTH = 16;
const enabled = (t: any) => t?.enabled !== false;

/** A slide's content: objects with children, state objects and panel contents, blocks, layer objects, triggers. */
function content(slide: SlideDoc): { objects: any[]; blocks: any[]; triggers: any[] } {
  const objects: any[] = [];
  const blocks: any[] = [];
  const triggers: any[] = [...(slide.triggers ?? [])];
  const walkPanel = (p: any) => {
    triggers.push(...(p?.triggers ?? []));
    walkObjects(p?.objects);
    walkBlocks(p?.blocks);
  };
  const walkObjects = (list: any[] | undefined) => {
    for (const o of list ?? []) {
      objects.push(o);
      walkObjects(o?.children);
      for (const st of o?.states ?? []) walkObjects(st?.objects);
      for (const p of widgetPanels(o?.widget)) walkPanel(p);
    }
  };
  const walkBlocks = (list: any[] | undefined) => {
    for (const b of list ?? []) {
      blocks.push(b);
      walkObjects(b?.objects);
      walkBlocks(b?.blocks);
      for (const p of widgetPanels(b?.widget)) walkPanel(p);
    }
  };
  walkObjects(slide.objects);
  walkBlocks(slide.blocks);
  for (const l of slide.layers ?? []) {
    triggers.push(...(l?.triggers ?? []));
    walkObjects(l?.objects);
    walkBlocks(l?.blocks);
  }
  return { objects, blocks, triggers };
}

const hasCues = (media: any) =>
  (Array.isArray(media?.captions?.cues) && media.captions.cues.length > 0) ||
  (Array.isArray(media?.captions) && media.captions.some((c: any) => Array.isArray(c?.cues) && c.cues.length > 0));

const submitsQuestion = (actions: unknown, questionId: unknown, depth = 0): boolean => {
  if (!Array.isArray(actions) || depth > MAX_IF_DEPTH) return false;
  return actions.some(
    (a: any) =>
      (a?.type === 'submitQuestion' && (a.questionId === undefined || a.questionId === questionId)) ||
      (a?.type === 'if' &&
        (submitsQuestion(a.then, questionId, depth + 1) || submitsQuestion(a.else, questionId, depth + 1))),
  );
};

export function listensTo(slide: SlideDoc, type: string): boolean {
  return content(slide).triggers.some((t) => enabled(t) && t?.event?.type === type);
}

export function acceptsSubmit(slide: SlideDoc): boolean {
  const c = content(slide);
  const playerSubmit = c.triggers.some((t) => enabled(t) && t?.event?.type === 'playerSubmit');
  const question =
    slide.kind === 'question' || typeof slide.questionId === 'string' || typeof slide.poolId === 'string';
  if (!question) return playerSubmit;
  const ownSubmit =
    !playerSubmit &&
    c.triggers.some(
      (t) => enabled(t) && typeof t?.event?.objectId === 'string' && submitsQuestion(t.actions, slide.questionId),
    );
  return !ownSubmit;
}

export function hasMedia(slide: SlideDoc): boolean {
  return mediaIn(slide, content(slide));
}

function mediaIn(slide: SlideDoc, c: ReturnType<typeof content>): boolean {
  return (
    (Array.isArray(slide.audio) && slide.audio.length > 0) ||
    c.objects.some((o) => o?.type === 'video' || o?.type === 'audio' || o?.media !== undefined) ||
    c.blocks.some((b) => ['video', 'videoGrid', 'media'].includes(b?.type))
  );
}

export function hasCaptions(slide: SlideDoc): boolean {
  const c = content(slide);
  return (
    (Array.isArray(slide.audio) && slide.audio.some((a: any) => hasCues(a) || hasCues(a?.media))) ||
    c.objects.some((o) => hasCues(o?.media)) ||
    c.blocks.some((b) => hasCues(b?.media))
  );
}

export function hasTimeline(slide: SlideDoc): boolean {
  if (typeof slide.durationSeconds === 'number' && slide.durationSeconds > 0) return true;
  if (Array.isArray(slide.cuePoints) && slide.cuePoints.length > 0) return true;
  const c = content(slide);
  if (mediaIn(slide, c)) return true;
  if ((slide.layers ?? []).some((l: any) => typeof l?.durationSeconds === 'number' && l.durationSeconds > 0))
    return true;
  return c.objects.some((o) => {
    const t = o?.timing;
    return (typeof t?.startSeconds === 'number' && t.startSeconds > 0) || typeof t?.durationSeconds === 'number';
  });
}

/** Whether any object, block or panel of the course has captions with a cue. */
export function courseHasCaptions(slides: SlideDoc[]): boolean {
  return slides.some((s) => hasCaptions(s));
}

export const AUTO_APPLICABILITY: Record<string, (slide: SlideDoc) => boolean> = {
  submit: acceptsSubmit,
  playPause: hasTimeline,
  replay: hasTimeline,
  seekBar: hasTimeline,
  playbackSpeed: hasTimeline,
  volume: hasMedia,
  captions: hasCaptions,
};
