import { afterEach, describe, expect, it } from 'vitest';
import { createResolver, selectProfile } from '../src/profiles/profiles';
import { registerResumeHost, type ResumeState } from '../src/resume';
import { NullTrackingAdapter, createTrackingController, type TrackingAdapter } from '../src/tracking';

type Call = [string, ...unknown[]];

/** Records every adapter call in order; answers come from `saved`. */
function recordingAdapter(saved: { suspend?: unknown; location?: unknown; completion?: unknown } = {}) {
  const calls: Call[] = [];
  const adapter: TrackingAdapter & { calls: Call[]; limitsValue: unknown; initOk: boolean; throwOn: Set<string> } = {
    calls,
    limitsValue: { suspendDataChars: 4096, locationChars: 255 },
    initOk: true,
    throwOn: new Set(),
    get limits() {
      calls.push(['limits']);
      return this.limitsValue as never;
    },
    initialize() {
      calls.push(['initialize']);
      return this.initOk;
    },
    getInitializationError() {
      calls.push(['getInitializationError']);
      return { code: 'X'.repeat(40), message: 'Nope' };
    },
    getLocation() {
      calls.push(['getLocation']);
      return (saved.location ?? '') as string;
    },
    getSuspendData() {
      calls.push(['getSuspendData']);
      return (saved.suspend ?? '') as string;
    },
    getCompletion() {
      calls.push(['getCompletion']);
      return (saved.completion ?? 'unknown') as never;
    },
    setLocation(id) {
      calls.push(['setLocation', id]);
      if (this.throwOn.has('setLocation')) throw new Error('boom');
    },
    setSuspendData(d) {
      calls.push(['setSuspendData', d]);
    },
    setCompletion(s) {
      calls.push(['setCompletion', s]);
    },
    setSuccess(s) {
      calls.push(['setSuccess', s]);
    },
    setScore(r, mi, ma) {
      calls.push(['setScore', r, mi, ma]);
    },
    commit() {
      calls.push(['commit']);
    },
    terminate() {
      calls.push(['terminate']);
    },
  };
  return adapter;
}

function fakeClock() {
  let now = 0;
  let timers: Array<{ at: number; fn: () => void; id: number }> = [];
  let next = 1;
  return {
    now: () => now,
    setTimeout(fn: () => void, ms: number) {
      const id = next++;
      timers.push({ at: now + ms, fn, id });
      return id;
    },
    clearTimeout(id: unknown) {
      timers = timers.filter((t) => t.id !== id);
    },
    advance(ms: number) {
      now += ms;
      for (const t of timers.filter((t) => t.at <= now)) {
        timers = timers.filter((x) => x !== t);
        t.fn();
      }
    },
    pending: () => timers.length,
  };
}

function baseDoc(tracking: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) {
  return {
    id: 'c1',
    schemaVersion: '1',
    title: 'T',
    slides: [{ id: 's1' }, { id: 's2' }, { id: 's3' }, { id: 's4' }],
    variables: [{ id: 'v', name: 'v', type: 'number', kind: 'user', defaultValue: 0 }],
    questions: [{ id: 'q1', type: 'trueFalse' }],
    quizzes: [{ id: 'quiz1', questionIds: ['q1'] }],
    tracking: { resume: { mode: 'always' }, ...tracking },
    ...extra,
  };
}

