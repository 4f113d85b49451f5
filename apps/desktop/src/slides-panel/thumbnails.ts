// Live slide pictures for the panel: one renderer per slide near the view, so that a change redraws
// only the pictures it touched, moving an entry never redraws it, and a picture far from the view
// is released (the panel's page elements follow what is near the view, not the course size).
import type { JsonObject, OperationLog } from '@dunmarrow/ops';

import { backgroundDrawing, objectsDrawing } from '../stage/picture-urls';
import { changeScope, markOf, type ChangeScope, type LogMark } from './change-scope';
import { canvasOf, createSlideRenderer, type AssetResolver, type SlideRenderer } from './slide-renderer';

export type RendererFactory = (container: HTMLElement, document: JsonObject, assets?: AssetResolver) => SlideRenderer;

export interface ThumbnailCounts {
  /** Whole-slide draws (first show, update). */
  draws: number;
  /** Single objects refreshed in place. */
  textRefreshes: number;
  /** Objects redrawn in place after a batch that set values inside them only. */
  objectRefreshes: number;
  /** Pictures given back because their entry went far from the view or out of the list. */
  releases: number;
  /** Pictures drawn now. */
  drawn: number;
}

interface Held {
  holder: HTMLElement;
  /** Made when the picture first comes near the visible part of the panel. */
  renderer: SlideRenderer | undefined;
  slideId: string;
  element: HTMLElement | undefined;
}

export interface ThumbnailSet {
  /** Puts the slide's picture into the element, drawing it only when it has none yet. */
  attach(slideId: string, element: HTMLElement): void;
  detach(slideId: string, element: HTMLElement): void;
  /** The width pictures are scaled to; the panel measures it when it resizes. */
  setWidth(width: number): void;
  /** Follows the document store after any change. */
  sync(doc: JsonObject | undefined, log: OperationLog): ChangeScope;
  /** Draws again the drawn pictures' objects that show these assets, now that their files were read. */
  picturesArrived(assetIds: ReadonlySet<string>): void;
  /**
   * The editor is showing another slide: pictures still waiting, and those coming near meanwhile,
   * are drawn only once the frames that lay out and put out that slide are past.
   */
  yieldToSlide(): void;
  counts(): ThumbnailCounts;
  drawsOf(slideId: string): number;
  destroy(): void;
}

export const THUMBNAIL_WIDTH = 176;
/** Pictures are drawn once their entry comes this close to the visible part of the panel. */
export const DRAW_MARGIN = '160px';
/** Drawn pictures are released once their entry is this far from it (a wide band, so scrolling back is cheap). */
export const RELEASE_MARGIN = '480px';

/**
 * Pictures wanted together are drawn in tasks with a frame between, each task stopping once the
 * pictures it drew hold this many page elements: laying them out then takes the next frame about
 * a tenth of a second, so a large slide's picture has a task of its own and small ones share.
 */
export const TURN_ELEMENTS = 1000;

/**
 * How far an entry coming near is from the visible part of the panel, from what the observer
 * measured (nothing here reads layout): the height of it out of sight, plus its gap to the view.
 */
function hiddenPart(e: IntersectionObserverEntry): number {
  const box = e.boundingClientRect;
  if (!box) return 0;
  const margin = parseFloat(DRAW_MARGIN);
  const root = e.rootBounds;
  const top = Math.max(e.intersectionRect.top, root ? root.top + margin : -Infinity);
  const bottom = Math.min(e.intersectionRect.bottom, root ? root.bottom - margin : Infinity);
  const gap = root ? Math.max(0, root.top + margin - box.bottom, box.top - (root.bottom - margin)) : 0;
  return box.height - Math.max(0, bottom - top) + gap;
}

