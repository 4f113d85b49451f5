import type { LayerFlags, LayerView, OpenLayer } from '../engine/layers';
import { blocksBelow } from '../engine/layers';
import { focusableElements, renderObjects } from './objects';
import type { RenderOptions } from './options';
import { applySlideBackground } from './stage';
import { bindTemplateWidgetLayerSemantics } from '../widgets/template-semantics';

export interface LayerRenderOptions {
  render: RenderOptions;
  /** Whether the slide is a page of blocks, where layers with blocks are cards. */
  pageLayout: boolean;
  /** Draws a card layer's blocks; the session hands in the block renderer. */
  renderBlocks?: (blocks: any[], host: HTMLElement, layer: any) => (() => void) | void;
}

export interface LayerRendering extends LayerView {
  media(): unknown[];
}

interface Built {
  element: HTMLElement;
  card: boolean;
  returnTo: Element | null;
  media: unknown[];
  dispose: () => void;
}

type Mark = { el: Element; attr: string; previous: string | null; value: string };

const cardLabel = (layer: any, position: number) =>
  typeof layer?.name === 'string' && layer.name.trim() ? layer.name : `Layer ${position}`;

/** Builds, stacks and focuses the open layers of one slide rendering. */
export function renderLayers(
  stage: HTMLElement,
  base: HTMLElement,
  root: HTMLElement,
  options: LayerRenderOptions,
  baseCompanions: () => HTMLElement[],
  onClose: (layerId: string) => void,
): LayerRendering {
  const doc = stage.ownerDocument;
  const built = new Map<string, Built>();
  let marks: Mark[] = [];
  let order: OpenLayer[] = [];
  let pendingReturn: Element | null = null;
  const layers = () => options.render.doc.slides.find((s) => s.id === options.render.slideId)?.layers ?? [];
  const positionOf = (id: string) => layers().findIndex((l: any) => l?.id === id) + 1;

  // The marks wanted by the current stacking; `settle` writes only the difference and undoes, exactly, what it
  // set before and no longer wants.
  let wanted: Array<{ el: Element; attr: string; value: string }> = [];
  const mark = (el: Element, attr: string, value: string) => wanted.push({ el, attr, value });
  const settle = () => {
    const keep: Mark[] = [];
    for (const m of marks) {
      const w = wanted.find((x) => x.el === m.el && x.attr === m.attr);
      if (w && w.value === m.value) keep.push(m);
      else if (m.previous === null) m.el.removeAttribute(m.attr);
      else m.el.setAttribute(m.attr, m.previous);
    }
    for (const w of wanted) {
      if (keep.some((m) => m.el === w.el && m.attr === w.attr)) continue;
      keep.push({ el: w.el, attr: w.attr, previous: w.el.getAttribute(w.attr), value: w.value });
      w.el.setAttribute(w.attr, w.value);
    }
    marks = keep;
    wanted = [];
  };
  const unmarkAll = () => {
    wanted = [];
    settle();
  };

  /** The topmost modal layer and every layer above it. */
  const modalScope = (): HTMLElement[] => {
    let from = -1;
    order.forEach((e, i) => {
      if (e.flags.modal) from = i;
    });
    if (from < 0) return [];
    return order
      .slice(from)
      .map((e) => built.get(e.layer.id)?.element)
      .filter((x): x is HTMLElement => !!x);
  };
  const inScope = (el: Element | null) => {
    const scope = modalScope();
    return !scope.length || (!!el && scope.some((s) => s.contains(el)));
  };
  const inert = (el: Element | null) => !!el?.closest('[inert]');

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Tab' || e.defaultPrevented) return;
    const scope = modalScope();
    if (!scope.length) return;
    const list = scope.flatMap((s) => [s, ...focusableElements(s)]).filter((el) => el.tabIndex >= 0);
    if (!list.length) {
      e.preventDefault();
      scope[scope.length - 1]!.focus({ preventScroll: true });
      return;
    }
    const active = doc.activeElement;
    const i = list.findIndex((el) => el === active);
    const next = e.shiftKey ? (i <= 0 ? list.length - 1 : i - 1) : i < 0 || i === list.length - 1 ? 0 : i + 1;
    e.preventDefault();
    list[next]!.focus({ preventScroll: true });
  };
  root.addEventListener('keydown', onKey, true);

  const buildCard = (section: HTMLElement, layer: any, label: string): Array<() => void> => {
    const cleanup: Array<() => void> = [];
    const host = doc.createElement('div');
    host.className = 'dm-layer-card-host';
    const backdrop = doc.createElement('div');
    backdrop.className = 'dm-layer-backdrop';
    const frame = doc.createElement('div');
    frame.className = 'dm-layer-card-frame';
    // As high as what the learner sees of the scrolling viewport, never more than the whole.
    const viewport = stage.closest('.dm-stage-viewport') as HTMLElement | null;
    const visible = viewport ? Math.min(viewport.clientHeight, stage.clientHeight || viewport.clientHeight) : 0;
    frame.style.height = visible > 0 ? `${visible}px` : '100%';
    frame.style.maxHeight = '100%';
    const card = doc.createElement('div');
    card.className = 'dm-layer-card';
    const close = doc.createElement('button');
    close.type = 'button';
    close.className = 'dm-layer-card-close';
    close.setAttribute('data-ccf-layer-close', '');
    close.setAttribute('aria-label', `Close ${label}`);
    close.textContent = '×';
    close.addEventListener('click', () => onClose(layer.id));
    const body = doc.createElement('div');
    body.className = 'dm-layer-card-body';
    body.setAttribute('data-ccf-layer-card-body', '');
    const done = options.renderBlocks?.(layer.blocks ?? [], body, layer);
    if (done) cleanup.push(done);
    card.append(close, body);
    frame.append(card);
    host.append(backdrop, frame);
    section.append(host);
    return cleanup;
  };

  const build = (layer: any, flags: LayerFlags): Built => {
    const section = doc.createElement('section');
    section.className = 'dm-layer';
    section.setAttribute('data-ccf-layer', layer.id);
    section.tabIndex = -1;
    const label = cardLabel(layer, positionOf(layer.id));
    section.setAttribute('aria-label', label);
    const card = options.pageLayout && Array.isArray(layer.blocks) && layer.blocks.length > 0;
    if (flags.modal) {
      section.setAttribute('role', 'dialog');
      section.setAttribute('aria-modal', 'true');
    } else if (card) section.setAttribute('role', 'dialog');
    else bindTemplateWidgetLayerSemantics(layer, section, options.render);
    Object.assign(section.style, {
      position: 'absolute',
      inset: '0',
      pointerEvents: flags.modal || flags.preventBaseClicks || card ? 'auto' : 'none',
    });
    const background = doc.createElement('div');
    background.className = 'dm-layer-background';
    Object.assign(background.style, { position: 'absolute', inset: '0', pointerEvents: 'none' });
    if (layer.background) applySlideBackground(background, null, layer.background, options.render);
    section.append(background);
    const rendered = renderObjects(layer.objects ?? [], options.render);
    for (const f of rendered.frames) if (!f.style.pointerEvents) f.style.pointerEvents = 'auto';
    section.append(...rendered.frames);
    const cleanup = card ? buildCard(section, layer, label) : [];
    return {
      element: section,
      card,
      returnTo: null,
      media: rendered.media,
      dispose: () => {
        for (const c of cleanup) c();
        rendered.dispose();
      },
    };
  };

  const view: LayerRendering = {
    show(layer, flags) {
      const previous = built.get(layer.id);
      const active = doc.activeElement;
      const returnTo =
        pendingReturn ??
        (previous ? previous.returnTo : active && active !== doc.body && root.contains(active) ? active : null);
      pendingReturn = null;
      if (previous) {
        previous.dispose();
        previous.element.remove();
      }
      const b = build(layer, flags);
      b.returnTo = returnTo;
      built.set(layer.id, b);
      stage.append(b.element);
      if (b.card) {
        const first = focusableElements(b.element).find((el) => !el.hasAttribute('data-ccf-layer-close'));
        (first ?? b.element).focus({ preventScroll: true });
      }
    },
    hide(layerId, restoreFocus) {
      const b = built.get(layerId);
      if (!b) return;
      built.delete(layerId);
      order = order.filter((e) => e.layer.id !== layerId);
      const active = doc.activeElement;
      const held = !!active && b.element.contains(active);
      b.dispose();
      b.element.remove();
      if (!restoreFocus) {
        if (held) pendingReturn = b.returnTo;
        return;
      }
      const nowhere = !active || active === doc.body || !active.isConnected;
      if (!(held || nowhere)) return;
      const target = b.returnTo as HTMLElement | null;
      if (!target || !target.isConnected || !root.contains(target)) return;
      // The inert marks of the remaining layers are settled first, so the check sees what stays.
      view.update(order);
      if (inert(target) || !inScope(target)) return;
      target.focus?.({ preventScroll: true });
    },
    update(entries) {
      order = entries.filter((e) => built.has(e.layer.id));
      wanted = [];
      order.forEach((e, i) => (built.get(e.layer.id)!.element.style.zIndex = String(i + 1)));
      let topBlocking = -1;
      order.forEach((e, i) => {
        if (blocksBelow(e.flags)) topBlocking = i;
      });
      const hidesBase = order.some((e) => e.flags.hideBaseLayer);
      if (topBlocking >= 0) {
        for (const el of [base, ...baseCompanions()]) {
          mark(el, 'inert', '');
          mark(el, 'aria-hidden', 'true');
        }
        for (let i = 0; i < topBlocking; i++) {
          const el = built.get(order[i]!.layer.id)!.element;
          mark(el, 'inert', '');
          mark(el, 'aria-hidden', 'true');
        }
      }
      if (hidesBase) for (const el of [base, ...baseCompanions()]) mark(el, 'data-ccf-layer-hidden-base', '');
      base.style.visibility = hidesBase ? 'hidden' : '';
      for (const el of baseCompanions()) el.style.visibility = hidesBase ? 'hidden' : '';
      const scope = modalScope();
      if (scope.length) {
        // Everything of the player outside the stage's own branch: chrome, header, bar.
        for (let n: Element = stage; n !== root && n.parentElement; n = n.parentElement) {
          for (const sib of [...n.parentElement.children]) {
            if (sib === n || sib.getAttribute('aria-live')) continue;
            if (baseCompanions().includes(sib as HTMLElement)) continue;
            mark(sib, 'inert', '');
          }
          if (n.parentElement === root) break;
        }
      }
      settle();
      if (scope.length) {
        const active = doc.activeElement;
        if (!active || !scope.some((s) => s.contains(active))) {
          const top = scope[0]!;
          const first = focusableElements(top).find((el) => !el.closest('[inert]'));
          (first ?? top).focus({ preventScroll: true });
        }
      }
    },
    media: () => [...built.values()].flatMap((b) => b.media),
    dispose() {
      root.removeEventListener('keydown', onKey, true);
      unmarkAll();
      base.style.visibility = '';
      for (const b of built.values()) {
        b.dispose();
        b.element.remove();
      }
      built.clear();
      order = [];
    },
  };
  return view;
}
