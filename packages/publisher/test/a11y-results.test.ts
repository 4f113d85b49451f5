// The accessibility check's steps and the reading of axe-core results.
// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import {
  compactAxeResult,
  criterionOf,
  levelOf,
  mergeScanResults,
  summarizeAxeResult,
  type AxeResult,
  type ScreenSummary,
} from '../src/a11y/axe-results';
import { buildScanDocument } from '../src/a11y/scan-document';

const course = {
  id: 'c1',
  title: 'Course',
  slides: [
    { id: 's1', title: 'Intro', kind: 'content', objects: [] },
    {
      id: 's2',
      kind: 'question',
      objects: [],
      triggers: [{ id: 't0', event: { type: 'click', objectId: 'x' }, actions: [] }],
      layers: [
        { id: 'L1', name: 'Hint', kind: 'layer', initiallyVisible: false },
        { id: 'L2', kind: 'feedback', feedbackRole: 'correct', initiallyVisible: false },
      ],
    },
    { id: 's3', title: '', kind: 'results', objects: [] },
  ],
  questionPools: [{ id: 'p', title: 'Pool', questionIds: ['q1', 'q2', 'q3'], drawCount: 1 }],
  player: { runCourseJavaScript: true },
};

describe('scan steps', () => {
  it('3 slides, one with 2 layers, give 5 screens with layer cues that show exactly one layer', () => {
    const { document, steps } = buildScanDocument(course);
    expect(
      steps.map((s) => [
        s.index,
        s.kind,
        s.slideId,
        s.slideTitle,
        s.layerId,
        s.layerName,
        s.layerKind,
        s.feedbackRole,
        s.cuePointId,
      ]),
    ).toEqual([
      [0, 'slide', 's1', 'Intro', null, null, null, null, null],
      [1, 'slide', 's2', 's2', null, null, null, null, '__dm_a11y_base_s2'],
      [2, 'layer', 's2', 's2', 'L1', 'Hint', 'layer', null, '__dm_a11y_layer_s2_L1'],
      [3, 'layer', 's2', 's2', 'L2', 'L2', 'feedback', 'correct', '__dm_a11y_layer_s2_L2'],
      [4, 'slide', 's3', 's3', null, null, null, null, null],
    ]);
    expect(document.player.runCourseJavaScript).toBe(false);
    expect(document.questionPools[0].drawCount).toBe(3);
    const triggers = document.slides[1].triggers;
    expect(triggers.map((t: any) => t.id)).toEqual([
      't0',
      '__dm_a11y_t_base_s2',
      '__dm_a11y_t_layer_s2_L1',
      '__dm_a11y_t_layer_s2_L2',
    ]);
    expect(triggers[1].actions).toEqual([
      { type: 'hideLayer', layerId: 'L1' },
      { type: 'hideLayer', layerId: 'L2' },
    ]);
    expect(triggers[3]).toMatchObject({
      enabled: true,
      event: { type: 'cuePoint', cuePointId: '__dm_a11y_layer_s2_L2' },
      actions: [
        { type: 'hideLayer', layerId: 'L1' },
        { type: 'showLayer', layerId: 'L2' },
      ],
    });
    expect(course.player.runCourseJavaScript).toBe(true);
  });
});