/** A player stand-in: its state can be changed and its events fired by the test. */
function fakePlayer(doc: any) {
  const handlers = new Map<string, Array<(e: any) => void>>();
  const events: any[] = [];
  const applied: ResumeState[] = [];
  const state = {
    currentSlideId: 's1' as string | null,
    visitedSlideIds: ['s1'],
    quizzes: {} as Record<string, any>,
    variables: {} as Record<string, unknown>,
  };
  const player = {
    state,
    events,
    applied,
    navigations: [] as unknown[],
    getState: () => state,
    on(type: string, handler: (e: any) => void) {
      const list = handlers.get(type) ?? [];
      list.push(handler);
      handlers.set(type, list);
      return () =>
        handlers.set(
          type,
          (handlers.get(type) ?? []).filter((h) => h !== handler),
        );
    },
    navigate(target: any) {
      player.navigations.push(target);
      state.currentSlideId = target.slideId;
    },
    fire(type: string, payload: Record<string, unknown> = {}) {
      for (const h of [...(handlers.get(type) ?? [])]) h({ type, ...payload });
    },
    listeners: () => [...handlers.values()].reduce((n, l) => n + l.length, 0),
  };
  registerResumeHost(player, {
    document: doc,
    snapshot: () => ({
      currentSlideId: state.currentSlideId,
      visitedSlideIds: state.visitedSlideIds,
      variables: state.variables,
      questionResponses: [],
      questionSubmissions: [],
      quizzes: state.quizzes,
    }),
    canRestore: () => true,
    apply: (s) => {
      applied.push(s);
      if (s.s) state.currentSlideId = s.s;
      state.visitedSlideIds = s.h;
    },
    report: () => {},
  });
  return player;
}

let roots: HTMLElement[] = [];
afterEach(() => {
  for (const r of roots) r.remove();
  roots = [];
});

function setup(opts: { doc?: any; adapter?: ReturnType<typeof recordingAdapter>; window?: Window | null } = {}) {
  const doc = opts.doc ?? baseDoc();
  const adapter = opts.adapter ?? recordingAdapter();
  const player = fakePlayer(doc);
  const clock = fakeClock();
  const root = document.createElement('div');
  const control = document.createElement('button');
  control.setAttribute('data-ccf-control', '');
  root.append(control);
  document.body.append(root);
  roots.push(root);
  const holds: string[] = [];
  const controller = createTrackingController({
    document: doc,
    player,
    adapter,
    clock,
    resolver: createResolver(selectProfile(doc)),
    getRoot: () => root,
    holdTimelines: () => {
      holds.push('hold');
      return () => holds.push('release');
    },
    emit: (e) => player.events.push(e),
    window: opts.window ?? null,
  });
  const names = () => adapter.calls.map((c) => c[0]);
  return { doc, adapter, player, clock, root, controller, holds, names };
}

function savedRecord(over: Record<string, unknown> = {}) {
  return JSON.stringify({ v: 1, c: 'c1', d: '1', s: 's3', h: ['s1', 's2', 's3'], u: [], r: [], q: [], k: [], ...over });
}

