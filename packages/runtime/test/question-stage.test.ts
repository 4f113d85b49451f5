import { describe, expect, it } from 'vitest';
import {
  barOffersSubmit,
  panelShowsSubmit,
  questionBuiltFromStage,
  slideSubmitsQuestion,
} from '../src/render/question-stage';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';

const resolver = createResolver(BUILT_IN_PROFILES.generic!);

describe('question slides', () => {
  it.each([
    ['drag_and_drop', { objects: [{ id: 'd', type: 'shape', dragDrop: { draggable: true } }] }, {}, true],
    ['drag_and_drop', { objects: [{ id: 'd', type: 'shape' }] }, {}, false],
    ['word_bank', { objects: [{ id: 't', type: 'shape', dragDrop: { dropTarget: true, blankId: 'b' } }] }, {}, false],
    [
      'sequence',
      { objects: [{ id: 'x', type: 'shape', dragDrop: { draggable: true, sequenceItemId: 'i1' } }] },
      { items: [{ id: 'i1' }, { id: 'i2' }] },
      false,
    ],
    [
      'multiple_choice',
      { objects: [{ id: 'r', type: 'radioButton', input: { variableId: 'v', groupName: 'q' } }] },
      {},
      true,
    ],
    ['multiple_choice', { simulation: { mode: 'demo' }, objects: [] }, {}, true],
    ['multiple_choice', { objects: [{ id: 'n', type: 'text' }] }, {}, false],
  ])('a %s question on %j with %j is built from stage objects: %s', (type, slide, extra, expected) => {
    expect(questionBuiltFromStage({ id: 's', ...slide } as any, { id: 'q', type, ...extra })).toBe(expected);
  });

  it('finds submits in branches and groups, and reports a scan cut short', () => {
    const doc: any = {
      slides: [],
      actionGroups: [{ id: 'g', actions: [{ type: 'submitQuestion', questionId: 'q' }] }],
    };
    const slide = (triggers: any[]) => ({ id: 's', triggers });
    expect(
      slideSubmitsQuestion(
        doc,
        slide([{ id: 't', event: {}, actions: [{ type: 'if', then: [], else: [{ type: 'submitQuestion' }] }] }]),
        'q',
        resolver,
      ),
    ).toBe(true);
    expect(
      slideSubmitsQuestion(
        doc,
        slide([{ id: 't', event: {}, actions: [{ type: 'runActionGroup', actionGroupId: 'g' }] }]),
        'q',
        resolver,
      ),
    ).toBe(true);
    expect(
      slideSubmitsQuestion(
        doc,
        slide([{ id: 't', enabled: false, event: {}, actions: [{ type: 'submitQuestion' }] }]),
        'q',
        resolver,
      ),
    ).toBe(false);
    expect(
      slideSubmitsQuestion(
        doc,
        slide([{ id: 't', event: {}, actions: [{ type: 'submitQuestion', questionId: 'other' }] }]),
        'q',
        resolver,
      ),
    ).toBe(false);
    const events: any[] = [];
    const many = Array.from({ length: 5000 }, () => ({ type: 'unmapped' }));
    expect(
      slideSubmitsQuestion(
        doc,
        slide([{ id: 't', event: {}, actions: [...many, { type: 'submitQuestion' }] }]),
        'q',
        resolver,
        (e) => events.push(e),
      ),
    ).toBe(false);
    expect(events).toEqual([
      {
        type: 'actionSkipped',
        action: 'question.submitScan',
        reason: 'invalid',
        triggerId: null,
        slideId: 's',
        detail: { problem: 'questionSubmitScanLimit', questionId: 'q' },
      },
    ]);
  });

  it('leaves Submit to the bar when the bar offers it', () => {
    expect(barOffersSubmit({ slides: [] } as any, resolver)).toBe(true);
    expect(barOffersSubmit({ slides: [], player: { controls: { hidePlaybarInQuiz: true } } } as any, resolver)).toBe(
      false,
    );
    expect(
      panelShowsSubmit({
        inline: false,
        submitAllAtOnceQuizPresented: false,
        barOffersSubmit: true,
        slideSubmits: false,
      }),
    ).toBe(false);
    expect(
      panelShowsSubmit({ inline: true, submitAllAtOnceQuizPresented: true, barOffersSubmit: true, slideSubmits: true }),
    ).toBe(true);
    expect(
      panelShowsSubmit({
        inline: false,
        submitAllAtOnceQuizPresented: false,
        barOffersSubmit: false,
        slideSubmits: false,
      }),
    ).toBe(true);
  });
});
