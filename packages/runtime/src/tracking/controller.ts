// Decides what the player reports to the learning system and when: resume at
// start, location and suspend data after each change, score, success and
// completion by the course's rules, throttled commits, one final terminate.
import type { ProfileResolver } from '../profiles/profiles';
import { MAX_SUSPEND_DATA_LIMIT } from '../resume/encoding';
import { restoreState, serializeState } from '../resume/state';
import type { CompletionStatus, TrackingAdapter, TrackingLimits } from './adapter';
import { decideCompletion, quizMap, successOf, type QuizSnapshot } from './evaluation';
import { openResumePrompt, showProgressNotice, type PromptChoice, type ResumePrompt } from './overlays';

export const COMMIT_INTERVAL_MS = 2000;
export const TRACKING_LOG_PREFIX = '[Pelmar tracking]';
const OPERATION_FAILED = 'Tracking adapter operation failed';
const SAVE_EVENTS = ['slideEntered', 'resumeRestored', 'quizSubmitted', 'variableChanged'] as const;
const RESUME_MODES = new Set(['always', 'prompt']);

export interface TrackingClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** The player as the controller sees it; the same object the resume host is registered under. */
export interface TrackedPlayer {
  getState(): { currentSlideId: string | null; visitedSlideIds: string[]; quizzes: unknown };
  on(type: string, handler: (event: any) => void): () => void;
  navigate(target: { kind: 'slide'; slideId: string }, origin?: string): unknown;
}

export interface TrackingControllerOptions {
  document: any;
  player: TrackedPlayer;
  adapter: TrackingAdapter;
  clock: TrackingClock;
  resolver: ProfileResolver;
  getRoot: () => HTMLElement | null | undefined;
  holdTimelines: () => () => void;
  emit: (payload: Record<string, unknown>) => void;
  /** Window whose pagehide and unload end the session; defaults to the root's window. */
  window?: Window | null;
}

export interface TrackingController {
  start(): void;
  terminate(): void;
  /** Saves and commits at once, with the adapter's checkpoint; the session stays open. */
  flush(): void;
  readonly prompting: boolean;
}

function cut(text: string, max: number): string {
  return text.length > max ? text.slice(0, max) : text;
}

