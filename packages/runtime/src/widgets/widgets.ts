// Widget objects: tabs, flip cards, carousels, hotspots, accordions, timelines, process steps and reveals drawn as
// accessible controls; their panels are drawn by the renderer the caller hands in.
import type { ObjectDoc } from '../doc';
import { nonBlank, resolveWhenAbsent } from '../profiles/profiles';
import type { RenderOptions } from '../render/options';
import { appendPlainLabel } from '../render/text';
import { cssImageUrl } from '../render/shapes';

export const WIDGET_UNAVAILABLE = 'Widget configuration unavailable';
export const unsupportedWidget = (family: unknown) => `Unsupported widget (${String(family)})`;

export interface DrawnPanel {
  frames?: HTMLElement[];
  media: unknown[];
  dispose: () => void;
}

export interface WidgetRenderOptions extends RenderOptions {
  /** True in a flowing lesson. */
  flow?: boolean;
  renderPanel?: (panel: any, host: HTMLElement) => DrawnPanel | void;
}

export interface RenderedWidget {
  element: HTMLElement;
  media: unknown[];
  dispose: () => void;
}

export interface WidgetSnapshot {
  family: string;
  activePanelIds: string[];
  completionRequired?: boolean;
}

let widgetCounter = 0;

const INTERACTIVE =
  'button, a[href], input, select, textarea, summary, label, iframe, video, audio, [data-ccf-widget], [contenteditable=""], [contenteditable="true"], [role="button"], [role="link"], [role="checkbox"], [role="radio"], [role="tab"], [role="menuitem"], [role="switch"], [role="slider"], [role="textbox"], [tabindex]:not([tabindex^="-"])';

/** False when the element or an ancestor is closed, hidden, inert or an inactive panel host. */
export function panelVisible(element: Element | null): boolean {
  let child: Element | null = null;
  for (let el: Element | null = element; el; child = el, el = el.parentElement) {
    const h = el as HTMLElement;
    if (h.hidden || h.style?.display === 'none' || el.hasAttribute('inert')) return false;
    if (el.getAttribute('data-ccf-panel-active') === 'false') return false;
    if (el.tagName === 'DETAILS' && !(el as HTMLDetailsElement).open) {
      if (!(child && child.tagName === 'SUMMARY' && child.parentElement === el)) return false;
    }
  }
  return true;
}

/** Open panels of every widget under `root`, each widget by its own id. */
export function widgetSnapshots(root: Element): Record<string, WidgetSnapshot> {
  const out: Record<string, WidgetSnapshot> = {};
  for (const el of root.querySelectorAll<HTMLElement>('[data-ccf-widget]')) {
    const id = el.getAttribute('data-ccf-widget')!;
    const active: string[] = [];
    for (const host of el.querySelectorAll<HTMLElement>('[data-ccf-panel]')) {
      if (host.closest('[data-ccf-widget]') !== el) continue;
      let shown = true;
      for (let n: HTMLElement | null = host; n && n !== el; n = n.parentElement) {
        if (n.hidden || n.getAttribute('data-ccf-panel-active') === 'false') shown = false;
        if (n.tagName === 'DETAILS' && !(n as HTMLDetailsElement).open) shown = false;
      }
      if (shown) active.push(host.getAttribute('data-ccf-panel')!);
    }
    const snap: WidgetSnapshot = { family: el.getAttribute('data-ccf-widget-family') ?? '', activePanelIds: active };
    const req = el.getAttribute('data-ccf-completion-required');
    if (req !== null) snap.completionRequired = req === 'true';
    out[id] = snap;
  }
  return out;
}

const clampIndex = (value: unknown, count: number): number => {
  const n = typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : 0;
  return Math.max(0, Math.min(Math.max(count - 1, 0), n));
};
const plain = (text: any): string =>
  typeof text?.plain === 'string' ? text.plain : typeof text === 'string' ? text : '';
const noModifier = (e: KeyboardEvent) => !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey && !e.isComposing;

