// The SCORM adapters and the player's tracking controller against the
// data-model-checking APIs of scorm-again, in Chromium: a stand-in player
// walks slides and finishes a quiz; a relaunch with the stored data resumes.
import type { Browser, Frame, Page } from 'playwright-core';
import type { Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildAdapterScript, buildClassicRuntime } from '../src/node/build-scripts';
import { SCORM_AGAIN, chromiumAvailable, launchChromium, parentPage, serve, type Edition } from './helpers/lms-host';

const COURSE = {
  id: 'lms-course',
  schemaVersion: '0.1.0',
  title: 'LMS course',
  slides: [{ id: 'intro' }, { id: 'lesson' }, { id: 'quiz-q1' }, { id: 'results' }],
  questions: [{ id: 'q1', type: 'trueFalse', scoring: { mode: 'graded' } }],
  quizzes: [{ id: 'quiz1', questionIds: ['q1'], passingScore: { percent: 80 } }],
  tracking: {
    resume: { mode: 'always' },
    success: { quizId: 'quiz1' },
    completion: { criterion: 'quizPassed', quizId: 'quiz1' },
  },
};

function contentPage(edition: Edition): string {
  const global = edition === 'scorm12' ? 'DunmarrowScorm12' : 'DunmarrowScorm2004';
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>SCO</title>
<script src="adapter.js"></script><script src="runtime.js"></script></head><body><main id="root"></main>
<script>
(function () {
  var R = DunmarrowRuntime;
  var doc = ${JSON.stringify(COURSE)};
  var handlers = {};
  var state = { currentSlideId: 'intro', visitedSlideIds: ['intro'], quizzes: {}, variables: {}, questionResponses: {}, questionSubmissions: {} };
  var events = [];
  function fire(type, payload) {
    var event = Object.assign({ type: type }, payload || {});
    events.push(event);
    (handlers[type] || []).slice().forEach(function (h) { h(event); });
  }
  var player = {
    getState: function () { return state; },
    on: function (type, h) { (handlers[type] = handlers[type] || []).push(h); return function () { handlers[type] = handlers[type].filter(function (x) { return x !== h; }); }; },
    navigate: function (target) { go(target.slideId); }
  };
  function go(id) {
    state.currentSlideId = id;
    if (state.visitedSlideIds.indexOf(id) < 0) state.visitedSlideIds.push(id);
    fire('slideEntered', { slideId: id });
  }
  R.registerResumeHost(player, {
    document: doc,
    snapshot: function () { return state; },
    canRestore: function () { return true; },
    apply: function (s) {
      state.visitedSlideIds = s.h.slice();
      s.q.forEach(function (row) { state.questionSubmissions[row[0]] = { outcome: row[1], correct: row[2], points: row[3], maxPoints: row[4], attempt: row[5], incorrectAttempts: row[6], locked: row[7], answerKeyStatus: row[8] }; });
      s.k.forEach(function (row) { state.quizzes[row[0]] = Object.assign({}, state.quizzes[row[0]] || {}, { attemptCount: row[1], complete: row[2], presentedQuestionIds: row[3] }); });
      state.currentSlideId = s.s;
      fire('resumeRestored', { slideId: s.s, version: s.v });
    },
    report: function () {}
  });
  var adapter = ${global}.createAdapter(${global}.discover(window));
  var controller = R.createTrackingController({
    document: doc, player: player, adapter: adapter,
    clock: { now: function () { return Date.now(); }, setTimeout: function (f, ms) { return setTimeout(f, ms); }, clearTimeout: function (h) { clearTimeout(h); } },
    resolver: R.createResolver(R.selectProfile(doc)),
    getRoot: function () { return document.getElementById('root'); },
    holdTimelines: function () { return function () {}; },
    emit: function (e) { events.push(e); }
  });
  controller.start();
  window.sco = {
    go: go,
    answer: function (correct) {
      state.questionResponses.q1 = correct;
      state.questionSubmissions.q1 = { outcome: correct ? 'correct' : 'incorrect', correct: correct, points: correct ? 10 : 0, maxPoints: 10, attempt: 1, incorrectAttempts: correct ? 0 : 1, locked: true };
      var attempt = (state.quizzes.quiz1 && state.quizzes.quiz1.attemptCount || 0) + 1;
      state.quizzes.quiz1 = { attemptCount: attempt, complete: true, presentedQuestionIds: ['q1'], scorePoints: correct ? 10 : 0, maxScore: 10, scorePercent: correct ? 100 : 0, passed: correct };
      fire('quizSubmitted', { quizId: 'quiz1' });
    },
    state: function () { return JSON.parse(JSON.stringify(state)); },
    events: function () { return JSON.parse(JSON.stringify(events)); }
  };
})();
</script></body></html>`;
}

type Call = { name: string; args: string[]; result: unknown; error: string };

describe.skipIf(!chromiumAvailable)('tracking against scorm-again', () => {
  let browser: Browser;
  let server: Server;
  let base: string;

  beforeAll(async () => {
    const runtime = await buildClassicRuntime();
    const files = new Map<string, string>();
    for (const edition of ['scorm12', 'scorm2004'] as const) {
      files.set(`/${edition}/parent.html`, parentPage(edition));
      files.set(`/${edition}/sco/index.html`, contentPage(edition));
      files.set(`/${edition}/sco/adapter.js`, await buildAdapterScript(edition));
      files.set(`/${edition}/sco/runtime.js`, runtime);
    }
    ({ server, url: base } = await serve(files, { '/scorm-again/': SCORM_AGAIN }));
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
    await new Promise((ok) => server?.close(ok));
  });

  async function session(page: Page, edition: Edition, saved: unknown): Promise<Frame> {
    await page.goto(`${base}/${edition}/parent.html`);
    await page.evaluate((s) => (window as any).startLms(s), saved);
    await page.evaluate((src) => (window as any).openContent(src), `/${edition}/sco/index.html`);
    const frame = await (await page.waitForSelector('#content')).contentFrame();
    await frame!.waitForFunction(() => (window as any).sco !== undefined);
    return frame!;
  }

  async function close(page: Page): Promise<{ calls: Call[]; cmi: any }> {
    await page.evaluate(() => {
      (document.getElementById('content') as HTMLIFrameElement).src = 'about:blank';
    });
    await page.waitForFunction(() =>
      (window as any).lmsCalls.some((c: Call) => c.name === 'LMSFinish' || c.name === 'Terminate'),
    );
    return page.evaluate(() => ({ calls: (window as any).lmsCalls, cmi: (window as any).cmiJson() }));
  }

  const E = {
    scorm12: {
      location: 'cmi.core.lesson_location',
      status: ['cmi.core.lesson_status'],
      raw: 'cmi.core.score.raw',
      init: 'LMSInitialize',
      fin: 'LMSFinish',
    },
    scorm2004: {
      location: 'cmi.location',
      status: ['cmi.completion_status', 'cmi.success_status'],
      raw: 'cmi.score.raw',
      init: 'Initialize',
      fin: 'Terminate',
    },
  } as const;

  it.each(['scorm12', 'scorm2004'] as const)(
    '%s: reports a passed quiz and resumes at the saved slide',
    async (edition) => {
      const page = await browser.newPage();
      const e = E[edition];
      const frame = await session(page, edition, null);
      await frame.evaluate(() => {
        (window as any).sco.go('lesson');
        (window as any).sco.go('quiz-q1');
        (window as any).sco.answer(true);
        (window as any).sco.go('results');
      });
      const first = await close(page);
      const names = first.calls.map((c) => c.name);
      expect(names[0]).toBe(e.init);
      expect(names.at(-1)).toBe(e.fin);
      // A first SCORM 2004 launch reads elements nothing was stored in yet; the data model answers 403 for those.
      const notStoredYet = (c: Call) =>
        edition === 'scorm2004' &&
        c.name === 'GetValue' &&
        c.error === '403' &&
        ['cmi.location', 'cmi.suspend_data'].includes(c.args[0]!);
      expect(first.calls.filter((c) => c.error !== '0' && !notStoredYet(c))).toEqual([]);
      const sets = first.calls.filter((c) => c.name.endsWith('SetValue')).map((c) => [c.args[0], c.args[1]]);
      expect(sets.filter(([el]) => el === e.location).at(-1)).toEqual([e.location, 'results']);
      expect(sets.some(([el]) => el === 'cmi.suspend_data')).toBe(true);
      expect(sets).toContainEqual([e.raw, '100']);
      if (edition === 'scorm12') {
        expect(sets).toContainEqual(['cmi.core.lesson_status', 'passed']);
        expect(first.cmi.cmi.core.lesson_status).toBe('passed');
        expect(first.cmi.cmi.core.exit).toBe('');
      } else {
        expect(sets).toContainEqual(['cmi.success_status', 'passed']);
        expect(sets).toContainEqual(['cmi.completion_status', 'completed']);
        expect(sets).toContainEqual(['cmi.score.scaled', '1.0000']);
        expect(first.cmi.cmi.completion_status).toBe('completed');
        expect(first.cmi.cmi.exit).toBe('normal');
      }
      const suspend = edition === 'scorm12' ? first.cmi.cmi.suspend_data : first.cmi.cmi.suspend_data;
      expect(JSON.parse(suspend)).toMatchObject({
        v: 1,
        c: 'lms-course',
        s: 'results',
        h: ['intro', 'lesson', 'quiz-q1', 'results'],
      });

      // Relaunch with what the LMS stored.
      await page.evaluate(() => (window as any).closeContent());
      const saved = first.cmi;
      const again = await session(page, edition, saved);
      const state = await again.evaluate(() => (window as any).sco.state());
      expect(state.currentSlideId).toBe('results');
      expect(state.quizzes.quiz1).toMatchObject({ attemptCount: 1, complete: true });
      const second = await page.evaluate(() => (window as any).lmsCalls as Call[]);
      expect(second.filter((c) => c.error !== '0')).toEqual([]);
      await page.close();
    },
  );

  it('scorm12: a review session writes nothing but still commits and finishes', async () => {
    const page = await browser.newPage();
    await session(page, 'scorm12', { cmi: { core: { lesson_mode: 'review' } } });
    const { calls } = await close(page);
    expect(calls.filter((c) => c.name === 'LMSSetValue')).toEqual([]);
    expect(calls.slice(-2).map((c) => c.name)).toEqual(['LMSCommit', 'LMSFinish']);
    await page.close();
  });
});