export function createTrackingController(options: TrackingControllerOptions): TrackingController {
  const { document: doc, player, adapter, clock, resolver, getRoot, holdTimelines, emit } = options;
  const tracking = doc?.tracking ?? {};

  let started = false;
  let initialized = false;
  let stopped = false;
  let ready = false;
  let prompting = false;
  let terminating = false;
  let finalized = false;
  let completion: CompletionStatus = 'unknown';
  let limits: TrackingLimits | null = null;
  let lastCommitAt: number | undefined;
  let pendingCommit: unknown = null;
  const reported = new Map<string, string>();
  const unsubscribers: Array<() => void> = [];
  let prompt: ResumePrompt | null = null;
  let removeNotice: (() => void) | null = null;
  let fallbackQuiz: string | null | undefined;

  const currentSlideId = (): string | null => {
    try {
      return player.getState().currentSlideId ?? null;
    } catch {
      return null;
    }
  };

  const skip = (what: 'resume' | 'location' | 'completion', problem: string) =>
    emit({
      type: 'actionSkipped',
      action: `tracking.${what}`,
      reason: 'unsupported',
      triggerId: null,
      slideId: currentSlideId(),
      detail: { problem },
    });

  const failed = (operation: string, error = OPERATION_FAILED) => {
    const slideId = currentSlideId();
    if (slideId === null) return;
    emit({ type: 'actionFailed', action: `tracking.${operation}`, triggerId: null, slideId, error });
  };

  /** Runs one adapter operation; refused after stop, except the final commit and terminate. */
  function call<T>(operation: string, run: () => T, fallback: T, final = false): T {
    if (stopped && !final) return fallback;
    try {
      return run();
    } catch {
      failed(operation);
      return fallback;
    }
  }

  const readText = (operation: 'getLocation' | 'getSuspendData'): string | null => {
    const value = call<unknown>(operation, () => adapter[operation](), null);
    return typeof value === 'string' ? value : null;
  };

  const suspendLimit = () => Math.min(MAX_SUSPEND_DATA_LIMIT, limits!.suspendDataChars);

  function hold(status: 'completed' | 'incomplete') {
    call('setCompletion', () => adapter.setCompletion(status), undefined);
    completion = status;
  }

  function reportedQuizIds(): { reportedId: string | null; successId: string | null } {
    const quizzes: any[] = Array.isArray(doc?.quizzes) ? doc.quizzes : [];
    const fallback = () => {
      if (fallbackQuiz === undefined) {
        const policy = resolver.resolve('tracking.reportedQuiz.whenAbsent').value;
        fallbackQuiz = policy === 'soleQuiz' && quizzes.length === 1 ? quizzes[0].id : null;
      }
      return fallbackQuiz ?? null;
    };
    const success = tracking.success;
    let reportedId: string | null = tracking.reportedQuizId ?? success?.quizId ?? null;
    if (reportedId === null && success === undefined) reportedId = fallback();
    const successId: string | null = success !== undefined ? (success?.quizId ?? null) : fallback();
    return { reportedId, successId };
  }

  function evaluate() {
    const state = player.getState();
    const quizStates = quizMap(state.quizzes);
    const { reportedId, successId } = reportedQuizIds();
    for (const [id, quiz] of quizStates) {
      if (!quiz?.complete) continue;
      if (id === reportedId) {
        const key = JSON.stringify([quiz.attemptCount, quiz.scorePoints, quiz.maxScore, quiz.scorePercent]);
        if (reported.get(`score:${id}`) !== key) {
          reported.set(`score:${id}`, key);
          call('setScore', () => adapter.setScore(Number(quiz.scorePercent), 0, 100), undefined);
        }
      }
      if (id === successId) {
        const success = successOf(quiz);
        const key = JSON.stringify([quiz.attemptCount, success]);
        if (reported.get(`success:${id}`) !== key) {
          reported.set(`success:${id}`, key);
          if (success === 'failed' && tracking.reportOnFail === 'incomplete') {
            if (completion === 'unknown') hold('incomplete');
          } else {
            call('setSuccess', () => adapter.setSuccess(success), undefined);
          }
        }
      }
    }
    if (completion === 'completed') return;
    const { value: criterion, source } = resolver.resolve(
      'tracking.completion.criterion',
      tracking.completion?.criterion,
    );
    if (criterion === 'manual') return;
    if (criterion === 'other') {
      if (!reported.has('other')) {
        reported.set('other', 'reported');
        skip('completion', 'unsupportedCriterion');
      }
      return;
    }
    const criterionQuizId: string | null = tracking.completion?.quizId ?? successId;
    const quiz: QuizSnapshot | undefined = criterionQuizId ? quizStates.get(criterionQuizId) : undefined;
    const result = decideCompletion({
      doc,
      resolver,
      criterion: String(criterion),
      fromProfile: source === 'profile',
      visited: state.visitedSlideIds ?? [],
      quiz,
    });
    if (result === undefined) return;
    const status = result ? 'completed' : 'incomplete';
    if (status !== completion) hold(status);
  }

  function commitNow() {
    if (pendingCommit !== null) clock.clearTimeout(pendingCommit);
    pendingCommit = null;
    lastCommitAt = clock.now();
    if (typeof adapter.checkpoint === 'function') call('checkpoint', () => adapter.checkpoint!(), undefined);
    else call('commit', () => adapter.commit(), undefined);
  }

  function requestCommit() {
    if (pendingCommit !== null) return;
    const now = clock.now();
    if (lastCommitAt === undefined || now - lastCommitAt >= COMMIT_INTERVAL_MS) {
      commitNow();
      return;
    }
    pendingCommit = clock.setTimeout(
      () => {
        if (stopped) return;
        commitNow();
      },
      lastCommitAt + COMMIT_INTERVAL_MS - now,
    );
  }

  /** Saves; `now` commits at once instead of through the throttle. */
  function save(now = false) {
    if (!ready || stopped || limits === null) return;
    const before = completion;
    evaluate();
    // The learner finished: the final values go to the LMS now, not in two seconds.
    if (completion === 'completed' && before !== 'completed') now = true;
    const slideId = currentSlideId();
    if (slideId !== null) {
      if (slideId.length <= limits.locationChars) call('setLocation', () => adapter.setLocation(slideId), undefined);
      else skip('location', 'locationLimit');
    }
    let data: string | null = null;
    try {
      data = serializeState(player, { maxChars: suspendLimit() });
    } catch {
      failed('serialize');
    }
    if (data !== null) {
      const text = data;
      call('setSuspendData', () => adapter.setSuspendData(text), undefined);
    }
    if (now) commitNow();
    else requestCommit();
  }

  function restore(saved: string, location: string) {
    if (saved !== '') {
      let ok: boolean;
      try {
        ok = restoreState(player, saved, { maxChars: suspendLimit() });
      } catch {
        ok = false;
      }
      if (!ok) skip('resume', 'invalidSuspendData');
      return;
    }
    if (location !== '') {
      const slides: any[] = Array.isArray(doc?.slides) ? doc.slides : [];
      if (slides.some((s) => s?.id === location)) player.navigate({ kind: 'slide', slideId: location });
      else skip('resume', 'unknownLocation');
    }
  }

  function becomeReady() {
    if (stopped) return;
    ready = true;
    save();
  }

  function onCompleteRequested(event: any) {
    if (!ready || stopped) return;
    const status = event?.status;
    if (status === 'incomplete') {
      hold('incomplete');
    } else {
      hold('completed');
      if (status === 'passed' || status === 'failed') call('setSuccess', () => adapter.setSuccess(status), undefined);
    }
    save(true);
  }

  function windowOf(): Window | null {
    if (options.window !== undefined) return options.window;
    const root = getRoot();
    return root?.ownerDocument?.defaultView ?? (typeof window !== 'undefined' ? window : null);
  }

  // A hidden page may never be shown again, and once it is being closed a learning system
  // that answers synchronously can no longer be reached: save everything while it still can.
  // Closing stays the last try for the rest.
  function bindWindow() {
    const win = windowOf();
    if (!win) return;
    const handler = () => controller.terminate();
    const page = win.document;
    const onVisibility = () => {
      if (page?.visibilityState === 'hidden') controller.flush();
    };
    win.addEventListener('pagehide', handler);
    win.addEventListener('unload', handler);
    page?.addEventListener('visibilitychange', onVisibility);
    unsubscribers.push(() => {
      win.removeEventListener('pagehide', handler);
      win.removeEventListener('unload', handler);
      page?.removeEventListener('visibilitychange', onVisibility);
    });
  }

  function showNotice() {
    const root = getRoot();
    if (root) removeNotice = showProgressNotice(root);
  }

  function openPrompt(saved: string, location: string) {
    const root = getRoot();
    if (!root) {
      restore(saved, location);
      becomeReady();
      return;
    }
    prompting = true;
    const release = holdTimelines();
    const done = () => {
      prompting = false;
      prompt = null;
      release();
    };
    prompt = openResumePrompt(root, (choice: PromptChoice) => {
      if (stopped) return;
      done();
      if (choice === 'continue') restore(saved, location);
      becomeReady();
    });
    closePrompt = () => {
      if (!prompt) return;
      prompt.close();
      done();
    };
  }
  let closePrompt: () => void = () => {};

  function finish() {
    if (!initialized || finalized) return;
    finalized = true;
    call('commit', () => adapter.commit(), undefined, true);
    call('terminate', () => adapter.terminate(), undefined, true);
  }

  function stop() {
    stopped = true;
    if (pendingCommit !== null) {
      clock.clearTimeout(pendingCommit);
      pendingCommit = null;
    }
    for (const off of unsubscribers.splice(0)) {
      try {
        off();
      } catch {
        /* a failing unsubscribe must not keep the session open */
      }
    }
    closePrompt();
    removeNotice?.();
    removeNotice = null;
  }

  const controller: TrackingController = {
    get prompting() {
      return prompting;
    },

    start() {
      if (started || stopped || terminating) return;
      started = true;
      let ok: boolean;
      try {
        ok = adapter.initialize() === true;
      } catch {
        ok = false;
      }
      initialized = ok;
      if (stopped || terminating) {
        finish();
        return;
      }
      if (!ok) {
        let code = 'unknown';
        let message = 'LMS initialization failed';
        try {
          const detail = adapter.getInitializationError?.();
          if (detail && typeof detail.code === 'string' && typeof detail.message === 'string') {
            code = cut(detail.code, 32);
            message = cut(detail.message, 512);
          }
        } catch {
          /* keep the generic detail */
        }
        try {
          console.warn(`${TRACKING_LOG_PREFIX} LMS initialization failed (${code}): ${message}`);
        } catch {
          /* console may be unavailable */
        }
        emit({
          type: 'actionFailed',
          action: 'tracking.initialize',
          triggerId: null,
          slideId: currentSlideId(),
          error: `LMS initialization failed (${code}): ${message}`,
        });
        showNotice();
        return;
      }

      const read = call<unknown>('limits', () => adapter.limits, null) as Partial<TrackingLimits> | null;
      const valid = (n: unknown) => Number.isSafeInteger(n) && (n as number) > 0;
      if (!read || !valid(read.suspendDataChars) || !valid(read.locationChars)) {
        failed('limits');
        return;
      }
      limits = { suspendDataChars: read.suspendDataChars!, locationChars: read.locationChars! };
      const mode = tracking.resume?.mode;
      // Only a course that reads its saved session back may leave the LMS session suspended.
      if (typeof adapter.setResumable === 'function')
        call('setResumable', () => adapter.setResumable!(RESUME_MODES.has(mode)), undefined);

      for (const type of SAVE_EVENTS) unsubscribers.push(player.on(type, () => save()));
      unsubscribers.push(player.on('completeCourseRequested', onCompleteRequested));
      // Leaving the course through its own exit ends the session while the LMS can still answer.
      unsubscribers.push(player.on('exitRequested', () => controller.terminate()));
      bindWindow();

      let saved = '';
      let location = '';
      if (RESUME_MODES.has(mode)) {
        const s = readText('getSuspendData');
        const l = readText('getLocation');
        if (s === null || l === null) {
          skip('resume', 'unreadableSavedSession');
          return;
        }
        saved = s;
        location = l;
      }
      const held = call<unknown>('getCompletion', () => adapter.getCompletion(), 'unknown');
      completion = held === 'completed' || held === 'incomplete' ? held : 'unknown';
      if (stopped) return;

      if (mode === 'prompt' && (saved !== '' || location !== '')) {
        openPrompt(saved, location);
        return;
      }
      if (mode === 'always' || mode === 'prompt') restore(saved, location);
      becomeReady();
    },

    flush() {
      if (stopped || terminating || !initialized) return;
      if (ready) save(true);
      else commitNow();
    },

    terminate() {
      if (stopped || terminating) return;
      terminating = true;
      if (ready) save();
      stop();
      finish();
    },
  };
  return controller;
}
