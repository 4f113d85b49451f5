import { resolveColorValue, safeHref } from '../colors';
import type { ObjectDoc } from '../doc';
import { nonBlank, resolveWhenAbsent, type ProfileResolver } from '../profiles/profiles';
import type { RenderOptions } from './options';
import { renderShape } from './shapes';
import { renderTable, renderText } from './text';
import { bindObjectEvents } from './events';
import { applyScriptOverride, bindStateAppearance, stateAppearance } from './appearance';
import { renderMedia, type MediaHandle } from './media';
import { panelVisible, renderWidget, type DrawnPanel } from '../widgets/widgets';
import { bindTemplateWidgetObjectSemantics } from '../widgets/template-semantics';

export interface RenderedObject {
  frame: HTMLElement;
  media: unknown[];
  dispose: () => void;
}

export interface RenderedList {
  frames: HTMLElement[];
  media: unknown[];
  dispose: () => void;
}

export const FOCUS =
  'button, a[href], input, select, textarea, video[controls], audio[controls], iframe[src], iframe[srcdoc], iframe[sandbox~="allow-scripts"], [tabindex]';

export function computeObjectTransform(object: ObjectDoc): string {
  const parts: string[] = [];
  if (typeof object.rotationDeg === 'number') parts.push(`rotate(${object.rotationDeg}deg)`);
  if (object.scale && typeof object.scale.x === 'number' && typeof object.scale.y === 'number') {
    parts.push(`scale(${object.scale.x}, ${object.scale.y})`);
  }
  if (object.flipHorizontal === true) parts.push('scaleX(-1)');
  if (object.flipVertical === true) parts.push('scaleY(-1)');
  return parts.join(' ');
}

export function accessibleName(object: ObjectDoc, resolver: ProfileResolver): string {
  return resolveWhenAbsent(
    resolver,
    [object.accessibility?.altText, nonBlank(object.text?.plain), object.name],
    object.id,
    'accessibleName.whenAbsent',
  );
}

function hiddenByAncestor(el: Element, root: Element): boolean {
  for (let cur: Element | null = el; cur; cur = cur.parentElement) {
    const h = cur as HTMLElement;
    if (h.hidden || h.style?.display === 'none' || h.hasAttribute('inert') || h.getAttribute('aria-hidden') === 'true')
      return true;
    if (cur === root) break;
  }
  return false;
}

export function candidates(root: Element): HTMLElement[] {
  const out: HTMLElement[] = [];
  if (root.matches(FOCUS)) out.push(root as HTMLElement);
  out.push(...(root.querySelectorAll(FOCUS) as NodeListOf<HTMLElement>));
  return out;
}

export function focusableElements(root: Element): HTMLElement[] {
  return candidates(root).filter((el) => {
    if ((el as HTMLButtonElement).disabled) return false;
    const tab = el.getAttribute('tabindex');
    if (tab !== null && Number(tab) < 0) return false;
    return !hiddenByAncestor(el, el.ownerDocument.documentElement);
  });
}

function placeholder(doc: Document, object: ObjectDoc): HTMLElement {
  const el = doc.createElement('div');
  el.className = 'dm-placeholder';
  el.textContent = `[${object.type}: ${object.id}]`;
  el.setAttribute('aria-hidden', 'true');
  Object.assign(el.style, {
    width: '100%',
    height: '100%',
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    fontSize: '12px',
    border: '1px dashed rgba(0, 0, 0, 0.2)',
    color: 'rgba(0, 0, 0, 0.6)',
    boxSizing: 'border-box',
  });
  return el;
}

export function note(doc: Document, text: string): HTMLElement {
  const el = doc.createElement('div');
  el.className = 'dm-unsupported-object';
  el.setAttribute('role', 'note');
  el.textContent = text;
  return el;
}

