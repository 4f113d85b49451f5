// Question, quiz, drag-and-drop and simulation courses for the browser tests and the question bench.
import type { CommonCourse } from '@dunmarrow/zoz';

const t = (plain: string) => ({ plain, paragraphs: [{ runs: [{ text: plain }] }] });
const items = (prefix: string, names: string[]) => names.map((n, i) => ({ id: `${prefix}${i + 1}`, content: t(n) }));
const graded = { mode: 'graded', correctPoints: 10 };
const shape = (
  id: string,
  x: number,
  y: number,
  w: number,
  h: number,
  label: string,
  extra: Record<string, unknown> = {},
) => ({
  id,
  type: 'shape',
  name: label,
  bounds: { x, y, width: w, height: h },
  shape: { kind: 'rectangle', fill: { type: 'solid', color: '#e0e7ff' }, stroke: { color: '#1e3a8a', widthPx: 2 } },
  text: t(label),
  ...extra,
});
const button = (id: string, x: number, y: number, label: string, actions: unknown[]) => ({
  object: {
    id,
    type: 'button',
    name: label,
    bounds: { x, y, width: 180, height: 48 },
    text: t(label),
    shape: { kind: 'roundedRectangle', fill: { type: 'solid', color: '#1d4ed8' } },
  },
  trigger: { id: `t-${id}`, event: { type: 'click', objectId: id }, actions },
});

export const PANEL_QUESTIONS = [
  {
    id: 'mc',
    type: 'multiple_choice',
    prompt: t('Which exit is nearest?'),
    scoring: graded,
    choices: items('mc', ['Stairs', 'Lift', 'Window']),
    correctChoiceId: 'mc1',
  },
  {
    id: 'mr',
    type: 'multiple_response',
    prompt: t('Which items belong in a kit?'),
    scoring: graded,
    choices: items('mr', ['Bandage', 'Gloves', 'Candy']),
    correctChoiceIds: ['mr1', 'mr2'],
  },
  { id: 'tf', type: 'true_false', prompt: t('Fire doors may be propped open.'), scoring: graded, correctValue: false },
  {
    id: 'fib',
    type: 'fill_in_blank',
    prompt: t('Name the assembly point.'),
    scoring: graded,
    acceptedAnswers: [{ text: 'car park' }],
  },
  { id: 'num', type: 'numeric', prompt: t('How many exits are there?'), scoring: graded, answer: { min: 3, max: 4 } },
  { id: 'essay', type: 'essay', prompt: t('Describe the route.'), scoring: { mode: 'survey' }, maxLength: 40 },
  {
    id: 'wb',
    type: 'word_bank',
    prompt: t('Complete the sentence.'),
    scoring: graded,
    segments: [
      { text: 'Walk to the ' },
      { blankId: 'b1' },
      { text: ' and wait at the ' },
      { blankId: 'b2' },
      { text: '.' },
    ],
    tokens: items('tok', ['stairs', 'gate', 'roof']),
    correctTokens: [
      { blankId: 'b1', tokenId: 'tok1' },
      { blankId: 'b2', tokenId: 'tok2' },
    ],
  },
  {
    id: 'cat',
    type: 'categorize',
    prompt: t('Sort the hazards.'),
    scoring: graded,
    items: items('ci', ['Wet floor', 'Loose cable']),
    categories: items('cc', ['Slip', 'Trip']),
    correctAssignments: [
      { itemId: 'ci1', categoryId: 'cc1' },
      { itemId: 'ci2', categoryId: 'cc2' },
    ],
  },
  {
    id: 'lik',
    type: 'likert',
    prompt: t('Rate the drill.'),
    scoring: { mode: 'survey' },
    statements: items('ls', ['Clear', 'Quick']),
    scale: [
      { value: 1, label: 'Disagree' },
      { value: 2, label: 'Neutral' },
      { value: 3, label: 'Agree' },
    ],
  },
  {
    id: 'mat',
    type: 'matching',
    prompt: t('Match sign and meaning.'),
    scoring: graded,
    answeringMethod: 'dropdown',
    sources: items('ms', ['Green', 'Red']),
    targets: items('mt', ['Exit', 'Stop']),
    correctPairs: [
      { sourceId: 'ms1', targetId: 'mt1' },
      { sourceId: 'ms2', targetId: 'mt2' },
    ],
  },
  {
    id: 'matr',
    type: 'matching',
    prompt: t('Order the signs to match.'),
    scoring: graded,
    answeringMethod: 'dragAndDrop',
    sources: items('rs', ['Green', 'Red']),
    targets: items('rt', ['Exit', 'Stop']),
    correctPairs: [
      { sourceId: 'rs1', targetId: 'rt1' },
      { sourceId: 'rs2', targetId: 'rt2' },
    ],
  },
  {
    id: 'seq',
    type: 'sequence',
    prompt: t('Put the steps in order.'),
    scoring: graded,
    items: items('sq', ['Alarm', 'Leave', 'Gather']),
    correctOrder: ['sq1', 'sq2', 'sq3'],
  },
  {
    id: 'hot',
    type: 'hotspot',
    prompt: t('Click the exit sign.'),
    scoring: graded,
    imageAssetId: 'plan',
    regions: [
      {
        id: 'r1',
        shape: 'rectangle',
        points: [
          { x: 40, y: 40 },
          { x: 160, y: 120 },
        ],
      },
      {
        id: 'r2',
        shape: 'polygon',
        points: [
          { x: 220, y: 60 },
          { x: 320, y: 60 },
          { x: 270, y: 160 },
        ],
      },
    ],
    correctRegionIds: ['r2'],
  },
  {
    id: 'dnd',
    type: 'drag_and_drop',
    prompt: t('Put each item in its place.'),
    scoring: graded,
    oneItemPerTarget: true,
    draggables: items('dd', ['Extinguisher', 'Blanket']),
    dropTargets: items('dt', ['Wall', 'Kitchen']),
    correctPlacements: [
      { draggableId: 'dd1', dropTargetId: 'dt1' },
      { draggableId: 'dd2', dropTargetId: 'dt2' },
    ],
  },
];

