import { describe, expect, it } from 'vitest';
import type { CommonCourse } from '@dunmarrow/zoz';
import { createPlayer, type PlayerEvent } from '../src/session';
import { mergeLearningState, type LearningState } from '../src/lightbox/merge';
import { LIGHTBOX_Z_INDEX } from '../src/lightbox/controller';
import type { CourseDocument } from '../src/doc';
import { fakeClock } from './helpers';
import { tf } from './quiz-fixture';

const box = { x: 10, y: 10, width: 80, height: 30 };
const button = (id: string) => ({ id, type: 'button', bounds: box, text: { plain: id } });
const state = (extra: Partial<LearningState> = {}): LearningState => ({
  responses: {},
  submissions: {},
  quizzes: {},
  timers: [],
  ...extra,
});

describe('lightbox learning-state merge', () => {
  it.each([
    ['a child answer the parent left alone is written', { q1: 'b' }, {}, { responses: [['q1', 'b']], conflicts: [] }],
    [
      'a parent change to the same answer wins and is a conflict',
      { q1: 'b' },
      { q1: 'c' },
      { responses: [], conflicts: [{ kind: 'response', id: 'q1' }] },
    ],
    ['an answer the child did not touch stays the parent’s', {}, { q1: 'c' }, { responses: [], conflicts: [] }],
  ])('%s', (_name, childResponses, parentResponses, expected) => {
    const opening = state({ responses: { q1: 'a' } });
    const parent = state({ responses: { q1: 'a', ...parentResponses } });
    const child = state({ responses: { q1: 'a', ...childResponses } });
    const out = mergeLearningState(opening, parent, child);
    expect({ responses: out.responses, conflicts: out.conflicts }).toEqual(expected);
  });

  it('protects questions the parent locked or expired meanwhile, and resets what the child retook', () => {
    const submitted = { outcome: 'incorrect', locked: false };
    const opening = state({
      submissions: { q1: submitted },
      quizzes: { z: { attemptCount: 1, complete: true, presentedQuestionIds: ['q1', 'q2'] } },
      timers: [{ kind: 'question', id: 'q3', remainingMs: 500, status: 'running', notices: 0 }],
    });
    const parent = state({
      submissions: { q1: submitted },
      quizzes: opening.quizzes,
      timers: [{ kind: 'question', id: 'q3', remainingMs: 0, status: 'expired', notices: 1 }],
    });
    const child = state({
      responses: { q3: 'late' },
      submissions: {},
      quizzes: { z: { attemptCount: 2, complete: false, presentedQuestionIds: ['q1', 'q2'] } },
      timers: [{ kind: 'question', id: 'q3', remainingMs: 300, status: 'running', notices: 0 }],
    });
    const out = mergeLearningState(opening, parent, child);
    expect(out.conflicts).toEqual([{ kind: 'response', id: 'q3' }]);
    expect(out.submissions).toEqual([['q1', undefined]]);
    expect(out.quizzes).toEqual([['z', 2, false, ['q1', 'q2']]]);
    expect(out.resetQuestions).toEqual(['q1', 'q2']);
    // The expired parent timer stays; the child's running copy of it is not taken.
    expect(out.timers).toEqual(parent.timers);
  });
});

/** Slides l1 … l20 each open the next on their start; s1 opens l1 on a click. */
const chain = (): CourseDocument => {
  const slides: any[] = [
    {
      id: 's1',
      title: 'Base',
      objects: [button('open'), button('self')],
      triggers: [
        {
          id: 't-open',
          event: { type: 'click', objectId: 'open' },
          actions: [{ type: 'lightboxSlide', slideId: 'l1' }],
        },
        {
          id: 't-self',
          event: { type: 'click', objectId: 'self' },
          actions: [{ type: 'lightboxSlide', slideId: 's1' }],
        },
      ],
    },
  ];
  for (let i = 1; i <= 20; i++)
    slides.push({
      id: `l${i}`,
      title: i === 1 ? '' : `Chain ${i}`,
      objects: [],
      triggers:
        i < 20
          ? [
              {
                id: `t-l${i}`,
                event: { type: 'timelineStart' },
                actions: [{ type: 'lightboxSlide', slideId: `l${i + 1}` }],
              },
            ]
          : [],
    });
  return { id: 'c', canvas: { width: 400, height: 300 }, slides } as CourseDocument;
};

const mount = (doc: CourseDocument) => {
  const host = document.createElement('div');
  document.body.append(host);
  const events: PlayerEvent[] = [];
  const player = createPlayer({
    document: doc as unknown as CommonCourse,
    clock: fakeClock(),
    log: (e) => events.push(e),
  });
  player.mount(host);
  return { player, host, events };
};

