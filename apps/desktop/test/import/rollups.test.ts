// The report's roll-ups over small hand-written courses: location labels, grouping, the extra
// items and their wording.
import { describe, expect, it } from 'vitest';
import { buildFidelityReport, type FidelityReport } from '@dunmarrow/importers';
import { closestVariableName, findInertButtons, findVariableReferences } from '../../src/import/report/analyses';
import {
  countFindingMessages,
  countReportItems,
  listInertButtons,
  listTextSlips,
  listTriggerOrderFindings,
  listUnknownVariables,
  locationOf,
  rollUpFindings,
  rollUpFindingsBySlide,
} from '../../src/import/report/rollups';

const run = (text: string) => ({ paragraphs: [{ runs: [{ text }] }], plain: text });

function course(): Record<string, any> {
  return {
    id: 'c1',
    title: 'Safety',
    variables: [{ id: 'v1', name: 'Score', kind: 'user', type: 'number' }],
    questions: [
      { id: 'q1', title: '', prompt: run('Which exit is nearest?') },
      { id: 'q2', title: 'Exit quiz', prompt: run('x') },
    ],
    slides: [
      {
        id: 's1',
        title: 'Welcome',
        kind: 'content',
        layers: [{ id: 'l1', name: 'Help', objects: [{ id: 'o9', type: 'text', name: 'Help text', text: run('Hi') }] }],
        objects: [
          { id: 'story:obj1', type: 'text', name: 'obj1', text: run('Your score: %Scroe%') },
          { id: 'o2', type: 'button', name: 'Go', text: run('Continue') },
          { id: 'o3', type: 'button', name: 'Back', text: run('Back') },
          { id: 'o4', type: 'shape', name: '' },
        ],
        triggers: [{ id: 't1', event: { type: 'click', objectId: 'o3' }, actions: [{ type: 'previousSlide' }] }],
      },
      { id: 's2', title: '', kind: 'content', objects: [] },
    ],
  };
}

const report = (entries: FidelityReport['entries']): FidelityReport =>
  ({ ...buildFidelityReport(course() as never), entries }) as FidelityReport;

describe('location labels', () => {
  it.each([
    ['/slides/0/objects/0', 'Welcome — Text box', 'story:obj1'],
    ['/slides/0/objects/1', 'Welcome — Go', 'o2'],
    ['/slides/0/objects/3', 'Welcome — Object 4', 'o4'],
    ['/slides/0/layers/0/objects/0', 'Welcome — Help — Help text', 'o9'],
    ['/slides/0/triggers/0', 'Welcome — Interaction 1', 's1'],
    ['/slides/0/objects/1/vendorExtensions/x', 'Welcome — Go', 'o2'],
    ['/slides/1', 'Slide 2', 's2'],
    ['/questions/0', 'Which exit is nearest?', 'q1'],
    ['/questions/1', 'Exit quiz', 'q2'],
    ['/variables/0', 'Score', 'v1'],
    ['', 'Across the course', undefined],
    ['not a pointer', 'Across the course', undefined],
    ['/title', 'Across the course', undefined],
  ])('%s reads %j', (path, label, id) => {
    const where = locationOf(course() as never, path);
    expect(where.label).toBe(label);
    expect(where.id).toBe(id);
  });

  it('cuts a label longer than 120 characters to 117 and an ellipsis', () => {
    const doc = course();
    doc.slides[0].title = 'W'.repeat(130);
    const { label } = locationOf(doc as never, '/slides/0');
    expect(label).toHaveLength(118);
    expect(label.endsWith('W…')).toBe(true);
  });
});

describe('grouped findings', () => {
  const entries = [
    {
      path: '/slides/0/objects/1',
      location: '',
      reason: 'unsupported',
      aspect: 'content',
      message: 'The thing could not be read.',
    },
    {
      path: '/slides/0/objects/1',
      location: '',
      reason: 'unsupported',
      aspect: 'content',
      message: 'The thing could not be read.',
    },
    {
      path: '/slides/1',
      location: '',
      reason: 'unsupported',
      aspect: 'content',
      message: 'The thing could not be read.',
    },
    { path: '/title', location: '', reason: 'lossy', aspect: 'styling', message: 'Colours were approximated.' },
  ];

  it('groups by reason, aspect and key in order of first appearance, counting each location', () => {
    const groups = rollUpFindings(course() as never, report(entries));
    expect(groups).toHaveLength(2);
    expect(groups[0]).toMatchObject({
      reason: 'unsupported',
      count: 3,
      locations: [
        { id: 'o2', label: 'Welcome — Go', count: 2 },
        { id: 's2', label: 'Slide 2', count: 1 },
      ],
    });
    expect(groups[1]!.locations).toEqual([{ label: 'Across the course', count: 1 }]);
  });

  it('by slide: one roll-up per slide with findings, in slide order, then the course', () => {
    const slides = rollUpFindingsBySlide(course() as never, report(entries));
    expect(slides.map((s) => [s.key, s.title, s.heading])).toEqual([
      ['slide:0', 'Slide 1 — Welcome', 'Slide 1 — Welcome: 2 findings'],
      ['slide:1', 'Slide 2', 'Slide 2: 1 finding'],
      ['course', 'Across the course', 'Across the course: 1 finding'],
    ]);
    const counts = countFindingMessages(report(entries));
    const only = [...counts.keys()][1]!;
    expect(rollUpFindingsBySlide(course() as never, report(entries), only).map((s) => s.key)).toEqual(['course']);
  });
});

