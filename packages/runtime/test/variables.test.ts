import { describe, expect, it } from 'vitest';
import { createVariableStore } from '../src/engine/variables';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';
import type { CourseDocument } from '../src/doc';

function store(vars: any[], ctx: Record<string, unknown> = {}, doc: Partial<CourseDocument> = {}) {
  const events: any[] = [];
  const full = {
    slides: [{ id: 'a', title: 'A' }, { id: 'b' }, { id: 'c' }],
    variables: vars,
    ...doc,
  } as CourseDocument;
  const s = createVariableStore(
    full,
    createResolver(BUILT_IN_PROFILES.generic!),
    (e) => events.push(e),
    {
      currentSlideId: () => 'a',
      visitedSlideIds: () => ['a'],
      now: () => 5000,
      sessionStart: () => 1000,
      sectionEnteredAt: () => 3000,
      slideEnteredAt: () => 4000.6,
      ...ctx,
    } as any,
    () => 0.5,
  );
  return { s, events };
}

const v = (id: string, type: string, extra: Record<string, unknown> = {}) => ({
  id,
  name: id,
  type,
  kind: 'user',
  defaultValue: type === 'number' ? 0 : type === 'boolean' ? false : '',
  ...extra,
});

describe('variable store', () => {
  it.each([
    ['number', ' 12 ', { outcome: 'changed', value: 12 }],
    ['number', 'abc', { outcome: 'rejected', reason: 'notANumber' }],
    ['number', '', { outcome: 'unchanged', value: 0 }],
    ['boolean', 'yes', { outcome: 'changed', value: true }],
    ['boolean', '0', { outcome: 'unchanged', value: false }],
    ['text', 3.5, { outcome: 'changed', value: '3.5' }],
  ])('writing into a %s variable: %j', (type, raw, expected) => {
    const { s } = store([v('x', type)]);
    expect(s.set('x', raw)).toMatchObject(expected);
  });

  it('refuses unknown and read-only variables and stays quiet on unchanged writes', () => {
    const { s, events } = store([v('x', 'number'), { id: 'sys', name: 'Slide.Id', type: 'text', kind: 'system' }]);
    expect(s.set('nope', 1)).toEqual({ outcome: 'rejected', reason: 'unknownVariable' });
    expect(s.set('sys', 'q')).toEqual({ outcome: 'rejected', reason: 'readOnly' });
    let calls = 0;
    s.subscribe(() => {
      calls += 1;
    });
    s.set('x', 0);
    expect(events).toEqual([]);
    s.set('x', 2);
    expect(events).toEqual([{ type: 'variableChanged', variableId: 'x', previous: 0, value: 2 }]);
    expect(calls).toBe(1);
    s.resetUser('x');
    expect(events.at(-1)).toEqual({ type: 'variableReset', variableId: 'x', previous: 2, value: 0 });
  });

  it('computes system variables and reports unknown names once', () => {
    const sys = (name: string) => ({ id: name, name, type: 'number', kind: 'system' });
    const { s, events } = store(
      [
        'Project.Progress',
        'Project.SlideNumber',
        'Project.TotalSlides',
        'Slide.Id',
        'Project.SlideTitle',
        'Project.ElapsedTime',
        'Slide.ElapsedTime',
        'Scene.SlideNumber',
        'No.Such',
      ].map(sys),
    );
    expect(s.get('Project.Progress')).toBe(33);
    expect(s.get('Project.SlideNumber')).toBe(1);
    expect(s.get('Project.TotalSlides')).toBe(3);
    expect(s.get('Slide.Id')).toBe('a');
    expect(s.get('Project.SlideTitle')).toBe('A');
    expect(s.get('Project.ElapsedTime')).toBe(4000);
    expect(s.get('Slide.ElapsedTime')).toBe(999);
    expect(s.get('Scene.SlideNumber')).toBeUndefined();
    s.get('No.Such');
    s.get('No.Such');
    expect(events.filter((e) => e.type === 'systemVariableUnknown')).toEqual([
      { type: 'systemVariableUnknown', variableId: 'No.Such', name: 'No.Such' },
    ]);
  });

  it('counts only slides included in the slide count', () => {
    const { s } = store(
      [{ id: 'n', name: 'Project.TotalSlides', type: 'number', kind: 'system' }],
      {},
      {
        slides: [{ id: 'a' }, { id: 'b', menu: { includeInSlideCount: false } }, { id: 'c' }],
      },
    );
    expect(s.get('n')).toBe(2);
  });

  it('draws random start values and restores user values without events', () => {
    const { s, events } = store([v('dice', 'number', { kind: 'random', random: { min: 1, max: 6 } }), v('u', 'text')]);
    expect(s.get('dice')).toBe(4);
    s.restoreUsers({ u: 'back', unknown: 1 });
    expect(s.get('u')).toBe('back');
    expect(s.get('dice')).toBeUndefined();
    expect(events).toEqual([]);
    expect(s.snapshot()).toEqual({ u: 'back' });
  });

  it('gives question results only once they are final', () => {
    let result: any = { outcome: 'incomplete', correct: null, points: 0 };
    const { s, events } = store(
      [{ id: 'ok', name: 'ok', type: 'boolean', kind: 'questionResult', questionId: 'q', questionProperty: 'correct' }],
      { questionResult: () => result },
    );
    expect(s.get('ok')).toBeUndefined();
    result = { outcome: 'correct', correct: true, points: 10 };
    s.refreshComputed();
    expect(s.get('ok')).toBe(true);
    expect(events.at(-1)).toEqual({ type: 'variableChanged', variableId: 'ok', previous: undefined, value: true });
  });
});