export function createObjectFrame(
  object: ObjectDoc,
  index: number,
  opts: {
    content?: HTMLElement | null;
    ownerDocument: Document;
    resolver: ProfileResolver;
    managedVisibility?: boolean;
  },
): HTMLElement {
  const doc = opts.ownerDocument;
  if (!doc) throw new Error('createObjectFrame: DOM document is required');
  const frame = doc.createElement('div');
  frame.className = `dm-object-frame dm-object-${object.type}`;
  frame.setAttribute('data-ccf-object', object.id);
  frame.setAttribute('data-ccf-type', object.type);
  const alt = typeof object.accessibility?.altText === 'string' ? object.accessibility.altText.trim() : '';
  if (alt && !['image', 'video', 'audio'].includes(object.type)) {
    frame.setAttribute('role', 'group');
    frame.setAttribute('aria-label', alt);
  }
  if (object.accessibility?.hidden) frame.setAttribute('aria-hidden', 'true');
  // A sized frame never takes its size from its content.
  let css = `position:absolute;contain:${object.bounds ? 'size layout style' : 'layout style'};z-index:${index}`;
  const b = object.bounds;
  // Only numbers go into the declaration text, so no field can add a declaration of its own.
  const numeric = !!b && [b.x, b.y, b.width, b.height].every((v) => typeof v === 'number');
  if (numeric) css += `;left:${b.x}px;top:${b.y}px;width:${b.width}px;height:${b.height}px`;
  // One declaration block is parsed once; a property at a time costs a parse and a style change each.
  frame.style.cssText = css;
  const s = frame.style;
  if (b && !numeric) {
    s.left = `${b.x}px`;
    s.top = `${b.y}px`;
    s.width = `${b.width}px`;
    s.height = `${b.height}px`;
  }
  if (typeof object.opacity === 'number') s.opacity = String(object.opacity);
  const transform = computeObjectTransform(object);
  if (transform) {
    s.transform = transform;
    s.transformOrigin = 'center center';
  }
  if (
    !opts.managedVisibility &&
    opts.resolver.resolve('object.initiallyHidden', object.initiallyHidden).value === true
  ) {
    s.display = 'none';
  }
  frame.append(opts.content ?? placeholder(doc, object));
  return frame;
}

function decoration(object: ObjectDoc, options: RenderOptions): HTMLElement {
  const { objectStyles: _ignored, ...themeWithoutStyles } = (options.theme ?? options.doc?.theme ?? {}) as Record<
    string,
    unknown
  >;
  const deco = renderShape(
    { id: object.id, type: 'shape', bounds: object.bounds, shape: object.shape },
    { ...options, theme: themeWithoutStyles },
  );
  deco.classList.add('dm-object-decoration');
  deco.setAttribute('aria-hidden', 'true');
  Object.assign(deco.style, { position: 'absolute', inset: '0', pointerEvents: 'none' });
  return deco;
}

function withPreset(object: ObjectDoc, options: RenderOptions): ObjectDoc {
  if (typeof object.styleId !== 'string') return object;
  const preset = (options.doc?.objectStyles ?? []).find((p: any) => p?.id === object.styleId);
  if (!preset) return object;
  const out: ObjectDoc = { ...object };
  if (preset.shape) out.shape = { ...preset.shape, ...(object.shape ?? {}) };
  if (preset.textBox) out.textBox = { ...preset.textBox, ...(object.textBox ?? {}) };
  if (preset.image) out.image = { ...preset.image, ...(object.image ?? {}) };
  if (preset.opacity !== undefined && object.opacity === undefined) out.opacity = preset.opacity;
  return out;
}

function webContent(object: ObjectDoc, options: RenderOptions, excludeFocus: boolean): HTMLElement {
  const doc = options.ownerDocument;
  if (object.web?.interaction) {
    return (
      options.renderInteraction?.(object, excludeFocus) ?? note(doc, `Outside interaction unavailable: ${object.id}`)
    );
  }
  const href = safeHref(object.web?.url);
  let parsed: URL | null = null;
  if (href) {
    try {
      parsed = new URL(href, doc.baseURI);
    } catch {
      parsed = null;
    }
  }
  if (!parsed || (parsed.protocol !== 'http:' && parsed.protocol !== 'https:')) {
    return note(doc, `Web content unavailable: ${object.id}`);
  }
  const url = parsed.href;
  const r = options.resolver;
  const name = accessibleName(object, r);
  const wrap = doc.createElement('div');
  wrap.className = 'dm-web-object';
  Object.assign(wrap.style, { width: '100%', height: '100%', position: 'relative' });
  const label = String(r.resolve('webObject.loadLabel').value);
  const button = doc.createElement('button');
  button.type = 'button';
  button.setAttribute('data-ccf-web-control', 'load');
  button.textContent = label;
  button.setAttribute('aria-label', name ? `${label}: ${name}` : label);
  wrap.append(button);
  const newWindow = r.resolve('webObject.openInNewWindow', object.web?.openInNewWindow).value === true;
  let frame: HTMLIFrameElement | null = null;
  if (!newWindow) {
    frame = doc.createElement('iframe');
    frame.title = name;
    frame.setAttribute('sandbox', '');
    frame.setAttribute('referrerpolicy', 'no-referrer');
    Object.assign(frame.style, { width: '100%', height: '100%', border: '0' });
    wrap.append(frame);
  }
  button.addEventListener('click', (e) => {
    e.stopPropagation();
    if (!frame) {
      options.onOpenUrl?.(url, true);
      return;
    }
    const hadFocus = doc.activeElement === button;
    frame.src = url;
    button.hidden = true;
    frame.tabIndex = excludeFocus ? -1 : 0;
    if (hadFocus) frame.focus();
  });
  return wrap;
}