describe('tracking controller start and save order', () => {
  it('initialises, reads limits, restores, then saves location, suspend data and commits', () => {
    const t = setup({ adapter: recordingAdapter({ suspend: savedRecord(), location: 's3' }) });
    t.controller.start();
    expect(t.names()).toEqual([
      'initialize',
      'limits',
      'getSuspendData',
      'getLocation',
      'getCompletion',
      'setCompletion',
      'setLocation',
      'setSuspendData',
      'commit',
    ]);
    expect(t.player.applied).toHaveLength(1);
    expect(t.adapter.calls).toContainEqual(['setLocation', 's3']);
    const data = t.adapter.calls.find((c) => c[0] === 'setSuspendData')![1] as string;
    expect(JSON.parse(data)).toMatchObject({ s: 's3', h: ['s1', 's2', 's3'] });
  });

  it('never reads the saved session with resume mode "never"', () => {
    const t = setup({ doc: baseDoc({ resume: { mode: 'never' } }) });
    t.controller.start();
    expect(t.names()).not.toContain('getSuspendData');
    expect(t.names()).not.toContain('getLocation');
    expect(t.names()).toContain('setSuspendData');
  });

  it('navigates to a saved location when there is no suspend data, and skips an unknown one', () => {
    const a = setup({ adapter: recordingAdapter({ location: 's2' }) });
    a.controller.start();
    expect(a.player.navigations).toEqual([{ kind: 'slide', slideId: 's2' }]);
    const b = setup({ adapter: recordingAdapter({ location: 'gone' }) });
    b.controller.start();
    expect(b.player.navigations).toEqual([]);
    expect(b.player.events).toContainEqual(
      expect.objectContaining({ action: 'tracking.resume', detail: { problem: 'unknownLocation' } }),
    );
  });

  it('refuses invalid suspend data and overwrites it with a fresh session', () => {
    const t = setup({ adapter: recordingAdapter({ suspend: savedRecord({ c: 'other-course' }), location: 's3' }) });
    t.controller.start();
    expect(t.player.applied).toEqual([]);
    expect(t.player.events).toContainEqual({
      type: 'actionSkipped',
      action: 'tracking.resume',
      reason: 'unsupported',
      triggerId: null,
      slideId: 's1',
      detail: { problem: 'invalidSuspendData' },
    });
    expect(t.adapter.calls).toContainEqual(['setLocation', 's1']);
  });

  it('does not save over a session it could not read', () => {
    const t = setup({ adapter: recordingAdapter({ suspend: 42 }) });
    t.controller.start();
    t.player.fire('slideEntered');
    t.controller.terminate();
    expect(t.player.events).toContainEqual(expect.objectContaining({ detail: { problem: 'unreadableSavedSession' } }));
    expect(t.names()).toEqual(['initialize', 'limits', 'getSuspendData', 'getLocation', 'commit', 'terminate']);
  });

  it('sends nothing after a failed initialisation and shows the notice', () => {
    const adapter = recordingAdapter();
    adapter.initOk = false;
    const t = setup({ adapter });
    t.controller.start();
    t.player.fire('slideEntered');
    t.controller.terminate();
    expect(t.names()).toEqual(['initialize', 'getInitializationError']);
    expect(t.player.events).toEqual([
      {
        type: 'actionFailed',
        action: 'tracking.initialize',
        triggerId: null,
        slideId: 's1',
        error: `LMS initialization failed (${'X'.repeat(32)}): Nope`,
      },
    ]);
    expect(t.root.querySelector('[data-ccf-tracking-notice]')).toBeNull();
  });

  it('lets the learner dismiss the progress notice', () => {
    const adapter = recordingAdapter();
    adapter.initOk = false;
    const t = setup({ adapter });
    t.controller.start();
    const notice = t.root.querySelector('[data-ccf-tracking-notice]')!;
    expect(notice.getAttribute('role')).toBe('alert');
    expect(notice.textContent).toContain('Your progress is not being saved.');
    const button = notice.querySelector('button')!;
    button.focus();
    button.click();
    expect(t.root.querySelector('[data-ccf-tracking-notice]')).toBeNull();
    expect(document.activeElement).toBe(t.root.querySelector('[data-ccf-control]'));
  });

  it.each([
    ['not an object', null],
    ['zero characters', { suspendDataChars: 0, locationChars: 255 }],
    ['a fraction', { suspendDataChars: 4096, locationChars: 1.5 }],
  ])('with limits that are %s it neither reads nor saves, but still finishes', (_n, limits) => {
    const adapter = recordingAdapter();
    adapter.limitsValue = limits;
    const t = setup({ adapter });
    t.controller.start();
    t.player.fire('slideEntered');
    t.controller.terminate();
    expect(t.names()).toEqual(['initialize', 'limits', 'commit', 'terminate']);
    expect(t.player.events).toContainEqual(
      expect.objectContaining({
        type: 'actionFailed',
        action: 'tracking.limits',
        error: 'Tracking adapter operation failed',
      }),
    );
  });

  it('skips a location over the limit and still sends suspend data', () => {
    const adapter = recordingAdapter();
    adapter.limitsValue = { suspendDataChars: 4096, locationChars: 1 };
    const t = setup({ adapter });
    t.controller.start();
    expect(t.names()).not.toContain('setLocation');
    expect(t.names()).toContain('setSuspendData');
    expect(t.player.events).toContainEqual(
      expect.objectContaining({ action: 'tracking.location', detail: { problem: 'locationLimit' } }),
    );
  });

  it('reports a throwing adapter operation and keeps going', () => {
    const adapter = recordingAdapter();
    adapter.throwOn.add('setLocation');
    const t = setup({ adapter });
    t.controller.start();
    expect(t.player.events).toContainEqual({
      type: 'actionFailed',
      action: 'tracking.setLocation',
      triggerId: null,
      slideId: 's1',
      error: 'Tracking adapter operation failed',
    });
    expect(t.names()).toContain('setSuspendData');
  });

  it('reports a record that cannot be serialised and sends no suspend data', () => {
    const adapter = recordingAdapter();
    adapter.limitsValue = { suspendDataChars: 10, locationChars: 255 };
    const t = setup({ adapter });
    t.controller.start();
    expect(t.names()).not.toContain('setSuspendData');
    expect(t.player.events).toContainEqual(
      expect.objectContaining({ type: 'actionFailed', action: 'tracking.serialize' }),
    );
  });
});

