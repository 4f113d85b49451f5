import type { ObjectDoc } from '../doc';
import { pointToPixel } from '../colors';

type Fill = Record<string, any> | undefined;
const isObj = (v: unknown): v is Record<string, any> => !!v && typeof v === 'object' && !Array.isArray(v);
const mergeFields = (base: any, over: any) => (isObj(base) && isObj(over) ? { ...base, ...over } : (over ?? base));

/** A state's fill over the object's: same-kind gradients and image fills merge, anything else is replaced whole. */
export function inheritedFill(base: Fill, overlay: Fill): Fill {
  if (!isObj(base) || !isObj(overlay) || base.type !== overlay.type) return overlay;
  if (overlay.type === 'gradient') {
    const bg = base.gradient ?? {};
    const og = overlay.gradient ?? {};
    const baseKind = bg.kind ?? 'linear';
    const overKind = og.kind ?? 'linear';
    if (baseKind !== overKind) return overlay;
    const out: Record<string, any> = { ...base, ...overlay };
    if (isObj(base.gradient) || isObj(overlay.gradient)) out.gradient = { ...bg, ...og };
    return out;
  }
  if (overlay.type === 'image') return { ...base, ...overlay };
  return overlay;
}

function mergeShape(base: any, over: any): any {
  if (!isObj(over)) return base;
  if (!isObj(base)) return { ...over };
  const out: Record<string, any> = { ...base, ...over };
  if (base.fill !== undefined && over.fill !== undefined) out.fill = inheritedFill(base.fill, over.fill);
  for (const k of ['stroke', 'shadow', 'glow'])
    if (isObj(base[k]) && isObj(over[k])) out[k] = { ...base[k], ...over[k] };
  return out;
}

/** The object with its named style preset underneath; the object's own values always win. */
export function applyObjectStylePreset(object: ObjectDoc, objectStyles: any[] | undefined): ObjectDoc {
  const out: ObjectDoc = { ...object };
  if (typeof object.styleId !== 'string' || !Array.isArray(objectStyles)) return out;
  const preset = objectStyles.find((p) => p?.id === object.styleId);
  if (!preset) return out;
  if (preset.opacity !== undefined && object.opacity === undefined) out.opacity = preset.opacity;
  if (isObj(preset.textBox)) {
    const tb: Record<string, any> = { ...preset.textBox, ...(object.textBox ?? {}) };
    if (isObj(preset.textBox.marginsPx) && isObj(object.textBox?.marginsPx))
      tb.marginsPx = { ...preset.textBox.marginsPx, ...object.textBox.marginsPx };
    out.textBox = tb;
  }
  if (isObj(preset.image) && isObj(object.image)) {
    const im: Record<string, any> = { ...preset.image, ...object.image };
    if (isObj(preset.image.crop) && isObj(object.image.crop)) im.crop = { ...preset.image.crop, ...object.image.crop };
    out.image = im;
  }
  if (isObj(preset.shape)) out.shape = mergeShape(preset.shape, object.shape);
  return out;
}

function overlayState(a: ObjectDoc, state: any): ObjectDoc {
  if (!isObj(state)) return a;
  const out: ObjectDoc = { ...a };
  if (state.text !== undefined) out.text = state.text;
  if (state.bounds !== undefined) out.bounds = state.bounds;
  if (state.opacity !== undefined) out.opacity = state.opacity;
  if (isObj(state.image)) out.image = { ...(a.image ?? {}), ...state.image };
  if (['fill', 'stroke', 'shadow', 'glow'].some((k) => state[k] !== undefined)) {
    const shape: Record<string, any> = { ...(a.shape ?? {}) };
    if (state.fill !== undefined) shape.fill = inheritedFill(shape.fill, state.fill);
    for (const k of ['stroke', 'shadow', 'glow'])
      if (state[k] !== undefined) shape[k] = mergeFields(shape[k], state[k]);
    out.shape = shape;
  }
  return out;
}

/** How an object looks in a state: preset, the normal state, the given state, then the breakpoint's bounds. */
export function stateAppearance(
  object: ObjectDoc,
  state: any,
  breakpoint: { id?: string } | null | undefined,
  objectStyles?: any[],
): ObjectDoc {
  let a = applyObjectStylePreset(object, objectStyles);
  const normal = (Array.isArray(object.states) ? object.states : []).find((s: any) => s?.builtIn === 'normal');
  if (normal) a = overlayState(a, normal);
  if (state) a = overlayState(a, state);
  const bp = breakpoint?.id
    ? (object.breakpointOverrides ?? []).find((o: any) => o?.breakpointId === breakpoint.id)
    : undefined;
  if (bp?.bounds) a.bounds = bp.bounds;
  return a;
}