/** Draws one widget object; see the module comment. */
export function renderWidget(object: ObjectDoc, options: WidgetRenderOptions): RenderedWidget {
  const doc = options.ownerDocument;
  const r = options.resolver;
  const w = object.widget;
  const note = (text: string): RenderedWidget => {
    const el = doc.createElement('div');
    el.className = 'dm-unsupported-object';
    el.setAttribute('role', 'note');
    el.textContent = text;
    return { element: el, media: [], dispose: () => undefined };
  };
  if (!w || typeof w !== 'object') return note(WIDGET_UNAVAILABLE);
  const family = String(w.family);
  if (!BUILDERS[family]) return note(unsupportedWidget(w.family));

  const flow = options.flow === true;
  const excludeFocus = options.excludeFocus === true;
  const scope = `dm-widget-${++widgetCounter}`;
  const element = doc.createElement('div');
  element.className = `dm-widget dm-widget-${family}`;
  element.setAttribute('data-ccf-widget', object.id);
  element.setAttribute('data-ccf-widget-family', family);
  if (typeof w.completionRequired === 'boolean')
    element.setAttribute('data-ccf-completion-required', String(w.completionRequired));
  if (flow) element.setAttribute('data-ccf-widget-flow', 'true');
  Object.assign(element.style, { position: 'relative', width: '100%', height: flow ? 'auto' : '100%' });

  let alive = true;
  const cleanups: Array<() => void> = [];
  const media: unknown[] = [];
  const buttons: HTMLButtonElement[] = [];
  const faces: HTMLElement[] = [];
  const active = () => alive && panelVisible(element);
  const on = <K extends keyof HTMLElementEventMap>(
    el: HTMLElement,
    type: K,
    fn: (e: HTMLElementEventMap[K]) => void,
  ) => {
    const wrapped = (e: HTMLElementEventMap[K]) => {
      if (active()) fn(e);
    };
    el.addEventListener(type, wrapped as EventListener);
    cleanups.push(() => el.removeEventListener(type, wrapped as EventListener));
  };
  const button = (classes: string, label?: string) => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = classes;
    if (label !== undefined) appendPlainLabel(b, label, options);
    Object.assign(b.style, { position: 'relative', zIndex: '3' });
    if (excludeFocus) b.tabIndex = -1;
    buttons.push(b);
    return b;
  };
  const ox = object.bounds?.x ?? 0;
  const oy = object.bounds?.y ?? 0;
  let ordinal = 0;
  /** A panel host with its origin; the content is drawn at once and shown or hidden later. */
  const host = (panel: any, n = ordinal++) => {
    const h = doc.createElement('div');
    h.className = 'dm-widget-panel';
    h.id = `${scope}-panel-${n}`;
    h.setAttribute('data-ccf-panel', String(panel?.id ?? n));
    h.setAttribute('data-ccf-panel-active', 'true');
    const origin = doc.createElement('div');
    origin.className = 'dm-widget-panel-origin';
    const canvas = !flow && Array.isArray(panel?.objects) && !Array.isArray(panel?.blocks);
    if (canvas) {
      Object.assign(h.style, { position: 'absolute', inset: '0', pointerEvents: 'none' });
      Object.assign(origin.style, { position: 'absolute', left: `${-ox}px`, top: `${-oy}px` });
      origin.setAttribute('data-ccf-canvas-origin', object.id);
    } else {
      Object.assign(h.style, { position: 'relative', pointerEvents: 'none' });
      Object.assign(origin.style, { position: 'relative', height: 'auto' });
    }
    h.append(origin);
    const drawn = panel ? options.renderPanel?.(panel, origin) : undefined;
    if (drawn) {
      media.push(...(drawn.media ?? []));
      cleanups.push(drawn.dispose);
      for (const f of drawn.frames ?? []) f.style.pointerEvents = 'auto';
    }
    for (const f of origin.children)
      if (!(f as HTMLElement).style.pointerEvents) (f as HTMLElement).style.pointerEvents = 'auto';
    return h;
  };
  const show = (h: HTMLElement, visible: boolean) => {
    h.setAttribute('data-ccf-panel-active', String(visible));
    h.hidden = !visible;
    h.style.display = visible ? '' : 'none';
    if (!visible) for (const m of h.querySelectorAll<HTMLMediaElement>('video, audio')) m.pause();
  };
  const arrow = (which: 'previous' | 'next', attr: string) => {
    const label = String(r.resolve(`player.labels.${which}`, options.doc?.player?.labels?.[which]).value);
    const b = button('dm-widget-control dm-widget-nav');
    b.setAttribute('data-ccf-arrow', which);
    b.setAttribute(attr, which);
    b.setAttribute('aria-label', label);
    b.title = label;
    const chevron = doc.createElement('span');
    chevron.className = 'dm-widget-chevron';
    chevron.setAttribute('aria-hidden', 'true');
    Object.assign(chevron.style, {
      display: 'inline-block',
      width: '8px',
      height: '8px',
      borderTop: '2px solid currentColor',
      borderRight: '2px solid currentColor',
      transform: which === 'next' ? 'rotate(45deg)' : 'rotate(-135deg)',
    });
    b.append(chevron);
    return b;
  };
  /** Enables or disables arrows; a focused arrow that turns disabled hands focus on. */
  const setArrows = (prev: HTMLButtonElement, next: HTMLButtonElement, prevOn: boolean, nextOn: boolean) => {
    const focused = doc.activeElement;
    prev.disabled = !prevOn;
    next.disabled = !nextOn;
    for (const [b, other] of [
      [prev, next],
      [next, prev],
    ] as const) {
      if (focused === b && b.disabled) {
        if (!other.disabled) other.focus();
        else {
          element.tabIndex = -1;
          element.focus();
        }
      }
    }
  };
  const navBar = (attr: string) => {
    const bar = doc.createElement('div');
    bar.className = 'dm-widget-nav-bar';
    bar.setAttribute(attr, '');
    Object.assign(bar.style, { display: 'flex', justifyContent: 'center', alignItems: 'center', gap: '12px' });
    return bar;
  };
  /** Arrow keys, Home and End move focus among `list`; `activate` also clicks. */
  const roving = (container: HTMLElement, list: () => HTMLElement[], keys: string[][], activate = false) => {
    on(container, 'keydown', (e) => {
      if (!noModifier(e)) return;
      const items = list();
      const i = items.indexOf(e.target as HTMLElement);
      if (i < 0) return;
      let j: number | null = null;
      if (keys[0]!.includes(e.key)) j = (i + 1) % items.length;
      else if (keys[1]!.includes(e.key)) j = (i - 1 + items.length) % items.length;
      else if (e.key === 'Home') j = 0;
      else if (e.key === 'End') j = items.length - 1;
      if (j === null) return;
      e.preventDefault();
      items[j]!.focus();
      if (activate) items[j]!.click();
    });
  };

  const ctx: Ctx = {
    object,
    w,
    options,
    doc,
    element,
    scope,
    flow,
    excludeFocus,
    on,
    button,
    host,
    show,
    arrow,
    setArrows,
    navBar,
    roving,
    faces,
    r,
  };
  BUILDERS[family]!(ctx);

  let disposed = false;
  return {
    element,
    media,
    dispose() {
      if (disposed) return;
      disposed = true;
      alive = false;
      for (const c of cleanups.splice(0)) c();
      for (const b of buttons) b.disabled = true;
      for (const f of faces) {
        f.setAttribute('aria-disabled', 'true');
        f.tabIndex = -1;
      }
    },
  };
}

