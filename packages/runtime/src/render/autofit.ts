import type { ObjectDoc } from '../doc';
import type { RenderOptions } from './options';

type Mode = 'shrinkText' | 'resizeShape';

interface Binding {
  mode: Mode;
  minScale: number;
  authoredHeightPx: number | null;
  container: HTMLElement;
  observer: ResizeObserver | null;
  baseFontSizes: WeakMap<Element, string | null>;
  baseLineHeights: WeakMap<Element, string | null>;
  applying: boolean;
  last: { w: number; h: number; root: string } | null;
  grownBase: number | null;
}

const bindings = new WeakMap<HTMLElement, Binding>();
// Boxes bound before they entered the document, held weakly: a drawing thrown away before it was
// shown must not be kept alive by waiting here.
const pending = new WeakMap<HTMLElement, WeakRef<HTMLElement>>();
const waiting = new Set<WeakRef<HTMLElement>>();
let observedDocument: Document | null = null;
let addedObserver: MutationObserver | null = null;
let styleObserver: MutationObserver | null = null;
// One observer of the root element for every box: an observation of the root never ends, so an
// observer per box would keep each box, and the drawing around it, alive for the document's life.
let rootObserver: ResizeObserver | null = null;
let passes = 0;

export const SHRINK_STEP = 1 / 64;
const round = (v: number, d: number) => Math.round(v * 10 ** d) / 10 ** d;
const pxValue = (v: string) => (/^-?\d*\.?\d+px$/.test(v.trim()) ? parseFloat(v) : null);

function ensureDocumentObservers(doc: Document): void {
  if (observedDocument === doc) return;
  addedObserver?.disconnect();
  styleObserver?.disconnect();
  rootObserver?.disconnect();
  rootObserver = null;
  observedDocument = doc;
  const RO = doc.defaultView?.ResizeObserver;
  if (RO) {
    rootObserver = new RO(() => {
      for (const el of doc.querySelectorAll<HTMLElement>('[data-ccf-autofit]')) {
        const b = bindings.get(el);
        if (b) resized(b);
      }
    });
    rootObserver.observe(doc.documentElement);
  }
  const MO = doc.defaultView?.MutationObserver;
  if (!MO) return;
  addedObserver = new MO(() => {
    if (passes > 0) return;
    for (const ref of [...waiting]) {
      const box = ref.deref();
      if (!box) {
        waiting.delete(ref);
        continue;
      }
      if (!box.isConnected) continue;
      unwait(box);
      const b = bindings.get(box);
      if (b) applyAutoFitHandle(b);
    }
  });
  addedObserver.observe(doc.documentElement, { childList: true, subtree: true });
  styleObserver = new MO(() => {
    if (passes > 0) return;
    for (const el of doc.querySelectorAll<HTMLElement>('[data-ccf-autofit]')) {
      const b = bindings.get(el);
      if (b) applyAutoFitHandle(b);
    }
  });
  styleObserver.observe(doc.documentElement, { attributes: true, attributeFilter: ['style', 'class'] });
  if (doc.body) styleObserver.observe(doc.body, { attributes: true, attributeFilter: ['style', 'class'] });
}

function rootFontSize(doc: Document): string {
  return doc.defaultView?.getComputedStyle(doc.documentElement).fontSize ?? '';
}

function wait(box: HTMLElement): void {
  if (pending.has(box)) return;
  const ref = new WeakRef(box);
  pending.set(box, ref);
  waiting.add(ref);
}

function unwait(box: HTMLElement): boolean {
  const ref = pending.get(box);
  if (!ref) return false;
  pending.delete(box);
  waiting.delete(ref);
  return true;
}

/** Fits the box again after it or the root element changed size, unless nothing that matters moved. */
function resized(b: Binding): void {
  if (b.applying) return;
  const box = b.container;
  const now = { w: box.clientWidth, h: box.clientHeight, root: rootFontSize(box.ownerDocument) };
  const last = b.last;
  if (last && b.mode === 'resizeShape' && now.w === last.w && now.root === last.root && now.h !== last.h) {
    b.last = now;
    return;
  }
  if (last && now.w === last.w && now.h === last.h && now.root === last.root) return;
  applyAutoFitHandle(b);
}

function attach(b: Binding): void {
  const box = b.container;
  const doc = box.ownerDocument;
  b.observer?.disconnect();
  const RO = doc.defaultView?.ResizeObserver;
  if (RO) {
    b.observer = new RO(() => resized(b));
    b.observer.observe(box);
  }
  ensureDocumentObservers(doc);
  if (box.isConnected) applyAutoFitHandle(b);
  else {
    wait(box);
    queueMicrotask(() => {
      if (box.isConnected && unwait(box)) applyAutoFitHandle(b);
    });
  }
}

export function bindAutoFit(container: HTMLElement, object: ObjectDoc, options: RenderOptions): void {
  const mode = options.resolver.resolve('text.autoFit', object.textBox?.autoFit).value;
  if (mode !== 'shrinkText' && mode !== 'resizeShape') return;
  const minScale = mode === 'shrinkText' ? Number(options.resolver.resolve('text.autoFit.minScale').value) : 1;
  const h = object.bounds?.height;
  const b: Binding = {
    mode,
    minScale: Number.isFinite(minScale) ? minScale : 0,
    authoredHeightPx: typeof h === 'number' && h > 0 ? h : null,
    container,
    observer: null,
    baseFontSizes: new WeakMap(),
    baseLineHeights: new WeakMap(),
    applying: false,
    last: null,
    grownBase: null,
  };
  container.setAttribute('data-ccf-autofit', mode);
  if (mode === 'resizeShape') container.style.overflow = 'visible';
  bindings.set(container, b);
  attach(b);
}

