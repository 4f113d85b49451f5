// The map's slide pictures: placeholders drawn by the edit renderer once they come within 160
// pixels of the view, scaled to fit 138 × 86 and centred; one renderer per drawn slide. Pictures
// that come near while the map moves are drawn a few milliseconds' worth per frame, so a pan over
// many new cards keeps its frames short.
import type { JsonObject } from '@dunmarrow/ops';

import { canvasOf, createSlideRenderer, type AssetResolver, type SlideRenderer } from '../slides-panel/slide-renderer';
import { unwatchNear, watchNear } from './near-view';

const BOX = { width: 138, height: 86 };
const FRAME_BUDGET_MS = 6;

export function thumbnailsFor(doc: () => JsonObject | undefined, assets: () => AssetResolver | undefined) {
  const drawn = new Map<HTMLElement, { renderer: SlideRenderer; slideId: string }>();
  const watched = new Set<HTMLElement>();
  const queue: HTMLElement[] = [];
  let scheduled = 0;

  function drain() {
    scheduled = 0;
    const start = performance.now();
    while (queue.length && performance.now() - start < FRAME_BUDGET_MS) {
      const el = queue.shift()!;
      if (el.isConnected && !drawn.has(el)) draw(el);
    }
    if (queue.length) scheduled = requestAnimationFrame(drain);
  }

  function draw(el: HTMLElement) {
    const d = doc();
    const slideId = el.dataset.thumbSlide;
    if (!d || !slideId) return;
    const slide = (Array.isArray(d.slides) ? (d.slides as JsonObject[]) : []).find((s) => s.id === slideId);
    const canvas = canvasOf(d, slide);
    const k = Math.min(BOX.width / canvas.width, BOX.height / canvas.height);
    const inner = document.createElement('span');
    inner.className = 'dm-story-thumb__canvas';
    inner.style.cssText = `width:${canvas.width}px;height:${canvas.height}px;transform:translate(${(BOX.width - canvas.width * k) / 2}px, ${(BOX.height - canvas.height * k) / 2}px) scale(${k})`;
    el.replaceChildren(inner);
    const renderer = createSlideRenderer(inner, d, assets());
    renderer.show({ slideId, timeSeconds: 0 });
    drawn.set(el, { renderer, slideId });
    el.dataset.drawn = 'true';
  }

  return {
    attach(el: HTMLElement) {
      if (watched.has(el) || drawn.has(el)) return;
      watched.add(el);
      if (typeof IntersectionObserver !== 'function') return draw(el);
      watchNear(el, () => {
        watched.delete(el);
        queue.push(el);
        scheduled ||= requestAnimationFrame(drain);
      });
    },
    /** Lets go of pictures whose cards left the map. */
    prune() {
      for (const el of watched)
        if (!el.isConnected) {
          unwatchNear(el);
          watched.delete(el);
        }
      for (const [el, t] of drawn)
        if (!el.isConnected) {
          t.renderer.destroy();
          drawn.delete(el);
        }
    },
    refresh() {
      const d = doc();
      for (const [el, t] of drawn) {
        if (!el.isConnected || !d) {
          t.renderer.destroy();
          drawn.delete(el);
          continue;
        }
        t.renderer.update(d);
        t.renderer.show({ slideId: t.slideId, timeSeconds: 0 });
      }
    },
    destroy() {
      if (scheduled) cancelAnimationFrame(scheduled);
      queue.length = 0;
      for (const el of watched) unwatchNear(el);
      watched.clear();
      for (const t of drawn.values()) t.renderer.destroy();
      drawn.clear();
    },
  };
}
