import { describe, expect, it, vi } from 'vitest';
import { cachedTriggerOrderIssues, type JsonObject } from '@dunmarrow/ops';

import {
  actionDraftFrom,
  buildAction,
  buildCondition,
  buildEvent,
  newActionDraft,
  newTriggerDraft,
  planSave,
  rowSummary,
  sentencePreview,
  starterCode,
  triggerDraftFrom,
  type ActionDraft,
  type EditorContext,
} from '../../src/inspector/triggers/drafts';
import {
  CHECKER_FAILED,
  findingHeadline,
  findingsByTrigger,
  fixPreview,
  ignoreFinding,
  slideFindings,
} from '../../src/inspector/triggers/findings';
import { accessibleNames, groupSummary, ownerSections } from '../../src/inspector/triggers/grouping';
import { EXAMPLE_URL } from '../../src/inspector/triggers/vocabulary';

const click = (objectId: string) => ({ type: 'click', objectId });
const hide = (layerId: string) => ({ type: 'hideLayer', layerId });

function course(triggers: JsonObject[] = []): JsonObject {
  return {
    id: 'course-1',
    title: 'Course',
    slides: [
      {
        id: 's1',
        title: 'Start',
        objects: [
          { id: 'btn', type: 'button', name: 'Next' },
          { id: 'img', type: 'image', name: 'Hero' },
          { id: 'sl', type: 'slider', name: 'Level' },
        ],
        blocks: [{ id: 'b1', type: 'button', text: { plain: 'Go on' } }],
        layers: ['a', 'b', 'c', 'd', 'e'].map((n) => ({ id: `l-${n}`, name: n, objects: [] })),
        triggers,
      },
      {
        id: 's2',
        title: 'Other',
        objects: [{ id: 'far', type: 'shape', name: 'Far' }],
        layers: [{ id: 'l2', name: 'Pop' }],
      },
    ],
    variables: [
      { id: 'v-score', name: 'score', type: 'number', kind: 'user', defaultValue: 0 },
      { id: 'v-done', name: 'done', type: 'boolean', kind: 'user', defaultValue: false },
      { id: 'v-name', name: 'who', type: 'text', kind: 'user', defaultValue: '' },
    ],
    quizzes: [{ id: 'quiz-1' }],
  };
}

const ctx = (doc: JsonObject, extra: Partial<EditorContext> = {}): EditorContext => ({
  doc,
  slide: (doc.slides as JsonObject[])[0]!,
  ...extra,
});

