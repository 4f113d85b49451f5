// One slide drawn small in edit mode. The thumbnails and the project picture draw through
// `createSlideRenderer` only, so the renderer behind them changes in one place.
import type { JsonObject } from '@dunmarrow/ops';

import { createEditRenderer, type AssetResolver, type ViewPosition } from '../stage/edit-renderer';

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

export function createSlideRenderer(
  container: HTMLElement,
  document: JsonObject,
  assets?: AssetResolver,
): SlideRenderer {
  return createEditRenderer(container, document, assets ?? (() => null));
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
