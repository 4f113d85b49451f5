// Playing one effect on the stage with the player's own key frames, so the preview matches the course.
import { EASING_CSS, effectFrames, emphasisFrames } from '@dunmarrow/runtime/drawing';
import type { JsonObject } from '@dunmarrow/ops';

export const REDUCED_MOTION_PREVIEW =
  'Preview is off because your system asks for reduced motion. The effect is saved and plays in Preview for learners who allow motion.';
export const NOT_SHOWN = 'This object is not shown on the slide right now, so the preview cannot play.';
export const NO_PREVIEW = 'This effect has no preview.';
export const PREVIEWING_ATTRIBUTE = 'data-animation-previewing';

const MAX_PREVIEW_SECONDS = 4;
const UNKNOWN_PREVIEW_SECONDS = 0.5;
const INTENSITY: Record<string, number> = { low: 1, medium: 2, high: 3 };

export interface PreviewHost {
  reducedMotion(): boolean;
  element(objectId: string): HTMLElement | null;
}

export const prefersReducedMotion = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;

/** The stage's drawn object, never a thumbnail's. */
export const stagePreviewHost: PreviewHost = {
  reducedMotion: prefersReducedMotion,
  element: (id) => document.querySelector<HTMLElement>(`[data-stage-canvas] [data-ccf-object="${CSS.escape(id)}"]`),
};

export function previewSeconds(duration: unknown): number {
  return typeof duration === 'number' && Number.isFinite(duration) && duration > 0
    ? Math.min(duration, MAX_PREVIEW_SECONDS)
    : UNKNOWN_PREVIEW_SECONDS;
}

export function previewFrames(
  kind: string,
  effect: JsonObject,
  size: { width: number; height: number },
): { frames: Keyframe[]; composite: CompositeOperation } | null {
  if (kind === 'motion') {
    const points = Array.isArray(effect.points)
      ? (effect.points as Array<{ x?: unknown; y?: unknown }>).filter(
          (p) => Number.isFinite(p?.x) && Number.isFinite(p?.y),
        )
      : [];
    if (points.length < 2) return null;
    const [x0, y0] = [points[0]!.x as number, points[0]!.y as number];
    return {
      frames: points.map((p, i) => ({
        transform: `translate(${(p.x as number) - x0}px, ${(p.y as number) - y0}px)`,
        offset: i / (points.length - 1),
      })),
      composite: 'add',
    };
  }
  if (kind === 'emphasis') {
    const frames = emphasisFrames(String(effect.effect), INTENSITY[String(effect.intensity)] ?? 2);
    return frames ? { frames, composite: 'add' } : null;
  }
  if (typeof effect.effect !== 'string') return null;
  const direction =
    typeof effect.direction === 'string' ? effect.direction : effect.effect === 'split' ? 'horizontalIn' : 'left';
  const made = effectFrames(effect.effect, direction, size.width, size.height);
  return kind === 'exit' ? { frames: [...made.frames].reverse(), composite: made.composite } : made;
}

/** Plays the effect once; the reason it cannot, or undefined. */
export function previewAnimation(
  host: PreviewHost | undefined,
  objectId: string,
  kind: string,
  effect: JsonObject,
): string | undefined {
  const h = host ?? stagePreviewHost;
  if (h.reducedMotion()) return REDUCED_MOTION_PREVIEW;
  const element = h.element(objectId);
  if (!element || typeof element.animate !== 'function') return NOT_SHOWN;
  const box = element.getBoundingClientRect();
  const made = previewFrames(kind, effect, { width: box.width, height: box.height });
  if (!made) return NO_PREVIEW;
  const easing = EASING_CSS[String(effect.easing)] ?? 'ease-out';
  element.setAttribute(PREVIEWING_ATTRIBUTE, kind);
  const animation = element.animate(made.frames, {
    duration: previewSeconds(effect.durationSeconds) * 1000,
    easing,
    fill: 'none',
    composite: made.composite,
  });
  const done = () => element.removeAttribute(PREVIEWING_ATTRIBUTE);
  animation.addEventListener?.('finish', done);
  animation.addEventListener?.('cancel', done);
  return undefined;
}
