// @vitest-environment happy-dom
// The real player session with the real SCORM adapters over scorm-again's
// data model, every API call recorded: what the LMS holds when the player is
// closed, and what a relaunch does with it.
import { createPlayer, type Player } from '@dunmarrow/runtime';
import { Scorm12API, Scorm2004API } from 'scorm-again';
import { afterEach, describe, expect, it } from 'vitest';
import { createScorm12Adapter } from '../src/lms/scorm12-adapter';
import { createScorm2004Adapter } from '../src/lms/scorm2004-adapter';
import fixture from './fixtures/quiz-course.json';

type Call = { name: string; args: unknown[]; error: string };
type Edition = 'scorm12' | 'scorm2004';

const E = {
  scorm12: {
    api: () => new Scorm12API({ autocommit: false, logLevel: 5 } as any),
    adapter: createScorm12Adapter,
    names: ['LMSInitialize', 'LMSGetValue', 'LMSSetValue', 'LMSCommit', 'LMSFinish'],
    lastError: 'LMSGetLastError',
    set: 'LMSSetValue',
    commit: 'LMSCommit',
    finish: 'LMSFinish',
    exit: 'cmi.core.exit',
    time: 'cmi.core.session_time',
    status: (cmi: any) => cmi.core.lesson_status,
    statusElement: 'cmi.core.lesson_status',
  },
  scorm2004: {
    api: () => new Scorm2004API({ autocommit: false, logLevel: 5 } as any),
    adapter: createScorm2004Adapter,
    names: ['Initialize', 'GetValue', 'SetValue', 'Commit', 'Terminate'],
    lastError: 'GetLastError',
    set: 'SetValue',
    commit: 'Commit',
    finish: 'Terminate',
    exit: 'cmi.exit',
    time: 'cmi.session_time',
    status: (cmi: any) => cmi.completion_status,
    statusElement: 'cmi.completion_status',
  },
} as const;

/** scorm-again's API, wrapped so that every call is recorded with the error code it left. */
function lms(edition: Edition, saved?: unknown) {
  const api: any = E[edition].api();
  if (saved) api.loadFromJSON(saved);
  const calls: Call[] = [];
  for (const name of E[edition].names) {
    const original = api[name].bind(api);
    api[name] = (...args: unknown[]) => {
      const result = original(...args);
      calls.push({ name, args, error: String(api[E[edition].lastError]()) });
      return result;
    };
  }
  return { api, calls, cmi: () => JSON.parse(api.renderCMIToJSONString()) };
}

const players: Player[] = [];
afterEach(() => {
  for (const p of players.splice(0)) p.dispose();
  document.body.innerHTML = '';
});

function play(edition: Edition, doc: any, saved?: unknown) {
  const host = lms(edition, saved);
  const element = document.createElement('div');
  document.body.append(element);
  const player = createPlayer({ document: doc, tracking: E[edition].adapter(host.api, Date.now, () => {}) as any });
  players.push(player);
  player.mount(element);
  return { ...host, player };
}

const sets = (calls: Call[], edition: Edition, element: string) =>
  calls.filter((c) => c.name === E[edition].set && c.args[0] === element).map((c) => c.args[1]);

const lastSuspendBeforeFinish = (calls: Call[], edition: Edition) => {
  const finish = calls.findIndex((c) => c.name === E[edition].finish);
  return calls
    .slice(0, finish)
    .filter((c) => c.name === E[edition].set && c.args[0] === 'cmi.suspend_data')
    .at(-1)?.args[1] as string | undefined;
};

describe.each(['scorm12', 'scorm2004'] as const)('%s: the player session over the real adapter', (edition) => {
  const e = E[edition];

  it('closing the player keeps the final save, suspended, and a relaunch resumes there', () => {
    const doc = structuredClone(fixture) as any;
    const first = play(edition, doc);
    first.player.navigate({ kind: 'slide', slideId: 'lesson' });
    first.player.dispose();
    players.splice(players.indexOf(first.player), 1);

    const names = first.calls.map((c) => c.name);
    expect(names.filter((n) => n === e.finish)).toHaveLength(1);
    expect(names.slice(-2)).toEqual([e.commit, e.finish]);
    expect(first.calls.filter((c) => c.error !== '0' && !(c.name === 'GetValue' && c.error === '403'))).toEqual([]);
    // The last save before Finish holds the resume record of the slide the learner left.
    expect(JSON.parse(lastSuspendBeforeFinish(first.calls, edition)!)).toMatchObject({
      v: 1,
      c: 'fixture-quiz-course',
      s: 'lesson',
      h: ['welcome', 'lesson'],
    });
    expect(first.player.events.filter((ev) => ev.type === 'actionFailed')).toEqual([]);
    expect(sets(first.calls, edition, e.exit).at(-1)).toBe('suspend');
    expect(sets(first.calls, edition, e.time).at(-1)).toMatch(
      edition === 'scorm12' ? /^\d{4}:\d{2}:\d{2}\.\d{2}$/ : /^PT\d+H\d+M\d+\.\d{2}S$/,
    );
    // The course completes by passing its quiz: not passed yet, so incomplete.
    expect(sets(first.calls, edition, e.statusElement)).toEqual(['incomplete']);

    const cmi = first.cmi();
    const again = play(edition, doc, cmi);
    expect(again.player.getState().currentSlideId).toBe('lesson');
    expect(again.player.events.some((ev) => ev.type === 'resumeRestored')).toBe(true);
  });

  it('a course that never resumes is never told "suspend" and starts over', () => {
    const doc = structuredClone(fixture) as any;
    delete doc.tracking;
    const first = play(edition, doc);
    first.player.navigate({ kind: 'slide', slideId: 'lesson' });
    first.player.dispose();
    players.splice(players.indexOf(first.player), 1);
    expect(sets(first.calls, edition, e.exit)).not.toContain('suspend');
    expect(sets(first.calls, edition, e.exit).at(-1)).toBe(edition === 'scorm12' ? '' : 'normal');
    expect(first.calls.some((c) => c.name === 'GetValue' && c.args[0] === 'cmi.suspend_data')).toBe(false);

    const again = play(edition, doc, first.cmi());
    expect(again.player.getState().currentSlideId).toBe('welcome');
    expect(again.player.events.some((ev) => ev.type === 'resumeRestored')).toBe(false);
  });

  it('a pass reported by the course completes it, commits at once, and exits normally', () => {
    const doc = structuredClone(fixture) as any;
    doc.slides[1].objects.push({
      id: 'finish',
      type: 'button',
      name: 'Finish',
      bounds: { x: 40, y: 400, width: 200, height: 60 },
      text: { plain: 'Finish' },
    });
    doc.slides[1].triggers = [
      {
        id: 'finish-click',
        event: { type: 'click', objectId: 'finish' },
        actions: [{ type: 'completeCourse', status: 'passed' }],
      },
    ];
    const run = play(edition, doc);
    run.player.navigate({ kind: 'slide', slideId: 'lesson' });
    const commits = () => run.calls.filter((c) => c.name === e.commit).length;
    const before = commits();
    expect(run.player.fire({ type: 'click', objectId: 'finish' } as any)).toBe(1);
    expect(commits()).toBe(before + 1);
    expect(sets(run.calls, edition, e.exit).at(-1)).toBe(edition === 'scorm12' ? '' : 'normal');
    if (edition === 'scorm12') expect(e.status(run.cmi().cmi)).toBe('passed');
    else expect([e.status(run.cmi().cmi), run.cmi().cmi.success_status]).toEqual(['completed', 'passed']);
  });
});