describe('grouping the list', () => {
  it('clusters five hide-layer triggers of one event into one summary', () => {
    const triggers = ['a', 'b', 'c', 'd', 'e'].map((n, i) => ({
      id: `t${i}`,
      event: click('btn'),
      actions: [hide(`l-${n}`)],
    }));
    const doc = course(triggers);
    const sections = ownerSections(triggers, doc, (doc.slides as JsonObject[])[0]);
    expect(sections).toHaveLength(1);
    expect(sections[0]).toMatchObject({ label: 'Next', count: 5, header: 'When the learner clicks Next' });
    expect(sections[0]!.groups).toHaveLength(1);
    expect(sections[0]!.groups[0]!.summary).toBe('Hide layers (5): a, b, c + 2 more');
  });

  it('splits owners, event groups and enabled state, and labels blocks and the slide timeline', () => {
    const triggers: JsonObject[] = [
      { id: 't1', event: click('btn'), actions: [hide('l-a')] },
      { id: 't2', event: click('btn'), enabled: false, actions: [hide('l-b')] },
      { id: 't3', event: { type: 'click', blockId: 'b1' }, actions: [{ type: 'nextSlide' }] },
      {
        id: 't4',
        event: { type: 'timelineStart' },
        actions: [{ type: 'showObject', objectId: 'far', target: { slide: 's2', object: 'far' } }],
      },
      { id: 't5', event: { type: 'timelineStart' }, actions: [{ type: 'showObject', objectId: 'img' }] },
    ];
    const doc = course(triggers);
    const sections = ownerSections(triggers, doc, (doc.slides as JsonObject[])[0], 'img');
    expect(sections.map((s) => [s.label, s.count, s.groups.length])).toEqual([
      ['Next', 2, 2],
      ['The "Go on" button', 1, 1],
      ['Slide timeline', 2, 1],
    ]);
    expect(sections[2]!.groups[0]!.summary).toBe('Show objects (2): Far on Other, Hero');
    expect(sections.map((s) => s.highlighted)).toEqual([false, false, true]);
  });

  it.each([
    [
      [{ type: 'setState', objectId: 'btn', state: 'Visited' }],
      [{ type: 'setState', objectId: 'img', state: 'Visited' }],
      'Change state to Visited (2): Next, Hero',
    ],
    [
      [{ type: 'setState', objectId: 'btn', state: 'Visited' }],
      [{ type: 'setState', objectId: 'img', state: 'Down' }],
      'Change states (2): Change state of Next to Visited, Change state of Hero to Down',
    ],
    [[{ type: 'nextSlide' }], [{ type: 'nextSlide' }], 'Jump to next slide, Jump to next slide (2)'],
    [[{ type: 'nextSlide' }], [{ type: 'hideLayer' }], 'Jump to next slide; Hide this layer'],
    [[{ type: 'nextSlide' }, hide('l-a')], [hide('l-b')], 'Jump to next slide → Hide layer a; Hide layer b'],
  ])('summarises %j then %j', (first, second, summary) => {
    const doc = course();
    const slide = (doc.slides as JsonObject[])[0];
    expect(
      groupSummary(
        [
          { id: 'x', actions: first },
          { id: 'y', actions: second },
        ],
        doc,
        slide,
      ),
    ).toBe(summary);
  });

  it('names cards by name or sentence, adding the summary and then "(#k)" for repeats', () => {
    const a = { name: 'Go', sentence: 'When x', summary: 'Hide a' };
    expect(
      accessibleNames([
        a,
        { ...a },
        { name: 'Go', sentence: 'When y', summary: 'Hide b' },
        { sentence: 'When z', summary: 's' },
      ]),
    ).toEqual(['Go (Hide a)', 'Go (Hide a) (#2)', 'Go (Hide b)', 'When z']);
    expect(
      accessibleNames([
        { sentence: 'When x', summary: 'A' },
        { sentence: 'When x', summary: 'B' },
      ]),
    ).toEqual(['When x — A', 'When x — B']);
  });
});