describe('reading axe results', () => {
  it.each([
    ['wcag111', '1.1.1'],
    ['wcag2411', '2.4.11'],
    ['wcag143', '1.4.3'],
    ['wcag2aa', null],
    ['best-practice', null],
    ['wcag11', null],
  ])('tag %s names criterion %s', (tag, criterion) => {
    expect(criterionOf(tag)).toBe(criterion);
  });

  it.each([
    [['wcag2a', 'wcag111'], 'A'],
    [['wcag21aa', 'wcag2a'], 'AA'],
    [['wcag22aa'], 'AA'],
    [['best-practice'], null],
  ] as const)('tags %j have level %s', (tags, level) => {
    expect(levelOf([...tags])).toBe(level);
  });

  it('maps nodes to objects, prefixing targets only when the selector names none', () => {
    document.body.innerHTML = `<div id="host"><div class="dm-stage" data-ccf-slide="s2"><div data-ccf-layer="L1"><div data-ccf-object="img1"><img id="pic"></div></div><p id="loose">x</p></div></div>`;
    const host = document.getElementById('host')!;
    const result: AxeResult = {
      violations: [
        {
          id: 'image-alt',
          impact: 'critical',
          tags: ['wcag2a', 'wcag111'],
          help: 'Images must have alternate text',
          helpUrl: 'u',
          nodes: [
            { target: ['#pic'] },
            { target: ['#loose'] },
            { target: ['[data-ccf-object="b2"] > span'] },
            { target: ['#more'] },
          ],
        },
      ],
      incomplete: [{ id: 'color-contrast', tags: ['wcag2aa', 'wcag143'] }],
      passes: [{ id: 'document-title', tags: ['wcag2a', 'wcag242'] }],
    };
    const compact = compactAxeResult(result, host, { slideId: 's2', layerId: null });
    expect(compact.violations[0]).toEqual({
      id: 'image-alt',
      impact: 'critical',
      tags: ['wcag2a', 'wcag111'],
      help: 'Images must have alternate text',
      helpUrl: 'u',
      targets: ['[data-ccf-object="img1"] #pic', '#loose', '[data-ccf-object="b2"] > span'],
      nodeCount: 4,
    });
    expect(compact.targetMappings).toEqual([
      { selector: '[data-ccf-object="img1"] #pic', slideId: 's2', layerId: 'L1', objectId: 'img1', questionId: null },
      { selector: '#loose', slideId: 's2', layerId: null, objectId: null, questionId: null },
      { selector: '[data-ccf-object="b2"] > span', slideId: 's2', layerId: null, objectId: 'b2', questionId: null },
    ]);
    expect(summarizeAxeResult(compact)).toEqual({
      violations: [
        {
          ruleId: 'image-alt',
          impact: 'critical',
          help: 'Images must have alternate text',
          helpUrl: 'u',
          criteria: ['1.1.1'],
          level: 'A',
          targets: compact.violations[0]!.targets,
          nodeCount: 4,
        },
      ],
      passingCriteria: ['2.4.2'],
      incompleteCriteria: ['1.4.3'],
    });
  });

  it('merges screens: a rule on two screens counts twice, failing beats passing, passing beats incomplete', () => {
    const v = (ruleId: string, criteria: string[], impact: any, targets: string[], nodeCount = 1) => ({
      ruleId,
      impact,
      help: `${ruleId} help`,
      helpUrl: `${ruleId} url`,
      criteria,
      level: 'A' as const,
      targets,
      nodeCount,
    });
    const screens: ScreenSummary[] = [
      {
        violations: [v('image-alt', ['1.1.1'], 'serious', ['#a', '#b'])],
        passingCriteria: ['1.4.3', '2.4.2'],
        incompleteCriteria: ['1.3.1'],
      },
      {
        violations: [
          v('image-alt', ['1.1.1'], 'critical', ['#b', '#c', '#d', '#e', '#f'], 3),
          v('color-contrast', ['1.4.3'], 'minor', ['#x']),
        ],
        passingCriteria: ['1.3.1'],
        incompleteCriteria: ['4.1.2', '2.4.2'],
      },
    ];
    const merged = mergeScanResults(screens);
    expect(merged.totalViolations).toBe(3);
    expect(merged.failingCriteria).toEqual(['1.1.1', '1.4.3']);
    expect(merged.passingCriteria).toEqual(['2.4.2', '1.3.1']);
    expect(merged.incompleteCriteria).toEqual(['4.1.2']);
    expect(merged.byCriterion['1.1.1']).toEqual({
      ruleIds: ['image-alt'],
      impact: 'critical',
      help: 'image-alt help',
      helpUrl: 'image-alt url',
      targets: ['#a', '#b', '#c', '#d', '#e'],
      nodeCount: 4,
    });
  });
});