describe('the other items', () => {
  it('a button nothing mentions does nothing; one a trigger clicks does', () => {
    expect(findInertButtons(course() as never)).toEqual([{ blockId: 'o2', slideId: 's1', label: 'Continue' }]);
    expect(listInertButtons(course() as never)).toEqual([
      {
        key: 'inert-button:o2',
        message: 'Button does nothing: "Continue"',
        action:
          'Select the button and choose what happens When clicked: go to a slide, open a web address or run an interaction.',
        locations: [{ id: 'o2', label: 'Welcome — Continue', count: 1 }],
      },
    ]);
  });

  it('a reference left as text to a variable the course lacks, with the close name it likely meant', () => {
    expect(findVariableReferences(course() as never)).toEqual([
      { name: 'Scroe', place: { kind: 'object', slideId: 's1', objectId: 'story:obj1' } },
    ]);
    const [item] = listUnknownVariables(course() as never);
    expect(item).toMatchObject({
      key: 'unknown-variable:Scroe',
      message: "References a variable that doesn't exist: Scroe",
      action:
        'Did you mean Score? Fix the name in the text, or add a variable called Scroe in Course settings › Variables.',
      locations: [{ id: 'story:obj1', label: 'Welcome — Text box', count: 1 }],
    });
  });

  it.each([
    ['_player.score', 'Score'],
    ['SCORE', 'Score'],
    ['Scroe', 'Score'],
    ['Attempts', undefined],
    ['Sc', undefined],
  ])('the closest variable of %s is %s', (name, closest) => {
    expect(closestVariableName(name, [{ name: 'Score' }, { name: 'Total' }])).toBe(closest);
  });

  it('two equally close names suggest neither', () => {
    expect(closestVariableName('Scor', [{ name: 'Score' }, { name: 'Scorn' }])).toBeUndefined();
  });

  it('slips carry their context and fixable flag', () => {
    const doc = course();
    doc.slides[1].objects.push({
      id: 'o5',
      type: 'text',
      name: 'Body',
      bounds: { x: 0, y: 0, width: 1, height: 1 },
      text: { plain: 'Stay calm  now.' },
    });
    const slips = listTextSlips(doc as never);
    expect(slips.length).toBeGreaterThan(0);
    expect(slips[0]).toMatchObject({ fixable: true, locations: [{ id: 'o5', label: 'Slide 2 — Body' }] });
    expect(slips[0]!.key).toBe(`text-slip:${slips[0]!.id}`);
  });

  it('trigger-order items read the certainty, the fixes and one line per trigger', () => {
    const items = listTriggerOrderFindings(course() as never, [
      {
        findingId: 'f1',
        code: 'x',
        certainty: 'mistake',
        message: 'Jumps before it sets.',
        triggerIds: ['t1', 'gone'],
        fixes: [{ label: 'Move up' }, { label: 'Merge' }],
      },
      { findingId: 'f2', code: 'y', certainty: 'tidy', message: 'Same twice.', triggerIds: [] },
    ]);
    expect(items[0]).toMatchObject({
      key: 'trigger-order:f1',
      certaintyLabel: 'Mistake',
      action: 'Open the triggers below and check their order. Suggested fix: Move up, or Merge.',
    });
    expect(items[0]!.locations[0]!.label.startsWith('Welcome — ')).toBe(true);
    expect(items[0]!.locations[1]).toEqual({ label: 'Slide no longer present', count: 1 });
    expect(items[1]).toMatchObject({
      certaintyLabel: 'Tidy',
      action: 'Open the triggers below and check their order and conditions.',
    });
  });

  it('counts findings, unknown variables and inert buttons', () => {
    const r = report([{ path: '/title', location: '', reason: 'lossy', message: 'Colours were approximated.' }]);
    expect(countReportItems(course() as never, r)).toBe(3);
  });
});