interface Ctx {
  object: ObjectDoc;
  w: any;
  options: WidgetRenderOptions;
  doc: Document;
  element: HTMLElement;
  scope: string;
  flow: boolean;
  excludeFocus: boolean;
  r: RenderOptions['resolver'];
  faces: HTMLElement[];
  on: <K extends keyof HTMLElementEventMap>(el: HTMLElement, type: K, fn: (e: HTMLElementEventMap[K]) => void) => void;
  button: (classes: string, label?: string) => HTMLButtonElement;
  host: (panel: any, n?: number) => HTMLElement;
  show: (h: HTMLElement, visible: boolean) => void;
  arrow: (which: 'previous' | 'next', attr: string) => HTMLButtonElement;
  setArrows: (p: HTMLButtonElement, n: HTMLButtonElement, pOn: boolean, nOn: boolean) => void;
  navBar: (attr: string) => HTMLElement;
  roving: (container: HTMLElement, list: () => HTMLElement[], keys: string[][], activate?: boolean) => void;
}

const list = (v: unknown): any[] => (Array.isArray(v) ? v : []);
const NEXT_KEYS = ['ArrowRight', 'ArrowDown'];
const PREV_KEYS = ['ArrowLeft', 'ArrowUp'];

function tabs(c: Ctx) {
  const { w, doc, element, scope, r } = c;
  const items = list(w.tabs);
  const bar = doc.createElement('div');
  bar.className = 'dm-widget-tablist';
  bar.setAttribute('role', 'tablist');
  bar.setAttribute(
    'aria-label',
    resolveWhenAbsent(r, [nonBlank(c.object.accessibility?.altText), nonBlank(c.object.name)], c.object.id) ||
      c.object.id,
  );
  Object.assign(bar.style, { position: 'relative', zIndex: '3' });
  element.append(bar);
  const tabEls: HTMLButtonElement[] = [];
  const hosts: HTMLElement[] = [];
  items.forEach((t, i) => {
    const b = c.button('dm-widget-tab', plain(t?.label));
    b.id = `${scope}-tab-${i}`;
    b.setAttribute('role', 'tab');
    const h = c.host(t?.content);
    h.setAttribute('role', 'tabpanel');
    h.tabIndex = c.excludeFocus ? -1 : 0;
    h.setAttribute('aria-labelledby', b.id);
    b.setAttribute('aria-controls', h.id);
    bar.append(b);
    element.append(h);
    tabEls.push(b);
    hosts.push(h);
  });
  const select = (k: number) => {
    tabEls.forEach((b, i) => {
      b.setAttribute('aria-selected', String(i === k));
      b.tabIndex = c.excludeFocus ? -1 : i === k ? 0 : -1;
      c.show(hosts[i]!, i === k);
    });
  };
  select(clampIndex(r.resolve('widget.initialIndex', w.initialIndex).value, items.length));
  tabEls.forEach((b, i) => c.on(b, 'click', () => select(i)));
  c.on(bar, 'keydown', (e) => {
    if (!noModifier(e)) return;
    const i = tabEls.indexOf(e.target as HTMLButtonElement);
    if (i < 0 || !tabEls.length) return;
    const n = tabEls.length;
    const j =
      e.key === 'ArrowRight'
        ? (i + 1) % n
        : e.key === 'ArrowLeft'
          ? (i - 1 + n) % n
          : e.key === 'Home'
            ? 0
            : e.key === 'End'
              ? n - 1
              : null;
    if (j === null) return;
    e.preventDefault();
    select(j);
    tabEls[j]!.focus();
  });
}

