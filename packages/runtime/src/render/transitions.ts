import type { ProfileResolver } from '../profiles/profiles';

export interface EffectiveTransition {
  effect: string;
  rawEffect: string;
  nativeEffect?: string;
  direction?: string;
  durationSeconds: number;
}

const HANDLED = new Set(['fade', 'push', 'wipe', 'cover', 'uncover', 'zoom']);
const DIRECTIONAL = new Set(['push', 'wipe', 'cover', 'uncover']);
const REST = 'translate3d(0%, 0%, 0px)';
const warned = new Set<string>();

export function resolveSlideTransition(transition: any, resolver: ProfileResolver): EffectiveTransition | null {
  if (
    !transition ||
    typeof transition !== 'object' ||
    typeof transition.effect !== 'string' ||
    transition.effect === 'none'
  )
    return null;
  const raw = transition.effect;
  let effect = HANDLED.has(raw) ? raw : 'fade';
  if (raw === 'morph' || raw === 'other') {
    const label =
      typeof transition.nativeEffect === 'string' && transition.nativeEffect ? transition.nativeEffect : raw;
    const key = `${raw}\u0000${label}`;
    if (!warned.has(key)) {
      warned.add(key);
      console.warn(`slideTransition: transition "${label}" (${raw}) is not supported; falling back to "fade"`);
    }
    effect = 'fade';
  }
  const out: EffectiveTransition = {
    effect,
    rawEffect: raw,
    nativeEffect: transition.nativeEffect,
    durationSeconds: Number(resolver.resolve('slide.transition.durationSeconds', transition.durationSeconds).value),
  };
  if (DIRECTIONAL.has(effect))
    out.direction = String(resolver.resolve('slide.transition.direction', transition.direction).value);
  else if (transition.direction !== undefined) out.direction = transition.direction;
  return out;
}

export function directionOffsets(direction: string | undefined): { incoming: string; outgoing: string; wipe: string } {
  switch (direction) {
    case 'right':
      return {
        incoming: 'translate3d(-100%, 0%, 0px)',
        outgoing: 'translate3d(100%, 0%, 0px)',
        wipe: 'inset(0% 100% 0% 0%)',
      };
    case 'up':
      return {
        incoming: 'translate3d(0%, 100%, 0px)',
        outgoing: 'translate3d(0%, -100%, 0px)',
        wipe: 'inset(100% 0% 0% 0%)',
      };
    case 'down':
      return {
        incoming: 'translate3d(0%, -100%, 0px)',
        outgoing: 'translate3d(0%, 100%, 0px)',
        wipe: 'inset(0% 0% 100% 0%)',
      };
    default:
      return {
        incoming: 'translate3d(100%, 0%, 0px)',
        outgoing: 'translate3d(-100%, 0%, 0px)',
        wipe: 'inset(0% 0% 0% 100%)',
      };
  }
}

export interface SideRecipe {
  z: number;
  property: string;
  from: Record<string, string>;
  to: Record<string, string>;
}

export function transitionRecipe(effect: string, direction?: string): { incoming: SideRecipe; outgoing: SideRecipe } {
  const d = directionOffsets(direction);
  const still = (z: number): SideRecipe => ({ z, property: 'none', from: {}, to: {} });
  switch (effect) {
    case 'push':
      return {
        incoming: { z: 1, property: 'transform', from: { transform: d.incoming }, to: { transform: REST } },
        outgoing: { z: 0, property: 'transform', from: { transform: REST }, to: { transform: d.outgoing } },
      };
    case 'wipe':
      return {
        incoming: { z: 1, property: 'clip-path', from: { clipPath: d.wipe }, to: { clipPath: 'inset(0% 0% 0% 0%)' } },
        outgoing: still(0),
      };
    case 'cover':
      return {
        incoming: { z: 1, property: 'transform', from: { transform: d.incoming }, to: { transform: REST } },
        outgoing: still(0),
      };
    case 'uncover':
      return {
        incoming: still(0),
        outgoing: { z: 1, property: 'transform', from: { transform: REST }, to: { transform: d.outgoing } },
      };
    case 'zoom':
      return {
        incoming: {
          z: 1,
          property: 'transform, filter',
          from: { transform: 'scale(0.85)', filter: 'opacity(0)', transformOrigin: 'center center' },
          to: { transform: 'scale(1)', filter: 'opacity(1)' },
        },
        outgoing: { z: 0, property: 'opacity', from: { opacity: '1' }, to: { opacity: '0' } },
      };
    default:
      return {
        incoming: { z: 1, property: 'filter', from: { filter: 'opacity(0)' }, to: { filter: 'opacity(1)' } },
        outgoing: { z: 0, property: 'opacity', from: { opacity: '1' }, to: { opacity: '0' } },
      };
  }
}

