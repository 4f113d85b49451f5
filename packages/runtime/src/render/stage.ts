import { pointToPixel } from '../colors';
import type { BreakpointDoc, CourseDocument, ObjectDoc, SlideDoc } from '../doc';
import type { RenderOptions } from './options';
import { renderObjects, type RenderedList } from './objects';
import { applyCssFill } from './shapes';

export interface StageRendering {
  width: number;
  height: number;
  backgroundElement: HTMLElement | null;
  frames: HTMLElement[];
  media: unknown[];
  dispose: () => void;
}

export function requireCanvasSize(slide: SlideDoc, document: CourseDocument): { width: number; height: number } {
  const width = slide.canvas?.width ?? document.canvas?.width;
  const height = slide.canvas?.height ?? document.canvas?.height;
  if (typeof width !== 'number' || typeof height !== 'number') {
    throw new Error(
      `renderSlideStage: slide "${slide.id}" has no canvas size (slide.canvas or canvas.width and canvas.height); validate the document before playing it`,
    );
  }
  return { width, height };
}

/** The layout a slide follows: by id, else by kind. */
export function findLayout(slide: SlideDoc, document: CourseDocument): any {
  const layouts: any[] = Array.isArray(document.layouts) ? document.layouts : [];
  if (typeof slide.layoutId === 'string') {
    const byId = layouts.find((l) => l?.id === slide.layoutId);
    if (byId) return byId;
  }
  if (typeof slide.layoutName === 'string') return layouts.find((l) => l?.kind === slide.layoutName);
  return undefined;
}

export function resolveEffectiveBackground(slide: SlideDoc, document: CourseDocument): any {
  const own = slide.background;
  if (own && (own.hidden === true || own.inherit !== true)) return own;
  return findLayout(slide, document)?.background ?? document.master?.background ?? document.theme?.background ?? own;
}

export function applySlideBackground(
  element: HTMLElement,
  stage: HTMLElement | null,
  background: any,
  options: RenderOptions,
): void {
  element.style.opacity = '';
  if (stage) stage.style.backgroundColor = 'transparent';
  if (!background || background.hidden === true || !background.fill || background.fill.type === 'none') {
    applyCssFill(element, undefined, options);
    return;
  }
  const opacity = Number(options.resolver.resolve('background.opacity', background.opacity).value);
  element.style.opacity = String(opacity);
  applyCssFill(element, background.fill, options);
  if (background.fill.type === 'solid' && opacity === 1 && stage)
    stage.style.backgroundColor = element.style.backgroundColor;
}

export function computeFitScale(cw: number, ch: number, sw: number, sh: number): number {
  if (cw <= 0 || ch <= 0 || sw <= 0 || sh <= 0) return 1;
  return Math.min(cw / sw, ch / sh);
}

export function computePageFitScale(cw: number, sw: number): number {
  if (cw <= 0 || sw <= 0) return 1;
  return Math.min(1, cw / sw);
}

function measure(container: HTMLElement): { width: number; height: number; padTop: number } {
  const view = container.ownerDocument.defaultView;
  const cs = view?.getComputedStyle(container);
  const num = (v: string | undefined) => Number.parseFloat(v ?? '') || 0;
  const padX = num(cs?.paddingLeft) + num(cs?.paddingRight);
  const padY = num(cs?.paddingTop) + num(cs?.paddingBottom);
  const padTop = num(cs?.paddingTop);
  if (container.clientWidth > 0 || container.clientHeight > 0) {
    return { width: container.clientWidth - padX, height: container.clientHeight - padY, padTop };
  }
  const rect = container.getBoundingClientRect();
  if (rect.width > 0 || rect.height > 0) return { width: rect.width - padX, height: rect.height - padY, padTop };
  return { width: num(container.style.width), height: num(container.style.height), padTop };
}

export function fitStageToContainer(
  container: HTMLElement,
  stage: HTMLElement,
  width: number,
  height: number,
  fit: 'screen' | 'page',
): number {
  const m = measure(container);
  const s = stage.style;
  let scale: number;
  if (fit === 'page') {
    scale = computePageFitScale(m.width, width);
    s.position = 'absolute';
    s.left = '50%';
    s.top = `${m.padTop}px`;
    s.transformOrigin = 'top center';
    s.transform = `translateX(-50%) scale(${scale})`;
    s.marginBottom = `${Math.round(height * (scale - 1))}px`;
  } else {
    scale = computeFitScale(m.width, m.height, width, height);
    s.position = 'absolute';
    s.left = '50%';
    s.top = '50%';
    s.transformOrigin = 'center center';
    s.transform = `translate(-50%, -50%) scale(${scale})`;
    s.marginBottom = '';
  }
  s.setProperty('--dm-stage-scale', String(scale));
  return scale;
}