describe('building events, conditions and actions', () => {
  const doc = course();
  const draft = (over: Partial<ActionDraft>) => ({ ...newActionDraft(ctx(doc)), ...over });

  it('starts a new trigger on the selected object, or on a slider with "value changes"', () => {
    expect(newTriggerDraft(ctx(doc, { selectedObjectId: 'img' })).event).toMatchObject({
      type: 'click',
      objectValue: 'img',
    });
    expect(newTriggerDraft(ctx(doc, { selectedObjectId: 'sl' })).event).toMatchObject({ type: 'valueChanged' });
    expect(newTriggerDraft(ctx(doc, { selectedBlockId: 'b1' })).event.objectValue).toBe('#block:b1');
    expect(newTriggerDraft(ctx(doc)).event.objectValue).toBe('btn');
    expect(newTriggerDraft(ctx(doc), 'b1').event.objectValue).toBe('#block:b1');
    expect(newActionDraft(ctx(doc)).url).toBe(EXAMPLE_URL);
  });

  it('writes the starter script for the first user variable, through cpAPIInterface for Captivate courses', () => {
    expect(starterCode(doc)).toBe('GetPlayer().SetVar("score", 1);');
    expect(starterCode({ ...doc, variables: [], source: { format: 'captivateModern' } })).toBe(
      'window.cpAPIInterface.setVariableValue("Name", "value");',
    );
  });

  it.each([
    [{ type: 'click', objectValue: '' }, 'Please choose an object on this slide for the interaction event.'],
    [
      { type: 'mouseEnter', objectValue: '#block:b1' },
      'A block can only start an interaction when the learner clicks it.',
    ],
    [
      { type: 'objectsIntersect', objectValue: 'btn', targetObjectId: 'btn' },
      'Choose a different target object for the intersection.',
    ],
    [
      { type: 'cuePoint', cuePointId: '' },
      'Please choose a cue point on this slide for "When timeline reaches cue point".',
    ],
    [{ type: 'variableChanged', variableId: '' }, 'Please choose a variable for "When variable changes".'],
  ])('refuses the event %j', (event, message) => {
    const d = newTriggerDraft(ctx(doc));
    Object.assign(d.event, event);
    const built = buildEvent(d);
    expect(built.ok).toBe(false);
    if (!built.ok) {
      expect(built.refusal.message).toBe(message);
      expect(built.refusal.hints[0]).toMatch(/^Try: /);
    }
  });

  it.each([
    [
      { type: 'click', objectValue: '#block:b1' },
      { type: 'click', blockId: 'b1' },
    ],
    [
      { type: 'stateChanged', objectValue: 'btn', state: '  Down ' },
      { type: 'stateChanged', objectValue: undefined, objectId: 'btn', state: 'Down' },
    ],
    [{ type: 'playerNext' }, { type: 'playerNext' }],
  ])('builds the event %j', (event, expected) => {
    const d = newTriggerDraft(ctx(doc));
    Object.assign(d.event, event);
    const built = buildEvent(d);
    expect(built).toEqual({ ok: true, value: JSON.parse(JSON.stringify(expected)) });
  });

  it.each([
    ['score', 'gt', '1e400', 'Condition value for number variable "score" must be a finite number.'],
    ['score', 'eq', 'Infinity', 'Condition value for number variable "score" must be a finite number.'],
    ['score', 'eq', 'abc', 'Condition value for number variable "score" must be a finite number.'],
    ['gone', 'eq', '1', 'Please choose a variable for the condition.'],
  ])('refuses the condition %s %s %s', (name, operator, value, message) => {
    const d = newTriggerDraft(ctx(doc));
    const id = name === 'gone' ? 'v-gone' : 'v-score';
    d.condition = { kind: 'rows', rows: [{ variableId: id, operator, value }] };
    const built = buildCondition(d, doc);
    expect(built.ok ? undefined : built.refusal.message).toBe(message);
  });

  it('builds condition rows by variable type', () => {
    const d = newTriggerDraft(ctx(doc));
    d.condition = {
      kind: 'rows',
      rows: [
        { variableId: 'v-score', operator: 'gte', value: '5' },
        { variableId: 'v-done', operator: 'eq', value: 'true' },
        { variableId: 'v-name', operator: 'isEmpty', value: 'x', caseSensitive: true },
      ],
    };
    expect(buildCondition(d, doc)).toEqual({
      ok: true,
      value: {
        all: [
          { left: { variableId: 'v-score' }, operator: 'gte', right: { literal: 5 } },
          { left: { variableId: 'v-done' }, operator: 'eq', right: { literal: true } },
          { left: { variableId: 'v-name' }, operator: 'isEmpty', caseSensitive: true },
        ],
      },
    });
    expect(sentencePreview(d, doc, (doc.slides as JsonObject[])[0]!)).toBe(
      'When the learner clicks Next: if score is at least 5 and done is true and who is empty, jump to slide Start.',
    );
  });

  it.each([
    [{ type: 'goToSlide', slideId: '' }, 'Please choose a destination slide for "Jump to slide".'],
    [{ type: 'showLayer', layerId: '' }, 'Please choose a slide layer for "Show layer".'],
    [
      { type: 'hideLayer', layerId: '', targetScope: 's2' },
      'Please choose a target layer when hiding a layer on another slide.',
    ],
    [{ type: 'hideObject', objectId: '' }, 'Please choose a target object.'],
    [{ type: 'setState', objectId: '' }, 'Please choose a target object for "Change state of object".'],
    [
      { type: 'setState', objectId: 'btn', stateName: ' ' },
      'Please enter or choose a state name for "Change state of object".',
    ],
    [{ type: 'setVariable', variableId: '' }, 'Please choose a variable for "Set variable".'],
    [
      { type: 'setVariable', variableId: 'v-score', variableOperator: 'toggle' },
      'Only boolean variables can use "Toggle" (score is number).',
    ],
    [
      { type: 'setVariable', variableId: 'v-score', variableValue: '1e400' },
      'Value for number variable "score" must be a finite number.',
    ],
    [{ type: 'submitQuiz', quizId: '' }, 'Please choose a quiz for this quiz action.'],
    [{ type: 'openUrl', url: '  ' }, 'Please enter a URL for "Open URL".'],
    [{ type: 'executeJavaScript', code: '\n' }, 'Please enter JavaScript code for "Execute JavaScript".'],
    [{ type: 'delay', durationSeconds: 'Infinity' }, 'Delay must be a finite number of seconds, zero or greater.'],
    [{ type: 'delay', durationSeconds: '-1' }, 'Delay must be a finite number of seconds, zero or greater.'],
    [{ type: '__preserved__' }, 'No imported action is available to keep.'],
  ])('refuses the action %j with its row path', (over, message) => {
    const built = buildAction(draft(over), doc, '/actions/then/2');
    expect(built.ok).toBe(false);
    if (!built.ok)
      expect(built.refusal).toMatchObject({
        message,
        path: '/actions/then/2',
        hints: [expect.stringMatching(/^Try: /)],
      });
  });

  it.each([
    [
      { type: 'showLayer', layerId: 'l2', targetScope: 's2' },
      { type: 'showLayer', layerId: 'l2', slideId: 's2' },
    ],
    [{ type: 'hideLayer', layerId: '' }, { type: 'hideLayer' }],
    [
      { type: 'hideObject', objectId: 'far', targetScope: 's2' },
      { type: 'hideObject', objectId: 'far', target: { slide: 's2', object: 'far' } },
    ],
    [
      { type: 'setVariable', variableId: 'v-done', variableOperator: 'toggle' },
      { type: 'setVariable', variableId: 'v-done', operator: 'toggle' },
    ],
    [
      { type: 'setVariable', variableId: 'v-score', variableOperator: 'add', variableValue: '2.5' },
      { type: 'setVariable', variableId: 'v-score', operator: 'add', value: { literal: 2.5 } },
    ],
    [
      { type: 'delay', durationSeconds: '0' },
      { type: 'delay', durationSeconds: 0 },
    ],
    [
      { type: 'openUrl', url: ' https://example.org/x ' },
      { type: 'openUrl', url: 'https://example.org/x' },
    ],
    [
      { type: 'completeCourse', completionStatus: 'passed' },
      { type: 'completeCourse', status: 'passed' },
    ],
    [{ type: 'pauseTimeline', layerId: '' }, { type: 'pauseTimeline' }],
  ])('builds the action %j', (over, expected) => {
    expect(buildAction(draft(over), doc, '/actions/then/0')).toEqual({ ok: true, value: expected });
  });

  it('summarises rows and cuts long scripts', () => {
    const slide = (doc.slides as JsonObject[])[0]!;
    expect(rowSummary(draft({ type: 'executeJavaScript', code: `a  =\n\t${'x'.repeat(60)}` }), doc, slide)).toBe(
      `Run JavaScript: a = ${'x'.repeat(43)}…`,
    );
    expect(rowSummary(draft({ type: 'showLayer', layerId: '' }), doc, slide)).toBe('Show layer (not finished)');
    expect(rowSummary(draft({ type: 'showLayer', layerId: 'l-a' }), doc, slide)).toBe('Show layer a');
  });
});

