// The caption and bookmark editors' arithmetic: file formats and reading, the add form's next window, bound triggers.
import { captions, type JsonObject } from '@dunmarrow/ops';

export type CaptionFormat = 'vtt' | 'srt';
export const CAPTION_ACCEPT = '.vtt,.srt,text/vtt,application/x-subrip';
export const TOO_LONG = `Caption file exceeds maximum length of ${captions.CAPTION_FILE_LIMIT} characters.`;
export const NOT_UTF8 = 'Caption file is not UTF-8 text. Try: save it as UTF-8 (WebVTT or SRT) and upload it again.';
// UTF-8 spends at most four bytes on a character.
export const MAX_CAPTION_BYTES = captions.CAPTION_FILE_LIMIT * 4;

export const formatForFile = (name: string): CaptionFormat => (/\.srt$/i.test(name) ? 'srt' : 'vtt');

/** The file's text, or the sentence that says why it cannot be one; the size is checked before reading. */
export async function readCaptionFile(file: Blob): Promise<{ text: string } | { problem: string }> {
  if (file.size > MAX_CAPTION_BYTES) return { problem: TOO_LONG };
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(await file.arrayBuffer());
  } catch {
    return { problem: NOT_UTF8 };
  }
  // A NUL never belongs in a caption file; UTF-16 text is full of them.
  if (text.includes('\u0000')) return { problem: NOT_UTF8 };
  if (text.length > captions.CAPTION_FILE_LIMIT) return { problem: TOO_LONG };
  return { text };
}

/** After a cue is added, the form moves on to the next two-second window. */
export function nextWindow(outSeconds: number): { inSeconds: number; outSeconds: number } {
  return { inSeconds: outSeconds, outSeconds: Math.round((outSeconds + 2) * 1000) / 1000 };
}

export const roundMs = (v: number) => Math.round(v * 1000) / 1000;

export function shiftedSentence(count: number, offset: number): string {
  return `Shifted ${count} cue(s) by ${offset >= 0 ? '+' : ''}${offset}s.`;
}

export const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((x) => x && typeof x === 'object') : [];

export interface BoundTrigger {
  trigger: JsonObject;
  bookmarkId: string;
  layerId?: string;
}

/** Triggers of the slide and its layers started by one of this object's bookmarks. */
export function boundTriggers(slide: JsonObject | undefined, objectId: string): BoundTrigger[] {
  const out: BoundTrigger[] = [];
  const scan = (triggers: unknown, layerId?: string) => {
    for (const t of list(triggers)) {
      const e = t.event as JsonObject | undefined;
      if (e?.type === 'mediaBookmark' && e.objectId === objectId && typeof e.bookmarkId === 'string')
        out.push({ trigger: t, bookmarkId: e.bookmarkId, ...(layerId ? { layerId } : {}) });
    }
  };
  scan(slide?.triggers);
  for (const layer of list(slide?.layers)) scan(layer.triggers, String(layer.id));
  return out;
}

export type BookmarkAction = 'branch' | 'overlay';

/** The trigger "Add action" asks for: the bookmark event and one jump or overlay action. */
export function bookmarkTriggerInput(input: {
  slideId: string;
  layerId?: string;
  objectId: string;
  bookmarkId: string;
  action: BookmarkAction;
  targetSlideId: string;
  pause?: boolean;
}): JsonObject {
  const action: JsonObject =
    input.action === 'branch'
      ? { type: 'goToSlide', slideId: input.targetSlideId }
      : {
          type: 'showMediaOverlay',
          objectId: input.objectId,
          slideId: input.targetSlideId,
          pauseMedia: input.pause === true,
        };
  return {
    slideId: input.slideId,
    ...(input.layerId ? { layerId: input.layerId } : {}),
    event: { type: 'mediaBookmark', objectId: input.objectId, bookmarkId: input.bookmarkId },
    actions: [action],
  };
}

export const bookmarkTitle = (b: JsonObject) =>
  typeof b.label === 'string' && b.label.trim() !== '' ? b.label.trim() : String(b.id);