export function transferAutoFitHandle(from: HTMLElement, to: HTMLElement): void {
  const b = bindings.get(from);
  if (!b) return;
  bindings.delete(from);
  unwait(from);
  b.container = to;
  to.setAttribute('data-ccf-autofit', b.mode);
  bindings.set(to, b);
  attach(b);
}

export function refreshAutoFit(root: Element): void {
  const seen = new Set<Binding>();
  const run = (el: Element | null) => {
    const b = el ? bindings.get(el as HTMLElement) : undefined;
    if (b && !seen.has(b)) {
      seen.add(b);
      applyAutoFitHandle(b);
    }
  };
  run(root);
  run(root.closest?.('[data-ccf-autofit]') ?? null);
  for (const el of root.querySelectorAll?.('[data-ccf-autofit]') ?? []) run(el);
}

function remember(b: Binding): void {
  for (const el of [b.container, ...b.container.querySelectorAll<HTMLElement>('*')]) {
    if (!b.baseFontSizes.has(el))
      b.baseFontSizes.set(el, pxValue(el.style.fontSize) !== null ? el.style.fontSize : null);
    if (!b.baseLineHeights.has(el))
      b.baseLineHeights.set(el, pxValue(el.style.lineHeight) !== null ? el.style.lineHeight : null);
  }
}

export function setShrinkScale(b: Binding, scale: number): void {
  const s = round(scale, 6);
  const box = b.container;
  for (const el of [box, ...box.querySelectorAll<HTMLElement>('*')]) {
    const size = b.baseFontSizes.get(el) ?? null;
    const line = b.baseLineHeights.get(el) ?? null;
    if (el === box) {
      if (s === 1) box.style.fontSize = size ?? '';
      else box.style.fontSize = size !== null ? `${round(parseFloat(size) * s, 4)}px` : `${(s * 100).toFixed(2)}%`;
    } else if (size !== null) el.style.fontSize = s === 1 ? size : `${round(parseFloat(size) * s, 4)}px`;
    if (line !== null) el.style.lineHeight = s === 1 ? line : `${round(parseFloat(line) * s, 4)}px`;
  }
  box.setAttribute('data-ccf-autofit-scale', String(s));
}

const fits = (box: HTMLElement) =>
  box.scrollHeight <= box.clientHeight + 0.5 && box.scrollWidth <= box.clientWidth + 0.5;

function shrinkPass(b: Binding): void {
  const box = b.container;
  remember(b);
  setShrinkScale(b, 1);
  if (!box.clientWidth || !box.clientHeight || fits(box)) return;
  const bound = Math.min(1, Math.max(SHRINK_STEP, b.minScale));
  for (let k = 1; ; k += 1) {
    const next = 1 - k * SHRINK_STEP;
    if (next < bound - 1e-9) break;
    setShrinkScale(b, next);
    if (fits(box)) return;
  }
  setShrinkScale(b, bound);
}

function resizePass(b: Binding): void {
  const box = b.container;
  const frame = box.closest<HTMLElement>('[data-ccf-object]');
  const grown = frame ?? box;
  if (b.authoredHeightPx === null && b.grownBase === null) b.grownBase = pxValue(grown.style.height);
  const baseH = b.authoredHeightPx ?? b.grownBase ?? 0;
  if (!box.clientHeight && !(baseH > 0)) return;
  const min = baseH > 0 ? baseH : box.clientHeight;
  const view = box.ownerDocument.defaultView!;
  let content = 0;
  for (const child of [...box.children] as HTMLElement[]) {
    const cs = view.getComputedStyle(child);
    content +=
      (child.offsetHeight || child.scrollHeight) + (parseFloat(cs.marginTop) || 0) + (parseFloat(cs.marginBottom) || 0);
  }
  const bcs = view.getComputedStyle(box);
  const pad = (side: 'Top' | 'Bottom') =>
    parseFloat(bcs[`padding${side}`]) || parseFloat(box.style[`padding${side}`]) || 0;
  let needed: number;
  if (content > 0) needed = Math.max(min, Math.ceil(content + pad('Top') + pad('Bottom')));
  else needed = box.scrollHeight > min ? box.scrollHeight : min;
  if (!(needed > 0) || pxValue(grown.style.height) === needed) return;
  grown.style.height = `${needed}px`;
  if (!frame) return;
  const svg = frame.querySelector(':scope > .dm-shape > svg, :scope > * > .dm-shape > svg');
  if (!svg) return;
  const w = frame.offsetWidth || parseFloat(frame.style.width) || 0;
  svg.setAttribute('viewBox', `0 0 ${w} ${needed}`);
  for (const path of svg.querySelectorAll('path')) {
    const d = path.getAttribute('d') ?? '';
    const m = /^M0 0 ?H(-?[\d.]+) ?V-?[\d.]+ ?H0 ?Z$/.exec(d.trim());
    if (m) path.setAttribute('d', `M0 0 H${m[1]} V${needed} H0 Z`);
  }
}

export function applyAutoFitHandle(b: Binding): void {
  if (b.applying || !b.container.isConnected) return;
  b.applying = true;
  passes += 1;
  try {
    if (b.mode === 'shrinkText') shrinkPass(b);
    else resizePass(b);
  } finally {
    const box = b.container;
    b.last = { w: box.clientWidth, h: box.clientHeight, root: rootFontSize(box.ownerDocument) };
    passes -= 1;
    b.applying = false;
  }
}
