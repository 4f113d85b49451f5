import type { SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import { focusableElements } from '../render/objects';

export const LIGHTBOX_Z_INDEX = 2147483647;
/** One open shows the first slide and at most this many replacements. */
export const MAX_LIGHTBOX_REPLACEMENTS = 15;

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface LightboxOpenOptions {
  actionType?: string;
  pauseBaseTimeline?: boolean;
  /** Marks the dialog as a video overlay. */
  video?: boolean;
  configure?: (dialog: HTMLElement, content: HTMLElement) => (() => void) | void;
}

export interface MountedChild {
  currentSlideId(): string | null;
  dispose(): void;
}

export interface LightboxHooks {
  root(): HTMLElement | null;
  baseSlideId(): string | null;
  slides: SlideDoc[];
  resolver: ProfileResolver;
  emit: Emit;
  /** Holds the base timelines and attempt timers; returns the release. */
  suspend(): () => void;
  closed(): void;
  mount(host: HTMLElement, slide: SlideDoc, options: LightboxOpenOptions): MountedChild;
}

export interface LightboxController {
  readonly active: boolean;
  open(targetSlideId: string, scopeSlideId: string, triggerId: string | null, options?: LightboxOpenOptions): boolean;
  close(restoreFocus?: boolean): void;
  showTitle(slideId: string): void;
}

interface Request {
  target: string;
  scope: string;
  triggerId: string | null;
  options: LightboxOpenOptions;
}

export function createLightboxController(hooks: LightboxHooks): LightboxController {
  const { resolver, emit } = hooks;
  let backdrop: HTMLElement | null = null;
  let dialog: HTMLElement | null = null;
  let content: HTMLElement | null = null;
  let closeButton: HTMLElement | null = null;
  let child: MountedChild | null = null;
  let shownSlideId: string | null = null;
  let lastChildSlide: string | null = null;
  let returnFocus: Element | null = null;
  let release: (() => void) | null = null;
  let unconfigure: (() => void) | null = null;
  let marks: Array<{ el: Element; attr: string; previous: string | null }> = [];
  let rootPosition: string | null = null;
  let mounting = false;
  let pending: Request | null = null;
  const listeners: Array<() => void> = [];

  const slideOf = (id: string) => hooks.slides.find((s) => s.id === id);
  const positionOf = (id: string) => hooks.slides.findIndex((s) => s.id === id) + 1;
  const percent = (key: string) => {
    const v = Number(resolver.resolve(key).value);
    return Number.isFinite(v) && v > 0 ? Math.min(100, v) : 90;
  };
  const refuse = (r: Request, problem: string) => {
    emit({
      type: 'actionSkipped',
      action: r.options.actionType ?? 'lightboxSlide',
      reason: 'invalid',
      slideId: r.scope,
      triggerId: r.triggerId,
      detail: { target: r.target, problem },
    });
    return false;
  };

  const build = (root: HTMLElement) => {
    const doc = root.ownerDocument;
    returnFocus = doc.activeElement;
    const view = doc.defaultView;
    if (view && view.getComputedStyle(root).position === 'static') {
      rootPosition = root.style.position;
      root.style.position = 'relative';
    }
    backdrop = doc.createElement('div');
    backdrop.className = 'dm-lightbox-backdrop';
    Object.assign(backdrop.style, {
      position: 'absolute',
      inset: '0',
      display: 'flex',
      alignItems: 'center',
      justifyContent: 'center',
      zIndex: String(LIGHTBOX_Z_INDEX),
      background: String(resolver.resolve('lightbox.backdropColor').value),
    });
    dialog = doc.createElement('div');
    dialog.setAttribute('data-ccf-lightbox', '');
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.tabIndex = -1;
    Object.assign(dialog.style, {
      background: '#ffffff',
      color: '#0f172a',
      border: '2px solid #0f172a',
      width: `${percent('lightbox.widthPercent')}%`,
      height: `${percent('lightbox.heightPercent')}%`,
      display: 'flex',
      flexDirection: 'column',
      boxSizing: 'border-box',
      position: 'relative',
    });
    const close = doc.createElement('button');
    close.type = 'button';
    close.textContent = 'Close';
    close.setAttribute('aria-label', 'Close lightbox');
    close.setAttribute('data-ccf-lightbox-close', '');
    close.style.alignSelf = 'flex-end';
    close.addEventListener('click', () => api.close(true));
    closeButton = close;
    content = doc.createElement('div');
    content.className = 'dm-lightbox-content';
    Object.assign(content.style, { position: 'relative', flex: '1 1 auto', minHeight: '0', display: 'flex' });
    dialog.append(close, content);
    backdrop.append(dialog);
    for (const el of [...root.children]) {
      for (const [attr, value] of [
        ['inert', ''],
        ['aria-hidden', 'true'],
      ] as const) {
        marks.push({ el, attr, previous: el.getAttribute(attr) });
        el.setAttribute(attr, value);
      }
    }
    root.append(backdrop);
    const onKey = (e: KeyboardEvent) => {
      if (!dialog) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        api.close(true);
      } else if (e.key === 'Tab') {
        const list = focusableElements(dialog).filter((el) => el.tabIndex >= 0);
        if (!list.length) return;
        const i = list.indexOf(doc.activeElement as HTMLElement);
        const next = e.shiftKey ? (i <= 0 ? list.length - 1 : i - 1) : i < 0 || i === list.length - 1 ? 0 : i + 1;
        e.preventDefault();
        list[next]!.focus({ preventScroll: true });
      }
    };
    const onFocusIn = (e: FocusEvent) => {
      if (dialog && e.target instanceof Node && !dialog.contains(e.target)) dialog.focus({ preventScroll: true });
    };
    doc.addEventListener('keydown', onKey, true);
    doc.addEventListener('focusin', onFocusIn, true);
    listeners.push(
      () => doc.removeEventListener('keydown', onKey, true),
      () => doc.removeEventListener('focusin', onFocusIn, true),
    );
  };

  const show = (r: Request, slide: SlideDoc) => {
    child?.dispose();
    child = null;
    unconfigure?.();
    unconfigure = null;
    const pause = r.options.pauseBaseTimeline ?? resolver.resolve('lightbox.pauseBaseTimeline').value === true;
    if (pause && !release) release = hooks.suspend();
    else if (!pause && release) {
      release();
      release = null;
    }
    content!.replaceChildren();
    if (r.options.video) {
      dialog!.setAttribute('data-ccf-media-overlay', '');
      closeButton!.setAttribute('aria-label', 'Close video overlay');
    } else {
      dialog!.removeAttribute('data-ccf-media-overlay');
      closeButton!.setAttribute('aria-label', 'Close lightbox');
    }
    const done = r.options.configure?.(dialog!, content!);
    if (done) unconfigure = done;
    shownSlideId = slide.id;
    api.showTitle(slide.id);
    emit({
      type: 'actionExecuted',
      action: r.options.actionType ?? 'lightboxSlide',
      slideId: r.scope,
      triggerId: r.triggerId,
      detail: { slideId: slide.id },
    });
    child = hooks.mount(content!, slide, r.options);
    lastChildSlide = child.currentSlideId();
    const first = focusableElements(content!).find((el) => el.tabIndex >= 0);
    if (!dialog!.contains(dialog!.ownerDocument.activeElement)) (first ?? dialog!).focus({ preventScroll: true });
  };

  const api: LightboxController = {
    get active() {
      return backdrop !== null;
    },
    open(target, scope, triggerId, options = {}) {
      const r: Request = { target, scope, triggerId, options };
      const slide = slideOf(target);
      if (!slide) return refuse(r, 'unknownSlide');
      if (target === scope || target === hooks.baseSlideId() || target === shownSlideId)
        return refuse(r, 'selfLightbox');
      const root = hooks.root();
      if (!root) return refuse(r, 'notMounted');
      if (mounting) {
        // Asked for by the slide being mounted: the running open shows it next.
        pending = r;
        return true;
      }
      if (!backdrop) build(root);
      mounting = true;
      try {
        let next: Request | null = r;
        let replacements = 0;
        while (next) {
          const s = slideOf(next.target)!;
          pending = null;
          show(next, s);
          next = pending as Request | null;
          if (next && replacements >= MAX_LIGHTBOX_REPLACEMENTS) {
            refuse(next, 'replacementLimit');
            next = null;
          }
          replacements += 1;
        }
      } catch (error) {
        mounting = false;
        pending = null;
        api.close(false);
        throw error;
      } finally {
        mounting = false;
        pending = null;
      }
      return true;
    },
    close(restoreFocus = true) {
      if (!backdrop) return;
      const was = lastChildSlide;
      if (child) {
        lastChildSlide = child.currentSlideId() ?? lastChildSlide;
        child.dispose();
        child = null;
      }
      unconfigure?.();
      unconfigure = null;
      for (const off of listeners.splice(0)) off();
      backdrop.remove();
      backdrop = null;
      dialog = null;
      content = null;
      closeButton = null;
      for (const m of marks.reverse()) {
        if (m.previous === null) m.el.removeAttribute(m.attr);
        else m.el.setAttribute(m.attr, m.previous);
      }
      marks = [];
      hooks.closed();
      release?.();
      release = null;
      const target = returnFocus as HTMLElement | null;
      returnFocus = null;
      if (restoreFocus && target?.isConnected && !target.closest('[inert]')) target.focus?.({ preventScroll: true });
      const root = hooks.root();
      if (root && rootPosition !== null) root.style.position = rootPosition;
      rootPosition = null;
      const targetSlideId = lastChildSlide ?? was;
      shownSlideId = null;
      lastChildSlide = null;
      emit({ type: 'lightboxClosed', slideId: hooks.baseSlideId(), targetSlideId });
    },
    showTitle(slideId) {
      if (!dialog) return;
      const slide = slideOf(slideId);
      const title =
        typeof slide?.title === 'string' && slide.title.trim() ? slide.title : `Slide ${positionOf(slideId)}`;
      dialog.setAttribute('aria-label', title);
      if (child) lastChildSlide = slideId;
    },
  };
  return api;
}