function groupContent(
  object: ObjectDoc,
  options: RenderOptions,
  excludeFocus: boolean,
  cleanups: Array<() => void>,
): HTMLElement {
  const doc = options.ownerDocument;
  const b = object.bounds ?? { x: 0, y: 0, width: 0, height: 0 };
  const content = doc.createElement('div');
  content.className = 'dm-group-content';
  Object.assign(content.style, {
    position: 'absolute',
    left: `${-b.x}px`,
    top: `${-b.y}px`,
    width: `${b.x + b.width}px`,
    height: `${b.y + b.height}px`,
  });
  content.setAttribute('data-ccf-canvas-origin', object.id);
  const children = renderObjects(object.children ?? [], { ...options, excludeFocus });
  // The content spans the canvas from its origin, so only the children may take the pointer.
  content.style.pointerEvents = 'none';
  for (const f of children.frames) f.style.pointerEvents = 'auto';
  content.append(...children.frames);
  cleanups.push(children.dispose);
  if (object.scrollOverflow !== true) return content;
  let lowest = 0;
  for (const c of object.children ?? []) if (c.bounds) lowest = Math.max(lowest, c.bounds.y + c.bounds.height - b.y);
  const extra = Math.max(0, lowest - b.height);
  if (lowest > b.height) {
    content.style.height = `${b.y + lowest}px`;
    content.style.minHeight = `${b.y + lowest}px`;
  }
  const panel = doc.createElement('div');
  panel.className = 'dm-scroll-panel';
  panel.setAttribute('data-ccf-scrolling-panel', object.id);
  Object.assign(panel.style, {
    width: '100%',
    height: '100%',
    overflowX: 'hidden',
    overflowY: 'auto',
    scrollbarGutter: 'stable',
    touchAction: 'pan-y',
    position: 'relative',
  });
  panel.setAttribute('role', 'region');
  panel.setAttribute('aria-label', accessibleName(object, options.resolver));
  panel.tabIndex = excludeFocus ? -1 : 0;
  const record = () => panel.setAttribute('data-ccf-scroll-top', String(panel.scrollTop));
  panel.addEventListener('scroll', record);
  panel.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey) return;
    const page = Math.max(40, panel.clientHeight || b.height || 120);
    const max = Math.max(panel.scrollHeight - panel.clientHeight, extra);
    let top: number | null = null;
    if (e.key === 'ArrowDown') top = panel.scrollTop + 40;
    else if (e.key === 'ArrowUp') top = panel.scrollTop - 40;
    else if (e.key === 'PageDown') top = panel.scrollTop + page;
    else if (e.key === 'PageUp') top = panel.scrollTop - page;
    else if (e.key === 'Home') top = 0;
    else if (e.key === 'End') top = max;
    if (top === null) return;
    e.preventDefault();
    e.stopPropagation();
    panel.scrollTop = Math.max(0, Math.min(max, top));
    panel.setAttribute('data-ccf-scroll-top', String(Math.max(0, Math.min(max, top))));
  });
  panel.append(content);
  return panel;
}

function mediaContent(
  object: ObjectDoc,
  options: RenderOptions,
  excludeFocus: boolean,
  cleanups: Array<() => void>,
  handles: MediaHandle[],
): HTMLElement {
  const h = options.media?.(object, { ...options, excludeFocus }) ?? renderMedia(object, { ...options, excludeFocus });
  handles.push(h);
  cleanups.push(() => h.dispose());
  return h.element;
}