describe('commit throttle and terminate', () => {
  it('sends one commit at once and one 2000 ms after it for a burst of saves', () => {
    const t = setup();
    t.controller.start();
    t.clock.advance(100);
    t.player.fire('slideEntered');
    t.player.fire('variableChanged');
    t.player.fire('quizSubmitted');
    expect(t.names().filter((n) => n === 'commit')).toHaveLength(1);
    t.clock.advance(1899);
    expect(t.names().filter((n) => n === 'commit')).toHaveLength(1);
    t.clock.advance(1);
    expect(t.names().filter((n) => n === 'commit')).toHaveLength(2);
    t.clock.advance(5000);
    t.player.fire('slideEntered');
    expect(t.names().filter((n) => n === 'commit')).toHaveLength(3);
  });

  it('saves once more on terminate, cancels the pending commit and finishes once', () => {
    const t = setup();
    t.controller.start();
    t.player.fire('slideEntered');
    expect(t.clock.pending()).toBe(1);
    t.adapter.calls.length = 0;
    t.controller.terminate();
    t.controller.terminate();
    expect(t.names()).toEqual(['setLocation', 'setSuspendData', 'commit', 'terminate']);
    expect(t.clock.pending()).toBe(0);
    expect(t.player.listeners()).toBe(0);
    t.player.fire('slideEntered');
    t.controller.start();
    expect(t.names()).toHaveLength(4);
  });

  it('ends the session on pagehide', () => {
    const win = new EventTarget() as unknown as Window;
    const t = setup({ window: win });
    t.controller.start();
    win.dispatchEvent(new Event('pagehide'));
    expect(t.names().slice(-2)).toEqual(['commit', 'terminate']);
  });
});

