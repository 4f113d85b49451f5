import type { CourseDocument, VariableDoc } from '../doc';
import { resolveSlideTitle, type ProfileResolver } from '../profiles/profiles';
import { coerceValue, formatValue, initialUserValue } from '../values';

export type WriteResult =
  | { outcome: 'changed'; previous: unknown; value: unknown }
  | { outcome: 'unchanged'; value: unknown }
  | { outcome: 'rejected'; reason: 'unknownVariable' | 'readOnly' | 'notANumber' };

export interface VariableChange {
  variableId: string;
  previous: unknown;
  value: unknown;
}

export interface VariableContext {
  currentSlideId: () => string | null;
  visitedSlideIds: () => readonly string[];
  now: () => number;
  sessionStart: () => number;
  sectionEnteredAt: () => number;
  slideEnteredAt: () => number;
  questionResult?: (questionId: string) => { outcome: string; correct: boolean | null; points: number } | undefined;
}

export interface VariableStore {
  has(id: string): boolean;
  definition(id: string): VariableDoc | undefined;
  byName(name: string): VariableDoc | undefined;
  get(id: string): unknown;
  set(id: string, raw: unknown): WriteResult;
  setComputed(id: string, value: unknown): WriteResult;
  resetUser(id: string): void;
  coerce(type: string, value: unknown): unknown;
  format(id: string): string;
  subscribe(handler: (change: VariableChange) => void): () => void;
  restoreUsers(entries: Record<string, unknown>): void;
  refreshComputed(): void;
  snapshot(): Record<string, unknown>;
  initial(id: string): unknown;
}

type Emit = (event: { type: string; [k: string]: unknown }) => void;

function sectionOf(doc: CourseDocument, slideId: string | null) {
  if (slideId === null) return { index: -1, section: undefined };
  const sections = doc.sections ?? [];
  const index = sections.findIndex((s) => (s.slideIds ?? []).includes(slideId));
  return { index, section: index >= 0 ? sections[index] : undefined };
}