/** A plain script text in the shape of the text it replaces. */
export function scriptedText(baseText: any, value: string): any {
  const out: Record<string, any> = { plain: value };
  if (baseText?.direction !== undefined) out.direction = baseText.direction;
  const paragraphs = Array.isArray(baseText?.paragraphs) ? baseText.paragraphs : [];
  if (!paragraphs.length) return out;
  const { runs, ...first } = paragraphs[0] ?? {};
  const styled = (Array.isArray(runs) ? runs : []).find((r: any) => isObj(r?.style));
  out.paragraphs = value
    .split(/\r\n|\r|\n/)
    .map((line) => ({ ...first, runs: [styled ? { text: line, style: styled.style } : { text: line }] }));
  return out;
}

export function applyScriptOverride(
  appearance: ObjectDoc,
  override: Record<string, any> | undefined | null,
): ObjectDoc {
  if (!override) return appearance;
  const out: ObjectDoc = { ...appearance };
  if (appearance.bounds) {
    const b = { ...appearance.bounds };
    for (const k of ['x', 'y', 'width', 'height'] as const) if (typeof override[k] === 'number') b[k] = override[k];
    out.bounds = b;
  }
  if (override.opacity !== undefined) out.opacity = override.opacity;
  if (override.rotationDeg !== undefined) out.rotationDeg = override.rotationDeg;
  if (typeof override.text === 'string') out.text = scriptedText(appearance.text, override.text);
  return out;
}

export interface AppearanceSources {
  states: { get(id: string): any; name(id: string): string | null; subscribe(id: string, cb: () => void): () => void };
  scriptOverrides?: {
    get(id: string): any;
    revision(id: string): number;
    subscribe(id: string, cb: () => void): () => void;
  } | null;
  getBreakpoint?: () => any;
  objectStyles?: any[];
  fontScalePercent?: number;
  visibility?: { refresh(): void } | null;
  /** Draws new content for an appearance in place of the old one (shapes in place, text boxes, media). */
  repaint?: (appearance: ObjectDoc, changes: { text: boolean; image: boolean }) => void;
  /** Draws the decoration behind or in front of non-shape objects. */
  decorate?: (appearance: ObjectDoc) => HTMLElement | null;
  /** Draws a text box covering the frame. */
  textOverlay?: (appearance: ObjectDoc) => HTMLElement | null;
  /** Draws a state's extra objects; returns the elements and their clean-up. */
  renderStateObjects?: (objects: ObjectDoc[]) => { frames: HTMLElement[]; dispose(): void };
  imageLayer?: (appearance: ObjectDoc, host: HTMLElement) => (() => void) | null;
  transform?: (appearance: ObjectDoc) => string;
  paintEpoch?: (epoch: number) => void;
}

const CONTENT_TYPES = new Set(['shape', 'button']);
const DRAWN_LEAVES = new Set(['text', 'shape', 'button', 'table']);