function content(
  object: ObjectDoc,
  options: RenderOptions,
  excludeFocus: boolean,
  cleanups: Array<() => void>,
  handles: MediaHandle[] = [],
): HTMLElement | null {
  const doc = options.ownerDocument;
  const o = { ...options, excludeFocus };
  switch (object.type) {
    case 'image':
    case 'video':
    case 'audio':
      return mediaContent(object, options, excludeFocus, cleanups, handles);
    case 'table':
      return renderTable(object, o);
    case 'text':
      return renderText(object, o);
    case 'shape':
    case 'button':
      return renderShape(object, o);
    case 'vector':
      return object.image ? mediaContent(object, options, excludeFocus, cleanups, handles) : renderShape(object, o);
    case 'textEntry':
    case 'slider':
    case 'dial':
    case 'checkbox':
    case 'radioButton':
    case 'dropdown':
      return options.renderInput ? options.renderInput(object, o) : note(doc, `Input not rendered: ${object.id}`);
    case 'group':
      return groupContent(object, options, excludeFocus, cleanups);
    case 'webObject':
      return webContent(object, options, excludeFocus);
    case 'widget': {
      const w = renderWidget(object, {
        ...o,
        renderPanel: (panel, host) => renderWidgetPanel(panel, host, o),
      });
      handles.push(...(w.media as MediaHandle[]));
      cleanups.push(w.dispose);
      return w.element;
    }
    case 'other': {
      const el = doc.createElement('div');
      el.className = 'dm-unsupported-object';
      el.setAttribute('data-ccf-unsupported', object.nativeKind ?? object.type);
      el.setAttribute('aria-hidden', 'true');
      return el;
    }
    default:
      return null;
  }
}

const INPUT_TYPES = new Set(['textEntry', 'slider', 'dial', 'checkbox', 'radioButton', 'dropdown']);

type LinkLook = { color?: unknown; underline?: boolean; highlightColor?: unknown; bold?: boolean; italic?: boolean };

/** Focus before hover before visited before normal, written on the text root and its spans. */
function wireObjectLinkStates(
  frame: HTMLElement,
  states: Record<string, LinkLook | undefined>,
  options: RenderOptions,
) {
  let focused = false;
  let hovered = false;
  let visited = false;
  const theme = options.theme ?? options.doc?.theme;
  const paint = () => {
    const state = focused ? 'focus' : hovered ? 'hover' : visited ? 'visited' : 'normal';
    frame.setAttribute('data-ccf-link-state', state);
    if (visited) frame.setAttribute('data-ccf-link-visited', 'true');
    const merged: LinkLook = { ...(states.normal ?? {}) };
    if (visited) Object.assign(merged, states.visited ?? {});
    if (focused) Object.assign(merged, states.focus ?? states.visited ?? {});
    else if (hovered) Object.assign(merged, states.hover ?? states.visited ?? {});
    const textRoot = frame.querySelector<HTMLElement>('.dm-shape-text') ?? frame;
    const color = resolveColorValue(merged.color, theme) ?? '';
    const highlight = resolveColorValue(merged.highlightColor, theme) ?? '';
    const underline = merged.underline === undefined ? '' : merged.underline ? 'underline' : 'none';
    textRoot.style.color = color;
    textRoot.style.textDecoration = underline;
    textRoot.style.backgroundColor = highlight;
    textRoot.style.fontWeight = merged.bold === undefined ? '' : merged.bold ? 'bold' : 'normal';
    textRoot.style.fontStyle = merged.italic === undefined ? '' : merged.italic ? 'italic' : 'normal';
    for (const span of textRoot.querySelectorAll<HTMLElement>('span')) {
      if (color) span.style.color = color;
      if (underline) span.style.textDecoration = underline;
      if (highlight) span.style.backgroundColor = highlight;
    }
  };
  frame.addEventListener('pointerenter', () => {
    hovered = true;
    paint();
  });
  frame.addEventListener('pointerleave', () => {
    hovered = false;
    paint();
  });
  frame.addEventListener('focusin', () => {
    focused = true;
    paint();
  });
  frame.addEventListener('focusout', () => {
    focused = false;
    paint();
  });
  paint();
  return {
    visit() {
      visited = true;
      paint();
    },
  };
}