export function selectBreakpoint(canvas: CourseDocument['canvas'], width: number): BreakpointDoc | null {
  if (!canvas || canvas.layout !== 'responsive' || !Number.isFinite(width) || width < 0) return null;
  for (const bp of canvas.breakpoints ?? []) {
    if (bp.minWidth <= width && (bp.maxWidth === undefined || bp.maxWidth >= width)) return bp;
  }
  return null;
}

export function breakpointSize(
  base: { width: number; height: number },
  breakpoint: BreakpointDoc | null,
): { width: number; height: number } {
  return {
    width: breakpoint?.canvasWidth ?? base.width,
    height: breakpoint?.canvasHeight ?? base.height,
  };
}

interface Remembered {
  object: ObjectDoc;
  frame: HTMLElement;
  display: string;
  fonts: Array<[HTMLElement, string]>;
  origins: HTMLElement[];
  signature: string;
  lastHadBounds: boolean;
  lastHadHidden: boolean;
}

export function createBreakpointView(
  stage: HTMLElement,
  _slide: SlideDoc | null,
  _media: unknown[],
  fontScalePercent?: number,
) {
  const items = new Map<string, Remembered>();
  const index = (objects: Map<string, ObjectDoc>) => {
    for (const frame of stage.querySelectorAll<HTMLElement>('[data-ccf-object]')) {
      const id = frame.getAttribute('data-ccf-object')!;
      const object = objects.get(id);
      if (!object || items.has(id)) continue;
      const fonts: Array<[HTMLElement, string]> = [];
      for (const el of frame.querySelectorAll<HTMLElement>('*')) {
        if (el.closest('[data-ccf-object]') === frame && el.style.fontSize !== undefined)
          fonts.push([el, el.style.fontSize]);
      }
      const origins = [...frame.querySelectorAll<HTMLElement>('[data-ccf-canvas-origin]')].filter(
        (o) => o.getAttribute('data-ccf-canvas-origin') === id,
      );
      items.set(id, {
        object,
        frame,
        display: frame.style.display,
        fonts,
        origins,
        signature: '',
        lastHadBounds: false,
        lastHadHidden: false,
      });
    }
  };
  return {
    register(objects: ObjectDoc[]) {
      const map = new Map<string, ObjectDoc>();
      const walk = (list: ObjectDoc[]) => {
        for (const o of list) {
          map.set(o.id, o);
          if (Array.isArray(o.children)) walk(o.children);
        }
      };
      walk(objects);
      index(map);
    },
    apply(breakpoint: BreakpointDoc | null): string[] {
      const changed: string[] = [];
      for (const [id, item] of items) {
        const override = breakpoint
          ? (item.object.breakpointOverrides ?? []).find((o: any) => o?.breakpointId === breakpoint.id)
          : undefined;
        const signature = JSON.stringify([
          override?.bounds ?? null,
          override?.hidden ?? null,
          override?.fontSizePt ?? null,
        ]);
        if (signature === item.signature) continue;
        item.signature = signature;
        changed.push(id);
        const s = item.frame.style;
        const bounds = override?.bounds ?? (item.lastHadBounds ? item.object.bounds : undefined);
        if (bounds) {
          s.left = `${bounds.x}px`;
          s.top = `${bounds.y}px`;
          s.width = `${bounds.width}px`;
          s.height = `${bounds.height}px`;
          for (const o of item.origins) {
            o.style.left = `${-bounds.x}px`;
            o.style.top = `${-bounds.y}px`;
          }
        }
        item.lastHadBounds = !!override?.bounds;
        if (typeof override?.hidden === 'boolean')
          s.display = override.hidden ? 'none' : item.display === 'none' ? '' : item.display;
        else if (item.lastHadHidden) s.display = item.display;
        item.lastHadHidden = typeof override?.hidden === 'boolean';
        if (typeof override?.fontSizePt === 'number') {
          const size = `${pointToPixel(override.fontSizePt, fontScalePercent)}px`;
          for (const [el] of item.fonts) el.style.fontSize = size;
        } else {
          for (const [el, size] of item.fonts) el.style.fontSize = size;
        }
      }
      return changed;
    },
  };
}