/** Keeps a drawn frame in step with the object's state, breakpoint and script override, repainting only on a new signature. */
export function bindStateAppearance(
  source: ObjectDoc,
  frame: HTMLElement,
  _content: HTMLElement | null,
  _media: unknown[],
  options: AppearanceSources,
  retireInitialPaint: () => void,
): () => void {
  const id = source.id;
  const wasHidden = frame.hidden;
  const wasInert = frame.hasAttribute('inert');
  const wasAriaDisabled = frame.getAttribute('aria-disabled');
  const ownControls = () =>
    [...frame.querySelectorAll<HTMLButtonElement>('button, input, select, textarea')].filter(
      (c) => c.closest('[data-ccf-object]') === frame,
    );
  // With a visibility controller the controls are its to enable; only without one are they read here.
  const selfDisabled = new Set(options.visibility ? [] : ownControls().filter((c) => c.disabled));
  const choice = source.type === 'checkbox' || source.type === 'radioButton';
  // Only a choice compares a state's text with the text it was drawn with.
  const firstText = choice
    ? JSON.stringify(
        stateAppearance(source, options.states.get(id), options.getBreakpoint?.(), options.objectStyles).text ?? null,
      )
    : null;
  const baseSizes = new WeakMap<HTMLElement, string>();
  const anyStateImage = (Array.isArray(source.states) ? source.states : []).some((s: any) => isObj(s?.image));
  const isImage = source.type === 'image' || (source.type === 'vector' && !!source.image);
  let last: string | null = null;
  let lastName: string | null | undefined;
  let lastScriptText: string | undefined;
  let lastText: string | undefined;
  let lastImage: string | undefined;
  let lastLook: string | undefined;
  let lastPt: number | null = null;
  // Only a breakpoint's own text size is written back; an object without one keeps its elements' sizes.
  const scalesText = (source.breakpointOverrides ?? []).some((o: any) => typeof o?.fontSizePt === 'number');
  let lastRole: string | undefined;
  let rotating = false;
  let epoch = 0;
  let first = true;
  let released = false;
  let decoration: HTMLElement | null = null;
  let overlay: HTMLElement | null = null;
  let stateHost: HTMLElement | null = null;
  let stateObjects: { dispose(): void } | null = null;
  let imageLayer: (() => void) | null = null;
  // What the first paint was drawn from: its strings are made when a later update compares with them,
  // not for every object before the first frame.
  let drawn: { parts: unknown[]; appearance: ObjectDoc } | null = null;
  const settle = () => {
    if (!drawn) return;
    const { parts, appearance } = drawn;
    drawn = null;
    last = JSON.stringify(parts);
    lastText = JSON.stringify(appearance.text ?? null);
    lastImage = JSON.stringify(appearance.image ?? null);
    lastLook = JSON.stringify([appearance.shape ?? null, appearance.textBox ?? null, lastText, lastImage]);
  };

  const update = () => {
    if (released) return;
    settle();
    const state = options.states.get(id);
    const name = options.states.name(id);
    const bp = options.getBreakpoint?.() ?? null;
    const bpOverride = bp?.id
      ? ((source.breakpointOverrides ?? []).find((o: any) => o?.breakpointId === bp.id) ?? null)
      : null;
    const override = options.scriptOverrides?.get(id);
    const revision = options.scriptOverrides?.revision(id) ?? 0;
    const parts = [name, bpOverride, revision];
    if (!first) {
      const signature = JSON.stringify(parts);
      if (signature === last) return;
      last = signature;
    }
    const appearance = applyScriptOverride(stateAppearance(source, state, bp, options.objectStyles), override);
    const scriptText = typeof override?.text === 'string' ? override.text : undefined;
    const nameChanged = name !== lastName;
    const text = first ? '' : JSON.stringify(appearance.text ?? null);
    const image = first ? '' : JSON.stringify(appearance.image ?? null);
    if (first || nameChanged || scriptText !== lastScriptText) {
      epoch += 1;
      options.paintEpoch?.(epoch);
    }
    const s = frame.style;
    // The frame was drawn from this same appearance; writing it again on the first paint changes nothing.
    if (appearance.bounds && !first) {
      s.left = `${appearance.bounds.x}px`;
      s.top = `${appearance.bounds.y}px`;
      s.width = `${appearance.bounds.width}px`;
      s.height = `${appearance.bounds.height}px`;
    }
    if (!first) s.opacity = typeof appearance.opacity === 'number' ? String(appearance.opacity) : '';
    const scriptRotates = override?.rotationDeg !== undefined;
    if ((scriptRotates || rotating) && options.transform) s.transform = options.transform(appearance);
    rotating = scriptRotates;
    // A state that changes only geometry or opacity has nothing new to paint.
    const look = first ? '' : JSON.stringify([appearance.shape ?? null, appearance.textBox ?? null, text, image]);
    let repainted = false;
    if (!first && (nameChanged || scriptText !== lastScriptText) && look !== lastLook) {
      repainted = true;
      retireInitialPaint();
      options.repaint?.(appearance, { text: text !== lastText, image: image !== lastImage });
    }
    if (!CONTENT_TYPES.has(source.type) && (first || nameChanged)) {
      decoration?.remove();
      overlay?.remove();
      decoration = overlay = null;
      if (appearance.shape && options.decorate && !isImage) {
        decoration = options.decorate(appearance);
        if (decoration) {
          const fill = appearance.shape.fill;
          if (fill && fill.type !== 'none') frame.prepend(decoration);
          else frame.append(decoration);
        }
      }
      const own = isObj(state) && state.text !== undefined;
      if (
        own &&
        source.type !== 'text' &&
        (!choice || JSON.stringify(state.text) !== firstText) &&
        options.textOverlay
      ) {
        overlay = options.textOverlay(appearance);
        if (overlay) {
          overlay.classList.add('dm-state-text');
          Object.assign(overlay.style, { position: 'absolute', inset: '0' });
          if (choice) overlay.style.pointerEvents = 'none';
          frame.append(overlay);
        }
      }
    }
    if (!isImage && anyStateImage && (first || image !== lastImage)) {
      imageLayer?.();
      imageLayer = appearance.image?.assetId && options.imageLayer ? options.imageLayer(appearance, frame) : null;
    }
    if (nameChanged) {
      stateObjects?.dispose();
      stateHost?.remove();
      stateObjects = null;
      stateHost = null;
      const extra = isObj(state) && Array.isArray(state.objects) ? state.objects : [];
      if (extra.length && options.renderStateObjects) {
        stateHost = frame.ownerDocument.createElement('div');
        stateHost.className = 'dm-state-objects';
        stateHost.setAttribute('data-ccf-canvas-origin', id);
        Object.assign(stateHost.style, { position: 'absolute', inset: '0' });
        const drawn = options.renderStateObjects(extra);
        stateHost.append(...drawn.frames);
        stateObjects = drawn;
        frame.append(stateHost);
      }
    }
    // A drawn text, shape or table holds no canvas origin of its own until a state adds its objects.
    if (appearance.bounds && (!first || stateHost || !DRAWN_LEAVES.has(source.type))) {
      for (const el of frame.querySelectorAll<HTMLElement>('[data-ccf-canvas-origin]')) {
        if (el.parentElement?.closest('[data-ccf-object]') !== frame) continue;
        el.style.left = `${-appearance.bounds.x}px`;
        el.style.top = `${-appearance.bounds.y}px`;
      }
    }
    const role = isObj(state) ? state.builtIn : undefined;
    // Visibility depends on the hidden and disabled roles only; other moves leave it as it is.
    const gates = role === 'hidden' || role === 'disabled' || lastRole === 'hidden' || lastRole === 'disabled';
    if (options.visibility) {
      if (first || gates) options.visibility.refresh();
    } else {
      frame.hidden = wasHidden || role === 'hidden';
      if (frame.hidden || wasInert) frame.setAttribute('inert', '');
      else frame.removeAttribute('inert');
      if (role === 'disabled') frame.setAttribute('aria-disabled', 'true');
      else if (wasAriaDisabled === null) frame.removeAttribute('aria-disabled');
      else frame.setAttribute('aria-disabled', wasAriaDisabled);
      for (const c of ownControls()) c.disabled = role === 'disabled' || selfDisabled.has(c);
    }
    if (name === null) frame.removeAttribute('data-ccf-state');
    else frame.setAttribute('data-ccf-state', name);
    const pt = typeof bpOverride?.fontSizePt === 'number' ? bpOverride.fontSizePt : null;
    if (scalesText && (first || repainted || pt !== lastPt)) {
      const own = [frame, ...frame.querySelectorAll<HTMLElement>('*')].filter(
        (el) => el === frame || el.closest('[data-ccf-object]') === frame,
      );
      const size = pt === null ? null : `${pointToPixel(pt, options.fontScalePercent)}px`;
      for (const el of own) {
        let base = baseSizes.get(el);
        if (base === undefined) {
          base = el.style.fontSize;
          baseSizes.set(el, base);
          // Just read at its base size: writing that back would change nothing.
          if (size === null) continue;
        }
        el.style.fontSize = size ?? base;
      }
    }
    lastPt = pt;
    lastRole = role;
    lastText = text;
    lastLook = look;
    lastImage = image;
    lastScriptText = scriptText;
    lastName = name;
    if (first) drawn = { parts, appearance };
    first = false;
  };
  const offState = options.states.subscribe(id, update);
  const offScript = options.scriptOverrides?.subscribe(id, update);
  update();
  return () => {
    if (released) return;
    released = true;
    epoch += 1;
    options.paintEpoch?.(epoch);
    offState();
    offScript?.();
    stateObjects?.dispose();
    imageLayer?.();
    stateHost?.remove();
    decoration?.remove();
    overlay?.remove();
  };
}