const SANITIZED_ATTRIBUTES = ['id', 'name', 'role', 'tabindex', 'for'];
const REPLACED = new Set(['VIDEO', 'AUDIO', 'IFRAME', 'INPUT', 'SELECT', 'TEXTAREA', 'BUTTON']);

export interface TransitionClock {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(h: unknown): void;
  now(): number;
  requestFrame?(fn: () => void): unknown;
  cancelFrame?(h: unknown): void;
}

export interface TransitionController {
  prefersReducedMotion(element: Element): boolean;
  captureOutgoing(stage: HTMLElement): HTMLElement | null;
  start(
    stage: HTMLElement,
    incoming: HTMLElement,
    outgoing: HTMLElement | null,
    transition: EffectiveTransition,
    onComplete: () => void,
  ): void;
  finishNow(runComplete?: boolean): void;
  readonly active: boolean;
}

function sanitize(root: Element): void {
  const doc = root.ownerDocument;
  for (const el of [root, ...root.querySelectorAll('*')]) {
    for (const a of [...el.attributes]) {
      if (SANITIZED_ATTRIBUTES.includes(a.name) || a.name.startsWith('data-ccf-') || a.name.startsWith('aria-'))
        el.removeAttribute(a.name);
    }
  }
  for (const el of [...root.querySelectorAll('*')]) {
    if (!REPLACED.has(el.tagName)) continue;
    const block = doc.createElement('div');
    const cls = el.getAttribute('class');
    if (cls) block.setAttribute('class', cls);
    const style = el.getAttribute('style');
    if (style) block.setAttribute('style', style);
    if (el.tagName === 'BUTTON') block.textContent = el.textContent;
    el.replaceWith(block);
  }
}