export function observeBreakpointStage(
  container: HTMLElement,
  stage: HTMLElement,
  options: {
    canvas: CourseDocument['canvas'];
    base: { width: number; height: number };
    fixed: boolean;
    fit: 'screen' | 'page';
    root?: HTMLElement | null;
    onBreakpoint?: (bp: BreakpointDoc | null) => void;
  },
): () => void {
  const run = () => {
    let width = container.offsetWidth;
    if (!container.style.width && options.root && options.root.offsetWidth > 0 && !(width > 0))
      width = options.root.offsetWidth;
    const responsive = options.canvas?.layout === 'responsive';
    const bp = responsive && width > 0 ? selectBreakpoint(options.canvas, width) : null;
    options.onBreakpoint?.(bp);
    if (bp) stage.setAttribute('data-ccf-breakpoint', bp.id);
    else stage.removeAttribute('data-ccf-breakpoint');
    const size = breakpointSize(options.base, bp);
    if (options.fixed) {
      stage.style.width = `${size.width}px`;
      stage.style.height = `${size.height}px`;
      fitStageToContainer(container, stage, size.width, size.height, options.fit);
    } else {
      stage.style.maxWidth = `${size.width}px`;
    }
  };
  run();
  const view = container.ownerDocument.defaultView as (Window & { ResizeObserver?: typeof ResizeObserver }) | null;
  if (view?.ResizeObserver) {
    const ro = new view.ResizeObserver(() => run());
    ro.observe(container);
    return () => ro.disconnect();
  }
  view?.addEventListener('resize', run);
  return () => view?.removeEventListener('resize', run);
}

/**
 * Draws a fixed slide onto its stage: background, master layer and the slide's own objects, placed in
 * `host` (the stage itself unless given) so a caller may build them off the page and attach them once.
 */
export function renderSlideStage(
  stage: HTMLElement,
  slide: SlideDoc,
  options: RenderOptions,
  host: HTMLElement = stage,
): StageRendering {
  const doc = options.ownerDocument;
  const document = options.doc;
  const { width, height } = requireCanvasSize(slide, document);
  const r = options.resolver;
  stage.replaceChildren();
  stage.style.width = `${width}px`;
  stage.style.height = `${height}px`;
  stage.style.overflow = 'hidden';
  stage.setAttribute('data-ccf-slide', slide.id);
  const title = typeof slide.title === 'string' && slide.title.trim() ? slide.title : '';
  if (title) stage.setAttribute('aria-label', title);
  else stage.removeAttribute('aria-label');
  const ptRef = Number(r.resolve('text.defaultFontSizeCanvasHeightPx').value);
  let pt = Number(r.resolve('text.defaultFontSizePt').value);
  if (ptRef > 0) pt = (pt * height) / ptRef;
  stage.style.fontSize = `${pointToPixel(pt, document.theme?.fontScalePercent)}px`;
  const bgEl = doc.createElement('div');
  bgEl.className = 'dm-slide-background';
  Object.assign(bgEl.style, { position: 'absolute', inset: '0', pointerEvents: 'none' });
  const background = resolveEffectiveBackground(slide, document);
  applySlideBackground(bgEl, stage, background, options);
  host.append(bgEl);
  const lists: RenderedList[] = [];
  if (slide.background?.hidden !== true) {
    const layout = findLayout(slide, document);
    const masterObjects: ObjectDoc[] = [...(document.master?.objects ?? []), ...(layout?.objects ?? [])];
    const bands = layout ?? document.master;
    const round = (v: number) => Math.round(v * 100) / 100;
    for (const [band, y] of [
      ['header', 0.015],
      ['footer', 0.945],
    ] as const) {
      const plain = bands?.[band]?.plain;
      if (typeof plain === 'string' && plain !== '') {
        masterObjects.push({
          id: `__master_${band}_${slide.id}`,
          type: 'text',
          bounds: {
            x: round(width * 0.05),
            y: round(height * y),
            width: round(width * 0.9),
            height: round(height * 0.04),
          },
          text: bands[band],
        });
      }
    }
    if (masterObjects.length) {
      const layer = doc.createElement('div');
      layer.className = 'dm-slide-master-layer';
      layer.setAttribute('data-ccf-master-layer', '');
      Object.assign(layer.style, { position: 'absolute', inset: '0', pointerEvents: 'none' });
      const rendered = renderObjects(masterObjects, { ...options, excludeFocus: true });
      layer.append(...rendered.frames);
      lists.push(rendered);
      host.append(layer);
    }
  }
  const own = renderObjects(slide.objects ?? [], options);
  lists.push(own);
  host.append(...own.frames);
  return {
    width,
    height,
    backgroundElement: bgEl,
    frames: own.frames,
    media: lists.flatMap((l) => l.media),
    dispose() {
      for (const l of lists) l.dispose();
    },
  };
}
