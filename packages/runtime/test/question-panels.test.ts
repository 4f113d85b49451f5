// Panels over the real response store in happy-dom: limits, refusals, stored responses and answer texts.
import { describe, expect, it } from 'vitest';
import { createResponseStore } from '../src/engine/responses';
import { scoreQuestion } from '../src/engine/scoring';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';
import { renderQuestion } from '../src/questions/panel';
import { regionAnchor } from '../src/questions/forms-spatial';
import { correctAnswerText } from '../src/quiz/answer-text';
import { PANEL_QUESTIONS } from '../demo/quiz-fixtures';
import { options as renderOptions, profileWith } from './helpers';

const resolver = createResolver(BUILT_IN_PROFILES.generic!);

function mount(question: any, extra: Record<string, unknown> = {}) {
  const events: any[] = [];
  const responses = createResponseStore();
  const host = document.createElement('div');
  document.body.append(host);
  const doc = { slides: [], questions: [question] } as any;
  const panel = renderQuestion(question, {
    ownerDocument: document,
    doc,
    resolver: (extra.resolver as any) ?? resolver,
    responses,
    random: (extra.random as any) ?? (() => 0.5),
    emit: (e) => events.push(e),
    slideId: 's',
    showSubmit: true,
    render: renderOptions(doc),
    ...extra,
  });
  host.append(panel.element);
  return { panel, events, responses, host };
}

const choices = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `c${i}`, content: { plain: `C${i}` } }));
const mc = (n: number, extra = {}) => ({
  id: 'q',
  type: 'multiple_choice',
  prompt: { plain: 'Pick' },
  scoring: { mode: 'graded' },
  choices: choices(n),
  ...extra,
});

describe('question panels', () => {
  it('draws 512 members and refuses 513 with a note and the count', () => {
    expect(mount(mc(512)).panel.element.querySelectorAll('[data-ccf-choice]')).toHaveLength(512);
    const { panel, events } = mount(mc(513));
    expect(panel.element.querySelector('[role="note"]')!.textContent).toBe('Question control limit reached');
    expect(panel.element.querySelector('[data-ccf-question-submit]')).toBeNull();
    expect(events).toEqual([
      expect.objectContaining({
        type: 'actionSkipped',
        action: 'renderQuestion',
        reason: 'invalid',
        detail: { questionId: 'q', problem: 'questionMemberLimit', count: 513 },
      }),
    ]);
  });

  it('notes a kind it cannot draw', () => {
    const { panel, events } = mount({ id: 'q', type: 'slider', prompt: { plain: 'x' }, scoring: { mode: 'graded' } });
    expect(panel.element.textContent).toContain('Question controls unavailable');
    expect(events[0]).toMatchObject({ reason: 'unsupported', detail: { questionType: 'slider' } });
  });

  it.for([1, -0.1, Number.NaN, '0.5'])('refuses a shuffle source returning %s', (bad) => {
    expect(() => mount(mc(3, { shuffle: true }), { random: () => bad })).toThrow(
      new RangeError('Question random source must return a fraction'),
    );
  });

  it('falls back to drop-downs for matching with unequal counts, and refuses drop-downs for a sequence', () => {
    const matching = { ...PANEL_QUESTIONS.find((q) => q.id === 'matr')!, targets: choices(3) };
    const m = mount(matching);
    expect(m.events[0]).toMatchObject({
      action: 'matching.reorder',
      reason: 'unsupported',
      detail: { problem: 'unequalMemberCounts', alternative: 'dropdown' },
    });
    expect(m.panel.element.querySelectorAll('select[data-ccf-source]')).toHaveLength(2);
    const s = mount({ ...PANEL_QUESTIONS.find((q) => q.id === 'seq')!, answeringMethod: 'dropdown' });
    expect(s.events[0]).toMatchObject({
      action: 'sequence.dropdown',
      reason: 'unsupported',
      detail: { alternative: 'orderedList' },
    });
    expect(s.panel.element.querySelectorAll('[data-ccf-sequence-item]')).toHaveLength(3);
  });

  it('shows stored responses at once, and ignores unknown options, non-permutations and reused targets', () => {
    const cat = mount(PANEL_QUESTIONS.find((q) => q.id === 'cat'));
    const select = cat.panel.element.querySelector<HTMLSelectElement>('[data-ccf-item="ci1"]')!;
    cat.responses.set('cat', { assignments: [{ itemId: 'ci1', categoryId: 'cc2' }] });
    expect(select.value).toBe('cc2');
    cat.responses.set('cat', { assignments: [{ itemId: 'ci1', categoryId: 'gone' }] });
    expect(select.selectedIndex).toBe(0);
    expect(select.options[0]!.textContent).toBe('Choose a match');

    const seq = mount(PANEL_QUESTIONS.find((q) => q.id === 'seq'));
    const order = () =>
      [...seq.panel.element.querySelectorAll('[data-ccf-sequence-item]')].map((e) =>
        e.getAttribute('data-ccf-sequence-item'),
      );
    seq.responses.set('seq', { order: ['sq3', 'sq2', 'sq1'] });
    expect(order()).toEqual(['sq3', 'sq2', 'sq1']);
    seq.responses.set('seq', { order: ['sq1', 'sq1', 'sq2'] });
    expect(order()).toEqual(['sq3', 'sq2', 'sq1']);

    const mat = mount(PANEL_QUESTIONS.find((q) => q.id === 'matr'));
    const targets = () =>
      [...mat.panel.element.querySelectorAll('[data-ccf-matching-target]')].map((e) =>
        e.getAttribute('data-ccf-matching-target'),
      );
    mat.responses.set('matr', {
      pairs: [
        { sourceId: 'rs1', targetId: 'rt2' },
        { sourceId: 'rs2', targetId: 'rt1' },
      ],
    });
    expect(targets()).toEqual(['rt2', 'rt1']);
    mat.responses.set('matr', {
      pairs: [
        { sourceId: 'rs1', targetId: 'rt1' },
        { sourceId: 'rs2', targetId: 'rt1' },
      ],
    });
    expect(targets()).toEqual(['rt2', 'rt1']);
  });

  it('starts a scrambled sequence out of order with a source that always returns 0, and stores it as shown', () => {
    const scrambled = createResolver(
      profileWith({ 'question.sequence.startOrder': 'scrambled', 'question.sequence.shownOrderIsResponse': true }),
    );
    const { responses, panel } = mount(
      PANEL_QUESTIONS.find((q) => q.id === 'seq'),
      { resolver: scrambled, random: () => 0 },
    );
    const shown = [...panel.element.querySelectorAll('[data-ccf-sequence-item]')].map((e) =>
      e.getAttribute('data-ccf-sequence-item'),
    );
    expect(shown).not.toEqual(['sq1', 'sq2', 'sq3']);
    expect(responses.get('seq')).toEqual({ order: shown });
    expect(responses.isSeeded('seq')).toBe(true);
  });

  it('writes nothing while inactive or locked', () => {
    let active = false;
    const { panel, responses } = mount(mc(2), { isActive: () => active });
    const radio = panel.element.querySelector<HTMLInputElement>('[data-ccf-choice="c1"]')!;
    radio.checked = true;
    radio.dispatchEvent(new Event('change'));
    expect(responses.get('q')).toBeUndefined();
    expect(radio.checked).toBe(false);
    active = true;
    panel.element.setAttribute('data-ccf-question-locked', 'true');
    radio.checked = true;
    radio.dispatchEvent(new Event('change'));
    expect(responses.get('q')).toBeUndefined();
  });

  it('places one item per target in the drag-and-drop panel and reads the placements back', () => {
    const { panel, responses } = mount(PANEL_QUESTIONS.find((q) => q.id === 'dnd'));
    const click = (sel: string) => panel.element.querySelector<HTMLButtonElement>(sel)!.click();
    click('[data-ccf-draggable="dd1"]');
    expect(panel.element.querySelector('[data-ccf-draggable="dd1"]')!.getAttribute('aria-pressed')).toBe('true');
    click('[data-ccf-drop-target="dt1"]');
    click('[data-ccf-draggable="dd2"]');
    click('[data-ccf-drop-target="dt1"]');
    expect(panel.element.querySelector('[data-ccf-drag-status]')!.textContent).toBe('Target occupied');
    expect(responses.get('dnd')).toEqual({ placements: [{ draggableId: 'dd1', dropTargetId: 'dt1' }] });
    click('[data-ccf-draggable="dd2"]');
    click('[data-ccf-drop-target="dt2"]');
    expect(panel.element.querySelector('[data-ccf-drag-status]')!.textContent).toBe(
      'Extinguisher → Wall; Blanket → Kitchen',
    );
  });
});

