// Simulations bound over a rendered slide in happy-dom, on a fake clock.
import { describe, expect, it } from 'vitest';
import type { CommonCourse } from '@dunmarrow/zoz';
import { createPlayer } from '../src/session';
import { fakeClock } from './helpers';

function course(mode: string, extra: { trigger?: unknown; accepted?: unknown[] } = {}) {
  return {
    schemaVersion: '0.1.0',
    id: 'sim',
    canvas: { width: 800, height: 450 },
    variables: [{ id: 'typed', name: 'Typed', type: 'text', kind: 'user', defaultValue: '' }],
    slides: [
      {
        id: 'sim',
        kind: 'content',
        layout: 'fixed',
        simulation: { mode },
        objects: [
          {
            id: 'box',
            type: 'shape',
            name: 'Box',
            bounds: { x: 10, y: 10, width: 100, height: 40 },
            simulation: { role: 'clickBox', stepOrder: 1, points: 5 },
          },
          {
            id: 'field',
            type: 'textEntry',
            name: 'Field',
            bounds: { x: 200, y: 10, width: 200, height: 40 },
            input: { variableId: 'typed' },
            simulation: {
              role: 'inputField',
              stepOrder: 2,
              ...(extra.accepted ? { acceptedValues: extra.accepted } : {}),
            },
          },
        ],
        triggers: extra.trigger ? [extra.trigger] : [],
      },
      { id: 'after', kind: 'content', layout: 'fixed', objects: [] },
    ],
  } as unknown as CommonCourse;
}

function play(doc: CommonCourse) {
  const host = document.createElement('div');
  document.body.append(host);
  const clock = fakeClock();
  const player = createPlayer({ document: doc, clock });
  player.mount(host);
  const steps = () => player.events.filter((e) => e.type === 'simulationStepCompleted');
  const frame = (id: string) => host.querySelector<HTMLElement>(`[data-ccf-object="${id}"]`)!;
  const enter = (text: string) => {
    const input = frame('field').querySelector('input')!;
    input.value = text;
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  };
  return { player, host, clock, steps, frame, enter };
}

describe('stage simulations', () => {
  it('accepts any text that is not blank when a field lists no accepted values', () => {
    const s = play(course('assessment'));
    s.frame('box').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    s.enter('   ');
    expect(s.steps()).toHaveLength(1);
    s.enter('anything');
    expect(s.steps().at(-1)).toMatchObject({ objectId: 'field', correct: true, points: 10, maxPoints: 10, attempt: 2 });
    expect(s.steps()[0]).toMatchObject({ objectId: 'box', points: 5, maxPoints: 5, attempt: 1 });
    expect(s.player.getVariable('typed')).toBe('anything');
  });

  it("stops when a step's trigger navigates away: no further step happens on the old slide", () => {
    const s = play(
      course('training', {
        trigger: { id: 'away', event: { type: 'click', objectId: 'box' }, actions: [{ type: 'nextSlide' }] },
      }),
    );
    s.frame('box').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(s.player.getState().currentSlideId).toBe('after');
    expect(s.steps()).toHaveLength(1);
    expect(s.host.querySelector('[data-ccf-simulation-feedback]')).toBeNull();
  });

  it('walks a demo through its steps on the clock, typing the first accepted value', () => {
    const s = play(course('demo', { accepted: [{ text: 'report' }] }));
    s.clock.advance(10);
    expect(s.steps().map((e) => [e.objectId, e.correct, e.attempt])).toEqual([
      ['box', true, 1],
      ['field', true, 1],
    ]);
    expect(s.frame('field').querySelector('input')!.value).toBe('report');
  });
});