describe('lightbox in the session', () => {
  it('shows the first slide and 15 replacements in one open, and refuses the 17th request', () => {
    const { player, host, events } = mount(chain());
    player.fire({ type: 'click', objectId: 'open' });
    const shown = events
      .filter((e: any) => e.type === 'actionExecuted' && e.action === 'lightboxSlide')
      .map((e: any) => e.detail.slideId);
    expect(shown).toEqual(Array.from({ length: 16 }, (_, i) => `l${i + 1}`));
    const limit = events.filter((e: any) => e.detail?.problem === 'replacementLimit');
    expect(limit.map((e: any) => e.detail.target)).toEqual(['l17']);
    const backdrop = host.querySelector<HTMLElement>('.dm-lightbox-backdrop')!;
    expect(backdrop.style.zIndex).toBe(String(LIGHTBOX_Z_INDEX));
    const dialog = host.querySelector<HTMLElement>('[data-ccf-lightbox]')!;
    expect(dialog.getAttribute('aria-label')).toBe('Chain 16');
    // Inputs are refused while it is open; closing gives the base back.
    expect(player.fire({ type: 'click', objectId: 'open' })).toBe(0);
    host.querySelector<HTMLButtonElement>('[data-ccf-lightbox-close]')!.click();
    expect(host.querySelector('.dm-lightbox-backdrop')).toBeNull();
    expect(events.at(-1)).toMatchObject({ type: 'lightboxClosed', slideId: 's1', targetSlideId: 'l16' });
    expect(host.querySelector('[inert]')).toBeNull();
    player.dispose();
  });

  it('refuses the current slide and unknown slides', () => {
    const doc = chain();
    doc.slides[0]!.triggers!.push({
      id: 't-unknown',
      event: { type: 'keyPress', key: 'u' },
      actions: [{ type: 'lightboxSlide', slideId: 'nope' }],
    });
    doc.slides[0]!.triggers!.push({
      id: 't-video',
      event: { type: 'keyPress', key: 'v' },
      actions: [{ type: 'showMediaOverlay', objectId: 'open', slideId: 'l20', pauseMedia: false }],
    });
    const { player, events } = mount(doc);
    player.fire({ type: 'click', objectId: 'self' });
    player.fire({ type: 'keyPress', key: 'u' });
    player.fire({ type: 'keyPress', key: 'v' });
    const problems = events.filter((e: any) => e.type === 'actionSkipped').map((e: any) => e.detail?.problem);
    expect(problems).toEqual(expect.arrayContaining(['selfLightbox', 'unknownSlide', 'inactiveVideo']));
    player.dispose();
  });

  it('labels an untitled slide by its position and shares the variable store with the child', () => {
    const doc = chain();
    doc.variables = [{ id: 'v', name: 'v', type: 'number', kind: 'user', defaultValue: 0 }];
    doc.slides[1]!.triggers = [
      {
        id: 't-set',
        event: { type: 'timelineStart' },
        actions: [{ type: 'setVariable', variableId: 'v', value: { literal: 7 } }],
      },
    ];
    const { player, host } = mount(doc);
    player.fire({ type: 'click', objectId: 'open' });
    expect(host.querySelector('[data-ccf-lightbox]')!.getAttribute('aria-label')).toBe('Slide 2');
    expect(player.getVariable('v')).toBe(7);
    player.dispose();
    expect(host.querySelector('.dm-lightbox-backdrop')).toBeNull();
  });

  it('carries an answer given in the lightbox back to the parent when it closes', () => {
    const doc = {
      id: 'c',
      canvas: { width: 400, height: 300 },
      questions: [tf('a')],
      slides: [
        {
          id: 's1',
          objects: [button('open')],
          triggers: [
            { id: 't', event: { type: 'click', objectId: 'open' }, actions: [{ type: 'lightboxSlide', slideId: 'q' }] },
          ],
        },
        { id: 'q', title: 'Question', kind: 'question', questionId: 'a', objects: [] },
      ],
    } as unknown as CourseDocument;
    const { player, host, events } = mount(doc);
    player.fire({ type: 'click', objectId: 'open' });
    const dialog = host.querySelector<HTMLElement>('[data-ccf-lightbox]')!;
    dialog.querySelector<HTMLInputElement>('[data-ccf-question="a"] input')!.click();
    expect(player.getState().questionResponses).toEqual({});
    dialog.querySelector<HTMLButtonElement>('[data-ccf-lightbox-close]')!.click();
    expect(Object.keys(player.getState().questionResponses)).toEqual(['a']);
    expect(events.some((e: any) => e.type === 'lightboxEvent' && e.event.type === 'questionResponseChanged')).toBe(
      true,
    );
    expect(events.some((e: any) => e.detail?.problem === 'learningStateConflict')).toBe(false);
    player.dispose();
  });
});