describe('editing stored triggers', () => {
  const imported: JsonObject = {
    id: 'imp',
    name: 'N'.repeat(10_000),
    event: { type: 'keyPress', key: 'K', nativeEvent: 'keydown' },
    actions: [
      { type: 'unmapped', nativeKind: 'xapi_send_statement', description: 'Sends a statement' },
      { type: 'setVariable', variableId: 'v-score', operator: 'assign', value: { variableId: 'v-done' } },
      {
        type: 'if',
        condition: { any: [{ left: { variableId: 'v-done' }, operator: 'eq', right: { literal: true } }] },
        then: [{ type: 'nextSlide' }],
      },
      { type: 'hideObject', objectId: 'gone-object', sourceRef: { id: 'src-1' } },
      { type: 'cycleState', objectId: 'btn', direction: 'next', wrap: 'wrap' },
    ],
  };
  const single: JsonObject = {
    id: 'iff',
    name: 'Check',
    event: click('btn'),
    actions: [
      {
        type: 'if',
        sourceRef: { id: 'if-src' },
        condition: { left: { variableId: 'v-score' }, operator: 'gt', right: { literal: '3' } },
        then: [{ type: 'setVariable', variableId: 'v-score', operator: 'add', value: { literal: 1 } }],
        else: [{ type: 'nextSlide' }],
      },
    ],
  };

  it.each([
    ['an imported trigger', imported],
    ['a single "if" trigger', single],
  ])('saves %s untouched as "No changes" and gives back the stored objects', (_name, trigger) => {
    const doc = course([trigger]);
    const c = ctx(doc);
    const d = triggerDraftFrom(trigger, c);
    expect(planSave(d, c)).toEqual({ kind: 'unchanged', message: expect.stringMatching(/^No changes to save: /) });
    expect((buildEvent(d) as { value: unknown }).value).toBe(trigger.event);
    const stored = trigger.actions as JsonObject[];
    const actions = stored.length === 1 && stored[0]!.type === 'if' ? (stored[0]!.then as JsonObject[]) : stored;
    actions.forEach((a, i) => expect((buildAction(d.then[i]!, doc, '') as { value: unknown }).value).toBe(a));
  });

  it('opens a single "if" with If, Then and Otherwise rows and keeps its other fields on save', () => {
    const doc = course([single]);
    const c = ctx(doc);
    const d = triggerDraftFrom(single, c);
    expect(d.condition.kind).toBe('rows');
    expect(d.then.map((a) => a.type)).toEqual(['setVariable']);
    expect(d.otherwise!.map((a) => a.type)).toEqual(['nextSlide']);
    d.then[0] = { ...d.then[0]!, variableValue: '2' };
    const plan = planSave(d, c);
    expect(plan.kind).toBe('edit');
    const iff = (plan as unknown as { input: { actions: JsonObject[] } }).input.actions[0]!;
    expect(iff).toMatchObject({ type: 'if', sourceRef: { id: 'if-src' }, else: [{ type: 'nextSlide' }] });
    expect(iff.condition).toBe((single.actions as JsonObject[])[0]!.condition);
    expect(plan).toMatchObject({ input: { conditions: null, triggerId: 'iff', slideId: 's1' } });
  });

  it('sends only the name when only the name changed, and null when it is cleared', () => {
    const trigger = { id: 't', name: 'Old', event: click('btn'), actions: [{ type: 'nextSlide' }] };
    const doc = course([trigger]);
    const c = ctx(doc);
    const d = triggerDraftFrom(trigger, c);
    d.name = ' New ';
    expect(planSave(d, c)).toEqual({
      kind: 'edit',
      input: { triggerId: 't', slideId: 's1', name: 'New' },
      announce: 'Updated interaction: New.',
    });
    d.name = '';
    expect(planSave(d, c)).toMatchObject({
      input: { triggerId: 't', slideId: 's1', name: null },
      announce: 'Updated interaction: When the learner clicks Next.',
    });
  });

  it('keeps a source reference on a changed imported action and the native event of the same type', () => {
    const trigger = {
      id: 't',
      event: { type: 'click', objectId: 'btn', nativeEvent: 'release' },
      actions: [{ type: 'hideObject', objectId: 'btn', sourceRef: { id: 'src' } }],
    };
    const doc = course([trigger]);
    const c = ctx(doc);
    const d = triggerDraftFrom(trigger, c);
    d.then[0]!.objectId = 'img';
    d.event.objectValue = 'img';
    const plan = planSave(d, c) as { input: JsonObject };
    expect(plan.input.actions).toEqual([{ type: 'hideObject', objectId: 'img', sourceRef: { id: 'src' } }]);
    expect(plan.input.event).toEqual({ type: 'click', objectId: 'img', nativeEvent: 'release' });
  });

  it('adds a new trigger with the layer it is on, and refuses one without actions', () => {
    const doc = course();
    const c = ctx(doc, { layerId: 'l-a', selectedObjectId: 'btn' });
    const d = newTriggerDraft(c);
    d.then = [{ ...newActionDraft(c), type: 'showLayer', layerId: 'l-b' }];
    expect(planSave(d, c)).toEqual({
      kind: 'add',
      input: { slideId: 's1', layerId: 'l-a', event: click('btn'), actions: [{ type: 'showLayer', layerId: 'l-b' }] },
      announce: 'Added interaction: When the learner clicks Next.',
    });
    d.then = [];
    expect(planSave(d, c)).toMatchObject({
      kind: 'refused',
      refusal: { message: 'An interaction needs at least one action.' },
    });
  });

  it('turns expression values and unknown actions into kept rows', () => {
    const doc = course();
    const expr = actionDraftFrom(
      { type: 'setVariable', variableId: 'v-score', operator: 'assign', value: { variableId: 'v-done' } },
      ctx(doc),
    );
    expect(expr.type).toBe('__preserved__');
    const known = actionDraftFrom(
      { type: 'setVariable', variableId: 'v-score', operator: 'assign', value: { literal: 4 } },
      ctx(doc),
    );
    expect(known).toMatchObject({ type: 'setVariable', variableValue: '4' });
  });
});