function unionBounds(objects: any[]): { x: number; y: number; width: number; height: number } | null {
  let box: { l: number; t: number; r: number; b: number } | null = null;
  for (const o of objects) {
    const b = o?.bounds;
    if (!b) continue;
    box = box
      ? {
          l: Math.min(box.l, b.x),
          t: Math.min(box.t, b.y),
          r: Math.max(box.r, b.x + b.width),
          b: Math.max(box.b, b.y + b.height),
        }
      : { l: b.x, t: b.y, r: b.x + b.width, b: b.y + b.height };
  }
  return box ? { x: box.l, y: box.t, width: box.r - box.l, height: box.b - box.t } : null;
}

function flipCards(c: Ctx) {
  const { w, doc, element, r, object } = c;
  const cards = list(w.cards);
  const mode = r.resolve('flipCards.flipOn', w.flipOn).value;
  const alt = nonBlank(object.accessibility?.altText);
  if (c.flow)
    Object.assign(element.style, {
      display: 'grid',
      gridTemplateColumns: 'repeat(auto-fit, minmax(min(100%, 220px), 1fr))',
      gap: '16px',
    });
  cards.forEach((card, i) => {
    const wrap = doc.createElement('div');
    wrap.className = 'dm-flip-card';
    wrap.setAttribute('data-ccf-flip-card', String(card?.id ?? i));
    const face = doc.createElement('div');
    face.className = 'dm-flip-face';
    face.setAttribute('role', 'button');
    face.setAttribute('aria-pressed', 'false');
    face.tabIndex = c.excludeFocus ? -1 : 0;
    c.faces.push(face);
    const front = c.host(card?.front, 2 * i);
    const back = c.host(card?.back, 2 * i + 1);
    front.setAttribute('role', 'group');
    front.setAttribute('data-ccf-flip-side', 'front');
    back.setAttribute('role', 'group');
    back.setAttribute('data-ccf-flip-side', 'back');
    const frontObjects = list(card?.front?.objects);
    const box = c.flow ? null : unionBounds([...frontObjects, ...list(card?.back?.objects)]);
    if (box) {
      Object.assign(wrap.style, { position: 'absolute', inset: '0', pointerEvents: 'none' });
      const x = box.x - (object.bounds?.x ?? 0);
      const y = box.y - (object.bounds?.y ?? 0);
      Object.assign(face.style, {
        position: 'absolute',
        left: `${x}px`,
        top: `${y}px`,
        width: `${box.width}px`,
        height: `${box.height}px`,
        pointerEvents: 'auto',
      });
      wrap.style.setProperty('--dm-flip-origin', `${x + box.width / 2}px ${y + box.height / 2}px`);
    } else {
      Object.assign(wrap.style, {
        position: c.flow ? 'relative' : 'absolute',
        inset: c.flow ? '' : '0',
        minHeight: c.flow ? '180px' : '',
      });
      Object.assign(face.style, { position: 'absolute', inset: '0', pointerEvents: 'auto' });
    }
    const named = cards.length === 1 ? alt : undefined;
    const fromText = frontObjects.find(
      (o) => o?.accessibility?.hidden !== true && o?.initiallyHidden !== true && nonBlank(o?.text?.plain),
    )?.text?.plain;
    const name = named ?? nonBlank(fromText) ?? `${String(r.resolve('widget.labels.flip').value)} ${i + 1}`;
    for (const el of [face, front, back]) el.setAttribute('aria-label', name);
    face.setAttribute('aria-controls', `${front.id} ${back.id}`);
    wrap.append(face, front, back);
    c.element.append(wrap);
    let onBack = false;
    let hoverOpened = false;
    const turn = (toBack: boolean, learner: boolean) => {
      onBack = toBack;
      c.show(front, !toBack);
      c.show(back, toBack);
      face.setAttribute('aria-pressed', String(toBack));
      if (learner) wrap.setAttribute('data-ccf-flipped-once', '');
    };
    turn(false, false);
    const activate = () => {
      if (face.getAttribute('aria-disabled') === 'true') return;
      if (hoverOpened) {
        hoverOpened = false;
        return;
      }
      turn(!onBack, true);
    };
    c.on(wrap, 'click', (e) => {
      const t = e.target as Element;
      const hit = t.closest?.(INTERACTIVE);
      if (hit && hit !== face && (front.contains(hit) || back.contains(hit))) return;
      activate();
    });
    c.on(face, 'keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      if (e.altKey || e.ctrlKey || e.metaKey || e.repeat) return;
      e.preventDefault();
      activate();
    });
    if (mode === 'hover') {
      c.on(wrap, 'pointerover', (e) => {
        if (e.pointerType !== 'mouse' || wrap.contains(e.relatedTarget as Node)) return;
        if (!onBack) {
          turn(true, true);
          hoverOpened = true;
        }
      });
      c.on(wrap, 'pointerout', (e) => {
        if (e.pointerType !== 'mouse' || wrap.contains(e.relatedTarget as Node)) return;
        if (hoverOpened) turn(false, true);
        hoverOpened = false;
      });
    }
  });
}

