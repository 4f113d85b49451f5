import type { CommonCourse } from '@dunmarrow/zoz';
import type { CourseDocument, ObjectDoc, SlideDoc } from './doc';
import { createDispatcher, widgetPanels, type Dispatcher, type TriggerInput } from './engine/dispatcher';
import { createNavigator, type NavigationOrigin, type NavigationTarget, type Navigator } from './engine/navigator';
import { createResponseStore, type ResponseStore } from './engine/responses';
import { isObjectBoundToQuestion, resolveStageChoiceQuestionResponse } from './engine/stage-questions';
import { createQuestionSubmissionController, type SubmissionController } from './engine/submission';
import { createSubmitFocus } from './engine/submit-focus';
import { createSpatialEvents } from './engine/spatial';
import { createTimelineController, type TimelineController } from './engine/timeline';
import { createVariableStore, type VariableStore } from './engine/variables';
import { createVisibilityController, type VisibilityController } from './engine/visibility';
import { applyTheme, type AppliedTheme } from './chrome/theme';
import { createChrome, type Chrome, type ChromeActions } from './chrome/chrome';
import {
  holdsWhenMarked,
  isMarked,
  isPlaybackRate,
  nextLockReason,
  PRINT_STYLE_ID,
  PRINT_STYLES,
  submitOnlyTargets,
} from './engine/policies';
import {
  createResolver,
  resolveSlideTitle,
  selectProfile,
  type EngineProfile,
  type ProfileResolver,
} from './profiles/profiles';
import { checkedValueOf, createInputBinding, refreshInputs, renderInput } from './render/inputs';
import type { RenderOptions } from './render/options';
import {
  breakpointSize,
  createBreakpointView,
  findLayout,
  observeBreakpointStage,
  renderSlideStage,
  requireCanvasSize,
  type StageRendering,
} from './render/stage';
import { updateVariableRuns } from './render/text';
import { formatValue } from './values';
import { registerResumeHost } from './resume';
import { createStateController, type StateController } from './engine/states';
import { createCrossSlideController, createScriptOverrideStore } from './engine/cross-slide';
import { createMediaController } from './engine/media';
import { createAnimationController } from './engine/animations';
import { renderMedia } from './render/media';
import { bindStageEvents } from './render/events';
import { bindButtonSets, resolveObjectGroupInfo, syncGroupSiblingVariables } from './render/button-sets';
import { createTransitionController, resolveSlideTransition, type EffectiveTransition } from './render/transitions';
import type { ResumeState, TruncationResult } from './resume';
import { barOffersSubmit } from './render/question-stage';
import { createTrackingController, type TrackingController } from './tracking/controller';
import type { TrackingAdapter } from './tracking/adapter';
import { boundedDocument } from './quiz/bounded-document';
import { createQuizController, type QuizController } from './quiz/controller';
import { createReviewController, type ReviewController } from './quiz/review';
import { mulberry32 } from './quiz/random';
import { createAttemptTimerController, type AttemptTimerController } from './timers/attempt-timers';
import { mountSlidePanel } from './questions/slide-panel';
import type { FormRenderer, QuestionPanel } from './questions/panel';
import { bindStageDragDrop, type StageDragDrop } from './stage/drag-drop';
import { createLayerController, type LayerController } from './engine/layers';
import { renderLayers, type LayerRendering } from './render/layers';
import { createLightboxController, type LightboxController, type LightboxOpenOptions } from './lightbox/controller';
import { mergeLearningState, type LearningState } from './lightbox/merge';
import { buildVideoOverlayControls } from './lightbox/video-overlay';
import { bindStageSimulation } from './stage/simulation';
import { createPlayerCourseJs } from './script/compat';
import { renderSandboxedInteraction, type MountedInteraction } from './interaction/bridge';
import { installHarnessBridge } from './hooks/harness';
import { installTrackingHook, type TrackingHook } from './hooks/tracking-hook';
import type { HookPlayer } from './hooks/slides';
import { pendingPageGates, renderBlocks, styleReadingColumn, type BlockRenderOptions } from './blocks/blocks';
import { panelVisible, widgetSnapshots } from './widgets/widgets';
import { renderQuestion } from './questions/panel';

export interface PlayerClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  requestFrame?(fn: () => void): unknown;
  cancelFrame?(handle: unknown): void;
}

export interface PlayerOptions {
  document: CommonCourse;
  assets?: (asset: any) => string | null | Promise<string | null>;
  clock?: PlayerClock;
  random?: () => number;
  seed?: number;
  profile?: EngineProfile;
  log?: (event: PlayerEvent) => void;
  onError?: (info: { error: unknown; event: PlayerEvent; channel: string }) => void;
  tracking?: TrackingAdapter;
  harness?: boolean;
  questionControls?: FormRenderer;
  /** Set by the editor for a player in its own page, whose top frame holds the command token: no course code runs. */
  editorPage?: boolean;
}

export interface PlayerEvent {
  type: string;
  seq: number;
  at: number;
  [key: string]: unknown;
}

export interface PlayerState {
  attemptTimers: unknown[];
  questionResponses: Record<string, unknown>;
  questionSubmissions: Record<string, unknown>;
  quizzes: Record<string, unknown>;
  resultsAvailability: unknown;
  reviewMode: unknown;
  droppedEventCount: number;
  currentSlideId: string | null;
  visitedSlideIds: string[];
  revisit: { mode: string; source: string } | null;
  animations: unknown[];
  media: unknown[];
  timelines: unknown;
  openLayerIds: string[];
  variables: Record<string, unknown>;
  objectStates: Record<string, string>;
  objectVisibility: Record<string, unknown>;
  activeBreakpointId: string | null;
  widgets: unknown[];
  fullscreen: boolean;
  profileId: string;
  appliedDefaults: Array<{ key: string; value: unknown; status: string }>;
}

export interface Player {
  readonly events: PlayerEvent[];
  mount(element: HTMLElement): void;
  dispose(): void;
  navigate(target: NavigationTarget, origin?: NavigationOrigin): void;
  fire(input: TriggerInput): number;
  getVariable(variableId: string): unknown;
  getState(): PlayerState;
  on(type: string, handler: (event: PlayerEvent) => void): () => void;
}

export const EVENT_LOG_SIZE = 2048;

type Payload = { type: string; [key: string]: unknown };