describe('trigger findings', () => {
  const dup = {
    id: 't1',
    event: click('btn'),
    actions: [{ type: 'setVariable', variableId: 'v-done', operator: 'toggle' }],
  };
  const doc = course([dup, { ...dup, id: 't2' }]);

  it('attaches findings to their triggers and forgets ignored ones', () => {
    const findings = slideFindings(doc, 's1');
    expect(findings.length).toBeGreaterThan(0);
    const byTrigger = findingsByTrigger(findings, 'course-1');
    expect(byTrigger.get('t1')?.length).toBeGreaterThan(0);
    const f = byTrigger.get('t2')![0]!;
    ignoreFinding('course-1', f.findingId, 't2');
    expect(findingsByTrigger(findings, 'course-1').get('t2') ?? []).not.toContain(f);
    expect(findingsByTrigger(findings, 'course-1').get('t1')).toContain(f);
  });

  it('previews each offered fix on a copy with its "After:" line', () => {
    const findings = cachedTriggerOrderIssues(doc, { slideId: 's1' });
    const lines = findings.flatMap((f) => f.fixes.map((x) => fixPreview(doc, findings, f, x)?.after));
    expect(lines.length).toBeGreaterThan(0);
    for (const line of lines) expect(line).toMatch(/^After: /);
    expect(
      lines.some((l) =>
        /starting from done False, it ends with done True \(now it ends with done False\)/.test(l ?? ''),
      ),
    ).toBe(true);
    expect((doc.slides as JsonObject[])[0]!.triggers).toHaveLength(2);
  });

  it('gives no findings and one console line when the checker fails', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const broken = {
      slides: [
        {
          id: 's1',
          get triggers(): never {
            throw new Error('boom');
          },
        },
      ],
    };
    expect(slideFindings(broken as never, 's1')).toEqual([]);
    expect(warn).toHaveBeenCalledWith(CHECKER_FAILED);
    warn.mockRestore();
  });

  it.each([
    ['These two cancel out. Then more.', 'These two cancel out.'],
    ['Version 1.5 is odd! Rest', 'Version 1.5 is odd!'],
    ['No end', 'No end'],
  ])('headline of %s', (message, headline) => {
    expect(findingHeadline(message)).toBe(headline);
  });
});