describe('hotspot anchors', () => {
  const hot = PANEL_QUESTIONS.find((q) => q.id === 'hot') as any;
  it.for([
    [
      'rectangle',
      [
        { x: 10, y: 10 },
        { x: 30, y: 50 },
      ],
      { x: 20, y: 30 },
    ],
    [
      'ellipse',
      [
        { x: 0, y: 0 },
        { x: 40, y: 20 },
      ],
      { x: 20, y: 10 },
    ],
    [
      'polygon',
      [
        { x: 5, y: 5 },
        { x: 50, y: 5 },
        { x: 25, y: 40 },
      ],
      { x: 5, y: 5 },
    ],
  ] as const)('a keyboard activation of a %s answers a point inside it', ([shape, points, anchor]) => {
    const region = { id: 'r', shape, points };
    expect(regionAnchor(region)).toEqual(anchor);
    const q = { ...hot, regions: [region], correctRegionIds: ['r'] };
    expect(scoreQuestion(q, { point: regionAnchor(region) }, { resolver }).correct).toBe(true);
  });
});

describe('correct answer texts', () => {
  const byId = (id: string) => PANEL_QUESTIONS.find((q) => q.id === id) as any;
  it.for([
    ['mc', 'Stairs'],
    ['mr', 'Bandage; Gloves'],
    ['tf', 'False'],
    ['fib', 'car park'],
    ['num', '3 – 4'],
    ['wb', 'stairs; gate'],
    ['cat', 'Wet floor → Slip; Loose cable → Trip'],
    ['mat', 'Green → Exit; Red → Stop'],
    ['seq', 'Alarm; Leave; Gather'],
    ['hot', '220, 60 / 320, 60 / 270, 160'],
    ['dnd', 'Extinguisher → Wall; Blanket → Kitchen'],
    ['essay', null],
    ['lik', null],
  ] as const)('%s reads %s', ([id, expected]) => {
    expect(correctAnswerText(byId(id), resolver)).toBe(expected);
  });

  it.for([
    ['a key naming a choice that no longer exists', { ...PANEL_QUESTIONS[1], correctChoiceIds: ['mr1', 'gone'] }],
    ['an unresolved key', { ...PANEL_QUESTIONS[0], answerKeyStatus: 'unresolved' }],
    ['a survey question', { ...PANEL_QUESTIONS[0], scoring: { mode: 'survey' } }],
  ] as const)('gives no line for %s', ([, q]) => {
    expect(correctAnswerText(q as any, resolver)).toBeNull();
  });

  it('reads an exact numeric answer as its value', () => {
    expect(correctAnswerText({ ...byId('num'), answer: { equals: 7.5, tolerance: 0.1 } }, resolver)).toBe('7.5');
  });
});
