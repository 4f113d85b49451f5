import type { CourseDocument, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';

export type NavigationTarget =
  { kind: 'slide'; slideId: string } | { kind: 'next' } | { kind: 'previous' } | { kind: 'section'; sectionId: string };

export type NavigationOrigin = 'action' | 'player' | 'menu';
export type EntryKind = 'fresh' | 'resume' | 'reset';

export const ACTION_FOR_TARGET: Record<NavigationTarget['kind'], string> = {
  slide: 'goToSlide',
  next: 'nextSlide',
  previous: 'previousSlide',
  section: 'goToSection',
};

export interface NavigatorHooks {
  canEnter?: (slide: SlideDoc) => boolean;
  beforeLeave?: (fromSlideId: string, target: NavigationTarget, origin: NavigationOrigin) => boolean;
  capture: (slideId: string) => unknown;
  restore: (
    slideId: string,
    saved: unknown,
    entry: EntryKind,
    transition: unknown,
    previousSlideId: string | null,
  ) => boolean;
  resolveTransition?: (slide: SlideDoc) => unknown;
}

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface Navigator {
  readonly currentSlideId: string | null;
  readonly visitedSlideIds: readonly string[];
  readonly currentRevisit: { mode: string; source: string } | null;
  readonly entryCount: number;
  slideIndex(slideId: string): number;
  revisitFor(slide: SlideDoc): { mode: string; source: 'document' | 'profile' };
  hasNext(): boolean;
  start(initialSlideId?: string): void;
  navigate(target: NavigationTarget, origin?: NavigationOrigin): boolean;
  restoreProgress(slideId: string | null, history: string[]): void;
  forget(slideIds: string[]): void;
  replay(): boolean;
}

export function flatSlideNumber(doc: CourseDocument, slideId: string): number | null {
  const i = doc.slides.findIndex((s) => s.id === slideId);
  return i < 0 ? null : i + 1;
}

export function sectionSlideNumber(doc: CourseDocument, slideId: string): string | null {
  const sections = doc.sections ?? [];
  for (let s = 0; s < sections.length; s += 1) {
    const p = (sections[s]!.slideIds ?? []).indexOf(slideId);
    if (p >= 0) return `${s + 1}.${p + 1}`;
  }
  return null;
}

export function createNavigator(
  doc: CourseDocument,
  resolver: ProfileResolver,
  emit: Emit,
  hooks: NavigatorHooks,
): Navigator {
  const slides = doc.slides;
  const byId = new Map(slides.map((s) => [s.id, s]));
  let current: string | null = null;
  let visited: string[] = [];
  let revisit: { mode: string; source: 'document' | 'profile' } | null = null;
  let entries = 0;
  const captured = new Map<string, unknown>();
  const allowed = (slide: SlideDoc) => (hooks.canEnter ? hooks.canEnter(slide) : true);
  const index = (id: string | null) => (id === null ? -1 : slides.findIndex((s) => s.id === id));

  const revisitFor = (slide: SlideDoc) => {
    if (slide.revisit === 'resume' || slide.revisit === 'reset')
      return { mode: slide.revisit as string, source: 'document' as const };
    return { mode: String(resolver.resolve('slide.revisit').value), source: 'profile' as const };
  };

  const resolve = (target: NavigationTarget): SlideDoc | undefined => {
    const at = index(current);
    switch (target.kind) {
      case 'slide':
        return byId.get(target.slideId);
      case 'next':
        for (let i = at + 1; i < slides.length; i += 1) if (allowed(slides[i]!)) return slides[i];
        return undefined;
      case 'previous':
        for (let i = at - 1; i >= 0; i -= 1) if (allowed(slides[i]!)) return slides[i];
        return undefined;
      case 'section': {
        const section = (doc.sections ?? []).find((s) => s.id === target.sectionId);
        const first = section?.slideIds?.[0];
        return first === undefined ? undefined : byId.get(first);
      }
    }
  };

  const enter = (slideId: string, forceReset: boolean) => {
    const previous = current;
    if (previous !== null) {
      emit({ type: 'slideLeft', slideId: previous });
      if (!(forceReset && previous === slideId)) captured.set(previous, hooks.capture(previous));
    }
    const slide = byId.get(slideId)!;
    let entry: EntryKind;
    const mode = revisitFor(slide);
    if (!visited.includes(slideId)) {
      entry = 'fresh';
      visited.push(slideId);
    } else if (forceReset) {
      entry = 'reset';
    } else {
      entry = mode.mode === 'resume' ? 'resume' : 'reset';
    }
    if (entry === 'reset') captured.delete(slideId);
    current = slideId;
    revisit = mode;
    entries += 1;
    const transition = hooks.resolveTransition?.(slide) ?? null;
    const played = hooks.restore(
      slideId,
      entry === 'resume' ? captured.get(slideId) : undefined,
      entry,
      transition,
      previous,
    );
    emit({ type: 'slideEntered', slideId, previousSlideId: previous, entry });
    const effect = slide.transition?.effect;
    if (slide.transition && effect !== 'none' && !played) {
      emit({ type: 'transitionSkipped', slideId, effect: effect ?? null });
    }
  };

  return {
    get currentSlideId() {
      return current;
    },
    get visitedSlideIds() {
      return visited;
    },
    get currentRevisit() {
      return revisit;
    },
    get entryCount() {
      return entries;
    },
    slideIndex: (id) => index(id),
    revisitFor,
    hasNext: () => current !== null && resolve({ kind: 'next' }) !== undefined,
    start(initialSlideId) {
      if (current !== null) throw new Error('navigator: start was already called');
      const startId = doc.startSlideId && byId.has(doc.startSlideId) ? doc.startSlideId : slides[0]?.id;
      let requested = initialSlideId ?? startId;
      if (initialSlideId !== undefined) {
        const s = byId.get(initialSlideId);
        if (!s || !allowed(s)) throw new Error(`navigator: explicit start slide ${initialSlideId} is not presented`);
      } else if (requested === undefined || !allowed(byId.get(requested)!)) {
        requested = slides.find((s) => allowed(s))?.id;
        if (requested === undefined) throw new Error('navigator: no presented slide');
      }
      enter(requested!, false);
    },
    navigate(target, origin = 'action') {
      if (current === null) throw new Error('navigator: start must be called before navigate');
      const action = ACTION_FOR_TARGET[target.kind];
      const slide = resolve(target);
      if (slide && !allowed(slide)) {
        emit({
          type: 'actionSkipped',
          action,
          reason: 'disabled',
          triggerId: null,
          slideId: current,
          detail: { target, problem: 'poolQuestionNotDrawn' },
        });
        return false;
      }
      if (!slide) {
        emit({
          type: 'actionSkipped',
          action,
          reason: 'boundary',
          triggerId: null,
          slideId: current,
          detail: { target },
        });
        return false;
      }
      if (origin === 'menu') {
        const navigation = String(resolver.resolve('player.navigation', doc.player?.navigation).value);
        if (navigation === 'locked' || (navigation === 'restricted' && !visited.includes(slide.id))) {
          emit({
            type: 'actionSkipped',
            action,
            reason: 'disabled',
            triggerId: null,
            slideId: current,
            detail: { target, origin, navigation },
          });
          return false;
        }
      }
      if (slide.id !== current && hooks.beforeLeave && !hooks.beforeLeave(current, target, origin)) {
        emit({
          type: 'actionSkipped',
          action,
          reason: 'disabled',
          triggerId: null,
          slideId: current,
          detail: { target, origin, problem: 'leaveHeld' },
        });
        return false;
      }
      enter(slide.id, false);
      return true;
    },
    restoreProgress(slideId, history) {
      captured.clear();
      visited = [];
      for (const id of history) if (byId.has(id) && !visited.includes(id)) visited.push(id);
      const startId = doc.startSlideId && byId.has(doc.startSlideId) ? doc.startSlideId : slides[0]?.id;
      let target = byId.get(slideId ?? startId ?? '');
      if (!target || !allowed(target)) target = slides.find((s) => allowed(s));
      if (!target) throw new Error('navigator: no presented slide');
      const previous = current;
      current = target.id;
      revisit = revisitFor(target);
      entries += 1;
      if (!visited.includes(target.id)) visited.push(target.id);
      hooks.restore(target.id, undefined, 'resume', null, previous);
    },
    forget(ids) {
      for (const id of ids) captured.delete(id);
    },
    replay() {
      if (current === null) throw new Error('navigator: start must be called before replay');
      enter(current, true);
      return true;
    },
  };
}
