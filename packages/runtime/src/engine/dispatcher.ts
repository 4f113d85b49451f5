import { safeHref } from '../colors';
import type { CourseDocument, SlideDoc, TriggerDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import { coerceValue } from '../values';
import { evaluateCondition, resolveOperand, type ConditionContext } from './conditions';
import type { NavigationOrigin, NavigationTarget, Navigator } from './navigator';
import type { VariableStore } from './variables';

export const MAX_EVENT_DEPTH = 10;
export const MAX_GROUP_DEPTH = 10;
export const MAX_FIRE_ACTIONS = 512;
export const MAX_FIRE_EVENTS = 128;
export const MAX_PENDING_EVENTS = 256;
export const MAX_PENDING_DELAYS = 256;
export const MAX_ACTIONS = 4096;

export const OBJECT_EVENTS = [
  'click',
  'doubleClick',
  'mouseEnter',
  'mouseLeave',
  'lostFocus',
  'valueChanged',
  'mediaEnded',
  'dropOn',
  'objectsIntersect',
  'intersectionEnds',
  'objectEntersSlide',
  'objectLeavesSlide',
];

export const ACTION_TYPES = [
  'goToSlide',
  'nextSlide',
  'previousSlide',
  'goToSection',
  'openUrl',
  'downloadAsset',
  'exitCourse',
  'completeCourse',
  'printSlide',
  'delay',
  'setVariable',
  'if',
  'runActionGroup',
  'executeJavaScript',
  'unmapped',
  'showLayer',
  'hideLayer',
  'showObject',
  'hideObject',
  'enableObject',
  'disableObject',
  'setState',
  'cycleState',
  'playMedia',
  'pauseMedia',
  'stopMedia',
  'emphasize',
  'moveAlongPath',
  'submitQuestion',
  'submitQuiz',
  'reviewQuiz',
  'retryQuiz',
  'showMediaOverlay',
  'lightboxSlide',
  'pauseTimeline',
  'resumeTimeline',
  'seekTimeline',
];

export interface TriggerInput {
  type: string;
  objectId?: string;
  blockId?: string;
  targetObjectId?: string;
  key?: string;
  modifiers?: string[];
  editing?: boolean;
  questionId?: string;
  variableId?: string;
  state?: string;
  cuePointId?: string;
  bookmarkId?: string;
  ownerId?: string | null;
}

export interface TriggerOwner {
  layerId: string | null;
  ownerId: string | null;
  triggers: TriggerDoc[];
}

type Emit = (event: { type: string; [k: string]: unknown }) => void;

/** The engines a dispatcher drives; any that is absent makes its actions "loggedOnly". */
export interface DispatcherHost {
  doc: CourseDocument;
  resolver: ProfileResolver;
  emit: Emit;
  variables: VariableStore;
  navigator: () => Navigator | null;
  clock: { now(): number; setTimeout(fn: () => void, ms: number): unknown; clearTimeout(handle: unknown): void };
  playback?: { now(): number; rate(): number; playing(ownerId: string | null): boolean };
  allowInput?: (input: TriggerInput) => boolean;
  isOwnerActive?: (slideId: string, ownerId: string | null) => boolean;
  layersAllowTrigger?: (input: TriggerInput, layerId: string | null, trigger: TriggerDoc) => boolean;
  objectState?: ConditionContext['objectState'];
  visibility?: { action(type: string, objectId: string, slideId: string, triggerId: string | null): void };
  layers?: { action(action: any, slideId: string, triggerId: string | null, ownerLayerId: string | null): void };
  states?: { action(action: any, slideId: string, triggerId: string | null): void };
  media?: { action(action: any, slideId: string, triggerId: string | null): void };
  animations?: { action(action: any, slideId: string, triggerId: string | null): void };
  timelines?: { action(action: any, slideId: string, triggerId: string | null): void };
  questions?: { submit(questionId: string | undefined, slideId: string, triggerId: string | null): unknown };
  quizzes?: {
    submit(quizId: string, slideId: string, triggerId: string | null): void;
    mayLeave?(slideId: string): boolean;
  };
  review?: { action(action: any, slideId: string, triggerId: string | null): void };
  lightbox?: { action(action: any, slideId: string, triggerId: string | null): void };
  crossSlide?: (action: any, targetSlideId: string, triggerId: string | null) => void;
  script?: { run(code: string, slideId: string, triggerId: string | null): void; observe?(input: TriggerInput): void };
  print?: (targetSlideId: string) => boolean;
  navigate?: (target: NavigationTarget, origin: NavigationOrigin) => boolean;
  overlayNavigate?: (target: NavigationTarget) => boolean;
  afterDispatch?: () => boolean;
  isRestoring?: () => boolean;
}

export interface Dispatcher {
  readonly busy: boolean;
  fire(input: TriggerInput): number;
  enqueue(input: TriggerInput): void;
  flush(): void;
  playerNext(): void;
  playerPrevious(): void;
  playerSubmit(): void;
  runActionGroup(actionGroupId: string, slideId: string): void;
  syncDelays(): void;
  cancelDelays(): void;
  clearPending(): void;
  dispose(): void;
}

export function widgetPanels(widget: any): any[] {
  if (!widget || typeof widget !== 'object') return [];
  const pick = (list: any, key: string) => (Array.isArray(list) ? list.map((i: any) => i?.[key]).filter(Boolean) : []);
  switch (widget.family) {
    case 'flipCards':
      return (widget.cards ?? []).flatMap((c: any) => [c?.front, c?.back].filter(Boolean));
    case 'tabs':
      return pick(widget.tabs, 'content');
    case 'carousel':
      return pick(widget.items, 'content');
    case 'timeline':
      return pick(widget.nodes, 'content');
    case 'process':
      return pick(widget.steps, 'content');
    case 'hotspots':
      return pick(widget.spots, 'content');
    case 'clickToReveal':
      return pick(widget.cards, 'content');
    case 'accordion':
      return pick(widget.items, 'content');
    case 'other':
      return Array.isArray(widget.panels) ? widget.panels : [];
    default:
      return [];
  }
}

export function triggerOwners(slide: SlideDoc): TriggerOwner[] {
  const owners: TriggerOwner[] = [{ layerId: null, ownerId: null, triggers: slide.triggers ?? [] }];
  for (const layer of slide.layers ?? [])
    owners.push({ layerId: layer.id, ownerId: layer.id, triggers: layer.triggers ?? [] });
  const panels: TriggerOwner[] = [];
  const walkPanel = (panel: any, layerId: string | null) => {
    if (!panel) return;
    panels.push({ layerId, ownerId: panel.id ?? null, triggers: panel.triggers ?? [] });
    walkObjects(panel.objects ?? [], layerId);
    walkBlocks(panel.blocks ?? [], layerId);
  };
  const walkObjects = (objects: any[], layerId: string | null) => {
    for (const o of objects) {
      for (const p of widgetPanels(o?.widget)) walkPanel(p, layerId);
      walkObjects(o?.children ?? [], layerId);
      for (const st of o?.states ?? []) walkObjects(st?.objects ?? [], layerId);
    }
  };
  const walkBlocks = (blocks: any[], layerId: string | null) => {
    for (const b of blocks) {
      for (const p of widgetPanels(b?.widget)) walkPanel(p, layerId);
      walkObjects(b?.objects ?? [], layerId);
      walkBlocks(b?.blocks ?? [], layerId);
    }
  };
  walkObjects(slide.objects ?? [], null);
  walkBlocks(slide.blocks ?? [], null);
  for (const layer of slide.layers ?? []) walkObjects(layer.objects ?? [], layer.id);
  return [...owners, ...panels];
}

const MODS = ['ctrl', 'shift', 'alt', 'meta'];

export function eventMatches(
  event: any,
  input: TriggerInput,
  ownerId: string | null,
  resolver: ProfileResolver,
): boolean {
  if (!event || event.type !== input.type) return false;
  switch (input.type) {
    case 'questionSubmitted':
      return typeof event.questionId === 'string' && event.questionId === input.questionId;
    case 'stateChanged':
      return event.objectId === input.objectId && (event.state === undefined || event.state === input.state);
    case 'variableChanged':
      return event.variableId === input.variableId;
    case 'keyPress': {
      if (input.editing && event.objectId !== input.objectId) return false;
      if (typeof event.key !== 'string' || typeof input.key !== 'string') return false;
      if (typeof event.objectId === 'string' && event.objectId !== input.objectId) return false;
      const cs = resolver.resolve('event.keyCaseSensitive', event.keyCaseSensitive).value !== false;
      const a = cs ? event.key : event.key.toLowerCase();
      const b = cs ? input.key : input.key.toLowerCase();
      if (a !== b) return false;
      const want = new Set<string>(resolver.resolve('event.modifiers', event.modifiers).value as string[]);
      const have = new Set((input.modifiers ?? []).filter((m) => MODS.includes(m)));
      return want.size === have.size && [...want].every((m) => have.has(m));
    }
    case 'mediaBookmark':
      return event.objectId === input.objectId && event.bookmarkId === input.bookmarkId;
    case 'cuePoint':
      return event.cuePointId === input.cuePointId;
    case 'timelineStart':
    case 'timelineEnd':
      return (input.ownerId ?? null) === ownerId;
    case 'playerNext':
    case 'playerPrevious':
    case 'playerSubmit':
      return true;
    default:
      if (!OBJECT_EVENTS.includes(input.type)) return false;
      if ((event.blockId ?? undefined) !== (input.blockId ?? undefined)) return false;
      if ((event.objectId ?? undefined) !== (input.objectId ?? undefined)) return false;
      if (input.type === 'dropOn')
        return event.targetObjectId === undefined || event.targetObjectId === input.targetObjectId;
      if (input.type === 'objectsIntersect' || input.type === 'intersectionEnds')
        return event.targetObjectId === input.targetObjectId;
      return true;
  }
}

/** Whether a player-next trigger does more than move next (the end-of-course hold asks this). */
export function playerNextCanAct(actions: unknown): boolean {
  let inspected = 0;
  const walk = (list: unknown): boolean => {
    if (!Array.isArray(list)) return true;
    for (const a of list) {
      inspected += 1;
      if (inspected > MAX_ACTIONS) return true;
      if (!a || typeof a !== 'object') return true;
      const type = (a as any).type;
      if (type === 'nextSlide') continue;
      if (type === 'if') {
        if (walk((a as any).then)) return true;
        if ((a as any).else !== undefined && walk((a as any).else)) return true;
        continue;
      }
      return true;
    }
    return false;
  };
  return walk(actions);
}

interface RunContext {
  triggerId: string | null;
  slideId: string;
  ownerId: string | null;
  groupDepth: number;
  depth: number;
}

interface Item {
  action: any;
  ctx: RunContext;
}

interface Tx {
  actions: number;
  events: number;
  stopped: boolean;
}

interface DelayEntry {
  remainingMs: number;
  lastAt: number;
  wasPlaying: boolean;
  lastRate: number;
  items: Item[];
  slideId: string;
  ownerId: string | null;
  order: number;
}

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function createDispatcher(host: DispatcherHost): Dispatcher {
  const { doc, resolver, emit, variables } = host;
  const slidesById = new Map(doc.slides.map((s) => [s.id, s]));
  const ownersCache = new Map<string, TriggerOwner[]>();
  const ownersOf = (slideId: string) => {
    let o = ownersCache.get(slideId);
    if (!o) {
      o = triggerOwners(slidesById.get(slideId)!);
      ownersCache.set(slideId, o);
    }
    return o;
  };
  let tx: Tx | null = null;
  let queue: Array<{ input: TriggerInput; depth: number }> = [];
  let draining = false;
  let processingDepth = 0;
  let extraLeaves = 0;
  let disposed = false;
  let running: Item[] | null = null;
  let actionChanges: Array<{ variableId: string }> | null = null;
  let delays: DelayEntry[] = [];
  let delayOrder = 0;
  let delayTimer: unknown = null;

  const current = () => host.navigator()?.currentSlideId ?? null;
  const epoch = () => (host.navigator()?.entryCount ?? 0) + extraLeaves;

  const stop = (kind: string) => {
    if (!tx || tx.stopped) return;
    tx.stopped = true;
    queue = [];
    const slideId = current();
    if (slideId !== null) {
      emit({
        type: 'actionSkipped',
        action: 'dispatch',
        reason: 'invalid',
        triggerId: null,
        slideId,
        detail: { problem: 'budgetLimit', kind, actions: tx.actions, events: tx.events },
      });
    }
  };

  const enqueueAt = (input: TriggerInput, depth: number) => {
    if (tx?.stopped) return;
    if (queue.length >= MAX_PENDING_EVENTS) {
      if (tx) stop('pendingEvents');
      return;
    }
    queue.push({ input, depth });
  };

  const unsubscribe = variables.subscribe((change) => {
    if (disposed || host.isRestoring?.()) return;
    if (actionChanges) {
      actionChanges.push({ variableId: change.variableId });
      return;
    }
    enqueueAt({ type: 'variableChanged', variableId: change.variableId }, tx ? processingDepth + 1 : 0);
  });

  const skipped = (action: string, reason: string, ctx: RunContext, detail?: unknown) =>
    emit({ type: 'actionSkipped', action, reason, triggerId: ctx.triggerId, slideId: ctx.slideId, detail });
  const executed = (action: string, ctx: RunContext, detail?: unknown) =>
    emit({ type: 'actionExecuted', action, triggerId: ctx.triggerId, slideId: ctx.slideId, detail });

  const conditionContext: ConditionContext = {
    resolver,
    getVariable: (id) => variables.get(id),
    hasVariable: (id) => variables.has(id),
    objectState: host.objectState,
  };

  const runNested = (list: unknown, ctx: RunContext) => {
    if (!Array.isArray(list) || !running) return;
    running.unshift(...list.map((action) => ({ action, ctx })));
  };

  const navigate = (target: NavigationTarget, ctx: RunContext, action: string, detail?: unknown) => {
    if (host.overlayNavigate) {
      extraLeaves += 1;
      host.overlayNavigate(target);
      return;
    }
    const entered = host.navigate
      ? host.navigate(target, 'action')
      : (host.navigator()?.navigate(target, 'action') ?? false);
    if (entered) executed(action, ctx, detail);
  };

  const otherFields = (action: any) => {
    const { type: _t, ...rest } = action ?? {};
    return rest;
  };

  const objectTarget = (action: any, ctx: RunContext) => ({
    slideId: action.target?.slide ?? action.slideId ?? ctx.slideId,
    objectId: action.target?.object ?? action.objectId,
  });

  const engineAction = (
    engine: { action(a: any, s: string, t: string | null): void } | undefined,
    action: any,
    ctx: RunContext,
    objectBased: boolean,
  ) => {
    if (objectBased) {
      const { slideId, objectId } = objectTarget(action, ctx);
      if (slideId !== current() && slideId !== 'master') {
        if (host.crossSlide) {
          host.crossSlide({ ...action, objectId }, slideId, ctx.triggerId);
          return;
        }
      }
      if (!engine) return skipped(action.type, 'loggedOnly', ctx, otherFields(action));
      engine.action({ ...action, objectId, slideId }, ctx.slideId, ctx.triggerId);
      return;
    }
    if (!engine) return skipped(action.type, 'loggedOnly', ctx, otherFields(action));
    engine.action(action, ctx.slideId, ctx.triggerId);
  };

  const setVariable = (action: any, ctx: RunContext) => {
    const { variableId, operator } = action;
    const refuse = (problem: string, extra: Record<string, unknown> = {}) =>
      skipped('setVariable', 'invalid', ctx, { variableId, operator, problem, ...extra });
    const def = typeof variableId === 'string' ? variables.definition(variableId) : undefined;
    if (!def) return refuse('unknownVariable');
    const currentValue = variables.get(variableId);
    let value: unknown;
    let operand: unknown;
    if (operator === 'toggle') {
      if (def.type !== 'boolean') return refuse('toggleNeedsBoolean', { variableType: def.type });
      if (typeof currentValue !== 'boolean') return refuse('uninitializedVariable');
      value = !currentValue;
    } else {
      const resolved = resolveOperand(action.value, conditionContext);
      if (!resolved.ok) return refuse(resolved.reason);
      operand = resolved.value;
      if (operator === 'assign' || operator === undefined) {
        value = operand;
      } else if (operator === 'add' && def.type === 'text') {
        if (typeof currentValue !== 'string') return refuse('uninitializedVariable');
        value = currentValue + (coerceValue('text', operand) as string);
      } else {
        if (def.type !== 'number') return refuse('arithmeticNeedsNumber');
        if (typeof currentValue !== 'number') return refuse('uninitializedVariable');
        const n = typeof operand === 'boolean' ? (operand ? 1 : 0) : coerceValue('number', operand);
        if (typeof n !== 'number') return refuse('operandNotANumber', { operand });
        switch (operator) {
          case 'add':
            value = currentValue + n;
            break;
          case 'subtract':
            value = currentValue - n;
            break;
          case 'multiply':
            value = currentValue * n;
            break;
          case 'divide':
            if (n === 0) return refuse('divideByZero');
            value = currentValue / n;
            break;
          case 'modulo':
            if (n === 0) return refuse('moduloByZero');
            value = currentValue % n;
            break;
          default:
            return refuse('unknownOperator');
        }
      }
    }
    const result = variables.set(variableId, value);
    if (result.outcome === 'rejected') return refuse(result.reason);
    executed('setVariable', ctx, {
      variableId,
      operator,
      operand,
      previous: result.outcome === 'changed' ? result.previous : result.value,
      value: result.value,
      changed: result.outcome === 'changed',
    });
  };

  const HANDLERS: Record<string, (action: any, ctx: RunContext) => void> = {
    goToSlide: (a, ctx) => navigate({ kind: 'slide', slideId: a.slideId }, ctx, 'goToSlide', { slideId: a.slideId }),
    nextSlide: (_a, ctx) => navigate({ kind: 'next' }, ctx, 'nextSlide'),
    previousSlide: (_a, ctx) => navigate({ kind: 'previous' }, ctx, 'previousSlide'),
    goToSection: (a, ctx) =>
      navigate({ kind: 'section', sectionId: a.sectionId }, ctx, 'goToSection', { sectionId: a.sectionId }),
    openUrl: (a, ctx) => {
      const url = safeHref(a.url);
      if (!url) return skipped('openUrl', 'invalid', ctx, { url: a.url, problem: 'unsafeUrl' });
      const event: Record<string, unknown> = {
        type: 'openUrlRequested',
        url,
        triggerId: ctx.triggerId,
        slideId: ctx.slideId,
      };
      if (a.target !== undefined) event.newWindow = a.target === 'newWindow';
      emit(event as any);
      executed('openUrl', ctx, { url, target: a.target });
    },
    downloadAsset: (a, ctx) => {
      emit({ type: 'downloadRequested', assetId: a.assetId, triggerId: ctx.triggerId, slideId: ctx.slideId });
      executed('downloadAsset', ctx, { assetId: a.assetId });
    },
    exitCourse: (_a, ctx) => {
      emit({ type: 'exitRequested', triggerId: ctx.triggerId, slideId: ctx.slideId });
      extraLeaves += 1;
      executed('exitCourse', ctx);
    },
    completeCourse: (a, ctx) => {
      const event: Record<string, unknown> = {
        type: 'completeCourseRequested',
        triggerId: ctx.triggerId,
        slideId: ctx.slideId,
      };
      if (a.status !== undefined) event.status = a.status;
      emit(event as any);
      executed('completeCourse', ctx, a.status !== undefined ? { status: a.status } : undefined);
    },
    printSlide: (a, ctx) => {
      const targetSlideId = a.slideId ?? ctx.slideId;
      emit({ type: 'printSlideRequested', targetSlideId, triggerId: ctx.triggerId, slideId: ctx.slideId });
      if (!host.print || !host.print(targetSlideId)) {
        return skipped('printSlide', 'unsupported', ctx, {
          targetSlideId,
          problem: 'printUnavailableOrNonCurrentSlide',
        });
      }
      executed('printSlide', ctx, { targetSlideId });
    },
    delay: (a, ctx) => executed('delay', ctx, { durationSeconds: a.durationSeconds }),
    setVariable,
    if: (a, ctx) => {
      const result = evaluateCondition(a.condition, conditionContext);
      const branch = result ? 'then' : a.else !== undefined ? 'else' : 'none';
      emit({ type: 'conditionEvaluated', triggerId: ctx.triggerId, slideId: ctx.slideId, result, branch });
      executed('if', ctx, { result, branch });
      if (result) runNested(a.then, ctx);
      else if (a.else !== undefined) runNested(a.else, ctx);
    },
    runActionGroup: (a, ctx) => {
      const group = (doc.actionGroups ?? []).find((g) => g.id === a.actionGroupId);
      if (!group)
        return skipped('runActionGroup', 'invalid', ctx, { actionGroupId: a.actionGroupId, problem: 'unknownGroup' });
      if (ctx.groupDepth >= MAX_GROUP_DEPTH) {
        return skipped('runActionGroup', 'invalid', ctx, {
          actionGroupId: a.actionGroupId,
          problem: 'recursionLimit',
          depth: ctx.groupDepth,
        });
      }
      executed('runActionGroup', ctx, { actionGroupId: a.actionGroupId, scopeSlideId: group.slideId });
      runNested(group.actions, { ...ctx, slideId: group.slideId ?? ctx.slideId, groupDepth: ctx.groupDepth + 1 });
    },
    executeJavaScript: (a, ctx) => {
      if (!host.script)
        return skipped('executeJavaScript', 'executeJavaScript', ctx, { codeLength: String(a.code ?? '').length });
      host.script.run(String(a.code ?? ''), ctx.slideId, ctx.triggerId);
    },
    unmapped: (a, ctx) =>
      skipped('unmapped', 'unmapped', ctx, { nativeKind: a.nativeKind, description: a.description }),
    showLayer: (a, ctx) => layerAction(a, ctx),
    hideLayer: (a, ctx) => layerAction(a, ctx),
    showObject: (a, ctx) => visibilityAction(a, ctx),
    hideObject: (a, ctx) => visibilityAction(a, ctx),
    enableObject: (a, ctx) => visibilityAction(a, ctx),
    disableObject: (a, ctx) => visibilityAction(a, ctx),
    setState: (a, ctx) => engineAction(host.states, a, ctx, true),
    cycleState: (a, ctx) => engineAction(host.states, a, ctx, true),
    playMedia: (a, ctx) => engineAction(host.media, a, ctx, true),
    pauseMedia: (a, ctx) => engineAction(host.media, a, ctx, true),
    stopMedia: (a, ctx) => engineAction(host.media, a, ctx, true),
    emphasize: (a, ctx) => engineAction(host.animations, a, ctx, true),
    moveAlongPath: (a, ctx) => engineAction(host.animations, a, ctx, true),
    submitQuestion: (a, ctx) => {
      if (!host.questions) return skipped('submitQuestion', 'loggedOnly', ctx, otherFields(a));
      host.questions.submit(a.questionId, ctx.slideId, ctx.triggerId);
    },
    submitQuiz: (a, ctx) => {
      if (!host.quizzes) return skipped('submitQuiz', 'loggedOnly', ctx, otherFields(a));
      host.quizzes.submit(a.quizId, ctx.slideId, ctx.triggerId);
    },
    reviewQuiz: (a, ctx) => engineAction(host.review, a, ctx, false),
    retryQuiz: (a, ctx) => engineAction(host.review, a, ctx, false),
    showMediaOverlay: (a, ctx) => engineAction(host.lightbox, a, ctx, false),
    lightboxSlide: (a, ctx) => engineAction(host.lightbox, a, ctx, false),
    pauseTimeline: (a, ctx) => engineAction(host.timelines, a, ctx, false),
    resumeTimeline: (a, ctx) => engineAction(host.timelines, a, ctx, false),
    seekTimeline: (a, ctx) => engineAction(host.timelines, a, ctx, false),
  };

  function layerAction(a: any, ctx: RunContext) {
    if (typeof a.slideId === 'string' && a.slideId !== current() && host.crossSlide) {
      host.crossSlide(a, a.slideId, ctx.triggerId);
      return;
    }
    if (!host.layers) return skipped(a.type, 'loggedOnly', ctx, otherFields(a));
    const ownerLayer = ownersOf(ctx.slideId).find((o) => o.ownerId === ctx.ownerId)?.layerId ?? null;
    host.layers.action(a, ctx.slideId, ctx.triggerId, ownerLayer);
  }

  function visibilityAction(a: any, ctx: RunContext) {
    const { slideId, objectId } = objectTarget(a, ctx);
    if (slideId !== current()) {
      if (host.crossSlide) return host.crossSlide({ ...a, objectId }, slideId, ctx.triggerId);
      return skipped(a.type, 'invalid', ctx, { objectId, problem: 'unknownObjectOrScope' });
    }
    if (!host.visibility) return skipped(a.type, 'loggedOnly', ctx, otherFields(a));
    host.visibility.action(a.type, objectId, slideId, ctx.triggerId);
  }

  const fireVariableChanges = (changes: Array<{ variableId: string }>, depth: number) => {
    const mode = resolver.resolve('event.variableChanged.dispatch').value;
    for (const c of changes) {
      const input: TriggerInput = { type: 'variableChanged', variableId: c.variableId };
      if (mode === 'afterAction') fireAt(input, depth + 1);
      else enqueueAt(input, depth + 1);
    }
  };

  /** Runs a sequence of actions; returns when it ends, is stopped, or waits on a delay. */
  const runSequence = (items: Item[]) => {
    const outer = running;
    running = items;
    try {
      while (items.length) {
        if (!tx || tx.stopped) return;
        const item = items.shift()!;
        const { action, ctx } = item;
        if (tx.actions >= MAX_FIRE_ACTIONS) {
          stop('actions');
          return;
        }
        tx.actions += 1;
        const type = action?.type;
        const handler = typeof type === 'string' && Object.hasOwn(HANDLERS, type) ? HANDLERS[type] : undefined;
        if (!handler) {
          skipped(String(type), 'unsupported', ctx);
          continue;
        }
        if (type === 'delay' && !(isFiniteNumber(action.durationSeconds) && action.durationSeconds >= 0)) {
          skipped('delay', 'invalid', ctx, { problem: 'invalidDuration' });
          continue;
        }
        const before = epoch();
        const saved = actionChanges;
        const changes: Array<{ variableId: string }> = [];
        actionChanges = changes;
        try {
          handler(action, ctx);
        } catch (error) {
          emit({
            type: 'actionFailed',
            action: type,
            triggerId: ctx.triggerId,
            slideId: ctx.slideId,
            error: error instanceof Error ? error.message : String(error),
          });
        } finally {
          actionChanges = saved;
        }
        fireVariableChanges(changes, ctx.depth);
        if (epoch() !== before) {
          if (items.length) {
            skipped(items[0]!.action?.type, 'leftSlide', ctx, { after: type, skipped: items.length });
            items.length = 0;
          }
          return;
        }
        if (type === 'delay' && action.durationSeconds > 0 && items.length) {
          scheduleDelay(action.durationSeconds, items.splice(0), ctx);
          return;
        }
      }
    } finally {
      running = outer;
    }
  };

  const fireAt = (input: TriggerInput, depth: number): number => {
    if (!tx || tx.stopped) return 0;
    if (tx.events >= MAX_FIRE_EVENTS) {
      stop('events');
      return 0;
    }
    tx.events += 1;
    const slideId = current();
    if (slideId === null) return 0;
    if (host.allowInput && !host.allowInput(input)) return 0;
    if (depth > MAX_EVENT_DEPTH) {
      emit({ type: 'eventNestingCapped', event: input.type, depth, slideId });
      return 0;
    }
    const matches: Array<{ owner: TriggerOwner; trigger: TriggerDoc }> = [];
    for (const owner of ownersOf(slideId)) {
      if (owner.ownerId !== null && host.isOwnerActive && !host.isOwnerActive(slideId, owner.ownerId)) continue;
      if (owner.ownerId !== null && !host.isOwnerActive && owner.layerId !== null) continue;
      for (const trigger of owner.triggers) {
        if (!eventMatches(trigger.event, input, owner.ownerId, resolver)) continue;
        if (resolver.resolve('trigger.enabled', trigger.enabled).value !== true) continue;
        if (host.layersAllowTrigger && !host.layersAllowTrigger(input, owner.layerId, trigger)) continue;
        matches.push({ owner, trigger });
        if (matches.length > MAX_FIRE_EVENTS) {
          stop('matchedTriggers');
          return 0;
        }
      }
    }
    let fired = 0;
    const startEpoch = epoch();
    const saveDepth = processingDepth;
    processingDepth = depth;
    try {
      for (const { owner, trigger } of matches) {
        if (!tx || tx.stopped || current() !== slideId || epoch() !== startEpoch) break;
        emit({ type: 'triggerFired', triggerId: trigger.id, slideId, layerId: owner.ownerId, event: input.type });
        fired += 1;
        const ctx: RunContext = { triggerId: trigger.id, slideId, ownerId: owner.ownerId, groupDepth: 0, depth };
        runSequence((trigger.actions ?? []).map((action) => ({ action, ctx })));
      }
    } finally {
      processingDepth = saveDepth;
    }
    if (depth === 0 && input.objectId && tx && !tx.stopped && current() === slideId) host.script?.observe?.(input);
    if (fired === 0 && depth === 0 && input.type === 'playerSubmit') {
      const slide = slidesById.get(slideId);
      if (slide?.kind === 'question' && typeof slide.questionId === 'string')
        host.questions?.submit(slide.questionId, slideId, null);
    }
    return fired;
  };

  const drain = () => {
    if (draining) return;
    draining = true;
    try {
      while (queue.length && tx && !tx.stopped) {
        const { input, depth } = queue.shift()!;
        fireAt(input, depth);
      }
    } finally {
      draining = false;
    }
  };

  const bounded = <T>(work: () => T): T => {
    tx = { actions: 0, events: 0, stopped: false };
    try {
      const result = work();
      drain();
      while (tx && !tx.stopped && host.afterDispatch && !host.isRestoring?.() && host.afterDispatch()) drain();
      return result;
    } finally {
      tx = null;
      queue = [];
    }
  };

  // Delays count down only while their owner's timeline plays, at its rate.
  // Time since the last measure counts with the playing state and rate that held during it.
  const currentRate = () => {
    const rate = host.playback ? host.playback.rate() : 1;
    return isFiniteNumber(rate) && rate > 0 ? rate : 1;
  };
  const measure = () => {
    const now = host.clock.now();
    const r = currentRate();
    for (const d of delays) {
      if (d.wasPlaying) d.remainingMs -= (now - d.lastAt) * d.lastRate;
      d.lastAt = now;
      d.wasPlaying = host.playback ? host.playback.playing(d.ownerId) : true;
      d.lastRate = r;
    }
    return r;
  };

  const armTimer = () => {
    if (delayTimer !== null) host.clock.clearTimeout(delayTimer);
    delayTimer = null;
    const rate = measure();
    const live = delays.filter((d) => (host.playback ? host.playback.playing(d.ownerId) : true));
    if (!live.length) return;
    const wait = Math.min(...live.map((d) => d.remainingMs)) / rate;
    delayTimer = host.clock.setTimeout(onTimer, Math.min(2147483647, Math.max(1, Math.ceil(wait))));
  };

  const onTimer = () => {
    delayTimer = null;
    if (disposed) return;
    measure();
    const due = delays.filter((d) => d.remainingMs <= 0.5).sort((a, b) => a.order - b.order);
    delays = delays.filter((d) => !due.includes(d));
    for (const d of due) {
      if (current() !== d.slideId) continue;
      if (d.ownerId !== null && host.isOwnerActive && !host.isOwnerActive(d.slideId, d.ownerId)) continue;
      bounded(() => runSequence(d.items));
    }
    armTimer();
  };

  const scheduleDelay = (seconds: number, items: Item[], ctx: RunContext) => {
    if (delays.length >= MAX_PENDING_DELAYS) {
      skipped('delay', 'invalid', ctx, { problem: 'pendingDelayLimit' });
      return;
    }
    const ownerLayer = ownersOf(ctx.slideId).find((o) => o.ownerId === ctx.ownerId)?.layerId ?? null;
    const ms = host.playback ? seconds * 1000 : Math.round(seconds * 1000);
    delays.push({
      remainingMs: ms,
      lastAt: host.clock.now(),
      wasPlaying: host.playback ? host.playback.playing(ownerLayer) : true,
      lastRate: currentRate(),
      items,
      slideId: ctx.slideId,
      ownerId: ownerLayer,
      order: delayOrder++,
    });
    armTimer();
  };

  const cancelDelays = () => {
    delays = [];
    if (delayTimer !== null) host.clock.clearTimeout(delayTimer);
    delayTimer = null;
  };

  return {
    get busy() {
      return tx !== null || draining;
    },
    fire(input) {
      if (disposed) return 0;
      if (tx) {
        enqueueAt(input, processingDepth + 1);
        return 0;
      }
      return bounded(() => fireAt(input, 0));
    },
    enqueue(input) {
      if (!disposed) enqueueAt(input, tx ? processingDepth + 1 : 0);
    },
    flush() {
      if (disposed || tx) return;
      if (!queue.length) {
        bounded(() => undefined);
        return;
      }
      bounded(() => undefined);
    },
    playerNext() {
      if (disposed) return;
      const slideId = current();
      if (slideId !== null && host.quizzes?.mayLeave && !host.quizzes.mayLeave(slideId)) return;
      const run = () => {
        const fired = fireAt({ type: 'playerNext' }, 0);
        if (fired === 0) host.navigator()?.navigate({ kind: 'next' }, 'player');
      };
      if (tx) run();
      else bounded(run);
    },
    playerPrevious() {
      if (disposed) return;
      const run = () => {
        const fired = fireAt({ type: 'playerPrevious' }, 0);
        if (fired === 0) host.navigator()?.navigate({ kind: 'previous' }, 'player');
      };
      if (tx) run();
      else bounded(run);
    },
    playerSubmit() {
      if (!disposed) this.fire({ type: 'playerSubmit' });
    },
    runActionGroup(actionGroupId, slideId) {
      if (disposed) return;
      const ctx: RunContext = { triggerId: null, slideId, ownerId: null, groupDepth: 0, depth: 0 };
      const run = () => runSequence([{ action: { type: 'runActionGroup', actionGroupId }, ctx }]);
      if (tx) run();
      else bounded(run);
    },
    syncDelays: () => armTimer(),
    cancelDelays,
    clearPending() {
      queue = [];
      cancelDelays();
    },
    dispose() {
      disposed = true;
      cancelDelays();
      unsubscribe();
      queue = [];
    },
  };
}
