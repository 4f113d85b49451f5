import type { CourseDocument, ObjectDoc } from '../doc';
import type { NavigationTarget } from '../engine/navigator';
import type { ScriptOverrideStore } from '../engine/cross-slide';
import type { VariableStore } from '../engine/variables';
import type { ProfileResolver } from '../profiles/profiles';
import { applyScriptOverride, stateAppearance } from '../render/appearance';

export const COURSE_SCRIPT_API_VERSION = 1;
export const COURSE_SCRIPT_API_STATUS = 'preview';
export const SCRIPT_NAME_SHOWN_MAX = 128;
export const MAX_HANDLERS_PER_OBJECT = 32;
export const TEXT_TYPES = ['text', 'shape', 'button'];

type Emit = (event: { type: string; [k: string]: unknown }) => void;

/** What the course interface reads and drives of a player's stage. */
export interface ScriptStage {
  currentSlideId(): string | null;
  entries(): Array<{ object: ObjectDoc; layerId: string | null }>;
  state(id: string): any;
  stateName(id: string): string | null;
  setState(id: string, name: string, slideId: string, triggerId: string | null): void;
  visible(id: string): boolean;
  visibility(type: 'showObject' | 'hideObject', id: string, slideId: string, triggerId: string | null): void;
  breakpoint(): { id?: string } | null;
  overrides: ScriptOverrideStore;
  layerOpen(id: string): boolean;
  showLayer(id: string, slideId: string, triggerId: string | null): void;
  hideLayer(id: string, slideId: string, triggerId: string | null): void;
  navigate(target: NavigationTarget): void;
}

export interface CourseScriptHost {
  doc: CourseDocument;
  resolver: ProfileResolver;
  emit: Emit;
  variables: VariableStore;
  /** Null when the surface is built without a player stage. */
  stage: ScriptStage | null;
  /** One pass of the action dispatcher, so triggers react to a change. */
  pass(): void;
  /** Set by the editor for players mounted in its own page: course code never runs there. */
  editorPage?: boolean;
}

export interface ScriptRun {
  slideId: string;
  triggerId: string | null;
}

/** Shared by the course interface and the compatibility surface of one player. */
export interface ScriptContext {
  host: CourseScriptHost;
  running: ScriptRun | null;
  warn(action: string, reason: string, detail: Record<string, unknown>): void;
  warnOnce(key: string, action: string, reason: string, detail: Record<string, unknown>): void;
  readVariable(action: string, name: unknown): unknown;
  writeVariable(action: string, name: unknown, value: unknown): void;
  slideVisitKeys: Set<string>;
}

export const shownName = (name: string) =>
  name.length > SCRIPT_NAME_SHOWN_MAX ? `${name.slice(0, SCRIPT_NAME_SHOWN_MAX)}…` : name;

export function createScriptContext(host: CourseScriptHost): ScriptContext {
  const unknownNames = new Set<string>();
  const ctx: ScriptContext = {
    host,
    running: null,
    slideVisitKeys: new Set(),
    warn(action, reason, detail) {
      host.emit({
        type: 'actionSkipped',
        action,
        reason,
        triggerId: ctx.running?.triggerId ?? null,
        slideId: host.stage?.currentSlideId() ?? '',
        detail,
      });
    },
    warnOnce(key, action, reason, detail) {
      if (ctx.slideVisitKeys.has(key)) return;
      ctx.slideVisitKeys.add(key);
      ctx.warn(action, reason, detail);
    },
    readVariable(action, name) {
      const def = variableNamed(name, action);
      return def ? host.variables.get(def.id) : undefined;
    },
    writeVariable(action, name, value) {
      const def = variableNamed(name, action);
      if (!def) return;
      const result = host.variables.set(def.id, value);
      if (result.outcome === 'rejected')
        ctx.warn(action, 'invalid', { problem: result.reason, variableId: def.id, name: def.name });
      // A handler or timer of a script writes outside any trigger; the triggers still react.
      else if (!ctx.running) host.pass();
    },
  };
  const variableNamed = (name: unknown, action: string) => {
    const def = typeof name === 'string' && name !== '' ? host.variables.byName(name) : undefined;
    if (def) return def;
    const key = typeof name === 'string' ? `s:${name}` : `t:${typeof name}`;
    if (!unknownNames.has(key)) {
      unknownNames.add(key);
      ctx.warn(action, 'invalid', {
        problem: 'unknownVariable',
        name: typeof name === 'string' ? shownName(name) : String(name),
      });
    }
    return undefined;
  };
  return ctx;
}