export function renderObject(source: ObjectDoc, index: number, options: RenderOptions): RenderedObject {
  const doc = options.ownerDocument;
  const r = options.resolver;
  const object = options.states
    ? applyScriptOverride(
        stateAppearance(source, options.states.get(source.id), options.getBreakpoint?.(), options.doc?.objectStyles),
        options.scriptOverrides?.get?.(source.id),
      )
    : withPreset(source, options);
  const acc = source.accessibility ?? {};
  const excludeFocus = options.excludeFocus === true || acc.hidden === true;
  const cleanups: Array<() => void> = [];
  const handles: MediaHandle[] = [];
  const body = content(object, options, excludeFocus, cleanups, handles);
  const frame = createObjectFrame(object, index, {
    content: body,
    ownerDocument: doc,
    resolver: r,
    managedVisibility: !!options.visibility,
  });
  if (typeof source.placeholderRole === 'string')
    frame.setAttribute('data-ccf-placeholder-role', source.placeholderRole);
  if (typeof source.styleId === 'string') frame.setAttribute('data-ccf-object-style', source.styleId);
  const inner = frame.firstElementChild as HTMLElement | null;
  let focusable: boolean | undefined;
  const hasFocusable = () => (focusable ??= !!inner && candidates(inner).length > 0);
  const name = () => accessibleName(source, r);
  // Accessibility.
  const hasPlain = !!nonBlank(object.text?.plain);
  if (
    typeof acc.altText === 'string' &&
    acc.altText &&
    !hasPlain &&
    !['image', 'video', 'audio'].includes(object.type)
  ) {
    frame.setAttribute('role', 'group');
    frame.setAttribute('aria-label', acc.altText);
  } else if (hasPlain && frame.getAttribute('role') === 'group') {
    frame.removeAttribute('role');
    frame.removeAttribute('aria-label');
  }
  if (typeof acc.role === 'string') {
    frame.setAttribute('data-ccf-role', acc.role);
    if (acc.role === 'none') {
      frame.setAttribute('role', 'none');
      frame.removeAttribute('aria-label');
    }
    if (acc.role === 'caption' && inner) {
      const figure = doc.createElement('figure');
      Object.assign(figure.style, { margin: '0', width: '100%', height: '100%' });
      const cap = doc.createElement('figcaption');
      Object.assign(cap.style, { width: '100%', height: '100%' });
      inner.replaceWith(figure);
      cap.append(inner);
      figure.append(cap);
    }
    if (acc.role === 'button' || acc.role === 'link') {
      if (!hasFocusable()) {
        frame.setAttribute('role', acc.role);
        frame.tabIndex = 0;
        frame.setAttribute('aria-label', name());
      } else {
        frame.setAttribute('data-ccf-native-control-role', acc.role);
      }
    }
  }
  const events = options.activationEvents?.(source.id);
  const authored = events && events.size > 0;
  let keyboardTarget = false;
  if (authored && !hasFocusable() && acc.role !== 'none') {
    keyboardTarget = true;
    frame.setAttribute('role', typeof acc.role === 'string' && acc.role !== 'caption' ? acc.role : 'button');
    frame.tabIndex = 0;
    frame.setAttribute('aria-label', name());
    if (acc.role === 'heading' && typeof acc.headingLevel === 'number')
      frame.setAttribute('aria-level', String(acc.headingLevel));
  }
  // Object link.
  const link = source.link;
  if (link) {
    const href = typeof link.url === 'string' ? safeHref(link.url) : null;
    const valid = typeof link.slideId === 'string' || !!href;
    if (typeof link.slideId === 'string') frame.setAttribute('data-ccf-object-link-slide', link.slideId);
    else if (href) frame.setAttribute('data-ccf-object-link-url', href);
    else if (typeof link.url === 'string') frame.setAttribute('data-ccf-dropped-link', link.url);
    if (valid) {
      if (!hasFocusable() && acc.role !== 'none' && !keyboardTarget) {
        frame.setAttribute('role', typeof acc.role === 'string' ? acc.role : 'link');
        frame.tabIndex = 0;
        frame.setAttribute('aria-label', name());
      }
      frame.setAttribute('data-ccf-link-state', 'normal');
      const paintLink = link.states ? wireObjectLinkStates(frame, link.states, options) : null;
      const activate = (e: Event) => {
        const a = (e.target as Element | null)?.closest?.('a[href]');
        if (a && frame.contains(a)) return;
        frame.setAttribute('data-ccf-link-visited', 'true');
        paintLink?.visit();
        if (typeof link.slideId === 'string') options.onNavigate?.(link.slideId);
        else if (href) options.onOpenUrl?.(href, link.openInNewWindow !== false);
      };
      frame.addEventListener('click', activate);
      frame.addEventListener('keydown', (e) => {
        if (e.target === frame && e.key === 'Enter' && frame.getAttribute('role') === 'link') activate(e);
      });
    }
  }
  if (
    object.type === 'other' &&
    ['button', 'link'].includes(frame.getAttribute('role') ?? '') &&
    !frame.getAttribute('aria-label')
  ) {
    frame.setAttribute(
      'aria-label',
      String(r.resolve('player.labels.unsupportedControl', options.doc?.player?.labels?.unsupportedControl).value),
    );
  }
  if (acc.hidden) {
    if (object.type === 'widget') {
      frame.addEventListener('pointerdown', (e) => e.preventDefault());
      frame.addEventListener('focusin', (e) => {
        (e.target as HTMLElement).blur?.();
        (frame.closest('.dm-stage') as HTMLElement | null)?.focus();
      });
    } else {
      frame.setAttribute('inert', '');
    }
    frame.setAttribute('aria-hidden', 'true');
    for (const el of candidates(frame)) el.tabIndex = -1;
  }
  if (typeof acc.tabOrder === 'number') frame.setAttribute('data-ccf-tab-order', String(acc.tabOrder));
  if (
    !options.states &&
    object.shape &&
    !['shape', 'button'].includes(object.type) &&
    !(object.type === 'vector' && !object.image)
  ) {
    // Text boxes, inputs and pictures with a shape style get the shape painted around them.
    const deco = decoration(object, options);
    const fill = object.shape.fill;
    if (fill && fill.type !== 'none') frame.prepend(deco);
    else frame.append(deco);
  }
  if (options.states) {
    const states = options.states;
    let inner = body;
    cleanups.push(
      bindStateAppearance(
        source,
        frame,
        body,
        handles,
        {
          states,
          scriptOverrides: options.scriptOverrides ?? null,
          getBreakpoint: options.getBreakpoint,
          objectStyles: options.doc?.objectStyles,
          fontScalePercent: options.doc?.theme?.fontScalePercent,
          visibility: options.visibility ?? null,
          transform: (a) => computeObjectTransform(a),
          decorate: (a) =>
            a.shape && !['shape', 'button'].includes(a.type) && !(a.type === 'vector' && !a.image)
              ? decoration(a, options)
              : null,
          textOverlay: (a) => renderText(a, { ...options, excludeFocus, skipAutoFit: true }),
          renderStateObjects: (objects) => renderObjects(objects, { ...options, excludeFocus }),
          repaint: (a, changes) => {
            if (!inner) return;
            if (['shape', 'button'].includes(a.type) || (a.type === 'vector' && !a.image)) {
              renderShape(a, { ...options, excludeFocus, target: inner, preserveText: !changes.text });
            } else if (a.type === 'text' && changes.text) {
              const next = renderText(a, { ...options, excludeFocus });
              inner.replaceWith(next);
              inner = next;
            } else if ((a.type === 'image' || (a.type === 'vector' && a.image)) && changes.image) {
              for (const h of handles.splice(0)) h.dispose();
              const next = mediaContent(a, options, excludeFocus, cleanups, handles);
              inner.replaceWith(next);
              inner = next;
            }
          },
        },
        () => undefined,
      ),
    );
  }
  if (options.visibility) cleanups.push(options.visibility.bind(source.id, frame));
  cleanups.push(bindTemplateWidgetObjectSemantics(source, frame, body, options));
  const handled = events ?? new Set<string>();
  const activation: 'click' | 'doubleClick' | null = keyboardTarget
    ? handled.has('click')
      ? 'click'
      : handled.has('doubleClick')
        ? 'doubleClick'
        : null
    : null;
  const states = options.states;
  if (!options.withoutObjectEvents)
    cleanups.push(
      bindObjectEvents(frame, {
        objectId: source.id,
        activationEvent: keyboardTarget ? activation : undefined,
        input: INPUT_TYPES.has(object.type),
        handles: handled,
        fire: (i) => options.onObjectEvent?.(i),
        gesture: states
          ? (g) => {
              if (options.allowGesture && !options.allowGesture(source.id)) return;
              states.gesture(source.id, g);
              options.onStateGesture?.();
            }
          : undefined,
      }),
    );
  if (excludeFocus) for (const el of candidates(frame)) el.tabIndex = -1;
  const created = options.onObjectCreated?.(source, frame);
  if (typeof created === 'function') cleanups.push(created);
  let disposed = false;
  return {
    frame,
    media: handles,
    dispose() {
      if (disposed) return;
      disposed = true;
      options.onObjectDisposed?.(source.id);
      for (const c of cleanups.splice(0)) c();
    },
  };
}

