// Pictures of the open course for the edit renderer, which draws only blob: and data: addresses:
// each asset's bytes are read from the project once and held as a blob address, the least
// recently drawn ones let go once the held bytes pass a bound, so a course of a thousand
// pictures costs what the slides being looked at need.
import type { JsonObject } from '@dunmarrow/ops';

/** Held picture bytes before the least recently drawn ones are let go. */
export const PICTURE_BYTES_LIMIT = 96 * 1024 * 1024;
/** Files read at once: opening a course asks for many, and the course's own reads come first. */
export const PICTURE_READS_AT_ONCE = 4;

// Sound and film are shown as cards in edit mode; their files are not read for it.
const UNDRAWN_TYPES = new Set(['audio', 'video']);

export interface PictureUrls {
  /** The blob address of the asset's picture, or null while it is read (or cannot be). */
  url(asset: JsonObject): string | null;
  /**
   * Reads these pictures ahead, after every read already asked for. Pictures held keep their
   * place in the recency order, and those read ahead are let go first until they are drawn.
   */
  prefetch(assets: Iterable<JsonObject>): void;
  /** Called with the ids of assets whose pictures arrived, at most once per frame. */
  onArrived(listener: (assetIds: ReadonlySet<string>) => void): () => void;
  /** Addresses held now. */
  readonly held: number;
  destroy(): void;
}

export function createPictureUrls(
  read: (uri: string) => Promise<Uint8Array>,
  options: {
    limitBytes?: number;
    createUrl?: (blob: Blob) => string;
    revokeUrl?: (url: string) => void;
    nextFrame?: (run: () => void) => void;
  } = {},
): PictureUrls {
  const limit = options.limitBytes ?? PICTURE_BYTES_LIMIT;
  const createUrl = options.createUrl ?? ((b: Blob) => URL.createObjectURL(b));
  const revokeUrl = options.revokeUrl ?? ((u: string) => URL.revokeObjectURL(u));
  const nextFrame = options.nextFrame ?? ((run: () => void) => requestAnimationFrame(() => run()));
  // Map order is recency: a drawn picture moves to the end.
  const ready = new Map<string, { url: string; bytes: number; assetId: string }>();
  const loading = new Set<string>();
  // Read ahead and not drawn since.
  const ahead = new Set<string>();
  const waiting: Array<() => void> = [];
  let reading = 0;
  const failed = new Set<string>();
  const listeners = new Set<(ids: ReadonlySet<string>) => void>();
  let arrived = new Set<string>();
  let scheduled = false;
  let total = 0;
  let destroyed = false;

  function announce(assetId: string) {
    arrived.add(assetId);
    if (scheduled) return;
    scheduled = true;
    nextFrame(() => {
      scheduled = false;
      const ids = arrived;
      arrived = new Set();
      if (!destroyed) for (const l of listeners) l(ids);
    });
  }

  function trim() {
    // Pictures read ahead and not drawn since go first, so reading ahead never pushes out what is shown.
    for (const aheadOnly of [true, false]) {
      for (const [uri, held] of ready) {
        if (total <= limit || ready.size <= 1) return;
        if (aheadOnly && !ahead.has(uri)) continue;
        ready.delete(uri);
        ahead.delete(uri);
        total -= held.bytes;
        revokeUrl(held.url);
      }
    }
  }

  function next() {
    while (reading < PICTURE_READS_AT_ONCE && waiting.length > 0) waiting.shift()!();
  }

  function load(uri: string, assetId: string, type: string) {
    loading.add(uri);
    waiting.push(() => {
      reading += 1;
      read(uri)
        .then(
          (bytes) => {
            loading.delete(uri);
            if (destroyed) return;
            const url = createUrl(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }));
            ready.set(uri, { url, bytes: bytes.length, assetId });
            total += bytes.length;
            trim();
            announce(assetId);
          },
          () => {
            // A missing or unreadable file shows no picture; it is not asked for again this session.
            loading.delete(uri);
            ahead.delete(uri);
            failed.add(uri);
          },
        )
        .finally(() => {
          reading -= 1;
          if (!destroyed) next();
        });
    });
    next();
  }

  /** The file to read for the asset's picture, or undefined when it has none to draw. */
  function fileOf(asset: JsonObject): string | undefined {
    const uri = asset.uri;
    if (destroyed || typeof uri !== 'string' || asset.availability === 'missing' || asset.external === true)
      return undefined;
    if (typeof asset.type === 'string' && UNDRAWN_TYPES.has(asset.type)) return undefined;
    return uri;
  }

  function ask(uri: string, asset: JsonObject) {
    if (!loading.has(uri) && !failed.has(uri))
      load(uri, String(asset.id ?? ''), typeof asset.mimeType === 'string' ? asset.mimeType : '');
  }

  return {
    url(asset) {
      const uri = fileOf(asset);
      if (uri === undefined) return null;
      ahead.delete(uri);
      const held = ready.get(uri);
      if (held) {
        ready.delete(uri);
        ready.set(uri, held);
        return held.url;
      }
      ask(uri, asset);
      return null;
    },
    prefetch(assets) {
      for (const asset of assets) {
        const uri = fileOf(asset);
        if (uri === undefined || ready.has(uri) || loading.has(uri) || failed.has(uri)) continue;
        ahead.add(uri);
        ask(uri, asset);
      }
    },
    onArrived(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    get held() {
      return ready.size;
    },
    destroy() {
      destroyed = true;
      waiting.length = 0;
      for (const held of ready.values()) revokeUrl(held.url);
      ready.clear();
      ahead.clear();
      listeners.clear();
      total = 0;
    },
  };
}