const plainText = (text: any): string | null => {
  if (!text || typeof text !== 'object') return null;
  if (typeof text.plain === 'string') return text.plain;
  if (!Array.isArray(text.paragraphs)) return null;
  return text.paragraphs
    .map((p: any) => (Array.isArray(p?.runs) ? p.runs.map((r: any) => String(r?.text ?? '')).join('') : ''))
    .join('\n');
};
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export interface CourseApi {
  course: any;
  /** Click inputs for the handlers registered through `on`. */
  deliverInput(input: { type: string; objectId?: string }): void;
}

/** The frozen `course` interface of one player. */
export function createCourseApi(ctx: ScriptContext): CourseApi {
  const { host } = ctx;
  const { doc, stage } = host;
  const handlers = new Map<string, Array<(e: unknown) => void>>();
  stage?.overrides.onSlideChange(() => {
    handlers.clear();
    ctx.slideVisitKeys.clear();
  });
  const slideId = () => stage?.currentSlideId() ?? null;
  const trigger = () => ctx.running?.triggerId ?? null;
  const afterChange = () => {
    if (!ctx.running) host.pass();
  };
  const noStage = (call: string) =>
    ctx.warnOnce(`noStage:${call}`, `course.${call}`, 'unsupported', { problem: 'noStage' });
  const currentSlide = () => doc.slides.find((s) => s.id === slideId());
  const entries = () => (slideId() === null ? [] : (stage?.entries() ?? []));

  const objectHandle = (object: ObjectDoc, layerId: string | null) => {
    const id = object.id;
    const appearance = () =>
      applyScriptOverride(
        stateAppearance(object, stage!.state(id), stage!.breakpoint(), doc.objectStyles),
        stage!.overrides.get(id),
      );
    const refuse = (member: string, problem: string, extra: Record<string, unknown> = {}, reason = 'invalid') =>
      ctx.warn(`course.object.${member}`, reason, { objectId: id, problem, ...extra });
    const bounds = (member: string, patch: Record<string, unknown>) => {
      for (const [field, v] of Object.entries(patch)) if (!finite(v)) return refuse(member, 'invalidValue', { field });
      if ((patch.width as number) < 0 || (patch.height as number) < 0)
        return refuse(member, 'invalidValue', { field: 'size' });
      if (!appearance().bounds) return refuse(member, 'noBounds');
      stage!.overrides.set(id, patch);
    };
    const setVisible = (member: string, on: unknown) => {
      const s = slideId();
      if (typeof on !== 'boolean') return refuse(member, 'invalidValue', { field: 'visible' });
      if (s === null) return;
      stage!.visibility(on ? 'showObject' : 'hideObject', id, s, trigger());
      afterChange();
    };
    const layer = layerId === null ? null : (currentSlide()?.layers ?? []).find((l) => l.id === layerId);
    const bound = (k: 'x' | 'y' | 'width' | 'height') => ({
      get: () => appearance().bounds?.[k] ?? NaN,
      set: (v: unknown) => bounds(k, { [k]: v }),
    });
    const hasText = TEXT_TYPES.includes(object.type);
    return Object.freeze(
      Object.defineProperties(
        {
          id,
          scriptName: object.scriptName ?? null,
          name: object.name ?? null,
          type: object.type ?? null,
          sourceId: object.sourceRef?.id ?? null,
          layer: layerId === null ? null : (layer?.name ?? layerId),
          states: Object.freeze((Array.isArray(object.states) ? object.states : []).map((s: any) => s?.name)),
          move: (x: unknown, y: unknown) => bounds('move', { x, y }),
          resize: (width: unknown, height: unknown) => bounds('resize', { width, height }),
          show: () => setVisible('show', true),
          hide: () => setVisible('hide', false),
          on(event: unknown, handler: unknown) {
            const none = () => undefined;
            if (event !== 'click') return (refuse('on', 'unsupportedEvent', { event }, 'unsupported'), none);
            if (typeof handler !== 'function') return (refuse('on', 'invalidHandler'), none);
            const list = handlers.get(id) ?? [];
            if (list.length >= MAX_HANDLERS_PER_OBJECT)
              return (refuse('on', 'handlerLimit', { limit: MAX_HANDLERS_PER_OBJECT }), none);
            const fn = handler as (e: unknown) => void;
            list.push(fn);
            handlers.set(id, list);
            return () => {
              const i = list.indexOf(fn);
              if (i >= 0) list.splice(i, 1);
            };
          },
        },
        {
          x: bound('x'),
          y: bound('y'),
          width: bound('width'),
          height: bound('height'),
          visible: { get: () => stage!.visible(id), set: (v: unknown) => setVisible('visible', v) },
          state: {
            get: () => stage!.stateName(id),
            set(v: unknown) {
              const s = slideId();
              if (typeof v !== 'string') return refuse('state', 'invalidValue', { field: 'state' });
              if (s === null) return;
              stage!.setState(id, v, s, trigger());
              afterChange();
            },
          },
          text: {
            get: () => {
              const a = appearance();
              return hasText || a.text ? (plainText(a.text) ?? (hasText ? '' : null)) : null;
            },
            set(v: unknown) {
              if (!hasText) return refuse('text', 'noText', { type: object.type ?? null }, 'unsupported');
              if (v !== null && typeof v !== 'string') return refuse('text', 'invalidValue', { field: 'text' });
              stage!.overrides.set(id, { text: v ?? '' });
            },
          },
          opacity: {
            get: () => (finite(appearance().opacity) ? appearance().opacity : 1),
            set(v: unknown) {
              if (!finite(v)) return refuse('opacity', 'invalidValue', { field: 'opacity' });
              stage!.overrides.set(id, { opacity: Math.min(1, Math.max(0, v)) });
            },
          },
          rotation: {
            get: () => (finite(appearance().rotationDeg) ? appearance().rotationDeg : 0),
            set(v: unknown) {
              if (!finite(v)) return refuse('rotation', 'invalidValue', { field: 'rotation' });
              stage!.overrides.set(id, { rotationDeg: ((v % 360) + 360) % 360 });
            },
          },
        },
      ),
    );
  };

  const layerHandle = (layer: { id: string; name?: string }) => {
    const act = (show: boolean) => {
      const s = slideId();
      if (s === null) return;
      if (show) stage!.showLayer(layer.id, s, trigger());
      else stage!.hideLayer(layer.id, s, trigger());
      afterChange();
    };
    return Object.freeze(
      Object.defineProperties(
        { id: layer.id, name: layer.name ?? null, show: () => act(true), hide: () => act(false) },
        { visible: { get: () => stage!.layerOpen(layer.id) } },
      ),
    );
  };
  const slideLayers = () => (currentSlide()?.layers ?? []).filter((l) => l && typeof l.id === 'string');

  const matches = (filter: any, e: { object: ObjectDoc; layerId: string | null }) => {
    if (!filter || typeof filter !== 'object') return true;
    const { object, layerId } = e;
    if (filter.type !== undefined) {
      const types = Array.isArray(filter.type) ? filter.type : [filter.type];
      if (!types.includes(object.type)) return false;
    }
    if (filter.layer !== undefined) {
      if (filter.layer === 'base') {
        if (layerId !== null) return false;
      } else {
        const l = slideLayers().find((x) => x.id === layerId);
        if (!l || (l.id !== filter.layer && l.name !== filter.layer)) return false;
      }
    }
    if (typeof filter.named === 'boolean' && filter.named !== !!object.scriptName) return false;
    if (typeof filter.visible === 'boolean' && filter.visible !== stage!.visible(object.id)) return false;
    return true;
  };

  const navigate = (target: NavigationTarget, call: string) => {
    if (!stage) return noStage(call);
    stage.navigate(target);
  };

  const course = Object.freeze(
    Object.defineProperties(
      {
        apiVersion: COURSE_SCRIPT_API_VERSION,
        status: COURSE_SCRIPT_API_STATUS,
        object(name: unknown) {
          if (!stage || slideId() === null)
            throw new Error('course.object is not available here: no slide is showing.');
          if (typeof name !== 'string' || name === '')
            throw new Error(
              "course.object needs the script name of an object, for example course.object('HeroImage').",
            );
          const found = entries()
            .filter((e) => e.object.scriptName === name)
            .at(-1);
          if (!found)
            throw new Error(
              `No object with the script name '${shownName(name)}' on this slide. Set a Script name in Design › Advanced.`,
            );
          return objectHandle(found.object, found.layerId);
        },
        objects(filter?: unknown) {
          if (!stage) return (noStage('objects'), []);
          return entries()
            .filter((e) => matches(filter, e))
            .map((e) => objectHandle(e.object, e.layerId));
        },
        objectBySourceId(id: unknown) {
          if (!stage) return (noStage('objectBySourceId'), null);
          const found = entries().find((e) => e.object.sourceRef?.id === id);
          if (found) return objectHandle(found.object, found.layerId);
          ctx.warnOnce(`sourceId:${String(id)}`, 'course.objectBySourceId', 'invalid', {
            problem: 'unknownSourceId',
            sourceId: id,
          });
          return null;
        },
        goToSlide(id: unknown) {
          if (typeof id !== 'string' || !doc.slides.some((s) => s.id === id)) {
            ctx.warn('course.goToSlide', 'invalid', { problem: 'unknownSlide', targetSlideId: id });
            return;
          }
          navigate({ kind: 'slide', slideId: id }, 'goToSlide');
        },
        next: () => navigate({ kind: 'next' }, 'next'),
        previous: () => navigate({ kind: 'previous' }, 'previous'),
        layer(nameOrId: unknown) {
          if (!stage) return (noStage('layer'), null);
          const list = slideLayers();
          const found = list.find((l) => l.id === nameOrId) ?? list.find((l) => l.name === nameOrId);
          if (found && slideId() !== null) return layerHandle(found);
          ctx.warnOnce(`layer:${String(nameOrId)}`, 'course.layer', 'invalid', {
            problem: 'unknownLayer',
            layer: nameOrId,
          });
          return null;
        },
        variables: Object.freeze({
          get: (name: unknown) => ctx.readVariable('course.variables.get', name),
          set: (name: unknown, value: unknown) => ctx.writeVariable('course.variables.set', name, value),
        }),
      },
      {
        slide: {
          get() {
            if (!stage) return (noStage('slide'), null);
            const s = currentSlide();
            return s ? Object.freeze({ id: s.id, title: s.title ?? null, index: doc.slides.indexOf(s) }) : null;
          },
        },
        slides: {
          get: () => Object.freeze(doc.slides.map((s) => Object.freeze({ id: s.id, title: s.title ?? null }))),
        },
        layers: {
          get() {
            if (!stage) return (noStage('layers'), []);
            return slideId() === null ? [] : slideLayers().map(layerHandle);
          },
        },
      },
    ),
  );

  return {
    course,
    deliverInput(input) {
      if (input.type !== 'click' || typeof input.objectId !== 'string') return;
      for (const fn of [...(handlers.get(input.objectId) ?? [])]) {
        try {
          fn({ type: 'click', objectId: input.objectId });
        } catch (error) {
          host.emit({
            type: 'actionFailed',
            action: 'course.object.on',
            triggerId: null,
            slideId: slideId() ?? '',
            error: error instanceof Error ? error.message : String(error),
          });
        }
      }
    },
  };
}
