// One slide drawn small, the way the player draws it, with nothing running.
// The thumbnails and the project preview draw through `createSlideRenderer` only, so the
// renderer behind it can change in one place.
import {
  BUILT_IN_PROFILES,
  createResolver,
  renderObject,
  renderSlideStage,
  selectProfile,
  type RenderOptions,
  type StageRendering,
} from '@dunmarrow/runtime';
import type { JsonObject } from '@dunmarrow/ops';

type CourseDocument = RenderOptions['doc'];
type SlideDoc = Parameters<typeof renderSlideStage>[1];
type ObjectDoc = Parameters<typeof renderObject>[0];

export interface ViewPosition {
  slideId: string;
  layerId?: string;
  timeSeconds: number;
}

export type AssetResolver = (asset: unknown) => string | null | Promise<string | null>;

/** The part of the edit renderer the slides panel and the project preview need. */
export interface SlideRenderer {
  show(position: ViewPosition): void;
  update(document: JsonObject): void;
  refreshText(document: JsonObject, objectId: string): boolean;
  destroy(): void;
}

export const DEFAULT_CANVAS = { width: 1280, height: 720 };
const DESTROYED = 'Edit renderer is destroyed';

export function createSlideRenderer(container: HTMLElement, document: JsonObject, assets?: AssetResolver): SlideRenderer {
  return createPlayerSlideRenderer(container, document, assets);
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

// Only pictures the page made itself may show; anything else could reach outside.
function safeAssets(assets: AssetResolver | undefined): RenderOptions['assets'] {
  if (!assets) return null;
  const allowed = (url: string | null) => (url && /^(blob|data):/i.test(url) ? url : null);
  return (asset: unknown) => {
    if ((asset as { external?: unknown } | null)?.external === true) return null;
    const answer = assets(asset);
    return answer instanceof Promise ? answer.then(allowed, () => null) : allowed(answer);
  };
}

// Edit mode shows what starts hidden; the player would leave it out.
function visibleCopy(objects: unknown): ObjectDoc[] {
  if (!Array.isArray(objects)) return [];
  return objects.map((o) => {
    const copy = { ...(o as ObjectDoc) };
    if (copy.initiallyHidden === true) copy.initiallyHidden = false;
    if (Array.isArray(copy.children)) copy.children = visibleCopy(copy.children);
    return copy;
  });
}

function findSlide(document: JsonObject, id: string): JsonObject | undefined {
  const slides = Array.isArray(document.slides) ? document.slides : [];
  return slides.find((s) => (s as JsonObject)?.id === id) as JsonObject | undefined;
}

function blockCard(owner: Document, slide: JsonObject): HTMLElement {
  const card = owner.createElement('div');
  card.className = 'dm-thumbnail-blocks';
  card.setAttribute('data-edit-block-card', '');
  const title = owner.createElement('strong');
  title.textContent = typeof slide.title === 'string' && slide.title.trim() ? slide.title : 'Untitled slide';
  const count = Array.isArray(slide.blocks) ? slide.blocks.length : 0;
  const detail = owner.createElement('span');
  detail.textContent = `${count} ${count === 1 ? 'block' : 'blocks'}`;
  card.append(title, detail);
  return card;
}

/** Draws with the player's own renderers, inert and with hidden things shown. */
export function createPlayerSlideRenderer(container: HTMLElement, initial: JsonObject, assets?: AssetResolver): SlideRenderer {
  const owner = container.ownerDocument;
  const root = owner.createElement('div');
  root.setAttribute('data-edit-root', '');
  const stage = owner.createElement('div');
  stage.setAttribute('data-edit-stage', '');
  stage.className = 'dm-stage dm-edit-stage';
  stage.setAttribute('role', 'group');
  stage.setAttribute('inert', '');
  root.append(stage);
  container.append(root);
  let document = initial;
  let position: ViewPosition | undefined;
  let rendering: StageRendering | undefined;
  let options: RenderOptions | undefined;
  let destroyed = false;
  const resolveAssets = safeAssets(assets);

  const alive = () => {
    if (destroyed) throw new Error(DESTROYED);
  };
  const clear = () => {
    rendering?.dispose();
    rendering = undefined;
    options = undefined;
    stage.replaceChildren();
    stage.removeAttribute('style');
  };

  function draw(): void {
    clear();
    if (!position) return;
    const slide = findSlide(document, position.slideId);
    if (!slide) return;
    const size = canvasOf(document, slide);
    if (slide.layout === 'blocks') {
      Object.assign(stage.style, { width: `${size.width}px`, height: `${size.height}px`, position: 'relative' });
      stage.append(blockCard(owner, slide));
      return;
    }
    let resolver;
    try {
      resolver = createResolver(selectProfile(document as never));
    } catch {
      resolver = createResolver(BUILT_IN_PROFILES.generic!);
    }
    const doc = { ...(document as unknown as CourseDocument), canvas: { ...((document.canvas as object) ?? {}), ...size } };
    options = { doc, resolver, ownerDocument: owner, slideId: String(slide.id), excludeFocus: true, assets: resolveAssets };
    const shown = { ...(slide as unknown as SlideDoc), canvas: size, objects: visibleCopy(slide.objects) };
    const layer = position.layerId ? (shown.layers ?? []).find((l: { id?: unknown }) => l?.id === position!.layerId) : undefined;
    if (layer) shown.objects = [...(shown.objects ?? []), ...visibleCopy(layer.objects)];
    rendering = renderSlideStage(stage, shown, options);
    stage.style.position = 'relative';
  }

  return {
    show(next) {
      alive();
      if (!(Number.isFinite(next.timeSeconds) && next.timeSeconds >= 0)) throw new Error('Invalid editor playhead');
      if (!findSlide(document, next.slideId)) throw new Error(`Unknown slide: ${next.slideId}`);
      position = { ...next };
      draw();
    },
    update(next) {
      alive();
      document = next;
      draw();
    },
    refreshText(next, objectId) {
      alive();
      document = next;
      if (!position || !options) return false;
      const slide = findSlide(document, position.slideId);
      const objects = Array.isArray(slide?.objects) ? (slide!.objects as unknown as ObjectDoc[]) : [];
      const index = objects.findIndex((o) => o?.id === objectId);
      const object = objects[index];
      if (!object || !['text', 'shape', 'button', 'vector'].includes(object.type) || object.locked === true) return false;
      if ((object.states ?? []).some((s: { objects?: unknown }) => Array.isArray(s?.objects))) return false;
      const old = stage.querySelector(`[data-ccf-object="${CSS.escape(objectId)}"]`);
      if (!old) return false;
      const fresh = renderObject(visibleCopy([object])[0]!, index, { ...options, doc: { ...(document as unknown as CourseDocument), canvas: options.doc.canvas } });
      old.replaceWith(fresh.frame);
      return true;
    },
    destroy() {
      if (destroyed) return;
      clear();
      root.remove();
      destroyed = true;
    },
  };
}