function carousel(c: Ctx) {
  const { w, doc, element, r, options, object } = c;
  const items = list(w.items);
  const n = items.length;
  const hosts = items.map((it, i) => {
    const h = c.host(it?.content);
    h.setAttribute('role', 'group');
    h.setAttribute('aria-label', `${i + 1} / ${n}`);
    element.append(h);
    return h;
  });
  const bar = c.navBar('data-ccf-carousel-nav');
  if (!c.flow) Object.assign(bar.style, { position: 'absolute', left: '0', right: '0', bottom: '0', zIndex: '3' });
  const prev = c.arrow('previous', 'data-ccf-carousel-control');
  const next = c.arrow('next', 'data-ccf-carousel-control');
  const position = doc.createElement('span');
  position.className = 'dm-widget-position';
  position.setAttribute('aria-live', 'polite');
  position.setAttribute('aria-atomic', 'true');
  bar.append(prev, position, next);
  element.append(bar);
  const stated = w.wrap;
  const wrap = stated && stated !== 'unknown' ? stated : r.resolve('carousel.wrapWhenUnknown').value;
  if (r.resolve('carousel.autoplay', w.autoplay).value === true) {
    options.emit?.({
      type: 'actionSkipped',
      action: 'widget.carousel.autoplay',
      reason: 'loggedOnly',
      triggerId: null,
      slideId: options.slideId ?? null,
      detail: { problem: 'autoplayNotRun', objectId: object.id },
    });
  }
  let current = clampIndex(r.resolve('widget.initialIndex', w.initialIndex).value, n);
  const go = (k: number) => {
    current = k;
    hosts.forEach((h, i) => c.show(h, i === k));
    position.textContent = n ? `${k + 1} / ${n}` : '';
    const clamp = wrap === 'clamp';
    c.setArrows(prev, next, n > 1 && (!clamp || k > 0), n > 1 && (!clamp || k < n - 1));
  };
  go(current);
  c.on(prev, 'click', () => {
    if (n) go(current > 0 ? current - 1 : wrap === 'clamp' ? 0 : n - 1);
  });
  c.on(next, 'click', () => {
    if (n) go(current < n - 1 ? current + 1 : wrap === 'clamp' ? n - 1 : 0);
  });
}

