// One slide drawn small in edit mode. The thumbnails and the project picture draw through
// `createSlideRenderer` only, so the renderer behind them changes in one place. The edit renderer
// (and the player's drawing code under it) is a chunk of its own: the start screen draws no slide.
import type { JsonObject } from '@dunmarrow/ops';

import type { AssetResolver, ViewPosition } from '../stage/edit-renderer';
import { lazyModule } from '../stores/lazy-module';

type EditRendererModule = typeof import('../stage/edit-renderer');

export type { AssetResolver, ViewPosition };

/** The part of the edit renderer the slides panel and the project picture need. */
export interface SlideRenderer {
  show(position: ViewPosition): void;
  update(document: JsonObject): void;
  refreshText(document: JsonObject, objectId: string): boolean;
  /** Redraws those objects in place (moves them when only their bounds changed); false when the slide must be drawn again instead. */
  refreshObjects?(document: JsonObject, objectIds: readonly string[], options?: { boundsOnly?: boolean }): boolean;
  destroy(): void;
}

export const DEFAULT_CANVAS = { width: 1280, height: 720 };

const renderer = lazyModule<EditRendererModule>(() => import('../stage/edit-renderer'));

/** Fetches the edit renderer once; a failed fetch is tried again by the next caller. */
export function loadSlideRenderer(): Promise<EditRendererModule> {
  return renderer.load();
}

export function createSlideRenderer(
  container: HTMLElement,
  document: JsonObject,
  assets?: AssetResolver,
): SlideRenderer {
  const resolve = assets ?? (() => null);
  const loaded = renderer.current();
  if (loaded) return loaded.createEditRenderer(container, document, resolve);
  return pendingRenderer(container, document, resolve);
}

/**
 * Stands in until the edit renderer has arrived: keeps the latest course and position, and draws
 * them then. Refreshes report done, as the first draw shows the course they were given.
 */
function pendingRenderer(container: HTMLElement, document: JsonObject, assets: AssetResolver): SlideRenderer {
  let real: SlideRenderer | undefined;
  let latest = document;
  let position: ViewPosition | undefined;
  let destroyed = false;
  const later = (doc: JsonObject) => {
    latest = doc;
    return true;
  };
  void loadSlideRenderer().then(
    (module) => {
      if (destroyed) return;
      real = module.createEditRenderer(container, latest, assets);
      if (position) real.show(position);
    },
    () => undefined,
  );
  return {
    show(at) {
      if (real) real.show(at);
      else position = at;
    },
    update(doc) {
      if (real) real.update(doc);
      else latest = doc;
    },
    refreshText: (doc, objectId) => (real ? real.refreshText(doc, objectId) : later(doc)),
    refreshObjects: (doc, objectIds, options) =>
      real ? (real.refreshObjects?.(doc, objectIds, options) ?? false) : later(doc),
    destroy() {
      destroyed = true;
      real?.destroy();
    },
  };
}

export function canvasOf(document: JsonObject, slide: JsonObject | undefined): { width: number; height: number } {
  const pick = (c: unknown) => {
    const v = c as { width?: unknown; height?: unknown } | undefined;
    return v && typeof v.width === 'number' && typeof v.height === 'number' && v.width > 0 && v.height > 0
      ? { width: v.width, height: v.height }
      : undefined;
  };
  return pick(slide?.canvas) ?? pick(document.canvas) ?? DEFAULT_CANVAS;
}
