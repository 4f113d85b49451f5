// Live slide pictures for the panel: one renderer per slide, kept while the slide exists, so that
// a change redraws only the pictures it touched and moving an entry never redraws it.
import type { JsonObject, OperationLog } from '@dunmarrow/ops';

import { changeScope, markOf, type ChangeScope, type LogMark } from './change-scope';
import { canvasOf, createSlideRenderer, type AssetResolver, type SlideRenderer } from './slide-renderer';

export type RendererFactory = (container: HTMLElement, document: JsonObject, assets?: AssetResolver) => SlideRenderer;

export interface ThumbnailCounts {
  /** Whole-slide draws (first show, update). */
  draws: number;
  /** Single objects refreshed in place. */
  textRefreshes: number;
}

interface Held {
  holder: HTMLElement;
  renderer: SlideRenderer;
  slideId: string;
}

export interface ThumbnailSet {
  /** Puts the slide's picture into the element, drawing it only when it has none yet. */
  attach(slideId: string, element: HTMLElement): void;
  detach(slideId: string, element: HTMLElement): void;
  /** Follows the document store after any change. */
  sync(doc: JsonObject | undefined, log: OperationLog): ChangeScope;
  counts(): ThumbnailCounts;
  drawsOf(slideId: string): number;
  destroy(): void;
}

export const THUMBNAIL_WIDTH = 176;

export function createThumbnailSet(options: { assets?: AssetResolver; renderer?: RendererFactory; ownerDocument?: Document } = {}): ThumbnailSet {
  const make = options.renderer ?? createSlideRenderer;
  const owner = options.ownerDocument ?? globalThis.document;
  const held = new Map<string, Held>();
  const draws = new Map<string, number>();
  let textRefreshes = 0;
  let doc: JsonObject | undefined;
  let mark: LogMark | undefined;

  const counted = (slideId: string) => draws.set(slideId, (draws.get(slideId) ?? 0) + 1);
  const slideOf = (id: string) => (Array.isArray(doc?.slides) ? (doc!.slides as JsonObject[]).find((s) => s?.id === id) : undefined);

  // The stage is drawn at its canvas size and scaled to the entry's width.
  function fit(item: Held) {
    if (!doc) return;
    const size = canvasOf(doc, slideOf(item.slideId));
    const width = item.holder.parentElement?.clientWidth || THUMBNAIL_WIDTH;
    const scale = width / size.width;
    item.holder.style.setProperty('--dm-thumb-scale', String(scale));
    item.holder.style.height = `${Math.round(size.height * scale * 100) / 100}px`;
    const root = item.holder.firstElementChild as HTMLElement | null;
    if (root) {
      root.style.transform = `scale(${scale})`;
      root.style.transformOrigin = '0 0';
      root.style.width = `${size.width}px`;
    }
  }

  function redraw(item: Held) {
    if (!doc) return;
    item.renderer.update(doc);
    counted(item.slideId);
    fit(item);
  }

  function drop(slideId: string) {
    const item = held.get(slideId);
    if (!item) return;
    item.renderer.destroy();
    item.holder.remove();
    held.delete(slideId);
  }

  return {
    attach(slideId, element) {
      let item = held.get(slideId);
      if (!item && doc && slideOf(slideId)) {
        const holder = owner.createElement('div');
        holder.className = 'dm-slide-thumb__holder';
        holder.setAttribute('data-thumbnail-slide', slideId);
        const renderer = make(holder, doc, options.assets);
        item = { holder, renderer, slideId };
        held.set(slideId, item);
        try {
          renderer.show({ slideId, timeSeconds: 0 });
        } catch {
          // A slide the renderer cannot draw keeps an empty picture.
        }
        counted(slideId);
      }
      if (!item) return;
      if (item.holder.parentElement !== element) element.append(item.holder);
      fit(item);
    },
    detach(slideId, element) {
      const item = held.get(slideId);
      if (item && item.holder.parentElement === element) item.holder.remove();
    },
    sync(nextDoc, log) {
      const nextMark = markOf(nextDoc, log);
      const scope = changeScope(mark, nextMark, log);
      mark = nextMark;
      doc = nextDoc;
      for (const id of [...held.keys()]) if (!slideOf(id)) drop(id);
      if (!doc) return scope;
      if (scope.kind === 'texts') {
        for (const { slideId, objectId } of scope.objects) {
          const item = held.get(slideId);
          if (!item) continue;
          let done = false;
          try {
            done = item.renderer.refreshText(doc, objectId);
          } catch {
            done = false;
          }
          if (done) textRefreshes += 1;
          else redraw(item);
        }
      } else if (scope.kind === 'slides') {
        for (const id of scope.slideIds) {
          const item = held.get(id);
          if (item) redraw(item);
        }
      } else if (scope.kind === 'all') {
        for (const item of held.values()) redraw(item);
      }
      return scope;
    },
    counts() {
      let total = 0;
      for (const n of draws.values()) total += n;
      return { draws: total, textRefreshes };
    },
    drawsOf(slideId) {
      return draws.get(slideId) ?? 0;
    },
    destroy() {
      for (const id of [...held.keys()]) drop(id);
      doc = undefined;
      mark = undefined;
    },
  };
}