function hotspots(c: Ctx) {
  const { w, doc, element, r, options, object } = c;
  const spots = list(w.spots);
  const revealDefault = r.resolve('hotspots.revealOn').value;
  let surface: HTMLElement = element;
  if (typeof w.imageAssetId === 'string') {
    const pending = doc.createElement('div');
    pending.className = 'dm-unsupported-object';
    pending.setAttribute('role', 'note');
    pending.textContent = `Image unavailable: ${w.imageAssetId}`;
    const asset = (options.doc?.assets ?? []).find((a: any) => a?.id === w.imageAssetId);
    if (c.flow) {
      const block = doc.createElement('div');
      block.setAttribute('data-ccf-hotspot-image', '');
      block.style.position = 'relative';
      const img = doc.createElement('img');
      img.alt = resolveWhenAbsent(
        r,
        [nonBlank(object.accessibility?.altText), nonBlank(asset?.altText), nonBlank(object.name)],
        String(w.imageAssetId),
        'image.altText.whenAbsent',
      );
      Object.assign(img.style, { display: 'block', width: '100%', height: 'auto' });
      const aw = Number(asset?.width);
      const ah = Number(asset?.height);
      if (aw > 0 && ah > 0) {
        img.width = aw;
        img.height = ah;
        block.style.aspectRatio = `${aw} / ${ah}`;
      }
      block.append(pending);
      element.append(block);
      surface = block;
      resolveAsset(asset, w.imageAssetId, options, (url) => {
        img.src = url;
        pending.replaceWith(img);
      });
    } else {
      element.append(pending);
      resolveAsset(asset, w.imageAssetId, options, (url) => {
        pending.remove();
        Object.assign(element.style, { backgroundImage: cssImageUrl(url), backgroundSize: '100% 100%' });
      });
    }
  }
  const single = spots.length === 1;
  const label = (i: number) =>
    (single && (nonBlank(object.accessibility?.altText) ?? nonBlank(object.name))) ||
    `${String(r.resolve('widget.labels.hotspot').value)} ${i + 1}`;
  const pins: HTMLButtonElement[] = [];
  const hosts: HTMLElement[] = [];
  let open = -1;
  let hoverOpened = false;
  const set = (k: number) => {
    open = k;
    pins.forEach((p, i) => p.setAttribute('aria-expanded', String(i === k)));
    hosts.forEach((h, i) => c.show(h, i === k));
  };
  spots.forEach((s, i) => {
    const pin = c.button('dm-widget-control dm-widget-pin', label(i));
    pin.id = `${c.scope}-pin-${i}`;
    pin.setAttribute('data-ccf-marker-pin', String(s?.id ?? i));
    const x = typeof s?.x === 'number' ? `${s.x}px` : `${Number(s?.xPercent) || 0}%`;
    const y = typeof s?.y === 'number' ? `${s.y}px` : `${Number(s?.yPercent) || 0}%`;
    Object.assign(pin.style, { position: 'absolute', left: x, top: y, transform: 'translate(-50%, -50%)' });
    const h = c.host(s?.content);
    h.setAttribute('role', 'region');
    h.setAttribute('aria-labelledby', pin.id);
    pin.setAttribute('aria-controls', h.id);
    surface.append(pin);
    element.append(h);
    pins.push(pin);
    hosts.push(h);
    c.on(pin, 'click', () => {
      if (open === i && hoverOpened) {
        hoverOpened = false;
        return;
      }
      hoverOpened = false;
      set(open === i ? -1 : i);
    });
    c.on(pin, 'keydown', (e) => {
      if (e.key !== 'Escape' || open !== i) return;
      e.preventDefault();
      e.stopPropagation();
      set(-1);
    });
    if ((s?.revealOn ?? revealDefault) === 'hover') {
      c.on(pin, 'pointerenter', (e) => {
        if (e.pointerType !== 'mouse' || open === i) return;
        set(i);
        hoverOpened = true;
      });
    }
  });
  set(-1);
}