export function renderObjectsBatched(objects: ObjectDoc[], options: RenderOptions): RenderedList {
  const rendered = objects.map((o, i) => renderObject(o, i, options));
  const frames = rendered.map((r) => r.frame);
  // Without an authored tab order the sort keeps drawing order: no frame need be searched.
  if (objects.some((o) => typeof o?.accessibility?.tabOrder === 'number')) {
    const focusable = rendered.map((r) => focusableElements(r.frame).length > 0 || r.frame.tabIndex >= 0);
    const positions: number[] = [];
    const sorted: Array<{ r: RenderedObject; order: number | undefined; i: number }> = [];
    rendered.forEach((r, i) => {
      if (!focusable[i]) return;
      positions.push(i);
      const order = objects[i]?.accessibility?.tabOrder;
      sorted.push({ r, order: typeof order === 'number' ? order : undefined, i });
    });
    sorted.sort((a, b) => {
      if (a.order !== undefined && b.order !== undefined) return a.order - b.order || a.i - b.i;
      if (a.order !== undefined) return -1;
      if (b.order !== undefined) return 1;
      return a.i - b.i;
    });
    positions.forEach((pos, k) => {
      frames[pos] = sorted[k]!.r.frame;
    });
  }
  return {
    frames,
    media: rendered.flatMap((r) => r.media),
    dispose() {
      for (const r of rendered) r.dispose();
    },
  };
}