/** The picture a shape style (or background) is filled with. */
function fillPicture(style: unknown): string | undefined {
  const fill = (style as JsonObject | undefined)?.fill as JsonObject | undefined;
  return fill?.type === 'image' && typeof fill.assetId === 'string' ? fill.assetId : undefined;
}

/** Whether a shape style (or background) is filled with one of the pictures. */
function fillsWith(style: unknown, assetIds: ReadonlySet<string>): boolean {
  const id = fillPicture(style);
  return id !== undefined && assetIds.has(id);
}

/** Whether the slide's background, or one of its layers', is one of the pictures: the slide is drawn again. */
export function backgroundDrawing(slide: JsonObject | undefined, assetIds: ReadonlySet<string>): boolean {
  if (fillsWith(slide?.background, assetIds)) return true;
  const layers = Array.isArray(slide?.layers) ? (slide.layers as JsonObject[]) : [];
  return layers.some((l) => fillsWith(l?.background, assetIds));
}

/** Each object of a slide (group members and layers included) with the pictures it draws. */
function eachObjectPicture(slide: JsonObject | undefined, visit: (object: JsonObject, assetIds: string[]) => void) {
  const walk = (list: unknown) => {
    if (!Array.isArray(list)) return;
    for (const o of list as JsonObject[]) {
      if (!o || typeof o !== 'object') continue;
      const image = o.image as JsonObject | undefined;
      const ids = [image?.assetId ?? o.assetId, fillPicture(o.shape)];
      visit(
        o,
        ids.filter((id): id is string => typeof id === 'string'),
      );
      walk(o.children);
    }
  };
  walk(slide?.objects);
  if (Array.isArray(slide?.layers)) for (const l of slide.layers as JsonObject[]) walk(l?.objects);
}

/** The objects of a slide (group members and layers included) that draw one of the assets. */
export function objectsDrawing(slide: JsonObject | undefined, assetIds: ReadonlySet<string>): string[] {
  const found: string[] = [];
  eachObjectPicture(slide, (o, ids) => {
    if (ids.some((id) => assetIds.has(id))) found.push(String(o.id));
  });
  return found;
}

/** How many slides after the shown one, and before it, have their pictures read ahead. */
export const READ_AHEAD = { after: 2, before: 1 };

/**
 * The pictures of the slides around the shown one, the next ones first: the course's assets
 * that their backgrounds and objects draw, each once.
 */
export function picturesNear(doc: JsonObject, slideId: string): JsonObject[] {
  const slides = Array.isArray(doc.slides) ? (doc.slides as JsonObject[]) : [];
  const at = slides.findIndex((s) => s?.id === slideId);
  if (at < 0) return [];
  const near: JsonObject[] = [];
  for (let k = 1; k <= READ_AHEAD.after; k++) if (slides[at + k]) near.push(slides[at + k]!);
  for (let k = 1; k <= READ_AHEAD.before; k++) if (slides[at - k]) near.push(slides[at - k]!);
  const ids = new Set<string>();
  for (const slide of near) {
    const layers = Array.isArray(slide.layers) ? (slide.layers as JsonObject[]) : [];
    for (const id of [fillPicture(slide.background), ...layers.map((l) => fillPicture(l?.background))])
      if (id !== undefined) ids.add(id);
    eachObjectPicture(slide, (_o, found) => found.forEach((id) => ids.add(id)));
  }
  const assets = new Map<string, JsonObject>();
  for (const a of Array.isArray(doc.assets) ? (doc.assets as JsonObject[]) : [])
    if (a && typeof a.id === 'string') assets.set(a.id, a);
  const found: JsonObject[] = [];
  for (const id of ids) {
    const asset = assets.get(id);
    if (asset) found.push(asset);
  }
  return found;
}