const PLAN =
  'data:image/svg+xml,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="200"><rect width="400" height="200" fill="#f1f5f9"/><rect x="40" y="40" width="120" height="80" fill="#fecaca"/><polygon points="220,60 320,60 270,160" fill="#bbf7d0"/></svg>',
  );

export const panelsCourse = {
  schemaVersion: '0.1.0',
  id: 'fixture-panels',
  title: 'Question panels',
  language: 'en',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { width: 960, height: 540, layout: 'fixed' },
  assets: [{ id: 'plan', type: 'image', uri: PLAN, width: 400, height: 200 }],
  questions: PANEL_QUESTIONS,
  slides: PANEL_QUESTIONS.map((q) => ({
    id: `s-${q.id}`,
    kind: 'question',
    layout: 'fixed',
    title: q.id,
    questionId: q.id,
  })),
} as unknown as CommonCourse;

// A timed quiz drawn from a pool slide: two of three questions, then a results slide.
const start = button('start', 390, 300, 'Start', [{ type: 'nextSlide' }]);
const next = button('next', 760, 20, 'Next', [{ type: 'nextSlide' }]);
const review = button('review', 180, 300, 'Review', [{ type: 'reviewQuiz', quizId: 'quiz' }]);
const retry = button('retry', 600, 300, 'Retake', [{ type: 'retryQuiz', quizId: 'quiz' }]);
export const quizCourse = {
  schemaVersion: '0.1.0',
  id: 'fixture-quiz',
  title: 'Timed quiz',
  language: 'en',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { width: 960, height: 540, layout: 'fixed' },
  variables: [
    { id: 'score', name: 'Score', type: 'number', kind: 'quizProperty', quizId: 'quiz', quizProperty: 'scorePercent' },
  ],
  questions: [
    { id: 'qa', type: 'true_false', prompt: t('Alarms are tested weekly.'), scoring: graded, correctValue: true },
    {
      id: 'qb',
      type: 'multiple_choice',
      prompt: t('Where do you gather?'),
      scoring: graded,
      choices: items('qb', ['Car park', 'Lobby']),
      correctChoiceId: 'qb1',
    },
    { id: 'qc', type: 'true_false', prompt: t('Lifts are safe in a fire.'), scoring: graded, correctValue: false },
  ],
  questionPools: [{ id: 'pool', title: 'Safety pool', questionIds: ['qa', 'qb', 'qc'], drawCount: 2 }],
  quizzes: [
    {
      id: 'quiz',
      title: 'Safety quiz',
      poolIds: ['pool'],
      passingScore: { percent: 50 },
      timeLimitSeconds: 600,
      resultsSlideId: 'results',
    },
  ],
  slides: [
    {
      id: 'intro',
      kind: 'content',
      layout: 'fixed',
      title: 'Intro',
      objects: [start.object],
      triggers: [start.trigger],
    },
    {
      id: 'draw',
      kind: 'question',
      layout: 'fixed',
      title: 'Question',
      poolId: 'pool',
      objects: [next.object],
      triggers: [next.trigger],
    },
    {
      id: 'results',
      kind: 'results',
      layout: 'fixed',
      title: 'Results',
      results: { quizId: 'quiz', passLayerId: 'passed', failLayerId: 'failed', buttons: { review: true, retry: true } },
      layers: [
        {
          id: 'passed',
          kind: 'feedback',
          feedbackRole: 'pass',
          objects: [shape('pass-text', 300, 120, 360, 60, 'You passed')],
        },
        {
          id: 'failed',
          kind: 'feedback',
          feedbackRole: 'fail',
          objects: [shape('fail-text', 300, 120, 360, 60, 'Try again')],
        },
      ],
      objects: [
        review.object,
        retry.object,
        {
          id: 'score-text',
          type: 'text',
          bounds: { x: 300, y: 40, width: 360, height: 40 },
          text: { plain: 'Score: {{score}}' },
        },
      ],
      triggers: [review.trigger, retry.trigger],
    },
  ],
} as unknown as CommonCourse;

