// Reading the page for the stage: the view transform of an element and pointer hooks of other surfaces.
import { IDENTITY, TRANSFORMED_READ_ONLY, multiply, type Linear2D, type Point } from './geometry';

/** The product of the 2D transforms of every ancestor of an element. */
export function viewTransformOf(element: Element): Linear2D {
  let m = IDENTITY;
  const view = element.ownerDocument.defaultView;
  for (let cur = element.parentElement; cur; cur = cur.parentElement) {
    const t = view?.getComputedStyle(cur).transform ?? 'none';
    if (!t || t === 'none') continue;
    if (t.startsWith('matrix3d(')) throw new Error(TRANSFORMED_READ_ONLY);
    const match = /^matrix\(([^)]*)\)$/.exec(t);
    if (!match) continue;
    const [a, b, c, d] = match[1]!.split(',').map((v) => Number.parseFloat(v));
    m = multiply({ a: a!, b: b!, c: c!, d: d! }, m);
  }
  return m;
}

export interface StagePointerContext {
  slideId: string;
  layerId?: string;
  /** Slide coordinates of a page point. */
  toSlide(clientX: number, clientY: number): Point;
  scale: number;
}

/** A surface that may take a press on the canvas first (placing an armed object, cropping). */
export type StagePointerHandler = (event: PointerEvent, context: StagePointerContext) => boolean;

const handlers: StagePointerHandler[] = [];

export function registerStagePointerHandler(handler: StagePointerHandler): () => void {
  handlers.push(handler);
  return () => {
    const at = handlers.indexOf(handler);
    if (at >= 0) handlers.splice(at, 1);
  };
}

export function offerPointer(event: PointerEvent, context: StagePointerContext): boolean {
  for (const h of [...handlers].reverse()) if (h(event, context)) return true;
  return false;
}