function resolveAsset(asset: any, assetId: string, options: RenderOptions, ready: (url: string) => void) {
  if (!asset) {
    options.emit?.({ type: 'assetUnavailable', assetId, reason: 'missing', message: 'not in document assets' });
    return;
  }
  Promise.resolve()
    .then(() => (options.assets ? options.assets(asset) : (asset.uri ?? null)))
    .then(
      (url) => {
        if (url == null)
          options.emit?.({ type: 'assetUnavailable', assetId, reason: 'unresolved', message: 'no address' });
        else ready(url);
      },
      (e: unknown) =>
        options.emit?.({
          type: 'assetUnavailable',
          assetId,
          reason: 'failed',
          message: e instanceof Error ? e.message : String(e),
        }),
    );
}

function accordion(c: Ctx) {
  const { w, doc, element, r } = c;
  const items = list(w.items);
  const multiple = r.resolve('accordion.allowMultipleOpen', w.allowMultipleOpen).value === true;
  let seenOpen = false;
  const start = items.map((it) => {
    const open = r.resolve('accordion.initiallyExpanded', it?.initiallyExpanded).value === true;
    if (!open) return false;
    if (multiple) return true;
    if (seenOpen) return false;
    seenOpen = true;
    return true;
  });
  if (c.flow) {
    const all: HTMLDetailsElement[] = [];
    items.forEach((it, i) => {
      const d = doc.createElement('details');
      d.className = 'dm-widget-accordion-item';
      const s = doc.createElement('summary');
      s.id = `${c.scope}-accordion-${i}`;
      appendPlainLabel(s, plain(it?.title), c.options);
      if (c.excludeFocus) s.tabIndex = -1;
      const h = c.host(it?.content);
      d.append(s, h);
      d.open = start[i]!;
      h.setAttribute('data-ccf-panel-active', String(d.open));
      element.append(d);
      all.push(d);
      const sync = () => {
        h.setAttribute('data-ccf-panel-active', String(d.open));
        if (!d.open) for (const m of h.querySelectorAll<HTMLMediaElement>('video, audio')) m.pause();
        if (d.open && !multiple) for (const o of all) if (o !== d && o.open) o.open = false;
      };
      c.on(d, 'toggle', sync);
    });
    return;
  }
  const headers: HTMLButtonElement[] = [];
  const hosts: HTMLElement[] = [];
  const column = doc.createElement('div');
  column.className = 'dm-widget-accordion';
  Object.assign(column.style, {
    position: 'relative',
    zIndex: '3',
    display: 'flex',
    flexDirection: 'column',
    gap: '4px',
  });
  element.append(column);
  items.forEach((it, i) => {
    const b = c.button('dm-widget-control dm-widget-header', plain(it?.title));
    b.id = `${c.scope}-accordion-${i}`;
    const h = c.host(it?.content);
    h.setAttribute('role', 'region');
    h.setAttribute('aria-labelledby', b.id);
    b.setAttribute('aria-controls', h.id);
    column.append(b);
    element.append(h);
    headers.push(b);
    hosts.push(h);
  });
  const set = (i: number, open: boolean) => {
    headers[i]!.setAttribute('aria-expanded', String(open));
    c.show(hosts[i]!, open);
  };
  start.forEach((open, i) => set(i, open));
  headers.forEach((b, i) =>
    c.on(b, 'click', () => {
      const open = b.getAttribute('aria-expanded') !== 'true';
      if (open && !multiple) headers.forEach((_, j) => j !== i && set(j, false));
      set(i, open);
    }),
  );
  c.roving(column, () => headers, [NEXT_KEYS, PREV_KEYS]);
}