describe("the session's end", () => {
  /** A window whose document can be hidden and shown again. */
  function pageWindow() {
    const page = Object.assign(new EventTarget(), { visibilityState: 'visible' });
    const win = Object.assign(new EventTarget(), { document: page }) as unknown as Window;
    const show = (state: 'hidden' | 'visible') => {
      page.visibilityState = state;
      page.dispatchEvent(new Event('visibilitychange'));
    };
    return { win, show };
  }

  function withCheckpoint() {
    const adapter = recordingAdapter() as ReturnType<typeof recordingAdapter> &
      Required<Pick<TrackingAdapter, 'checkpoint' | 'setResumable'>>;
    adapter.checkpoint = () => void adapter.calls.push(['checkpoint']);
    adapter.setResumable = (resumes: boolean) => void adapter.calls.push(['setResumable', resumes]);
    return adapter;
  }

  it('saves and checkpoints at once when the page is hidden, inside the commit interval too', () => {
    const { win, show } = pageWindow();
    const t = setup({ window: win, adapter: withCheckpoint() });
    t.controller.start();
    t.player.fire('slideEntered');
    expect(t.clock.pending()).toBe(1);
    t.adapter.calls.length = 0;
    show('hidden');
    expect(t.names()).toEqual(['setLocation', 'setSuspendData', 'checkpoint']);
    expect(t.clock.pending()).toBe(0);
    show('visible');
    expect(t.names()).toHaveLength(3);
    // The learner came back: the session is still open and saves as before.
    t.clock.advance(5000);
    t.player.fire('slideEntered');
    expect(t.names().slice(3)).toEqual(['setLocation', 'setSuspendData', 'checkpoint']);
  });

  it('ends the session once when the course exits, and the page closing adds nothing', () => {
    const { win } = pageWindow();
    const t = setup({ window: win, adapter: withCheckpoint() });
    t.controller.start();
    t.adapter.calls.length = 0;
    t.player.fire('exitRequested');
    win.dispatchEvent(new Event('pagehide'));
    win.dispatchEvent(new Event('unload'));
    expect(t.names()).toEqual(['setLocation', 'setSuspendData', 'commit', 'terminate']);
  });

  it('commits at once when the course becomes completed', () => {
    const t = setup({
      doc: baseDoc({ completion: { criterion: 'slidesViewed', slidesViewedCount: 2 } }),
      adapter: withCheckpoint(),
    });
    t.controller.start();
    t.adapter.calls.length = 0;
    t.clock.advance(100);
    t.player.state.visitedSlideIds.push('s2');
    t.player.fire('slideEntered');
    expect(t.names()).toEqual(['setCompletion', 'setLocation', 'setSuspendData', 'checkpoint']);
    expect(t.clock.pending()).toBe(0);
  });

  it('commits at once after a completion request', () => {
    const t = setup({ adapter: withCheckpoint() });
    t.controller.start();
    t.adapter.calls.length = 0;
    t.clock.advance(100);
    t.player.fire('completeCourseRequested', { status: 'passed' });
    expect(t.names()).toEqual(['setCompletion', 'setSuccess', 'setLocation', 'setSuspendData', 'checkpoint']);
  });

  it.each([
    ['always', true],
    ['prompt', true],
    ['never', false],
    [undefined, false],
  ])('tells the adapter whether a course with resume mode %s resumes', (mode, resumes) => {
    const t = setup({ doc: baseDoc({ resume: mode === undefined ? undefined : { mode } }), adapter: withCheckpoint() });
    t.controller.start();
    expect(t.adapter.calls.filter((c) => c[0] === 'setResumable')).toEqual([['setResumable', resumes]]);
  });

  it('still checkpoints a hidden page while the resume prompt is open, without saving over the session', () => {
    const { win, show } = pageWindow();
    const t = setup({ doc: baseDoc({ resume: { mode: 'prompt' } }), adapter: withCheckpoint(), window: win });
    (t.adapter as any).getSuspendData = () => savedRecord();
    t.controller.start();
    expect(t.controller.prompting).toBe(true);
    t.adapter.calls.length = 0;
    show('hidden');
    expect(t.names()).toEqual(['checkpoint']);
  });
});