export function renderObjects(objects: ObjectDoc[], options: RenderOptions): RenderedList {
  return options.visibility
    ? options.visibility.batch(() => renderObjectsBatched(objects, options))
    : renderObjectsBatched(objects, options);
}

/** Draws a widget panel: blocks as a reading column, objects at canvas coordinates; callbacks only while shown. */
export function renderWidgetPanel(panel: any, host: HTMLElement, options: RenderOptions): DrawnPanel {
  const visible = () => panelVisible(host);
  const gated = <A extends unknown[]>(fn: ((...a: A) => void) | undefined) =>
    fn ? (...a: A) => (visible() ? fn(...a) : undefined) : undefined;
  const opts: RenderOptions = {
    ...options,
    onObjectEvent: gated(options.onObjectEvent),
    onInputValueChanged: gated(options.onInputValueChanged),
    onInputLostFocus: gated(options.onInputLostFocus),
    onMediaEnded: gated(options.onMediaEnded),
    onNavigate: gated(options.onNavigate),
    onOpenUrl: gated(options.onOpenUrl),
    onDownload: gated(options.onDownload),
  };
  if (Array.isArray(panel?.blocks)) {
    if (!options.blockRenderer) {
      host.append(note(options.ownerDocument, `Panel content unavailable: ${String(panel.id)}`));
      return { media: [], dispose: () => undefined };
    }
    const gap = Number(options.resolver.resolve('blocks.gapPx').value);
    Object.assign(host.style, { display: 'flex', flexDirection: 'column', gap: `${gap}px` });
    const drawn = options.blockRenderer(panel.blocks, { ...opts, inWidgetPanel: true });
    host.append(...drawn.frames);
    return drawn;
  }
  const objects: ObjectDoc[] = Array.isArray(panel?.objects) ? panel.objects : [];
  const drawn = renderObjects(objects, opts);
  host.append(...drawn.frames);
  // On a canvas the origin keeps canvas coordinates; in a lesson the host is sized to hold its objects.
  if (!host.hasAttribute('data-ccf-canvas-origin')) {
    let right = 0;
    let bottom = 0;
    for (const o of objects) {
      if (!o?.bounds) continue;
      right = Math.max(right, o.bounds.x + o.bounds.width);
      bottom = Math.max(bottom, o.bounds.y + o.bounds.height);
    }
    Object.assign(host.style, {
      position: 'relative',
      width: `${options.doc?.canvas?.width ?? right}px`,
      height: `${options.doc?.canvas?.height ?? bottom}px`,
      maxWidth: '100%',
      overflow: 'auto',
    });
  }
  return drawn;
}