export function createTransitionController(clock: TransitionClock): TransitionController {
  let running: {
    stage: HTMLElement;
    incoming: HTMLElement;
    outgoing: HTMLElement | null;
    effect: string;
    direction?: string;
    done: () => void;
    cleanups: Array<() => void>;
    mq: MediaQueryList | null;
  } | null = null;

  const prefers = (element: Element): boolean => {
    const win = element.ownerDocument?.defaultView;
    try {
      return !!win?.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    } catch {
      return false;
    }
  };

  const mark = (el: HTMLElement, side: 'incoming' | 'outgoing', effect: string, recipe: SideRecipe) => {
    el.classList.add(`dm-transition-${side}`, `dm-transition-${effect}`);
    el.setAttribute('data-ccf-transition-layer', side);
    el.setAttribute('data-ccf-transition-from', JSON.stringify(recipe.from));
    el.style.zIndex = String(recipe.z);
    el.style.transition = 'none';
    Object.assign(el.style, recipe.from);
  };

  const api: TransitionController = {
    get active() {
      return running !== null;
    },
    prefersReducedMotion: prefers,
    captureOutgoing(stage) {
      const base = stage.querySelector(':scope > [data-ccf-base]') as HTMLElement | null;
      if (!base) return null;
      const doc = stage.ownerDocument;
      const holder = doc.createElement('div');
      holder.className = 'dm-transition-outgoing';
      holder.setAttribute('data-ccf-transition-outgoing', '');
      holder.setAttribute('aria-hidden', 'true');
      holder.setAttribute('inert', '');
      Object.assign(holder.style, { position: 'absolute', inset: '0', pointerEvents: 'none', overflow: 'hidden' });
      if (stage.style.backgroundColor) holder.style.backgroundColor = stage.style.backgroundColor;
      const copy = base.cloneNode(true) as HTMLElement;
      sanitize(copy);
      holder.append(copy);
      return holder;
    },
    start(stage, incoming, outgoing, transition, onComplete) {
      api.finishNow(true);
      const { effect, direction, durationSeconds: seconds } = transition;
      const recipe = transitionRecipe(effect, direction);
      stage.classList.add('dm-stage-transition', `dm-transition-${effect}`);
      stage.setAttribute('data-ccf-transition', effect);
      stage.setAttribute('data-ccf-transition-duration', String(seconds));
      if (direction) {
        stage.classList.add(`dm-transition-direction-${direction}`);
        stage.setAttribute('data-ccf-transition-direction', direction);
      }
      stage.style.setProperty('--dm-transition-duration', `${seconds}s`);
      mark(incoming, 'incoming', effect, recipe.incoming);
      if (outgoing) {
        mark(outgoing, 'outgoing', effect, recipe.outgoing);
        incoming.parentElement?.insertBefore(outgoing, incoming);
      }
      stage.getBoundingClientRect();
      const sides: Array<[HTMLElement | null, SideRecipe]> = [
        [incoming, recipe.incoming],
        [outgoing, recipe.outgoing],
      ];
      for (const [el, side] of sides) {
        if (!el || side.property === 'none') continue;
        el.style.transition = side.property
          .split(', ')
          .map((p) => `${p} ${seconds}s ease`)
          .join(', ');
        Object.assign(el.style, side.to);
      }
      const cleanups: Array<() => void> = [];
      running = { stage, incoming, outgoing, effect, direction, done: onComplete, cleanups, mq: null };
      const finish = () => api.finishNow(true);
      for (const el of [incoming, outgoing]) {
        if (!el) continue;
        const onEnd = (e: Event) => {
          if (e.target === el) finish();
        };
        el.addEventListener('transitionend', onEnd);
        cleanups.push(() => el.removeEventListener('transitionend', onEnd));
      }
      const startedAt = clock.now();
      if (clock.requestFrame && clock.cancelFrame) {
        let handle: unknown;
        const step = () => {
          if (clock.now() - startedAt >= seconds * 1000) return finish();
          handle = clock.requestFrame!(step);
        };
        handle = clock.requestFrame(step);
        cleanups.push(() => clock.cancelFrame!(handle));
      } else {
        const h = clock.setTimeout(finish, seconds * 1000);
        cleanups.push(() => clock.clearTimeout(h));
      }
      const win = stage.ownerDocument.defaultView;
      const mq = typeof win?.matchMedia === 'function' ? win.matchMedia('(prefers-reduced-motion: reduce)') : null;
      if (mq?.addEventListener) {
        const onChange = () => {
          if (mq.matches) finish();
        };
        mq.addEventListener('change', onChange);
        cleanups.push(() => mq.removeEventListener('change', onChange));
      }
    },
    finishNow(runComplete = true) {
      const r = running;
      if (!r) return;
      running = null;
      for (const c of r.cleanups.splice(0)) c();
      r.outgoing?.remove();
      const s = r.stage;
      s.classList.remove('dm-stage-transition', `dm-transition-${r.effect}`);
      s.removeAttribute('data-ccf-transition');
      s.removeAttribute('data-ccf-transition-duration');
      if (r.direction) {
        s.classList.remove(`dm-transition-direction-${r.direction}`);
        s.removeAttribute('data-ccf-transition-direction');
      }
      s.style.removeProperty('--dm-transition-duration');
      const inc = r.incoming;
      inc.classList.remove('dm-transition-incoming', `dm-transition-${r.effect}`);
      inc.removeAttribute('data-ccf-transition-layer');
      inc.removeAttribute('data-ccf-transition-from');
      for (const p of ['transition', 'transform', 'transformOrigin', 'clipPath', 'filter', 'opacity'] as const)
        inc.style[p] = '';
      inc.style.zIndex = '0';
      if (runComplete) r.done();
    },
  };
  return api;
}