describe('resume prompt', () => {
  const promptDoc = () => baseDoc({ resume: { mode: 'prompt' } });

  it('opens over the root, blocks saving, and continues the saved session', () => {
    const t = setup({ doc: promptDoc(), adapter: recordingAdapter({ suspend: savedRecord(), location: 's3' }) });
    t.controller.start();
    expect(t.controller.prompting).toBe(true);
    expect(t.holds).toEqual(['hold']);
    const dialog = t.root.querySelector('[role="dialog"]') as HTMLElement;
    expect(dialog.getAttribute('aria-label')).toBe('Continue your course');
    expect(dialog.querySelector('h2')!.textContent).toBe('Continue your course');
    const control = t.root.querySelector('[data-ccf-control]')!;
    expect(control.getAttribute('aria-hidden')).toBe('true');
    expect(control.hasAttribute('inert')).toBe(true);
    const [resume, restart] = Array.from(dialog.querySelectorAll('button'));
    expect(document.activeElement).toBe(resume);
    dialog.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true }));
    expect(document.activeElement).toBe(restart);
    t.player.fire('slideEntered');
    expect(t.names()).not.toContain('setSuspendData');

    resume!.click();
    expect(t.controller.prompting).toBe(false);
    expect(t.holds).toEqual(['hold', 'release']);
    expect(t.root.querySelector('[role="dialog"]')).toBeNull();
    expect(control.hasAttribute('aria-hidden')).toBe(false);
    expect(control.hasAttribute('inert')).toBe(false);
    expect(t.player.applied).toHaveLength(1);
    expect(t.names()).toContain('setSuspendData');
  });

  it('starts afresh on Escape and overwrites the saved session', () => {
    const t = setup({ doc: promptDoc(), adapter: recordingAdapter({ suspend: savedRecord() }) });
    t.controller.start();
    t.root
      .querySelector('[role="dialog"]')!
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(t.player.applied).toEqual([]);
    const data = t.adapter.calls.find((c) => c[0] === 'setSuspendData')![1] as string;
    expect(JSON.parse(data).s).toBe('s1');
  });

  it('keeps the saved session when terminated while the prompt is open', () => {
    const t = setup({ doc: promptDoc(), adapter: recordingAdapter({ suspend: savedRecord() }) });
    t.controller.start();
    t.controller.terminate();
    expect(t.names()).toEqual([
      'initialize',
      'limits',
      'getSuspendData',
      'getLocation',
      'getCompletion',
      'commit',
      'terminate',
    ]);
    expect(t.root.querySelector('[role="dialog"]')).toBeNull();
    expect(t.holds).toEqual(['hold', 'release']);
  });

  it('does not prompt when nothing is saved', () => {
    const t = setup({ doc: promptDoc() });
    t.controller.start();
    expect(t.controller.prompting).toBe(false);
    expect(t.names()).toContain('setSuspendData');
  });
});