export function createThumbnailSet(
  options: {
    assets?: AssetResolver;
    renderer?: RendererFactory;
    ownerDocument?: Document;
    /** Draw a picture only once it comes within 160 pixels of the visible area, and release it when far. */
    lazy?: boolean;
    /**
     * Runs its argument in a task after the window's next frame. Given, a course just opened
     * draws no picture until the frame that shows it has been put out, so the stage's first frame
     * is not also laying out a slide's worth of objects for every picture on the first screen.
     */
    afterFrame?: (run: () => void) => void;
  } = {},
): ThumbnailSet {
  const make = options.renderer ?? createSlideRenderer;
  const owner = options.ownerDocument ?? globalThis.document;
  const held = new Map<string, Held>();
  const byElement = new Map<Element, Held>();
  let width = THUMBNAIL_WIDTH;
  const lazy = options.lazy === true && typeof IntersectionObserver === 'function';
  const near = lazy
    ? new IntersectionObserver(
        (seen) => {
          for (const e of seen) {
            const item = e.isIntersecting ? byElement.get(e.target) : undefined;
            if (item) want(item, hiddenPart(e));
          }
          if (!turnWaiting) drawTurn();
        },
        { rootMargin: DRAW_MARGIN },
      )
    : undefined;
  const far = lazy
    ? new IntersectionObserver(
        (seen) => {
          for (const e of seen) {
            const item = e.isIntersecting ? undefined : byElement.get(e.target);
            if (item) release(item);
          }
        },
        { rootMargin: RELEASE_MARGIN },
      )
    : undefined;
  // Entries taken out of the list (a collapsed section, a search) give their pictures back unless
  // they are put back at once, as a moved entry is.
  const detached = new Set<Held>();
  let releaseTimer: ReturnType<typeof setTimeout> | undefined;
  const draws = new Map<string, number>();
  let textRefreshes = 0;
  let releases = 0;
  let objectRefreshes = 0;
  let doc: JsonObject | undefined;
  let mark: LogMark | undefined;
  // The course whose first frame the pictures wait for.
  let holdingFor: JsonObject | undefined;
  // Pictures wanted but not drawn yet, with how far each entry was from the visible part. Laying
  // out one picture's objects takes a frame a few hundred milliseconds on a large slide, so they
  // are drawn a few per task (up to TURN_ELEMENTS), the nearest first, with a frame between: the
  // window answers meanwhile.
  const waiting = new Map<Held, number>();
  const nextTurn =
    options.afterFrame ??
    ((run: () => void) =>
      typeof requestAnimationFrame === 'function'
        ? requestAnimationFrame(() => setTimeout(run, 0))
        : setTimeout(run, 0));
  let turn = 0;
  let turnWaiting = false;

  const counted = (slideId: string) => draws.set(slideId, (draws.get(slideId) ?? 0) + 1);
  const slideOf = (id: string) =>
    Array.isArray(doc?.slides) ? (doc!.slides as JsonObject[]).find((s) => s?.id === id) : undefined;

  // The stage is drawn at its canvas size and scaled to the entry's width; nothing here reads layout.
  function fit(item: Held) {
    if (!doc) return;
    const size = canvasOf(doc, slideOf(item.slideId));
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

  function want(item: Held, distance: number) {
    if (item.renderer || !doc) return;
    waiting.set(item, Math.min(distance, waiting.get(item) ?? Infinity));
  }

  function draw(item: Held) {
    if (item.renderer || !doc) return;
    if (holdingFor) {
      want(item, 0);
      return;
    }
    const renderer = make(item.holder, doc, options.assets);
    item.renderer = renderer;
    try {
      renderer.show({ slideId: item.slideId, timeSeconds: 0 });
    } catch {
      // A slide the renderer cannot draw keeps an empty picture.
    }
    counted(item.slideId);
    fit(item);
  }

  /** Gives back the picture's elements; the holder keeps its height so the list does not jump. */
  function release(item: Held) {
    waiting.delete(item);
    if (!item.renderer) return;
    item.renderer.destroy();
    item.renderer = undefined;
    item.holder.replaceChildren();
    releases += 1;
  }

  /** Starts drawing the pictures that waited for the opened course's first frame. */
  function drawHeld(opened: JsonObject) {
    if (holdingFor !== opened) return;
    holdingFor = undefined;
    drawTurn();
  }

  const wanted = (item: Held) => !item.renderer && held.get(item.slideId) === item && (!lazy || !!item.element);
  const elementsOf = (item: Held) => item.holder.getElementsByTagName('*').length;

  /**
   * Draws the nearest waiting pictures still wanted, up to the element budget (at least one), and
   * leaves the rest to a task after the next frame. A picture whose entry went far from the view
   * or left the list, or whose slide left the course, is skipped.
   */
  function drawTurn() {
    turn += 1;
    turnWaiting = false;
    if (holdingFor || !doc) return;
    const nearestFirst = [...waiting].filter(([item]) => wanted(item)).sort((a, b) => a[1] - b[1]);
    waiting.clear();
    let drawn = 0;
    for (const [item, distance] of nearestFirst) {
      if (drawn < TURN_ELEMENTS) {
        draw(item);
        drawn += elementsOf(item);
      } else waiting.set(item, distance);
    }
    if (waiting.size === 0) return;
    turnAfter(nextTurn);
  }

  /** The next turn, once `wait` calls back, unless a later turn or a destroy came first. */
  function turnAfter(wait: (run: () => void) => void) {
    const mine = turn;
    turnWaiting = true;
    wait(() => {
      if (mine === turn) drawTurn();
    });
  }

  function releaseDetached() {
    releaseTimer = undefined;
    for (const item of detached) if (!item.element) release(item);
    detached.clear();
  }

  function redraw(item: Held) {
    if (!doc || !item.renderer) return;
    item.renderer.update(doc);
    counted(item.slideId);
    fit(item);
  }

  function forget(item: Held) {
    if (!item.element) return;
    near?.unobserve(item.element);
    far?.unobserve(item.element);
    byElement.delete(item.element);
    item.element = undefined;
  }

  function drop(slideId: string) {
    const item = held.get(slideId);
    if (!item) return;
    waiting.delete(item);
    forget(item);
    detached.delete(item);
    item.renderer?.destroy();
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
        item = { holder, renderer: undefined, slideId, element: undefined };
        held.set(slideId, item);
      }
      if (!item) return;
      detached.delete(item);
      if (item.holder.parentElement !== element) element.append(item.holder);
      if (near && far) {
        if (item.element !== element) {
          forget(item);
          item.element = element;
          byElement.set(element, item);
          near.observe(element);
          far.observe(element);
        }
        fit(item);
      } else if (item.renderer) fit(item);
      else draw(item);
    },
    detach(slideId, element) {
      const item = held.get(slideId);
      if (!item) return;
      if (item.element === element) forget(item);
      if (item.holder.parentElement === element) item.holder.remove();
      if (!lazy || !item.renderer) return;
      detached.add(item);
      releaseTimer ??= setTimeout(releaseDetached, 0);
    },
    setWidth(next) {
      if (!(next > 0) || Math.abs(next - width) < 0.5) return;
      width = next;
      for (const item of held.values()) fit(item);
    },
    sync(nextDoc, log) {
      const nextMark = markOf(nextDoc, log);
      const scope = changeScope(mark, nextMark, log);
      mark = nextMark;
      const opened = nextDoc !== undefined && nextDoc !== doc;
      doc = nextDoc;
      if (opened && options.afterFrame) {
        holdingFor = nextDoc;
        options.afterFrame(() => drawHeld(nextDoc));
      } else if (!nextDoc) {
        holdingFor = undefined;
        waiting.clear();
      }
      for (const id of [...held.keys()]) if (!slideOf(id)) drop(id);
      if (!doc) return scope;
      if (scope.kind === 'texts') {
        for (const { slideId, objectId } of scope.objects) {
          const item = held.get(slideId);
          if (!item?.renderer) continue;
          let done: boolean;
          try {
            done = item.renderer.refreshText(doc, objectId);
          } catch {
            done = false;
          }
          if (done) textRefreshes += 1;
          else redraw(item);
        }
      } else if (scope.kind === 'objects') {
        const bySlide = new Map<string, string[]>();
        for (const { slideId, objectId } of scope.objects)
          bySlide.set(slideId, [...(bySlide.get(slideId) ?? []), objectId]);
        for (const [slideId, ids] of bySlide) {
          const item = held.get(slideId);
          if (!item?.renderer) continue;
          let done: boolean;
          try {
            done = item.renderer.refreshObjects?.(doc, ids, { boundsOnly: scope.boundsOnly === true }) ?? false;
          } catch {
            done = false;
          }
          if (done) objectRefreshes += ids.length;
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
    picturesArrived(assetIds) {
      if (!doc) return;
      for (const item of held.values()) {
        if (!item.renderer) continue;
        const slide = slideOf(item.slideId);
        if (backgroundDrawing(slide, assetIds)) {
          redraw(item);
          continue;
        }
        const ids = objectsDrawing(slide, assetIds);
        if (ids.length === 0) continue;
        let done: boolean;
        try {
          done = item.renderer.refreshObjects?.(doc, ids) ?? false;
        } catch {
          done = false;
        }
        if (!done) redraw(item);
      }
    },
    yieldToSlide() {
      // Laid out in the same frames, a large slide's picture would hold the new slide back about as
      // long as drawing the slide itself: the waiting pictures' turn comes two frames later.
      turn += 1;
      turnAfter((run) => nextTurn(() => nextTurn(run)));
    },
    counts() {
      let total = 0;
      for (const n of draws.values()) total += n;
      let drawn = 0;
      for (const item of held.values()) if (item.renderer) drawn += 1;
      return { draws: total, textRefreshes, objectRefreshes, releases, drawn };
    },
    drawsOf(slideId) {
      return draws.get(slideId) ?? 0;
    },
    destroy() {
      for (const id of [...held.keys()]) drop(id);
      near?.disconnect();
      far?.disconnect();
      if (releaseTimer !== undefined) clearTimeout(releaseTimer);
      releaseTimer = undefined;
      detached.clear();
      waiting.clear();
      turn += 1;
      turnWaiting = false;
      holdingFor = undefined;
      doc = undefined;
      mark = undefined;
    },
  };
}