function defaultClock(): PlayerClock {
  const perf = typeof performance !== 'undefined' ? performance : null;
  const hasFrame = typeof requestAnimationFrame === 'function';
  return {
    now: () => (perf ? perf.now() : Date.now()),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    requestFrame: hasFrame ? (fn) => requestAnimationFrame(() => fn()) : (fn) => setTimeout(fn, 1000 / 60),
    cancelFrame: hasFrame
      ? (h) => cancelAnimationFrame(h as number)
      : (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
}

export const SEED_ERROR = 'createPlayer: options.seed must be a safe integer';
export const QUESTION_CONTROLS_UNAVAILABLE =
  'createPlayer: options.questionControls must be a form renderer function (question, context) returning the controls or null';

function checkedSeed(seed: unknown): number {
  if (typeof seed !== 'number' || !Number.isSafeInteger(seed)) throw new Error(SEED_ERROR);
  return seed;
}

/** The session's random source for a seed (mulberry32), so a seeded session draws the same every run. */
export function seededRandom(seed: number): () => number {
  return mulberry32(seed);
}

/** What a lightbox child session shares with, and hands back to, its parent. */
export interface OverlayLink {
  variables: VariableStore;
  startSlideId: string;
  /** The parent's current slide, which the child cannot enter. */
  excludeSlideId: string | null;
  learning: LearningState;
  video: boolean;
  navigateParent(target: NavigationTarget): boolean;
  openInParent(action: any, slideId: string, triggerId: string | null): void;
  handBack(state: LearningState): void;
}

/** Ids of the objects a slide holds inside widget panels, at any depth. */
function panelObjectIds(slide: SlideDoc): Set<string> {
  const ids = new Set<string>();
  const objects = (list: any[] | undefined, inPanel: boolean) => {
    for (const o of list ?? []) {
      if (inPanel && typeof o?.id === 'string') ids.add(o.id);
      for (const p of widgetPanels(o?.widget)) panel(p);
      objects(o?.children, inPanel);
    }
  };
  const blocks = (list: any[] | undefined, inPanel: boolean) => {
    for (const b of list ?? []) {
      objects(b?.objects, inPanel);
      for (const p of widgetPanels(b?.widget)) panel(p);
      blocks(b?.blocks, inPanel);
    }
  };
  const panel = (p: any) => {
    objects(p?.objects, true);
    blocks(p?.blocks, true);
  };
  objects(slide.objects, false);
  blocks(slide.blocks, false);
  for (const l of slide.layers ?? []) {
    objects(l?.objects, false);
    blocks(l?.blocks, false);
  }
  return ids;
}

export function createPlayer(options: PlayerOptions): Player {
  return createSession(options, null);
}

/** A player session; with an overlay link it is the child session of a lightbox or video overlay. */
export function createSession(options: PlayerOptions, overlay: OverlayLink | null): Player {
  // The player reads the document through its own narrow views.
  const input = options?.document as unknown as CourseDocument | undefined;
  if (!input || !Array.isArray(input.slides) || input.slides.length === 0) {
    throw new Error('createPlayer: options.document must be a ZOZ document with at least one slide');
  }
  const { document: doc, omitted: cut } = boundedDocument(input);
  for (const s of doc.slides) if ((s.layout ?? 'fixed') === 'fixed') requireCanvasSize(s, doc);
  const clock = options.clock ?? defaultClock();
  const seed = options.seed === undefined ? undefined : checkedSeed(options.seed);
  const random = options.random ?? (seed === undefined ? Math.random : seededRandom(seed));
  // Options this player cannot honour are refused rather than silently dropped.
  if (options.questionControls !== undefined && typeof options.questionControls !== 'function')
    throw new Error(QUESTION_CONTROLS_UNAVAILABLE);
  const createdAt = clock.now();

  // Event channel.
  const ring: PlayerEvent[] = [];
  let ringStart = 0;
  let dropped = 0;
  let seq = 0;
  let restoring = false;
  let disposed = false;
  let mounted = false;
  const setAside: Payload[] = [];
  const handlers = new Map<string, Array<(e: PlayerEvent) => void>>();
  const record = (event: PlayerEvent) => {
    if (ring.length < EVENT_LOG_SIZE) ring.push(event);
    else {
      ring[ringStart] = event;
      ringStart = (ringStart + 1) % EVENT_LOG_SIZE;
      dropped += 1;
    }
  };
  const stamp = (payload: Payload): PlayerEvent =>
    ({ ...payload, seq: seq++, at: clock.now() - createdAt }) as PlayerEvent;
  const hostFailed = (error: unknown, event: PlayerEvent, channel: string, eventType = event.type) => {
    const message = error instanceof Error ? error.message : typeof error === 'string' ? error : 'Host callback threw';
    record(stamp({ type: 'hostListenerFailed', eventType, eventSeq: event.seq, channel, error: message }));
    try {
      options.onError?.({ error, event, channel });
    } catch {
      // A failing error hook must not break playback either.
    }
  };
  const callHost = (fn: (e: PlayerEvent) => void, event: PlayerEvent, channel: string) => {
    try {
      fn(event);
    } catch (error) {
      hostFailed(error, event, channel);
    }
  };
  let renderToken = 0;
  let afterQuestionSubmitted: ((event: PlayerEvent, renderToken: number) => void) | null = null;
  let feedbackLayerId: string | null = null;
  const emit = (payload: Payload) => {
    if (restoring) {
      if (payload.type === 'profileApplied') setAside.push(payload);
      return;
    }
    const event = stamp(payload);
    record(event);
    const token = renderToken;
    if (options.log) callHost(options.log, event, 'log');
    for (const h of [...(handlers.get(event.type) ?? [])]) callHost(h, event, 'event');
    for (const h of [...(handlers.get('*') ?? [])]) callHost(h, event, 'all');
    // The feedback layer a submission shows is where focus goes after it.
    if (event.type === 'layerShown' && event.cause === 'feedback') feedbackLayerId = event.layerId as string;
    if (event.type === 'questionSubmitted') {
      afterQuestionSubmitted?.(event, token);
      feedbackLayerId = null;
    }
  };

  for (const c of cut) {
    emit({
      type: 'actionSkipped',
      action: 'mount',
      reason: 'invalid',
      triggerId: null,
      slideId: c.slideId,
      detail: { problem: 'nestingLimit', path: c.path },
    });
  }

  const profile = options.profile ?? selectProfile(doc);
  const resolver: ProfileResolver = createResolver(profile, (info) => emit({ type: 'profileApplied', ...info }));

  // Timing facts for computed variables.
  let slideEnteredAt = createdAt;
  let sectionEnteredAt = createdAt;
  let currentSection: string | null = null;

  let navigator: Navigator | null = null;
  let submissions: SubmissionController | null = null;
  const variables: VariableStore =
    overlay?.variables ??
    createVariableStore(
      doc,
      resolver,
      emit,
      {
        currentSlideId: () => navigator?.currentSlideId ?? null,
        visitedSlideIds: () => navigator?.visitedSlideIds ?? [],
        now: () => clock.now(),
        sessionStart: () => createdAt,
        sectionEnteredAt: () => sectionEnteredAt,
        slideEnteredAt: () => slideEnteredAt,
        questionResult: (id) => submissions?.get(id),
      },
      random,
    );
  const responses: ResponseStore = createResponseStore((questionId, response) =>
    emit({ type: 'questionResponseChanged', questionId, response }),
  );

  // DOM handles.
  let root: HTMLElement | null = null;
  let viewport: HTMLElement | null = null;
  let stage: HTMLElement | null = null;
  let base: HTMLElement | null = null;
  let announcement: HTMLElement | null = null;
  let rendering: StageRendering | null = null;
  let stopObserve: (() => void) | null = null;
  let activeBreakpointId: string | null = null;
  let renderScope = 0;
  const slidesById = new Map(doc.slides.map((s) => [s.id, s]));
  const currentSlide = (): SlideDoc | undefined =>
    navigator?.currentSlideId ? slidesById.get(navigator.currentSlideId) : undefined;

  let layers: LayerController | null = null;
  let layerView: LayerRendering | null = null;
  const layerActive = (id: string | null) => id === null || layers?.active(id) === true;
  const visibility: VisibilityController = createVisibilityController({
    resolver,
    emit,
    layerOpen: (id) => layers?.active(id) === true,
    layerHidesBase: (id) => layers?.hidesBaseObject(id) === true,
    stateRole: (id) => states?.get(id)?.builtIn ?? null,
    leaveGesture: (id) => states?.gesture(id, 'leave'),
    breakpointHidden: (object) => {
      if (!activeBreakpointId) return undefined;
      const o = (object.breakpointOverrides ?? []).find((x: any) => x?.breakpointId === activeBreakpointId);
      return typeof o?.hidden === 'boolean' ? o.hidden : undefined;
    },
  });

  let dispatcher: Dispatcher;
  const timelines: TimelineController = createTimelineController({
    resolver,
    emit,
    clock,
    setTimings: (list) => visibility.setTimings(list),
    changed: () => {
      chrome?.bar.setTimeline(timelineOf(null));
      media?.sync();
      animations?.sync();
      dispatcher?.syncDelays();
      if (!dispatcher || dispatcher.busy) return;
      const inputs = spatial.sample();
      if (inputs.length) {
        for (const i of inputs) dispatcher.enqueue(i);
        dispatcher.flush();
      }
    },
    enqueue: (i) => dispatcher.enqueue(i as TriggerInput),
    fire: (i) => dispatcher.fire(i as TriggerInput),
    layerPausesBase: () => layers?.pausesBase() === true,
    layerHidesAtEnd: (id) => layers?.hidesAtEnd(id) === true,
    hideLayer: (id) => {
      const slideId = navigator?.currentSlideId;
      if (slideId) layers?.hide(id, null, slideId, null, 'timelineEnd');
    },
    advance: () => {
      if (!disposed && navigator) {
        navigator.navigate({ kind: 'next' }, 'player');
        dispatcher.flush();
      }
    },
    isCurrent: (slideId) => navigator?.currentSlideId === slideId,
  });

  let tracking: TrackingController | null = null;
  const prompting = () => tracking?.prompting === true;
  const spatial = createSpatialEvents({
    stage: () => stage,
    frame: (id) => stage?.querySelector<HTMLElement>(`[data-ccf-object="${id.replace(/["\\]/g, '\\$&')}"]`) ?? null,
    visible: (id) => visibility.reasons(id)?.visible ?? true,
    ownerActive: layerActive,
  });
  let review: ReviewController | null = null;
  const reviewing = () => review?.active() === true;
  let lightbox: LightboxController | null = null;
  const lightboxOpen = () => lightbox?.active === true;
  const inputGate = (i: TriggerInput) =>
    !lightboxOpen() &&
    !restoring &&
    !prompting() &&
    !reviewing() &&
    (layers?.allow(i) ?? true) &&
    states.allow(i) &&
    visibility.allow(i);

  // Object states, cross-slide records, script overrides, media, animations and transitions of the stage.
  const compiled = doc.source?.artifact === 'publishedPackage' || doc.source?.artifact === 'webExport';
  const states: StateController = createStateController({
    resolver,
    emit,
    enqueue: (i) => dispatcher?.enqueue(i as TriggerInput),
    compiled,
    buttonSetOf: (o) => {
      const info = resolveObjectGroupInfo(o, resolver);
      return info?.kind === 'buttonSet' ? info.key : null;
    },
    currentSlideId: () => navigator?.currentSlideId ?? null,
  });
  const scriptOverrides = createScriptOverrideStore();
  const timelineOf = (owner: string | null) => {
    if (!navigator?.currentSlideId) return null;
    const snap = timelines.snapshot();
    const t = owner === null ? snap.base : snap.layers[owner];
    return t ? { ...t, playing: timelines.playing(owner) } : null;
  };
  const renderedShared = (id: string) =>
    !!stage?.querySelector(`[data-ccf-master-layer] [data-ccf-object="${id.replace(/["\\]/g, '\\$&')}"]`);
  const crossSlide = createCrossSlideController({
    doc,
    resolver,
    emit,
    currentSlideId: () => navigator?.currentSlideId ?? null,
    liveState: (id) => (states.entry(id) ? states.name(id) : undefined),
    renderedShared,
    runLive: (action, triggerId) => {
      const slideId = navigator?.currentSlideId;
      if (!slideId) return;
      if (action.type === 'setState') states.set(action.objectId, action.state, slideId, triggerId);
      else if (action.type === 'cycleState')
        states.cycle(
          action.objectId,
          action.direction === 'previous' ? 'previous' : 'next',
          action.wrap,
          slideId,
          triggerId,
        );
      else if (['showObject', 'hideObject', 'enableObject', 'disableObject'].includes(action.type))
        visibility.action(action.type, action.objectId, slideId, triggerId);
      else if (['playMedia', 'pauseMedia', 'stopMedia'].includes(action.type)) media.action(action, slideId, triggerId);
      else animations.action(action, slideId, triggerId);
    },
  });
  // The media controller asks on every sync: only objects of widget panels are looked up, each once per rendering.
  const panelFrames = new Map<string, Element>();
  let panelObjects: { slideId: string | null; ids: Set<string> } = { slideId: null, ids: new Set() };
  const inShownPanel = (objectId: string) => {
    const slide = currentSlide();
    if (!slide) return true;
    if (panelObjects.slideId !== slide.id) panelObjects = { slideId: slide.id, ids: panelObjectIds(slide) };
    if (!panelObjects.ids.has(objectId)) return true;
    let frame = panelFrames.get(objectId);
    if (!frame?.isConnected) {
      frame = stage?.querySelector(`[data-ccf-object="${objectId}"]`) ?? undefined;
      if (frame) panelFrames.set(objectId, frame);
    }
    return !!frame && panelVisible(frame);
  };
  const media = createMediaController({
    doc,
    resolver,
    emit,
    timeline: timelineOf,
    // Media in a closed widget panel stay paused until the panel shows again.
    visible: (id) => (visibility.reasons(id)?.visible ?? true) && inShownPanel(id),
    assets: options.assets ?? null,
    fire: (i) => dispatcher.fire(i as TriggerInput),
    fireBookmark: (i) => dispatcher.fire(i as TriggerInput),
    canFireBookmarks: () => !restoring && !prompting(),
    bar: {
      captions: (on) => chrome?.bar.setCaptions(on),
      captionSize: (size) => chrome?.bar.setCaptionSize(size),
      volume: (v) => chrome?.bar.setVolume(v),
    },
  });
  const animations = createAnimationController({
    resolver,
    emit,
    timeline: timelineOf,
    ownerActive: layerActive,
    visible: (id) => visibility.reasons(id)?.visible ?? true,
    setAnimationExit: (id, ended) => visibility.setAnimationExit(id, ended),
    batch: (run) => visibility.batch(run),
    currentSlideId: () => navigator?.currentSlideId ?? null,
  });
  const transitions = createTransitionController(clock);
  const stateAction = {
    action(a: any, slideId: string, triggerId: string | null) {
      if (a.type === 'setState') states.set(a.objectId, a.state, slideId, triggerId);
      else states.cycle(a.objectId, a.direction === 'previous' ? 'previous' : 'next', a.wrap, slideId, triggerId);
    },
  };

  const courseJs = createPlayerCourseJs(
    {
      doc,
      resolver,
      emit,
      variables,
      editorPage: options.editorPage === true,
      pass: () => dispatcher.flush(),
      stage: {
        currentSlideId: () => navigator?.currentSlideId ?? null,
        entries: () => states.entries(),
        state: (id) => states.get(id),
        stateName: (id) => states.name(id),
        setState: (id, name, slideId, triggerId) => states.set(id, name, slideId, triggerId),
        visible: (id) => visibility.reasons(id)?.visible ?? true,
        visibility: (type, id, slideId, triggerId) => visibility.action(type, id, slideId, triggerId),
        breakpoint: () => (doc.canvas?.breakpoints ?? []).find((b) => b.id === activeBreakpointId) ?? null,
        overrides: scriptOverrides,
        layerOpen: (id) => layers?.active(id) === true,
        showLayer: (id, slideId, triggerId) => layers?.show(id, slideId, triggerId, 'action'),
        hideLayer: (id, slideId, triggerId) => layers?.hide(id, null, slideId, triggerId, 'action'),
        navigate: (target) => api.navigate(target, 'action'),
      },
    },
    typeof window !== 'undefined' ? window : null,
  );

  dispatcher = createDispatcher({
    doc,
    resolver,
    emit,
    variables,
    navigator: () => navigator,
    script: {
      run: (code, slideId, triggerId) => courseJs.execute(code, slideId, triggerId),
      observe: (input) => courseJs.deliverInput(input),
    },
    clock,
    playback: { now: () => clock.now(), rate: () => timelines.rate, playing: (owner) => timelines.playing(owner) },
    allowInput: inputGate,
    // Layer triggers are matched here and refused, with their reason, by the layer check.
    isOwnerActive: (slideId, ownerId) =>
      ownerId === null ||
      (slidesById.get(slideId)?.layers ?? []).some((l: any) => l?.id === ownerId) ||
      [...(stage?.querySelectorAll('[data-ccf-panel]') ?? [])].some(
        (h) => h.getAttribute('data-ccf-panel') === ownerId && panelVisible(h),
      ),
    layersAllowTrigger: (i, layerId, trigger) => layers?.allowTrigger(i, layerId, trigger.id) ?? layerId === null,
    layers: {
      action: (a, slideId, triggerId, ownerLayer) => {
        if (a.type === 'showLayer') layers?.show(a.layerId, slideId, triggerId, 'action');
        else layers?.hide(a.layerId, ownerLayer, slideId, triggerId, 'action');
      },
    },
    visibility,
    timelines,
    states: stateAction,
    media,
    animations,
    objectState: (slideId, objectId) => crossSlide.objectState(objectId, slideId),
    crossSlide: (action, targetSlideId, triggerId) =>
      crossSlide.execute(action, targetSlideId, action.objectId ?? action.target?.object, {
        triggerId,
        slideId: navigator?.currentSlideId ?? targetSlideId,
      }),
    questions: { submit: (qid, slideId, triggerId) => submissions?.submit(qid, slideId, triggerId) },
    quizzes: {
      submit: (quizId, slideId, triggerId) => quizzes?.submit(quizId, slideId, triggerId),
      mayLeave: (slideId) => quizzes?.canAdvanceFromSlide(slideId) ?? true,
    },
    review: { action: (a, slideId, triggerId) => review?.action(a, slideId, triggerId) },
    print: (targetSlideId) => printSlide(targetSlideId),
    lightbox: {
      action: (a, slideId, triggerId) => {
        if (!overlay) return lightboxAction(a, slideId, triggerId);
        if (a.type === 'showMediaOverlay') return refuseOverlay(a, slideId, triggerId, 'nestedVideoOverlay');
        overlay.openInParent(a, slideId, triggerId);
      },
    },
    ...(overlay?.video
      ? {
          overlayNavigate: (target: NavigationTarget) => {
            if (target.kind === 'slide' || target.kind === 'section') return overlay.navigateParent(target);
            return navigator?.navigate(target, 'action') ?? false;
          },
        }
      : {}),
    isRestoring: () => restoring,
    afterDispatch: () => {
      const slide = currentSlide();
      if (slide) crossSlide.syncLiveShared(slide);
      const inputs = spatial.sample();
      for (const i of inputs) dispatcher.enqueue(i);
      return inputs.length > 0;
    },
  });

  const objectsOfSlide = (slide: SlideDoc | undefined): ObjectDoc[] => {
    const out: ObjectDoc[] = [];
    const walk = (list: ObjectDoc[] | undefined) => {
      for (const o of list ?? []) {
        out.push(o);
        walk(o.children);
      }
    };
    walk(slide?.objects);
    return out;
  };

  submissions = createQuestionSubmissionController({
    doc,
    resolver,
    emit,
    responses,
    variables,
    currentSlideId: () => navigator?.currentSlideId ?? null,
    stage: () => stage,
    boundVariableIds: (questionId) => {
      const q = (doc.questions ?? []).find((x) => x.id === questionId);
      if (!q) return [];
      return objectsOfSlide(currentSlide())
        .filter((o) => isObjectBoundToQuestion(o, q) && typeof o.input?.variableId === 'string')
        .map((o) => o.input.variableId as string);
    },
    resolveVariable: (id) => variables.format(id),
    showLayer: (slideId, layerId, cause) => layers?.show(layerId, slideId, null, cause) === true,
    hideLayer: (slideId, layerId, cause) => {
      if (layers?.active(layerId)) layers.hide(layerId, null, slideId, null, cause);
    },
    layerOpen: (slideId, layerId) => navigator?.currentSlideId === slideId && layers?.active(layerId) === true,
    changed: () => {
      quizzes?.refresh();
      variables.refreshComputed();
    },
  });

  let contentEl: HTMLElement | null = null;
  let timers: AttemptTimerController | null = null;
  const quizzes: QuizController | null = createQuizController({
    doc,
    resolver,
    variables,
    submissions,
    responses,
    emit,
    ...(options.random ? { random: options.random } : {}),
    ...(seed !== undefined ? { seed } : {}),
    currentSlideId: () => navigator?.currentSlideId ?? null,
    visitedSlideIds: () => navigator?.visitedSlideIds ?? [],
    layerOpen: (slideId, layerId) => navigator?.currentSlideId === slideId && layers?.active(layerId) === true,
    showLayer: (slideId, layerId, cause) => layers?.show(layerId, slideId, null, cause) === true,
    root: () => root,
    navigate: (slideId) => api.navigate({ kind: 'slide', slideId }, 'action'),
    resetTimers: (ids, quizId) => {
      timers?.resetQuestions(ids);
      if (quizId !== null) timers?.resetQuiz(quizId);
    },
  });
  review = createReviewController({
    doc,
    resolver,
    emit,
    quizzes,
    submissions,
    navigator: () => navigator,
    pass: (run) => {
      run();
      dispatcher.flush();
    },
  });
  const quizFinished = () => quizzes?.snapshot() ?? {};
  const placementSlide = (questionId: string) => {
    const current = currentSlide();
    if (
      current &&
      (current.questionId === questionId || stage?.querySelector(`[data-ccf-question="${CSS.escape(questionId)}"]`))
    )
      return current.id;
    return quizzes?.slideOfQuestion(questionId) ?? current?.id ?? null;
  };
  const hiddenOnPath = (el: Element | null): boolean => {
    for (let n = el as HTMLElement | null; n && n !== root; n = n.parentElement) {
      if (n.hidden || n.inert || n.getAttribute('aria-hidden') === 'true') return true;
      const cs = n.ownerDocument.defaultView?.getComputedStyle(n);
      if (cs && (cs.display === 'none' || cs.visibility === 'hidden')) return true;
    }
    return false;
  };
  timers = createAttemptTimerController({
    doc,
    clock,
    resolver,
    emit,
    root: () => root,
    visibleQuestionIds: () => {
      const out: string[] = [];
      const slide = currentSlide();
      if (!slide || !contentEl) return out;
      for (const p of contentEl.querySelectorAll<HTMLElement>('[data-ccf-question]')) {
        const id = p.getAttribute('data-ccf-question')!;
        if (!out.includes(id) && !hiddenOnPath(p)) out.push(id);
      }
      if (typeof slide.questionId === 'string' && !out.includes(slide.questionId)) out.push(slide.questionId);
      return out.filter((id) => quizzes?.isPresented(id) !== false);
    },
    blocked: () => restoring || reviewing() || prompting(),
    locked: (id) => submissions?.isLocked(id) === true,
    quizzes: quizFinished,
    quizzesOf: (id) => quizzes?.quizzesOf(id) ?? [],
    expireQuestion: (id) => {
      const slideId = placementSlide(id);
      if (slideId) submissions?.submit(id, slideId, null, true);
    },
    expireQuiz: (quizId) => {
      const st = quizzes?.snapshot()[quizId];
      const current = navigator?.currentSlideId ?? null;
      if (!st || current === null) return;
      for (const qid of st.presentedQuestionIds) {
        if (submissions?.isLocked(qid)) continue;
        const slideId = placementSlide(qid);
        if (slideId) submissions?.submit(qid, slideId, null, true);
      }
      quizzes?.finalize(quizId, current);
      const results = quizzes?.resultsSlideOf(quizId);
      if (results && results !== navigator?.currentSlideId)
        navigator?.navigate({ kind: 'slide', slideId: results }, 'action');
      dispatcher.flush();
    },
  });
  layers = createLayerController({
    resolver,
    emit,
    currentSlideId: () => navigator?.currentSlideId ?? null,
    view: () => layerView,
    reset: (layerId) => {
      timelines.retireLayer(layerId);
      states.resetLayer(layerId);
      visibility.resetLayer(layerId);
      animations.resetLayer(layerId);
    },
    start: (layerId) => timelines.startLayer(layerId),
    retire: (layerId) => timelines.retireLayer(layerId),
    changed: () => {
      applyLayerBreakpoint();
      visibility.refresh();
      timelines.syncLayers();
      media.sync();
      animations.sync();
      timers?.sync();
    },
  });
  // Layer objects are drawn after the slide's breakpoint view was made, so their overrides are applied here,
  // back to the authored bounds when no breakpoint (or no override) applies.
  const applyLayerBreakpoint = () => {
    const slide = currentSlide();
    if (!stage || !slide || doc.canvas?.layout !== 'responsive') return;
    const open = new Set(layers?.ids() ?? []);
    const walk = (list: ObjectDoc[] | undefined) => {
      for (const o of list ?? []) {
        const frame = stage?.querySelector<HTMLElement>(`[data-ccf-layer] [data-ccf-object="${CSS.escape(o.id)}"]`);
        const override = activeBreakpointId
          ? (o.breakpointOverrides ?? []).find((x: any) => x?.breakpointId === activeBreakpointId)
          : undefined;
        const bounds = override?.bounds ?? o.bounds;
        if (frame && bounds) {
          frame.style.left = `${bounds.x}px`;
          frame.style.top = `${bounds.y}px`;
          frame.style.width = `${bounds.width}px`;
          frame.style.height = `${bounds.height}px`;
        }
        if (frame && override?.hidden === true) {
          frame.style.display = 'none';
          frame.setAttribute('data-ccf-breakpoint-hidden', '');
        } else if (frame?.hasAttribute('data-ccf-breakpoint-hidden')) {
          frame.style.display = '';
          frame.removeAttribute('data-ccf-breakpoint-hidden');
        }
        walk(o.children);
      }
    };
    for (const l of slide.layers ?? []) if (open.has(l?.id)) walk(l.objects);
  };
  // Layers a resume record reopens on the slide it restores.
  let resumeLayers: string[] | null = null;

  const learningState = (): LearningState => ({
    responses: responses.snapshot(),
    submissions: submissions?.snapshot() ?? {},
    quizzes: quizzes?.snapshot() ?? {},
    timers: timers?.snapshot() ?? [],
  });
  const mergeChild = (opening: LearningState, child: LearningState) => {
    const writes = mergeLearningState(opening, learningState(), child);
    for (const [id, value] of writes.responses) responses.set(id, value, 'learner');
    for (const id of writes.resetQuestions) submissions?.reset(id);
    for (const [id, record] of writes.submissions) submissions?.restoreRecord(id, record);
    if (writes.quizzes.length) quizzes?.merge(writes.quizzes);
    timers?.restore(writes.timers);
    for (const c of writes.conflicts)
      emit({
        type: 'actionSkipped',
        action: 'lightboxSlide',
        reason: 'invalid',
        triggerId: null,
        slideId: navigator?.currentSlideId ?? null,
        detail: { problem: 'learningStateConflict', kind: c.kind, id: c.id },
      });
    submissions?.syncStage();
    timers?.sync();
  };
  const mountChild = (host: HTMLElement, slide: SlideDoc, opts: LightboxOpenOptions) => {
    const opening = learningState();
    const placed = (id: string) => slide.questionId === id || quizzes?.slideOfQuestion(id) === slide.id;
    const { tracking: _t, harness: _h, log: _l, ...shared } = options;
    const child = createSession(
      {
        ...shared,
        clock,
        random,
        profile,
        log: (e) => {
          if (e.type === 'slideEntered') lightbox?.showTitle(e.slideId as string);
          emit({ type: 'lightboxEvent', event: e });
        },
      },
      {
        variables,
        startSlideId: slide.id,
        excludeSlideId: navigator?.currentSlideId ?? null,
        learning: { ...opening, timers: opening.timers.filter((t) => t.kind === 'question' && placed(t.id)) },
        video: opts.video === true,
        navigateParent: (target) => {
          const current = navigator?.currentSlideId ?? null;
          const staying = target.kind === 'slide' && target.slideId === current;
          lightbox?.close(staying);
          if (staying || !navigator) return staying;
          const entered = navigator.navigate(target, 'action');
          dispatcher.flush();
          return entered;
        },
        openInParent: (a, slideId, triggerId) => lightboxAction(a, slideId, triggerId),
        handBack: (state) => mergeChild(opening, state),
      },
    );
    try {
      child.mount(host);
    } catch (error) {
      child.dispose();
      throw error;
    }
    return { currentSlideId: () => child.getState().currentSlideId, dispose: () => child.dispose() };
  };
  if (!overlay)
    lightbox = createLightboxController({
      root: () => root,
      baseSlideId: () => navigator?.currentSlideId ?? null,
      slides: doc.slides,
      resolver,
      emit,
      suspend: () => {
        const releaseTimelines = timelines.suspend();
        const releaseTimers = timers?.suspend();
        return () => {
          releaseTimelines();
          releaseTimers?.();
        };
      },
      closed: () => {
        dispatcher.clearPending();
        timers?.sync();
      },
      mount: mountChild,
    });
  const refuseOverlay = (a: any, slideId: string, triggerId: string | null, problem: string) =>
    emit({
      type: 'actionSkipped',
      action: 'showMediaOverlay',
      reason: 'invalid',
      slideId,
      triggerId,
      detail: { objectId: a.objectId ?? null, target: a.slideId ?? null, problem },
    });
  const lightboxAction = (a: any, slideId: string, triggerId: string | null) => {
    if (!lightbox) return;
    if (a.type === 'lightboxSlide') {
      lightbox.open(a.slideId, slideId, triggerId, { actionType: 'lightboxSlide' });
      return;
    }
    const slide = currentSlide();
    const video = [...objectsOfSlide(slide), ...(slide?.layers ?? []).flatMap((l: any) => l?.objects ?? [])].find(
      (o: any) => o?.id === a.objectId,
    );
    const known = !!media.snapshot()?.objects?.[a.objectId];
    if (slideId !== navigator?.currentSlideId || !known || video?.type !== 'video')
      return refuseOverlay(a, slideId, triggerId, 'inactiveVideo');
    lightbox.open(a.slideId, slideId, triggerId, {
      actionType: 'showMediaOverlay',
      pauseBaseTimeline: false,
      video: true,
      configure: (dialog) => configureVideoOverlay(dialog, a.objectId, a.pauseMedia === true),
    });
  };
  // The bar's captions button and size selector, which the video overlay borrows.
  const chromeCaptionControls = (): HTMLElement[] =>
    root
      ? [...root.querySelectorAll<HTMLElement>('[data-ccf-control="captions"], [data-ccf-caption-size-control]')]
      : [];
  const configureVideoOverlay = (dialog: HTMLElement, objectId: string, pauseMedia: boolean) =>
    buildVideoOverlayControls(dialog, {
      pauseMedia,
      playing: () => media.snapshot()?.objects?.[objectId]?.requested === true,
      toggle: (play) => media.request(objectId, play),
      hold: () => media.suspendObject(objectId),
      moveCaptions: (host) => media.moveCaptions(host),
      captionControls: () => chromeCaptionControls(),
    });
  const panels: QuestionPanel[] = [];
  let stageDrop: StageDragDrop | null = null;
  let simulation: { dispose(): void } | null = null;

  let submitFocus: ReturnType<typeof createSubmitFocus> | null = null;
  afterQuestionSubmitted = (event, token) => {
    if (disposed || token !== renderToken) return;
    dispatcher.fire({ type: 'questionSubmitted', questionId: event.questionId as string });
    syncSubmitHold();
    submitFocus?.afterSubmit(event.questionId as string, stage, feedbackLayerId);
  };

  // Inputs of the current rendering.
  let binding: ReturnType<typeof createInputBinding> | null = null;
  const objectById = (id: string) => objectsOfSlide(currentSlide()).find((o) => o.id === id);

  const renderOptions = (slide: SlideDoc): RenderOptions => {
    const token = renderToken;
    const scope = `dm-block-inputs-${renderScope}`;
    const activation = new Map<string, Set<string>>();
    const collect = (triggers: any[] | undefined) => {
      for (const t of triggers ?? []) {
        if (t?.enabled === false) continue;
        const type = t?.event?.type;
        if (
          typeof t?.event?.objectId === 'string' &&
          ['click', 'doubleClick', 'keyPress', 'mouseEnter', 'mouseLeave'].includes(type)
        ) {
          const set = activation.get(t.event.objectId) ?? new Set<string>();
          set.add(type);
          activation.set(t.event.objectId, set);
        }
      }
    };
    collect(slide.triggers);
    for (const l of slide.layers ?? []) collect(l.triggers);
    const opts: RenderOptions = {
      doc,
      resolver,
      ownerDocument: root!.ownerDocument,
      slideId: slide.id,
      currentSlideId: () => navigator?.currentSlideId ?? null,
      groupScope: scope,
      widgetScope: `dm-widgets-${renderScope}`,
      blockRenderer: renderBlocks,
      assets: options.assets ?? null,
      emit,
      visibility,
      states,
      scriptOverrides,
      onStateGesture: () => {
        if (token === renderToken && !disposed) dispatcher.flush();
      },
      media: (object, o) =>
        renderMedia(object, {
          ...o,
          onMediaCreated: (obj, handle) => media.register(obj, handle),
          onMediaReady: (obj, handle) => media.ready(obj, handle),
          onMediaEnded: (id) => media.ended(id),
          onPlaybackRequest: (id, wasPaused) => media.request(id, wasPaused),
        }),
      onObjectCreated: (object, frame) => animations.register(object, frame),
      getBreakpoint: () => (doc.canvas?.breakpoints ?? []).find((b) => b.id === activeBreakpointId) ?? null,
      activationEvents: (id) => {
        const set = activation.get(id);
        return set && [...set].some((t) => t === 'click' || t === 'doubleClick' || t === 'keyPress') ? set : set;
      },
      onObjectEvent: (i) => {
        if (token !== renderToken || disposed) return;
        // Pointer crossings fire on every object; only those with an authored trigger are inputs.
        if ((i.type === 'mouseEnter' || i.type === 'mouseLeave') && !activation.get(i.objectId)?.has(i.type)) return;
        visibility.refresh();
        dispatcher.fire(i);
      },
      onNavigate: (slideId) => {
        if (token === renderToken) api.navigate({ kind: 'slide', slideId }, 'action');
      },
      onOpenUrl: (url, newWindow) =>
        emit({ type: 'openUrlRequested', url, newWindow, triggerId: null, slideId: slide.id }),
      onDownload: (assetId) => emit({ type: 'downloadRequested', assetId, triggerId: null, slideId: slide.id }),
      renderInteraction: (object, excludeFocus) => mountInteraction(object, excludeFocus, slide.id, token),
      resolveVariable: (id) => formatValue(variables.get(id)),
      getVariable: (id) => variables.get(id),
      theme: doc.theme,
      fontAliases: theme?.fontAliases,
      textStyles: doc.textStyles,
      renderInput: (object, o) =>
        renderInput(object, {
          ...o,
          onValueChanged: (objectId, value) => inputChanged(objectId, value, token),
          onLostFocus: (objectId) => {
            if (token === renderToken) binding?.lostFocus(objectId);
          },
        }),
    };
    return opts;
  };

  const inputChanged = (objectId: string, value: unknown, token: number) => {
    if (token !== renderToken || disposed) return;
    const slide = currentSlide();
    const object = objectById(objectId);
    if (!slide || !object) return;
    const variableId = object.input?.variableId;
    const question = slide.questionId ? (doc.questions ?? []).find((q) => q.id === slide.questionId) : undefined;
    const bound = question ? isObjectBoundToQuestion(object, question) : false;
    if (question && bound && submissions?.isLocked(question.id)) {
      if (stage) refreshInputs(stage, (id) => variables.get(id), renderOptions(slide), variableId);
      return;
    }
    if (restoring || !visibility.allow({ type: 'valueChanged', objectId })) {
      if (stage) refreshInputs(stage, (id) => variables.get(id), renderOptions(slide), variableId);
      return;
    }
    if (typeof variableId === 'string') binding?.valueChanged(objectId, variableId, value);
    if (question && bound) {
      const checkedFlag =
        object.type === 'checkbox' || object.type === 'radioButton'
          ? Object.is(value, checkedValueOf(object, renderOptions(slide)))
          : true;
      const response = resolveStageChoiceQuestionResponse(question, object, checkedFlag, objectsOfSlide(slide), {
        getVariable: (id) => variables.get(id),
        checkedValue: (o) => checkedValueOf(o, renderOptions(slide)),
        stateName: () => null,
      });
      if (response !== undefined) responses.set(question.id, response, 'learner');
    }
    dispatcher.flush();
  };

  const interactions: MountedInteraction[] = [];
  const mountInteraction = (object: ObjectDoc, excludeFocus: boolean, slideId: string, token: number) => {
    const mounted = renderSandboxedInteraction(object, object.web?.interaction, excludeFocus, {
      doc,
      slideId,
      ownerDocument: root!.ownerDocument,
      assets: options.assets ?? null,
      resolver,
      emit,
      variables,
      clock,
      blocked: () => disposed || token !== renderToken || lightboxOpen() || restoring || prompting() || reviewing(),
      pass: () => dispatcher.flush(),
      navigate: (target) => api.navigate(target, 'action'),
      showLayer: (id) => layers?.show(id, slideId, null, 'action'),
      hideLayer: (id) => layers?.hide(id, null, slideId, null, 'action'),
      runExposed: (name) => {
        const group = (doc.actionGroups ?? []).find((g) => g.exposedAs === name);
        if (group) dispatcher.runActionGroup(group.id, slideId);
        return !!group;
      },
      subscribe: (handler) => api.on('*', handler),
      editorPage: options.editorPage === true,
    });
    interactions.push(mounted);
    return mounted.element;
  };

  let releaseButtonSets: (() => void) | null = null;
  const teardown = () => {
    panelFrames.clear();
    for (const i of interactions.splice(0)) i.dispose();
    layers?.leave('slideLeave');
    layerView?.dispose();
    layerView = null;
    simulation?.dispose();
    simulation = null;
    stageDrop?.dispose();
    stageDrop = null;
    for (const p of panels.splice(0)) {
      p.dispose();
      p.element.remove();
    }
    releaseButtonSets?.();
    releaseButtonSets = null;
    media.leave();
    animations.leave();
    dispatcher.cancelDelays();
    spatial.clear();
    timelines.leave();
    binding?.dispose();
    binding = null;
    stopObserve?.();
    stopObserve = null;
    activeBreakpointId = null;
    rendering?.dispose();
    rendering = null;
  };

  const panelOptions = (slide: SlideDoc, token: number) => ({
    ownerDocument: root!.ownerDocument,
    responses,
    random,
    ...(options.questionControls ? { formRenderer: options.questionControls } : {}),
    render: renderOptions(slide),
    isActive: () => {
      if (token !== renderToken || disposed) return false;
      timers?.settle();
      return !restoring && !reviewing() && !prompting();
    },
    onSubmit: (questionId: string) => {
      timers?.settle();
      if (token !== renderToken || disposed || reviewing() || prompting()) return;
      submissions?.submit(questionId, slide.id, null);
      dispatcher.flush();
    },
    onQuestionVariableWrite: (variableId: string, value: unknown) => {
      if (token !== renderToken || disposed || reviewing() || prompting()) return;
      submissions?.noteVariableWrite(variableId);
      variables.set(variableId, value);
      dispatcher.flush();
    },
  });

  /** Options of a lesson page or card: continue gates lift the Next hold, question blocks get a panel. */
  const blockOptions = (slide: SlideDoc, opts: RenderOptions, token: number): BlockRenderOptions => ({
    ...opts,
    // Attachments download through the host only when it listens; otherwise the link downloads by itself.
    onDownload: (handlers.get('downloadRequested')?.length ?? 0) > 0 ? opts.onDownload : undefined,
    onContinueGate: () => {
      if (token === renderToken && !disposed) syncNextLock();
    },
    renderQuestion: (questionId, parent, _inBlock, flags) => {
      const question = (doc.questions ?? []).find((q) => q.id === questionId);
      if (!question) return null;
      const base = panelOptions(slide, token);
      const p = renderQuestion(question, {
        ...base,
        doc,
        resolver,
        emit,
        slideId: slide.id,
        showSubmit: true,
        excludeFocus: flags.excludeFocus,
        isActive: () => flags.isActive() && base.isActive(),
      });
      parent.append(p.element);
      return { media: p.media, dispose: () => p.dispose() };
    },
  });

  const announce = (slide: SlideDoc) => {
    if (announcement) announcement.textContent = resolveSlideTitle(resolver, slide);
  };

  const renderSlide = (
    slideId: string,
    savedState: any,
    transition: EffectiveTransition | null = null,
    previousSlideId: string | null = null,
  ): boolean => {
    transitions.finishNow(true);
    // Review shows every slide fresh.
    const saved = reviewing() ? null : savedState;
    const slide = slidesById.get(slideId);
    const play =
      !restoring &&
      !!stage &&
      previousSlideId !== null &&
      !!transition &&
      transition.durationSeconds > 0 &&
      !transitions.prefersReducedMotion(stage);
    const outgoing = play && stage ? transitions.captureOutgoing(stage) : null;
    teardown();
    if (!stage || !slide || !viewport) return false;
    renderToken += 1;
    renderScope += 1;
    const token = renderToken;
    // The bar and header settle the viewport's size, so they come before the stage is fitted to it: a
    // later change would refit and restyle every object once more.
    chrome?.update(slide);
    slideEnteredAt = clock.now();
    const section = (doc.sections ?? []).find((s) => (s.slideIds ?? []).includes(slideId))?.id ?? null;
    if (section !== currentSection) {
      currentSection = section;
      sectionEnteredAt = slideEnteredAt;
    }
    const shared = crossSlide.sharedObjects(slide);
    states.enter(slide, crossSlide.mergeStates(slide, saved?.states), shared);
    scriptOverrides.enter(slide.id);
    visibility.enter(slide, crossSlide.mergeVisibility(slide, saved?.visibility));
    timelines.enter(slide, saved?.timelines);
    if (root) {
      media.enter(slide, root, saved?.media);
      animations.enter(slide, root, savedPositions.get(slide.id) ?? null);
    }
    binding = createInputBinding({
      resolver,
      objectType: (id) => objectById(id)?.type,
      write: (_objectId, variableId, value) => {
        submissions?.noteVariableWrite(variableId);
        return variables.set(variableId, value).outcome === 'changed';
      },
      fire: (i) => dispatcher.fire(i as TriggerInput),
      flush: () => dispatcher.flush(),
      refresh: (variableId, preserve) => {
        if (stage) refreshInputs(stage, (id) => variables.get(id), renderOptions(slide), variableId, preserve);
      },
    });
    const opts = renderOptions(slide);
    let pageFrames: HTMLElement[] = [];
    visibility.batch(() => {
      let view: ReturnType<typeof createBreakpointView> | null = null;
      // The slide is drawn into its base off the page and attached once: moving hundreds of drawn
      // objects from the stage into the base would take each out of the page and put it back.
      const drawnBase = stage!.ownerDocument.createElement('div');
      drawnBase.setAttribute('data-ccf-base', '');
      Object.assign(drawnBase.style, { position: 'absolute', inset: '0', zIndex: '0' });
      if ((slide.layout ?? 'fixed') === 'fixed') {
        const placement =
          doc.canvas?.layout === 'flow'
            ? { overflow: 'auto', fit: 'page' as const }
            : { overflow: 'hidden', fit: 'screen' as const };
        viewport!.style.overflow = placement.overflow;
        const size = requireCanvasSize(slide, doc);
        // Measure and fit while the stage is still empty, so the one layout of the drawn slide happens once.
        stage!.replaceChildren();
        stage!.removeAttribute('style');
        Object.assign(stage!.style, { position: 'absolute', outline: 'none' });
        stopObserve = observeBreakpointStage(viewport!, stage!, {
          canvas: doc.canvas,
          base: size,
          fixed: true,
          fit: placement.fit,
          root,
          onBreakpoint: (bp) => {
            const id = bp?.id ?? null;
            const changed = id !== activeBreakpointId;
            activeBreakpointId = id;
            if (view && changed && doc.canvas?.layout === 'responsive') {
              view.apply(bp);
              applyLayerBreakpoint();
              visibility.refresh();
            }
          },
        });
        rendering = renderSlideStage(stage!, slide, opts, drawnBase);
        stage!.append(drawnBase);
        const bp = (doc.canvas?.breakpoints ?? []).find((b) => b.id === activeBreakpointId) ?? null;
        const sized = breakpointSize(size, bp);
        stage!.style.width = `${sized.width}px`;
        stage!.style.height = `${sized.height}px`;
        view = createBreakpointView(stage!, slide, rendering.media, doc.theme?.fontScalePercent);
        // Breakpoints apply only on responsive canvases; remembering frames elsewhere is wasted work.
        if (doc.canvas?.layout === 'responsive') {
          view.register([...(slide.objects ?? [])]);
          if (bp) view.apply(bp);
        }
      } else {
        // Page slides are a reading column; their blocks are drawn by the content-block renderer.
        stage!.replaceChildren();
        stage!.removeAttribute('style');
        const padding = Number(resolver.resolve('blocks.paddingPx').value);
        const maxWidth = slide.canvas?.width ?? doc.canvas?.width;
        Object.assign(stage!.style, {
          position: 'relative',
          width: '100%',
          boxSizing: 'border-box',
          padding: `${padding}px`,
          margin: '0 auto',
          outline: 'none',
          maxWidth: typeof maxWidth === 'number' ? `${maxWidth}px` : '',
        });
        stage!.setAttribute('data-ccf-slide', slide.id);
        // The layout's header and footer bands frame the page's own blocks; each list gates only itself.
        const layout = findLayout(slide, doc);
        const hidden: unknown[] = Array.isArray(slide.hiddenLayoutBands) ? slide.hiddenLayoutBands : [];
        const band = (name: 'header' | 'footer') =>
          hidden.includes(name) ? [] : ((layout?.[`${name}Blocks`] ?? []) as any[]);
        const lists = [band('header'), slide.blocks ?? [], band('footer')]
          .filter((l) => l.length > 0)
          .map((l) => renderBlocks(l, blockOptions(slide, opts, token)));
        // Placed once, straight into the base below: moving media elements afterwards reloads them.
        pageFrames = lists.flatMap((l) => l.frames);
        rendering = {
          width: 0,
          height: 0,
          backgroundElement: null,
          frames: pageFrames,
          media: lists.flatMap((l) => l.media),
          dispose: () => {
            for (const l of lists) l.dispose();
          },
        };
        viewport!.style.overflow = 'auto';
      }
      base = drawnBase;
      base.append(...[...stage!.childNodes].filter((n) => n !== drawnBase), ...pageFrames);
      pageFrames = [];
      if (!base.isConnected) stage!.append(base);
      // A lesson page flows: its base is the reading column and gives the stage its height.
      if ((slide.layout ?? 'fixed') !== 'fixed') {
        base.style.position = 'relative';
        styleReadingColumn(base, opts);
      }
      const panel = mountSlidePanel({
        doc,
        slide,
        resolver,
        emit,
        base,
        content: contentEl!,
        presented: (id) => quizzes?.isPresented(id) !== false,
        inSubmitAllQuiz: (id) =>
          (quizzes?.quizzesOf(id) ?? []).some((z) => {
            const quiz = (doc.quizzes ?? []).find((x: any) => x.id === z);
            return quiz?.submitAllAtOnce === true && quizzes?.snapshot()[z]?.presentedQuestionIds.includes(id);
          }),
        barOffersSubmit: overlay?.video !== true && barOffersSubmit(doc, resolver),
        panel: panelOptions(slide, token),
      });
      if (panel) panels.push(panel);
      layerView = renderLayers(
        stage!,
        base,
        root!,
        {
          render: opts,
          pageLayout: (slide.layout ?? 'fixed') === 'blocks',
          renderBlocks: (blocks, host) => {
            styleReadingColumn(host, opts);
            const card = renderBlocks(blocks, blockOptions(slide, opts, token));
            host.append(...card.frames);
            return card.dispose;
          },
        },
        () => panels.map((p) => p.element),
        (layerId) => layers?.hide(layerId, null, slide.id, null, 'closeButton'),
      );
      const savedLayers = restoring && resumeLayers ? resumeLayers : (saved?.layers ?? null);
      layers?.enter(slide, crossSlide.mergeLayers(slide, savedLayers));
    });
    if (stage) {
      const drawn = [...stage.querySelectorAll<HTMLElement>('[data-ccf-object]')]
        .map((frame) => ({ frame, object: states.entry(frame.getAttribute('data-ccf-object') ?? '')?.object }))
        .filter((i): i is { frame: HTMLElement; object: ObjectDoc } => !!i.object);
      const sets = bindButtonSets(drawn, {
        document: doc,
        resolver,
        ownerDocument: stage.ownerDocument,
        groupScope: `dm-block-inputs-${renderScope}`,
        states,
        getVariable: (id) => variables.get(id),
        onButtonSetSelect: (selected, siblings) =>
          syncGroupSiblingVariables(
            selected,
            siblings,
            doc,
            (id) => variables.get(id),
            (id, v) => variables.set(id, v),
          ),
      });
      releaseButtonSets = sets.dispose;
      if ((slide.layout ?? 'fixed') === 'fixed') {
        stageDrop = bindStageDragDrop({
          document: doc,
          slide,
          stage,
          resolver,
          states,
          responses,
          allowInput: (i) => inputGate(i as TriggerInput),
          isQuestionLocked: (id) => submissions?.isLocked(id) === true,
          announce: (text) => {
            if (announcement) announcement.textContent = text;
          },
          fire: (i) => {
            if (token === renderToken && !disposed) dispatcher.fire(i as TriggerInput);
          },
          onPositionChanged: () => {
            if (token !== renderToken || disposed || dispatcher.busy) return;
            const inputs = spatial.sample();
            for (const i of inputs) dispatcher.enqueue(i);
            if (inputs.length) dispatcher.flush();
          },
          random,
          canvasWidth: requireCanvasSize(slide, doc).width,
        });
      }
    }
    if (play && stage && base && transition) {
      const incoming = base;
      // The slide was announced when it was drawn; saying it again at the end of the effect would
      // read it twice.
      transitions.start(stage, incoming, outgoing, transition, () => stage?.focus({ preventScroll: true }));
    }
    submissions?.syncStage();
    if (!restoring && !reviewing()) quizzes?.finalizeAtEnd(slide);
    quizzes?.enter(slide);
    spatial.enter(slide);
    spatial.sample();
    stage.focus({ preventScroll: true });
    announce(slide);
    if ((slide.layout ?? 'fixed') === 'fixed' && !reviewing()) {
      simulation = bindStageSimulation({
        document: doc,
        slide,
        stage,
        clock,
        resolver,
        states,
        variables,
        responses,
        emit,
        prefersReducedMotion: (el) => transitions.prefersReducedMotion(el),
        allowInput: (i) => inputGate(i as TriggerInput),
        announce: (text) => {
          if (announcement) announcement.textContent = text;
        },
        fire: (i) => {
          if (token === renderToken && !disposed) dispatcher.fire(i as TriggerInput);
        },
        flush: () => dispatcher.flush(),
        submitBoundQuestion: () => {
          if (typeof slide.questionId === 'string') submissions?.submit(slide.questionId, slide.id, null);
        },
        navigateNext: () => {
          if (token === renderToken && !disposed) navigator?.navigate({ kind: 'next' }, 'action');
        },
        currentSlideId: () => (token === renderToken ? (navigator?.currentSlideId ?? null) : null),
      });
    }
    if (!prompting() && !reviewing()) timelines.startBase();
    variables.refreshComputed();
    media.sync();
    animations.sync();
    timers?.sync();
    review?.sync(stage, root);
    chrome?.bar.setTimeline(timelineOf(null));
    syncNextLock();
    syncSubmitHold();
    return play;
  };

  const savedPositions = new Map<string, Record<string, any>>();
  const capture = (slideId: string) => {
    const captured = states.capture();
    const flags = visibility.capture();
    const slide = slidesById.get(slideId);
    const openLayers = layers?.ids() ?? [];
    if (slide) crossSlide.captureShared(slide, captured, flags, openLayers);
    savedPositions.set(slideId, animations.snapshot().positions);
    const named: Record<string, string> = {};
    for (const [id, n] of Object.entries(captured)) if (typeof n === 'string') named[id] = n;
    return {
      slideId,
      visibility: flags,
      timelines: timelines.snapshot(),
      states: named,
      media: media.capture(),
      layers: openLayers,
    };
  };

  const subscription = variables.subscribe((change) => {
    if (!stage || disposed) return;
    updateVariableRuns(stage, (id) => formatValue(variables.get(id)));
    binding?.variableChanged(change.variableId);
    const slide = currentSlide();
    if (slide && !binding) refreshInputs(stage, (id) => variables.get(id), renderOptions(slide), change.variableId);
  });

  let dropReported = false;
  const onStageDrop = (e: Event) => {
    // Drops on bound drag-and-drop objects are handled there; any other is only logged, once per session.
    if (stageDrop?.isConfiguredStageDrop(e)) return;
    if (dropReported || disposed) return;
    dropReported = true;
    emit({
      type: 'actionSkipped',
      action: 'event.dropOn',
      reason: 'loggedOnly',
      triggerId: null,
      slideId: navigator?.currentSlideId ?? null,
    });
  };
  let releaseStage: (() => void) | null = null;
  let theme: AppliedTheme | null = null;
  let chrome: Chrome | null = null;
  const commandsRefused = () =>
    disposed || lightboxOpen() || restoring || prompting() || !navigator || navigator.currentSlideId === null;
  const skipCommand = (action: string, reason: string, detail: Record<string, unknown>) =>
    emit({
      type: 'actionSkipped',
      action,
      reason,
      triggerId: null,
      slideId: navigator?.currentSlideId ?? null,
      detail,
    });

  const syncNextLock = () => {
    const slide = currentSlide();
    if (!chrome || !slide || !navigator) return;
    const reason = nextLockReason(
      {
        slide,
        reviewing: reviewing(),
        navigation: String(resolver.resolve('player.navigation', doc.player?.navigation).value),
        gatesPending: !!base && pendingPageGates(base) > 0,
        hasLater: navigator.hasNext(),
        holdAtEnd: resolver.resolve('player.next.holdAtEnd', doc.player?.next?.holdAtEnd).value === true,
      },
      chrome.labels,
    );
    chrome.bar.setNextLocked(reason);
  };

  const syncSubmitHold = () => {
    const slide = currentSlide();
    if (!chrome || !slide || !contentEl) return;
    const ids: string[] = [];
    if (typeof slide.questionId === 'string') ids.push(slide.questionId);
    for (const p of contentEl.querySelectorAll<HTMLElement>('[data-ccf-question]')) {
      const id = p.getAttribute('data-ccf-question')!;
      if (!ids.includes(id)) ids.push(id);
    }
    const marked = (id: string) => isMarked(submissions?.get(id));
    const holding = ids.some(marked) && holdsWhenMarked(resolver, doc.player?.submit?.holdWhenMarked);
    chrome.bar.setSubmitHeld(holding && ids.every(marked) ? chrome.labels('submitMarked') : null);
    for (const frame of stage?.querySelectorAll<HTMLElement>('[data-ccf-object]') ?? []) {
      const targets = submitOnlyTargets(slide, frame.getAttribute('data-ccf-object')!);
      const held = holding && !!targets && targets.every(marked);
      if (held) {
        frame.setAttribute('data-ccf-control-held', '');
        frame.setAttribute('aria-disabled', 'true');
      } else if (frame.hasAttribute('data-ccf-control-held')) {
        frame.removeAttribute('data-ccf-control-held');
        frame.removeAttribute('aria-disabled');
      }
    }
    for (const p of contentEl.querySelectorAll<HTMLElement>('[data-ccf-question]')) {
      const id = p.getAttribute('data-ccf-question')!;
      const held = holding && marked(id);
      for (const b of p.querySelectorAll<HTMLButtonElement>('[data-ccf-question-submit]')) {
        if (held) {
          b.disabled = true;
          b.setAttribute('data-ccf-control-held', '');
        } else if (b.hasAttribute('data-ccf-control-held')) {
          b.removeAttribute('data-ccf-control-held');
          b.disabled = submissions?.isLocked(id) === true;
        }
      }
    }
  };

  const setPlaybackRate = (rate: number) => {
    if (!isPlaybackRate(rate)) {
      chrome?.bar.setPlaybackRate(timelines.rate);
      skipCommand('player.playbackSpeed', 'invalid', { rate, problem: 'invalidPlaybackRate' });
      return;
    }
    if (rate === timelines.rate) return;
    dispatcher.syncDelays();
    timelines.setRate(rate);
    media.setPlaybackRate(rate);
    chrome?.bar.setPlaybackRate(rate);
    emit({ type: 'playbackRateChanged', rate });
  };

  const toggleFullscreen = () => {
    if (!root) return;
    const d = root.ownerDocument;
    const after = () => {
      chrome?.bar.setFullscreen(d.fullscreenElement === root);
      onFullscreen();
    };
    const failed = (error: unknown) => {
      emit({
        type: 'actionFailed',
        action: 'player.fullscreen',
        triggerId: null,
        slideId: navigator?.currentSlideId ?? null,
        error: error instanceof Error ? error.message : String(error),
      });
      after();
    };
    const leaving = d.fullscreenElement === root;
    const unavailable = leaving
      ? typeof d.exitFullscreen !== 'function'
      : typeof root.requestFullscreen !== 'function' || d.fullscreenEnabled === false;
    if (unavailable) {
      skipCommand('player.fullscreen', 'unsupported', {
        operation: leaving ? 'exit' : 'enter',
        problem: 'fullscreenUnavailable',
      });
      after();
      return;
    }
    try {
      const p = leaving ? d.exitFullscreen() : root.requestFullscreen();
      Promise.resolve(p).then(after, failed);
    } catch (error) {
      failed(error);
    }
  };

  const printSlide = (targetSlideId: string): boolean => {
    const view = root?.ownerDocument.defaultView;
    if (!root || !stage || !contentEl || targetSlideId !== navigator?.currentSlideId) return false;
    if (typeof view?.print !== 'function') return false;
    const d = root.ownerDocument;
    const surface = contentEl.querySelector('[data-ccf-generated-question]') ? contentEl : stage;
    const sheet = d.createElement('style');
    sheet.id = PRINT_STYLE_ID;
    sheet.textContent = PRINT_STYLES;
    (d.head ?? d.documentElement).append(sheet);
    surface.setAttribute('data-ccf-printing', '');
    const release = timelines.suspend();
    try {
      view.print();
    } finally {
      surface.removeAttribute('data-ccf-printing');
      sheet.remove();
      release();
    }
    return true;
  };

  const playerCommands: ChromeActions = {
    previous: () => api.navigate({ kind: 'previous' }, 'player'),
    next: () => api.navigate({ kind: 'next' }, 'player'),
    submit: () => {
      timers?.settle();
      if (commandsRefused()) return;
      dispatcher.playerSubmit();
      dispatcher.flush();
    },
    toggleTimeline: () => {
      if (commandsRefused()) return;
      timelines.toggle();
      chrome?.bar.setTimeline(timelineOf(null));
    },
    seekTimeline: (seconds) => {
      if (commandsRefused()) return;
      timelines.seek(seconds);
      chrome?.bar.setTimeline(timelineOf(null));
    },
    replay: () => {
      if (commandsRefused()) return;
      navigator!.replay();
      dispatcher.flush();
    },
    setVolume: (v) => media.setVolume(Math.min(1, Math.max(0, v))),
    toggleCaptions: () => media.toggleCaptions(),
    setCaptionSize: (size) => media.setCaptionSize(size),
    setPlaybackRate,
    toggleFullscreen,
    toggleMenu: () => chrome?.setMenuOpen(!chrome.menuOpen),
    goTo: (target) => api.navigate(target, 'menu'),
  };
  let attemptObserver: MutationObserver | null = null;
  let fullscreen = false;
  const onFullscreen = () => {
    const now = !!root && root.ownerDocument.fullscreenElement === root;
    if (now === fullscreen) return;
    fullscreen = now;
    chrome?.bar.setFullscreen(now);
    emit({ type: 'fullscreenChanged', fullscreen });
  };

  const api: Player = {
    get events() {
      return [...ring.slice(ringStart), ...ring.slice(0, ringStart)];
    },
    mount(element) {
      if (disposed) throw new Error('createPlayer: this player was disposed');
      if (mounted) throw new Error('createPlayer: mount was already called');
      mounted = true;
      const d = element.ownerDocument;
      chrome = createChrome({
        doc,
        resolver,
        emit,
        assets: options.assets ?? null,
        owner: d,
        currentSlideId: () => navigator?.currentSlideId ?? null,
        visitedSlideIds: () => navigator?.visitedSlideIds ?? [],
        contentOnly: overlay?.video === true,
        actions: playerCommands,
      });
      root = chrome.root;
      const content = chrome.content;
      contentEl = content;
      viewport = chrome.viewport;
      stage = chrome.stage;
      submitFocus = createSubmitFocus(root);
      announcement = d.createElement('div');
      announcement.className = 'dm-slide-announcement';
      announcement.setAttribute('data-ccf-slide-announcement', '');
      announcement.setAttribute('role', 'status');
      announcement.setAttribute('aria-live', 'polite');
      announcement.setAttribute('aria-atomic', 'true');
      Object.assign(announcement.style, {
        position: 'absolute',
        width: '1px',
        height: '1px',
        overflow: 'hidden',
        clip: 'rect(0 0 0 0)',
        whiteSpace: 'nowrap',
      });
      root.append(announcement);
      releaseStage = bindStageEvents(stage, {
        eventRoot: content,
        fire: (i) => (disposed || restoring || !navigator ? 0 : dispatcher.fire(i as TriggerInput)),
        navigate: (direction) => {
          if (disposed || restoring || !navigator) return false;
          const before = navigator.currentSlideId;
          const entries = navigator.entryCount;
          api.navigate({ kind: direction }, 'player');
          return navigator.currentSlideId !== before || navigator.entryCount !== entries;
        },
        unsupportedDrop: (e) => {
          e.preventDefault();
          onStageDrop(e);
        },
        allowInput: (i) => inputGate(i as TriggerInput),
        escape: () => !prompting() && layers?.dismissOnEscape() === true,
      });
      d.addEventListener('fullscreenchange', onFullscreen);
      if (doc.language) root.lang = doc.language;
      if (doc.textDirection) root.dir = doc.textDirection;
      element.append(root);
      theme = applyTheme(root, { doc, assets: options.assets ?? null, emit });
      if (timers?.hasAttemptLimits && typeof MutationObserver !== 'undefined') {
        attemptObserver = new MutationObserver(() => timers?.sync());
        attemptObserver.observe(content, {
          subtree: true,
          childList: true,
          attributes: true,
          attributeFilter: ['hidden', 'inert', 'aria-hidden', 'style', 'open', 'data-ccf-panel-active'],
        });
      }
      if (overlay) {
        responses.restore(overlay.learning.responses);
        submissions?.restore(overlay.learning.submissions);
        quizzes?.restore(
          Object.entries(overlay.learning.quizzes).map(([id, q]) =>
            q.drawSeed === undefined
              ? [id, q.attemptCount, q.complete, [...q.presentedQuestionIds]]
              : [id, q.attemptCount, q.complete, [...q.presentedQuestionIds], q.drawSeed],
          ),
        );
        timers?.restore(overlay.learning.timers);
      } else quizzes?.refresh();
      navigator = createNavigator(doc, resolver, emit, {
        canEnter: (slide) =>
          !lightboxOpen() &&
          slide.id !== overlay?.excludeSlideId &&
          (review?.canEnter(slide.id) ?? true) &&
          (slide.kind !== 'question' ||
            typeof slide.questionId !== 'string' ||
            quizzes?.isPresented(slide.questionId) !== false),
        capture,
        restore: (slideId, saved, _entry, transition, previous) =>
          renderSlide(slideId, saved, transition as EffectiveTransition | null, previous),
        resolveTransition: (slide) => resolveSlideTransition(slide.transition, resolver),
      });
      navigator.start(overlay ? overlay.startSlideId : undefined);
      dispatcher.flush();
      fullscreen = root.ownerDocument.fullscreenElement === root;
      tracking?.start();
      const view = d.defaultView;
      if (!overlay && view) installGlobals(view);
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      lightbox?.close(false);
      overlay?.handBack(learningState());
      for (const undo of uninstall.splice(0).reverse()) undo();
      // The last save still reads the resume record, so tracking ends before it is unregistered.
      tracking?.terminate();
      attemptObserver?.disconnect();
      attemptObserver = null;
      timers?.dispose();
      unregisterResume();
      layers?.leave('dispose');
      teardown();
      subscription();
      review?.dispose();
      quizzes?.dispose();
      submissions?.dispose();
      visibility.dispose();
      dispatcher.dispose();
      releaseStage?.();
      releaseStage = null;
      transitions.finishNow(false);
      root?.ownerDocument.removeEventListener('fullscreenchange', onFullscreen);
      if (root && root.ownerDocument.fullscreenElement === root)
        root.ownerDocument.exitFullscreen?.().catch(() => undefined);
      theme?.dispose();
      theme = null;
      submitFocus?.dispose();
      chrome?.dispose();
      root?.remove();
      announcement?.remove();
      handlers.clear();
    },
    navigate(target, origin = 'action') {
      timers?.settle();
      if (disposed || lightboxOpen() || restoring || prompting() || !navigator || navigator.currentSlideId === null)
        return;
      if (reviewing()) {
        review!.navigate(target);
        dispatcher.flush();
        return;
      }
      if (origin === 'player' && target.kind === 'next') {
        dispatcher.playerNext();
        return;
      }
      if (origin === 'player' && target.kind === 'previous') {
        dispatcher.playerPrevious();
        return;
      }
      navigator.navigate(target, origin);
      dispatcher.flush();
    },
    fire(i) {
      timers?.settle();
      if (disposed || lightboxOpen() || restoring || prompting() || !navigator || navigator.currentSlideId === null)
        return 0;
      return dispatcher.fire(i);
    },
    getVariable: (id) => variables.get(id),
    getState() {
      return {
        attemptTimers: timers?.snapshot() ?? [],
        questionResponses: responses.snapshot(),
        questionSubmissions: submissions?.snapshot() ?? {},
        quizzes: quizzes?.snapshot() ?? {},
        resultsAvailability: navigator?.currentSlideId ? (quizzes?.results(navigator.currentSlideId) ?? null) : null,
        reviewMode: review?.snapshot() ?? null,
        droppedEventCount: dropped,
        currentSlideId: navigator?.currentSlideId ?? null,
        visitedSlideIds: [...(navigator?.visitedSlideIds ?? [])],
        revisit: navigator?.currentRevisit ? { ...navigator.currentRevisit } : null,
        animations: navigator?.currentSlideId ? animations.snapshot().objects : [],
        media: navigator?.currentSlideId ? [media.snapshot()] : [],
        timelines: navigator?.currentSlideId ? timelines.snapshot() : null,
        openLayerIds: layers?.ids() ?? [],
        variables: variables.snapshot(),
        objectStates: navigator?.currentSlideId ? states.snapshot() : {},
        objectVisibility: navigator?.currentSlideId ? visibility.snapshot() : {},
        activeBreakpointId,
        widgets: stage ? Object.entries(widgetSnapshots(stage)).map(([id, w]) => ({ id, ...w })) : [],
        fullscreen,
        profileId: profile.id,
        appliedDefaults: resolver.applied(),
      };
    },
    on(type, handler) {
      const list = handlers.get(type) ?? [];
      list.push(handler);
      handlers.set(type, list);
      return () => {
        const l = handlers.get(type);
        const i = l?.indexOf(handler) ?? -1;
        if (l && i >= 0) l.splice(i, 1);
      };
    },
  };

  // Window globals of a top-level player: course-script shims, the tracking hook and the harness bridge.
  const uninstall: Array<() => void> = [];
  const hookPlayer = (): HookPlayer => ({
    doc,
    currentSlideId: () => (disposed ? null : (navigator?.currentSlideId ?? null)),
    title: (id) => resolveSlideTitle(resolver, slidesById.get(id)),
    go: (target) => api.navigate(target, target.kind === 'slide' ? 'action' : 'player'),
  });
  const installGlobals = (view: Window) => {
    uninstall.push(courseJs.installWindow(view));
    let cause: PlayerEvent | null = null;
    const hook: TrackingHook = installTrackingHook(view, hookPlayer(), (error) => {
      if (cause) hostFailed(error, cause, 'event', 'dunmarrow:slidechange');
    });
    const off = api.on('*', (event) => {
      cause = event;
      hook.sync();
      cause = null;
    });
    uninstall.push(() => {
      off();
      hook.dispose();
    });
    if (options.harness === true)
      uninstall.push(
        installHarnessBridge(view, {
          ...hookPlayer(),
          variables: () => (doc.variables ?? []).map((v) => ({ id: v.id, name: v.name, value: variables.get(v.id) })),
          openLayers: () => layers?.ids() ?? [],
          objectStates: () => (navigator?.currentSlideId ? states.snapshot() : {}),
        }),
      );
  };

  // Resume records reach the session only through this host record.
  const unregisterResume = registerResumeHost(api, {
    document: doc,
    snapshot: () => {
      const st = api.getState();
      return {
        currentSlideId: st.currentSlideId,
        visitedSlideIds: st.visitedSlideIds,
        variables: st.variables,
        questionResponses: st.questionResponses,
        questionSubmissions: st.questionSubmissions as any,
        quizzes: st.quizzes as any,
        attemptTimers: st.attemptTimers as any,
        revisit: st.revisit,
        openLayerIds: st.openLayerIds,
      };
    },
    canRestore: () => mounted && !disposed && !restoring && !dispatcher.busy && !reviewing(),
    apply: (state: ResumeState) => {
      restoring = true;
      try {
        variables.restoreUsers(Object.fromEntries(state.u ?? []));
        responses.restore(Object.fromEntries(state.r ?? []));
        const records: Record<string, any> = {};
        for (const row of state.q ?? []) {
          const [questionId, outcome, correct, points, maxPoints, attempt, incorrectAttempts, locked, answerKeyStatus] =
            row;
          records[questionId] = {
            questionId,
            outcome,
            correct,
            points,
            maxPoints,
            attempt,
            incorrectAttempts,
            locked,
            answerKeyStatus,
          };
        }
        submissions?.restore(records);
        quizzes?.restore(state.k ?? []);
        timers?.restore(
          (state.t ?? []).map((row) =>
            row[0] === 'quiz'
              ? {
                  kind: 'quiz',
                  id: row[1],
                  remainingMs: row[2],
                  status: row[3] as any,
                  notices: row[4],
                  quizAttempt: row[5],
                }
              : { kind: 'question', id: row[1], remainingMs: row[2], status: row[3] as any, notices: row[4] },
          ),
        );
        const target = state.s ? slidesById.get(state.s) : undefined;
        resumeLayers = target && navigator?.revisitFor(target).mode === 'resume' ? (state.l ?? null) : null;
        navigator?.restoreProgress(state.s, state.h ?? []);
        timers?.refreshView();
        quizzes?.discardPendingResults();
      } finally {
        resumeLayers = null;
        dispatcher.clearPending();
        restoring = false;
      }
      for (const p of setAside.splice(0)) emit(p);
      emit({ type: 'resumeRestored', slideId: navigator?.currentSlideId ?? null, version: state.v });
      timers?.sync();
    },
    report: (result: TruncationResult) => {
      emit({
        type: 'actionSkipped',
        action: 'resume.serialize',
        reason: 'unsupported',
        triggerId: null,
        slideId: navigator?.currentSlideId ?? null,
        detail: {
          dropped: result.dropped,
          originalSize: result.originalSize,
          size: result.data.length,
          fits: result.fits,
        },
      });
    },
  });

  if (options.tracking && !overlay) {
    tracking = createTrackingController({
      document: doc,
      player: api,
      adapter: options.tracking,
      clock,
      resolver,
      getRoot: () => root,
      holdTimelines: () => {
        const releaseTimelines = timelines.suspend();
        const releaseTimers = timers?.suspend();
        return () => {
          releaseTimelines();
          releaseTimers?.();
        };
      },
      emit: (payload) => emit(payload as Payload),
    });
  }
  return api;
}