export function createVariableStore(
  doc: CourseDocument,
  resolver: ProfileResolver,
  emit: Emit,
  context: VariableContext,
  random: () => number,
): VariableStore {
  const defs = new Map<string, VariableDoc>((doc.variables ?? []).map((v) => [v.id, v]));
  const values = new Map<string, unknown>();
  const initials = new Map<string, unknown>();
  const computed = new Map<string, unknown>();
  const subscribers: Array<(c: VariableChange) => void> = [];
  const unknownReported = new Set<string>();
  for (const v of defs.values()) {
    if (v.kind === 'user' || v.kind === 'random') {
      const init = initialUserValue(v, random);
      initials.set(v.id, init);
      if (init !== undefined) values.set(v.id, init);
    }
  }

  const notify = (change: VariableChange) => {
    for (const s of [...subscribers]) s(change);
  };

  const counted = (slide: any) => {
    const own = slide?.menu?.includeInSlideCount;
    if (typeof own === 'boolean') return own;
    return resolver.resolve('systemVariable.slideNumber.countsHiddenSlides').value === true;
  };

  const system = (v: VariableDoc): unknown => {
    const slides = doc.slides;
    const current = context.currentSlideId();
    const countedSlides = slides.filter(counted);
    const at = current === null ? -1 : slides.findIndex((s) => s.id === current);
    const { index: sectionIndex, section } = sectionOf(doc, current);
    switch (v.name) {
      case 'Project.SlideNumber':
      case 'Project.CurrentSlideNumber':
      case 'Menu.SlideNumber':
        return at < 0 ? 0 : slides.slice(0, at + 1).filter(counted).length;
      case 'Project.TotalSlides':
      case 'Project.SlideCount':
      case 'Menu.TotalSlides':
        return countedSlides.length;
      case 'Project.SceneNumber':
        return sectionIndex >= 0 ? sectionIndex + 1 : undefined;
      case 'Project.TotalScenes':
        return (doc.sections ?? []).length > 0 ? doc.sections!.length : undefined;
      case 'Scene.SlideNumber': {
        if (!section || current === null) return undefined;
        const ids = section.slideIds ?? [];
        const list = ids.map((id) => slides.find((s) => s.id === id)).filter((s) => s && counted(s));
        const pos = list.findIndex((s) => s!.id === current);
        return pos >= 0 ? pos + 1 : undefined;
      }
      case 'Scene.TotalSlides': {
        if (!section) return undefined;
        return (section.slideIds ?? []).map((id) => slides.find((s) => s.id === id)).filter((s) => s && counted(s))
          .length;
      }
      case 'Project.SlideTitle':
      case 'Project.CurrentSlideName':
        return resolveSlideTitle(resolver, slides.find((s) => s.id === current) ?? null);
      case 'Slide.Id':
        return current ?? '';
      case 'Project.Progress': {
        if (countedSlides.length === 0) return 0;
        const seen = context.visitedSlideIds();
        const n = countedSlides.filter((s) => seen.includes(s.id)).length;
        return Math.round((n * 100) / countedSlides.length);
      }
      case 'Project.ElapsedTime':
        return Math.floor(context.now() - context.sessionStart());
      case 'Scene.ElapsedTime':
        return Math.floor(context.now() - context.sectionEnteredAt());
      case 'Slide.ElapsedTime':
        return Math.floor(context.now() - context.slideEnteredAt());
      default:
        if (!unknownReported.has(v.id)) {
          unknownReported.add(v.id);
          emit({ type: 'systemVariableUnknown', variableId: v.id, name: v.name });
        }
        return undefined;
    }
  };

  const computeOf = (v: VariableDoc): unknown => {
    if (v.kind === 'elapsedTime') {
      const scope = v.elapsedTimeScope ?? 'project';
      const since =
        scope === 'slide'
          ? context.slideEnteredAt()
          : scope === 'section'
            ? context.sectionEnteredAt()
            : context.sessionStart();
      return Math.floor(context.now() - since);
    }
    if (v.kind === 'questionResult') {
      const result = typeof v.questionId === 'string' ? context.questionResult?.(v.questionId) : undefined;
      if (!result || result.outcome === 'incomplete' || result.outcome === 'incomplete-unscorable') return undefined;
      if (v.questionProperty === 'points') return result.points;
      return result.correct === null ? undefined : result.correct;
    }
    return undefined;
  };

  const get = (id: string): unknown => {
    const v = defs.get(id);
    if (!v) return undefined;
    if (v.kind === 'system') return system(v);
    if (v.kind === 'elapsedTime' || v.kind === 'questionResult') return computeOf(v);
    return values.get(id);
  };

  return {
    has: (id) => defs.has(id),
    definition: (id) => defs.get(id),
    byName: (name) => [...defs.values()].find((v) => v.name === name),
    get,
    set(id, raw) {
      const v = defs.get(id);
      if (!v) return { outcome: 'rejected', reason: 'unknownVariable' };
      if (v.kind !== 'user') return { outcome: 'rejected', reason: 'readOnly' };
      const value = coerceValue(v.type, raw);
      if (value === undefined) return { outcome: 'rejected', reason: 'notANumber' };
      const previous = values.get(id);
      if (Object.is(previous, value)) return { outcome: 'unchanged', value };
      values.set(id, value);
      emit({ type: 'variableChanged', variableId: id, previous, value });
      notify({ variableId: id, previous, value });
      return { outcome: 'changed', previous, value };
    },
    setComputed(id, value) {
      const v = defs.get(id);
      if (!v) return { outcome: 'rejected', reason: 'unknownVariable' };
      if (v.kind !== 'quizProperty') return { outcome: 'rejected', reason: 'readOnly' };
      const previous = values.get(id);
      if (Object.is(previous, value)) return { outcome: 'unchanged', value };
      values.set(id, value);
      emit({ type: 'variableChanged', variableId: id, previous, value });
      notify({ variableId: id, previous, value });
      return { outcome: 'changed', previous, value };
    },
    resetUser(id) {
      const v = defs.get(id);
      if (!v || v.kind !== 'user') return;
      const previous = values.get(id);
      const init = initials.get(id);
      if (init === undefined) values.delete(id);
      else values.set(id, init);
      if (!Object.is(previous, init)) {
        emit({ type: 'variableReset', variableId: id, previous, value: init });
        notify({ variableId: id, previous, value: init });
      }
    },
    coerce: (type, value) => coerceValue(type, value),
    format: (id) => formatValue(get(id)),
    subscribe(handler) {
      subscribers.push(handler);
      return () => {
        const i = subscribers.indexOf(handler);
        if (i >= 0) subscribers.splice(i, 1);
      };
    },
    restoreUsers(entries) {
      for (const v of defs.values()) if (v.kind === 'user' || v.kind === 'random') values.delete(v.id);
      for (const [id, value] of Object.entries(entries ?? {})) {
        const v = defs.get(id);
        if (v && (v.kind === 'user' || v.kind === 'random')) values.set(id, value);
      }
    },
    refreshComputed() {
      for (const v of defs.values()) {
        if (v.kind !== 'elapsedTime' && v.kind !== 'questionResult') continue;
        const value = computeOf(v);
        const previous = computed.get(v.id);
        if (Object.is(previous, value)) continue;
        computed.set(v.id, value);
        emit({ type: value === undefined ? 'variableReset' : 'variableChanged', variableId: v.id, previous, value });
        notify({ variableId: v.id, previous, value });
      }
    },
    snapshot() {
      const out: Record<string, unknown> = {};
      for (const [id, value] of values) {
        const v = defs.get(id);
        if (v && (v.kind === 'user' || v.kind === 'random')) out[id] = value;
      }
      return out;
    },
    initial: (id) => initials.get(id),
  };
}