function listFamily(c: Ctx) {
  const { w, doc, element, r } = c;
  const family = String(w.family);
  const items = list(family === 'timeline' ? w.nodes : family === 'process' ? w.steps : w.cards);
  const ol = doc.createElement('ol');
  ol.className = 'dm-widget-list';
  ol.setAttribute('data-ccf-list-family', family);
  Object.assign(ol.style, { position: 'relative', zIndex: '3', listStyle: 'none', margin: '0', padding: '0' });
  if (c.flow) ol.style.flexDirection = 'column';
  element.append(ol);
  const buttons: HTMLButtonElement[] = [];
  const hosts: HTMLElement[] = [];
  items.forEach((it, i) => {
    const li = doc.createElement('li');
    const b = c.button('dm-widget-control dm-widget-item');
    b.id = `${c.scope}-${family}-${i}`;
    if (family === 'timeline' && nonBlank(plain(it?.timeLabel))) {
      const t = doc.createElement('span');
      t.className = 'dm-widget-time';
      appendPlainLabel(t, plain(it.timeLabel), c.options);
      b.append(t);
    }
    const l = doc.createElement('span');
    l.className = 'dm-widget-item-label';
    appendPlainLabel(l, plain(it?.label), c.options);
    b.append(l);
    const h = c.host(it?.content);
    h.setAttribute('role', 'region');
    h.setAttribute('aria-labelledby', b.id);
    b.setAttribute('aria-controls', h.id);
    li.append(b);
    if (c.flow) li.append(h);
    else element.append(h);
    ol.append(li);
    buttons.push(b);
    hosts.push(h);
  });
  let open = -1;
  let prev: HTMLButtonElement | null = null;
  let next: HTMLButtonElement | null = null;
  const set = (k: number) => {
    open = k;
    buttons.forEach((b, i) => b.setAttribute('aria-expanded', String(i === k)));
    hosts.forEach((h, i) => c.show(h, i === k));
    if (prev && next) c.setArrows(prev, next, k > 0, k >= 0 && k < buttons.length - 1);
  };
  if (family === 'process') {
    const bar = c.navBar('data-ccf-process-nav');
    prev = c.arrow('previous', 'data-ccf-process-control');
    next = c.arrow('next', 'data-ccf-process-control');
    bar.append(prev, next);
    Object.assign(bar.style, { position: 'relative', zIndex: '3' });
    element.insertBefore(bar, ol.nextSibling);
    const p = prev;
    const n = next;
    c.on(p, 'click', () => open > 0 && set(open - 1));
    c.on(n, 'click', () => open >= 0 && open < buttons.length - 1 && set(open + 1));
  }
  const startKey =
    family === 'timeline' ? 'initiallyOpenIndex' : family === 'clickToReveal' ? 'initiallyActiveIndex' : null;
  if (family === 'process') set(clampIndex(r.resolve('widget.initialIndex', w.initialIndex).value, buttons.length));
  else if (startKey && typeof w[startKey] === 'number' && buttons.length) set(clampIndex(w[startKey], buttons.length));
  else set(-1);
  buttons.forEach((b, i) => c.on(b, 'click', () => set(family === 'process' ? i : open === i ? -1 : i)));
  c.roving(ol, () => buttons, [NEXT_KEYS, PREV_KEYS]);
}

const BUILDERS: Record<string, (c: Ctx) => void> = {
  tabs,
  flipCards,
  carousel,
  hotspots,
  accordion,
  timeline: listFamily,
  process: listFamily,
  clickToReveal: listFamily,
};