describe('score, success and completion', () => {
  const quiz = (attemptCount: number, scorePercent: number, passed: boolean | null, complete = true) => ({
    attemptCount,
    complete,
    scorePoints: scorePercent / 10,
    maxScore: 10,
    scorePercent,
    passed,
    presentedQuestionIds: ['q1'],
  });
  const calls = (t: ReturnType<typeof setup>, name: string) => t.adapter.calls.filter((c) => c[0] === name);

  it('reports score and success once per attempt, and a new result of a new attempt', () => {
    const t = setup({ doc: baseDoc({ success: { quizId: 'quiz1' }, completion: { criterion: 'quizPassed' } }) });
    t.controller.start();
    t.player.state.quizzes = { quiz1: quiz(1, 40, false) };
    t.player.fire('quizSubmitted');
    t.player.fire('slideEntered');
    expect(calls(t, 'setScore')).toEqual([['setScore', 40, 0, 100]]);
    expect(calls(t, 'setSuccess')).toEqual([['setSuccess', 'failed']]);
    t.player.state.quizzes = { quiz1: quiz(2, 90, true) };
    t.player.fire('quizSubmitted');
    expect(calls(t, 'setScore')).toEqual([
      ['setScore', 40, 0, 100],
      ['setScore', 90, 0, 100],
    ]);
    expect(calls(t, 'setSuccess')).toEqual([
      ['setSuccess', 'failed'],
      ['setSuccess', 'passed'],
    ]);
    expect(calls(t, 'setCompletion')).toEqual([
      ['setCompletion', 'incomplete'],
      ['setCompletion', 'completed'],
    ]);
    t.player.state.quizzes = { quiz1: quiz(3, 10, false) };
    t.player.fire('quizSubmitted');
    expect(calls(t, 'setCompletion').at(-1)).toEqual(['setCompletion', 'completed']);
  });

  it('with reportOnFail "incomplete" never sends a failed success', () => {
    const t = setup({
      doc: baseDoc({ success: { quizId: 'quiz1' }, reportOnFail: 'incomplete', completion: { criterion: 'manual' } }),
    });
    t.controller.start();
    t.player.state.quizzes = { quiz1: quiz(1, 40, false) };
    t.player.fire('quizSubmitted');
    expect(calls(t, 'setSuccess')).toEqual([]);
    expect(calls(t, 'setCompletion')).toEqual([['setCompletion', 'incomplete']]);
  });

  it('reports nothing for two quizzes without a tracking block', () => {
    const doc = baseDoc(
      {},
      {
        quizzes: [
          { id: 'quiz1', questionIds: ['q1'] },
          { id: 'quiz2', questionIds: [] },
        ],
      },
    );
    delete (doc as any).tracking;
    const t = setup({ doc: { ...doc, source: { format: 'captivateClassic' } } });
    t.controller.start();
    t.player.state.quizzes = { quiz1: quiz(1, 100, true), quiz2: quiz(1, 100, true) };
    t.player.fire('quizSubmitted');
    expect(calls(t, 'setScore')).toEqual([]);
    expect(calls(t, 'setSuccess')).toEqual([]);
  });

  it('picks the sole quiz when the profile says so', () => {
    const doc: any = baseDoc({ completion: { criterion: 'manual' } });
    delete doc.tracking.success;
    const t = setup({ doc: { ...doc, source: { format: 'captivateClassic' } } });
    t.controller.start();
    t.player.state.quizzes = { quiz1: quiz(1, 75, true) };
    t.player.fire('quizSubmitted');
    expect(calls(t, 'setScore')).toEqual([['setScore', 75, 0, 100]]);
    expect(calls(t, 'setSuccess')).toEqual([['setSuccess', 'passed']]);
  });

  it('takes completion back only on a completion request', () => {
    const t = setup({ doc: baseDoc({ completion: { criterion: 'manual' } }) });
    t.controller.start();
    t.player.fire('completeCourseRequested', { status: 'passed' });
    t.player.fire('slideEntered');
    t.player.fire('completeCourseRequested', { status: 'incomplete' });
    t.player.fire('completeCourseRequested');
    expect(calls(t, 'setCompletion')).toEqual([
      ['setCompletion', 'completed'],
      ['setCompletion', 'incomplete'],
      ['setCompletion', 'completed'],
    ]);
    expect(calls(t, 'setSuccess')).toEqual([['setSuccess', 'passed']]);
  });

  it('ignores a completion request before it is ready', () => {
    const t = setup({
      doc: baseDoc({ resume: { mode: 'prompt' } }),
      adapter: recordingAdapter({ suspend: savedRecord() }),
    });
    t.controller.start();
    t.player.fire('completeCourseRequested');
    expect(calls(t, 'setCompletion')).toEqual([]);
  });

  it('reports an unsupported criterion once', () => {
    const t = setup({ doc: baseDoc({ completion: { criterion: 'other' } }) });
    t.controller.start();
    t.player.fire('slideEntered');
    const skips = t.player.events.filter((e) => e.detail?.problem === 'unsupportedCriterion');
    expect(skips).toHaveLength(1);
    expect(calls(t, 'setCompletion')).toEqual([]);
  });

  const slides = [{ id: 's1' }, { id: 's2', menu: { includeInSlideCount: false } }, { id: 's3' }, { id: 's4' }];
  const cases: Array<[string, Record<string, unknown>, string[], unknown, string | undefined]> = [
    [
      'slides viewed reaches a percentage of counted slides',
      { criterion: 'slidesViewed', slidesViewedPercent: 60 },
      ['s1', 's3'],
      undefined,
      'completed',
    ],
    [
      'slides viewed below the percentage',
      { criterion: 'slidesViewed', slidesViewedPercent: 70 },
      ['s1', 's2', 's3'],
      undefined,
      'incomplete',
    ],
    [
      'slides viewed by count',
      { criterion: 'slidesViewed', slidesViewedCount: 3 },
      ['s1', 's3', 's4'],
      undefined,
      'completed',
    ],
    [
      'slides viewed without a threshold stays undecided',
      { criterion: 'slidesViewed' },
      ['s1', 's3', 's4'],
      undefined,
      undefined,
    ],
    [
      'quiz completed',
      { criterion: 'quizCompleted', quizId: 'quiz1' },
      ['s1'],
      { attemptCount: 1, complete: true, passed: false },
      'completed',
    ],
    [
      'quiz completed without a quiz state',
      { criterion: 'quizCompleted', quizId: 'quiz1' },
      ['s1'],
      undefined,
      undefined,
    ],
    [
      'quiz passed but failed',
      { criterion: 'quizPassed', quizId: 'quiz1' },
      ['s1'],
      { attemptCount: 1, complete: true, passed: false },
      'incomplete',
    ],
    [
      'slides or quiz, quiz passed',
      { criterion: 'slidesViewedOrQuizPassed', slidesViewedPercent: 100, quizId: 'quiz1' },
      ['s1'],
      { attemptCount: 1, complete: true, passed: true },
      'completed',
    ],
    [
      'slides or quiz, neither',
      { criterion: 'slidesViewedOrQuizPassed', slidesViewedPercent: 100, quizId: 'quiz1' },
      ['s1'],
      { attemptCount: 0, complete: false, passed: null },
      'incomplete',
    ],
    [
      'slides or quiz, slides false and quiz undecided',
      { criterion: 'slidesViewedOrQuizPassed', slidesViewedPercent: 100, quizId: 'quiz1' },
      ['s1'],
      undefined,
      undefined,
    ],
    [
      'slides and quiz, both',
      { criterion: 'slidesViewedAndQuizPassed', slidesViewedPercent: 50, quizId: 'quiz1' },
      ['s1', 's3'],
      { attemptCount: 1, complete: true, passed: true },
      'completed',
    ],
  ];
  it.each(cases)('%s', (_name, completion, visited, quizState, expected) => {
    const t = setup({ doc: baseDoc({ completion }, { slides }) });
    t.player.state.visitedSlideIds = visited;
    if (quizState) t.player.state.quizzes = { quiz1: { presentedQuestionIds: [], ...(quizState as object) } };
    t.controller.start();
    expect(calls(t, 'setCompletion')).toEqual(expected ? [['setCompletion', expected]] : []);
  });

  it('uses the profile criterion "last slide reached" when the course states none', () => {
    const doc: any = baseDoc();
    const t = setup({ doc });
    t.controller.start();
    expect(calls(t, 'setCompletion')).toEqual([['setCompletion', 'incomplete']]);
    t.player.state.visitedSlideIds = ['s1', 's4'];
    t.player.fire('slideEntered');
    expect(calls(t, 'setCompletion')).toEqual([
      ['setCompletion', 'incomplete'],
      ['setCompletion', 'completed'],
    ]);
  });

  it('never takes back a completion the learning system already holds', () => {
    const t = setup({ adapter: recordingAdapter({ completion: 'completed' }) });
    t.controller.start();
    expect(calls(t, 'setCompletion')).toEqual([]);
  });
});

describe('NullTrackingAdapter', () => {
  it('accepts a session and holds nothing', () => {
    const a = new NullTrackingAdapter();
    expect(a.limits).toEqual({ suspendDataChars: 4096, locationChars: 255 });
    expect(a.initialize()).toBe(true);
    expect([a.getLocation(), a.getSuspendData(), a.getCompletion()]).toEqual(['', '', 'unknown']);
  });
});