// Stage drag and drop: a placement question, a free drop, and a sequence of three objects.
export const dragCourse = {
  schemaVersion: '0.1.0',
  id: 'fixture-drag',
  title: 'Drag and drop',
  language: 'en',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { width: 960, height: 540, layout: 'fixed' },
  variables: [{ id: 'binned', name: 'Binned', type: 'boolean', kind: 'user', defaultValue: false }],
  questions: [
    {
      id: 'place',
      type: 'drag_and_drop',
      prompt: t('Place the items.'),
      scoring: graded,
      oneItemPerTarget: true,
      snapToTarget: true,
      draggables: items('pd', ['Cup', 'Plate']),
      dropTargets: items('pt', ['Shelf', 'Sink']),
      correctPlacements: [
        { draggableId: 'pd1', dropTargetId: 'pt1' },
        { draggableId: 'pd2', dropTargetId: 'pt2' },
      ],
    },
    {
      id: 'order',
      type: 'sequence',
      prompt: t('Order the steps.'),
      scoring: graded,
      items: items('os', ['First', 'Second', 'Third']),
      correctOrder: ['os1', 'os2', 'os3'],
    },
  ],
  slides: [
    {
      id: 'place-slide',
      kind: 'question',
      layout: 'fixed',
      title: 'Place',
      questionId: 'place',
      objects: [
        shape('cup', 40, 40, 120, 60, 'Cup', { dragDrop: { draggable: true, draggableId: 'pd1' } }),
        shape('plate', 40, 140, 120, 60, 'Plate', { dragDrop: { draggable: true, draggableId: 'pd2' } }),
        shape('shelf', 400, 40, 200, 80, 'Shelf', { dragDrop: { dropTarget: true, dropTargetId: 'pt1' } }),
        shape('sink', 400, 240, 200, 200, 'Sink', { dragDrop: { dropTarget: true, dropTargetId: 'pt2' } }),
        shape('token', 40, 400, 100, 60, 'Token'),
        shape('bin', 700, 400, 160, 100, 'Bin'),
      ],
      triggers: [
        {
          id: 'to-bin',
          event: { type: 'dropOn', objectId: 'token', targetObjectId: 'bin' },
          actions: [{ type: 'setVariable', variableId: 'binned', operator: 'assign', value: { literal: true } }],
        },
      ],
    },
    {
      id: 'order-slide',
      kind: 'question',
      layout: 'fixed',
      title: 'Order',
      questionId: 'order',
      objects: [
        shape('step-a', 80, 60, 300, 60, 'First', { dragDrop: { draggable: true, sequenceItemId: 'os1' } }),
        shape('step-b', 80, 180, 300, 60, 'Second', { dragDrop: { draggable: true, sequenceItemId: 'os2' } }),
        shape('step-c', 80, 300, 300, 60, 'Third', { dragDrop: { draggable: true, sequenceItemId: 'os3' } }),
      ],
    },
  ],
} as unknown as CommonCourse;

const simSlide = (id: string, mode: string, extra: Record<string, unknown> = {}) => ({
  id,
  kind: 'content',
  layout: 'fixed',
  title: id,
  simulation: {
    mode,
    pointerDurationSeconds: 2,
    pointerPath: [
      { x: 10, y: 10 },
      { x: 500, y: 300 },
    ],
    ...extra,
  },
  objects: [
    shape(`${id}-screen`, 0, 0, 960, 540, 'Recorded screen', { accessibility: { hidden: true } }),
    shape(`${id}-menu`, 100, 100, 160, 50, 'File menu', {
      simulation: {
        role: 'clickBox',
        stepOrder: 1,
        attempts: 2,
        hintText: t('Open the File menu.'),
        failureText: t('That is not the File menu.'),
        successText: t('Menu opened.'),
      },
    }),
    {
      id: `${id}-name`,
      type: 'textEntry',
      name: 'File name',
      bounds: { x: 400, y: 100, width: 240, height: 40 },
      input: { variableId: 'fileName' },
      simulation: {
        role: 'inputField',
        stepOrder: 2,
        acceptedValues: [{ text: 'report' }],
        demoText: 'report',
        hintText: t('Type report.'),
      },
    },
  ],
});
export const simulationCourse = {
  schemaVersion: '0.1.0',
  id: 'fixture-simulation',
  title: 'Simulations',
  language: 'en',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { width: 960, height: 540, layout: 'fixed' },
  variables: [{ id: 'fileName', name: 'FileName', type: 'text', kind: 'user', defaultValue: '' }],
  slides: [
    simSlide('demo', 'demo'),
    simSlide('training', 'training'),
    simSlide('assessment', 'assessment'),
    { id: 'end', kind: 'content', layout: 'fixed', title: 'End', objects: [] },
  ],
} as unknown as CommonCourse;
