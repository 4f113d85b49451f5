// Triggers and actions; questions, pools, quizzes and results; widgets and content blocks.
import {
  ref,
  STR,
  STR1,
  BOOL,
  NUM,
  NUM0,
  NUMPOS,
  URIREF,
  SCALAR,
  ID,
  SR,
  VE,
  SECONDS,
  int,
  oneOfValues as en,
  constant,
  arr,
  uniq,
  rec,
  extending,
  exactlyOne,
  atLeastOne,
  forbid,
  requires,
  when,
  whenPresent,
  tagged,
} from './helpers.mjs';

export const EVENT_TYPES = [
  'click',
  'doubleClick',
  'mouseEnter',
  'mouseLeave',
  'timelineStart',
  'timelineEnd',
  'lostFocus',
  'valueChanged',
  'variableChanged',
  'stateChanged',
  'keyPress',
  'dropOn',
  'objectsIntersect',
  'intersectionEnds',
  'objectEntersSlide',
  'objectLeavesSlide',
  'mediaEnded',
  'mediaBookmark',
  'cuePoint',
  'playerNext',
  'playerPrevious',
  'playerSubmit',
  'questionSubmitted',
];
const PAIR_EVENTS = ['dropOn', 'objectsIntersect', 'intersectionEnds'];
const OBJECT_EVENTS = [
  'doubleClick',
  'mouseEnter',
  'mouseLeave',
  'lostFocus',
  'valueChanged',
  'stateChanged',
  'mediaEnded',
  'mediaBookmark',
  'dropOn',
  'objectsIntersect',
  'intersectionEnds',
  'objectEntersSlide',
  'objectLeavesSlide',
];

/** Each action kind: type tag, definition name, own members, required members, extra rules. */
const OBJECT_MEMBERS = { objectId: ID, slideId: ID, target: ref('CrossSlideObjectRef') };
const ACTIONS = [
  ['goToSlide', 'ActionGoToSlide', { slideId: ID }, ['slideId']],
  ['nextSlide', 'ActionNextSlide', {}, []],
  ['previousSlide', 'ActionPreviousSlide', {}, []],
  ['exitCourse', 'ActionExitCourse', {}, []],
  ['completeCourse', 'ActionCompleteCourse', { status: en('completed', 'passed', 'failed', 'incomplete') }, []],
  ['printSlide', 'ActionPrintSlide', { slideId: ID }, []],
  ['delay', 'ActionDelay', { durationSeconds: SECONDS }, ['durationSeconds']],
  ['showLayer', 'ActionShowLayer', { layerId: ID, slideId: ID }, ['layerId']],
  ['hideLayer', 'ActionHideLayer', { layerId: ID, slideId: ID }, []],
  ['showObject', 'ActionShowObject', OBJECT_MEMBERS, ['objectId']],
  ['hideObject', 'ActionHideObject', OBJECT_MEMBERS, ['objectId']],
  ['enableObject', 'ActionEnableObject', OBJECT_MEMBERS, ['objectId']],
  ['disableObject', 'ActionDisableObject', OBJECT_MEMBERS, ['objectId']],
  ['setState', 'ActionSetState', { ...OBJECT_MEMBERS, state: STR1 }, ['objectId', 'state']],
  [
    'cycleState',
    'ActionCycleState',
    { ...OBJECT_MEMBERS, direction: en('next', 'previous'), wrap: en('wrap', 'clamp', 'unknown') },
    ['objectId', 'direction', 'wrap'],
  ],
  [
    'setVariable',
    'ActionSetVariable',
    {
      variableId: ID,
      operator: en('assign', 'add', 'subtract', 'multiply', 'divide', 'modulo', 'toggle'),
      value: ref('Operand'),
    },
    ['variableId', 'operator'],
    [when('operator', 'toggle', forbid('value'), requires('value'))],
  ],
  ['playMedia', 'ActionPlayMedia', OBJECT_MEMBERS, ['objectId']],
  ['pauseMedia', 'ActionPauseMedia', OBJECT_MEMBERS, ['objectId']],
  ['stopMedia', 'ActionStopMedia', OBJECT_MEMBERS, ['objectId']],
  ['emphasize', 'ActionEmphasize', { ...OBJECT_MEMBERS, emphasisId: ID }, ['objectId', 'emphasisId']],
  ['moveAlongPath', 'ActionMoveAlongPath', { ...OBJECT_MEMBERS, motionPathId: ID }, ['objectId', 'motionPathId']],
  ['submitQuestion', 'ActionSubmitQuestion', { questionId: ID }, []],
  ['submitQuiz', 'ActionSubmitQuiz', { quizId: ID }, ['quizId']],
  ['reviewQuiz', 'ActionReviewQuiz', { quizId: ID }, ['quizId']],
  ['retryQuiz', 'ActionRetryQuiz', { quizId: ID }, ['quizId']],
  ['executeJavaScript', 'ActionExecuteJavaScript', { code: STR }, ['code']],
  ['openUrl', 'ActionOpenUrl', { url: URIREF, target: en('newWindow', 'sameWindow') }, ['url']],
  ['goToSection', 'ActionGoToSection', { sectionId: ID }, ['sectionId']],
  ['lightboxSlide', 'ActionLightboxSlide', { slideId: ID }, ['slideId']],
  [
    'showMediaOverlay',
    'ActionShowMediaOverlay',
    { objectId: ID, slideId: ID, pauseMedia: BOOL },
    ['objectId', 'slideId', 'pauseMedia'],
  ],
  ['pauseTimeline', 'ActionPauseTimeline', { layerId: ID }, []],
  ['resumeTimeline', 'ActionResumeTimeline', { layerId: ID }, []],
  [
    'seekTimeline',
    'ActionSeekTimeline',
    { layerId: ID, timeSeconds: SECONDS, cuePointId: ID },
    [],
    [exactlyOne('timeSeconds', 'cuePointId')],
  ],
  ['runActionGroup', 'ActionRunActionGroup', { actionGroupId: ID }, ['actionGroupId']],
  ['downloadAsset', 'ActionDownloadAsset', { assetId: ID }, ['assetId']],
  [
    'if',
    'ActionIf',
    { condition: ref('Condition'), then: arr(ref('Action')), else: arr(ref('Action')) },
    ['condition', 'then'],
  ],
  ['unmapped', 'ActionUnmapped', { nativeKind: STR1, description: STR }, ['nativeKind']],
];
export const ACTION_TYPES = ACTIONS.map((a) => a[0]);

const actionDefs = Object.fromEntries(
  ACTIONS.map(([tag, name, members, required, rules = []]) => [
    name,
    rec({ type: constant(tag), ...members, sourceRef: SR }, ['type', ...required], ...rules),
  ]),
);

export const triggerDefs = {
  Trigger: rec(
    {
      id: ID,
      name: STR,
      enabled: BOOL,
      event: ref('Event'),
      actions: arr(ref('Action'), { minItems: 1 }),
      sourceRef: SR,
      vendorExtensions: VE,
    },
    ['id', 'event', 'actions'],
  ),
  Event: rec(
    {
      type: { enum: EVENT_TYPES },
      objectId: ID,
      blockId: ID,
      questionId: ID,
      targetObjectId: ID,
      variableId: ID,
      state: STR1,
      key: STR1,
      modifiers: uniq(en('ctrl', 'shift', 'alt', 'meta')),
      keyCaseSensitive: BOOL,
      cuePointId: ID,
      bookmarkId: ID,
      nativeEvent: STR1,
    },
    ['type'],
    when('type', 'mediaBookmark', requires('bookmarkId'), forbid('bookmarkId')),
    when('type', 'questionSubmitted', { required: ['questionId'], allOf: [forbid('objectId')] }, forbid('questionId')),
    when('type', OBJECT_EVENTS, requires('objectId')),
    when('type', 'click', exactlyOne('objectId', 'blockId'), forbid('blockId')),
    when('type', PAIR_EVENTS, requires('targetObjectId'), forbid('targetObjectId')),
    when('type', 'variableChanged', requires('variableId'), forbid('variableId')),
    when('type', 'stateChanged', requires('state'), forbid('state')),
    when('type', 'keyPress', requires('key'), forbid('key', 'modifiers', 'keyCaseSensitive')),
    when('type', 'cuePoint', requires('cuePointId'), forbid('cuePointId')),
  ),
  Operand: {
    oneOf: [
      rec({ variableId: ID }, ['variableId']),
      rec({ literal: SCALAR }, ['literal']),
      rec({ objectStateOf: ID, slideId: ID, target: ref('CrossSlideObjectRef') }, ['objectStateOf']),
    ],
  },
  CrossSlideObjectRef: rec({ slide: { anyOf: [ID, constant('master')] }, object: ID }, ['slide', 'object']),
  Condition: {
    oneOf: [
      rec({ all: arr(ref('Condition'), { minItems: 1 }) }, ['all']),
      rec({ any: arr(ref('Condition'), { minItems: 1 }) }, ['any']),
      rec({ not: ref('Condition') }, ['not']),
      ref('Comparison'),
    ],
  },
  Comparison: rec(
    {
      left: ref('Operand'),
      operator: en('eq', 'neq', 'gt', 'gte', 'lt', 'lte', 'contains', 'notContains', 'isEmpty', 'isNotEmpty'),
      right: ref('Operand'),
      caseSensitive: BOOL,
    },
    ['left', 'operator'],
    when('operator', ['isEmpty', 'isNotEmpty'], forbid('right'), requires('right')),
  ),
  Action: tagged(
    'type',
    ACTIONS.map((a) => a[1]),
  ),
  ...actionDefs,
};

// Questions: every kind extends QuestionCommon; key members are forbidden once the key is unresolved.
const keyed = (keyMembers, alsoRequired = []) => ({
  if: ref('KeyUnresolved'),
  then: forbid(...keyMembers),
  else: requires(...keyMembers, ...alsoRequired),
});
const choices = (min) => arr(ref('Choice'), { minItems: min });
const question = (tag, own, required, rules = []) =>
  extending('QuestionCommon', { type: constant(tag), ...own }, ['type', ...required], ...rules);

export const QUESTION_KINDS = [
  ['multiple_choice', 'QuestionMultipleChoice'],
  ['multiple_response', 'QuestionMultipleResponse'],
  ['true_false', 'QuestionTrueFalse'],
  ['fill_in_blank', 'QuestionFillInBlank'],
  ['numeric', 'QuestionNumeric'],
  ['matching', 'QuestionMatching'],
  ['sequence', 'QuestionSequence'],
  ['hotspot', 'QuestionHotspot'],
  ['drag_and_drop', 'QuestionDragAndDrop'],
  ['word_bank', 'QuestionWordBank'],
  ['categorize', 'QuestionCategorize'],
  ['likert', 'QuestionLikert'],
  ['essay', 'QuestionEssay'],
];
const ANSWERING = en('dragAndDrop', 'dropdown');
const pairOf = (a, b) => rec({ [a]: ID, [b]: ID }, [a, b]);

export const questionDefs = {
  FeedbackItem: rec({ text: ref('Text'), layerId: ID }, [], atLeastOne('text', 'layerId')),
  Choice: rec({ id: ID, content: ref('Text'), mediaAssetId: ID, feedback: ref('FeedbackItem'), sourceRef: SR }, [
    'id',
    'content',
  ]),
  QuestionCommon: {
    type: 'object',
    properties: {
      id: ID,
      title: STR,
      prompt: ref('Text'),
      accessibleText: ref('Text'),
      mediaAssetId: ID,
      scoring: rec(
        {
          mode: en('graded', 'survey', 'pretest', 'knowledgeCheck'),
          correctPoints: NUM0,
          incorrectPoints: NUM,
          partialCredit: BOOL,
        },
        ['mode'],
      ),
      answerKeyStatus: en('declared', 'inferred', 'unresolved'),
      attempts: ref('Attempts'),
      shuffle: BOOL,
      timeLimitSeconds: NUMPOS,
      feedback: rec(
        Object.fromEntries(
          ['correct', 'incorrect', 'tryAgain', 'incomplete', 'timeout', 'hint'].map((k) => [k, ref('FeedbackItem')]),
        ),
      ),
      responseVariableId: ID,
      sourceRef: SR,
      vendorExtensions: VE,
    },
    required: ['id', 'prompt', 'scoring'],
  },
  KeyUnresolved: {
    type: 'object',
    required: ['answerKeyStatus'],
    properties: { answerKeyStatus: constant('unresolved') },
  },
  Question: tagged(
    'type',
    QUESTION_KINDS.map((q) => q[1]),
  ),
  QuestionMultipleChoice: question(
    'multiple_choice',
    { choices: choices(2), correctChoiceId: ID },
    ['choices'],
    [keyed(['correctChoiceId'])],
  ),
  QuestionMultipleResponse: question(
    'multiple_response',
    { choices: choices(2), correctChoiceIds: uniq(ID, { minItems: 1 }) },
    ['choices'],
    [keyed(['correctChoiceIds'])],
  ),
  QuestionTrueFalse: question(
    'true_false',
    { trueLabel: ref('Text'), falseLabel: ref('Text'), correctValue: BOOL },
    [],
    [keyed(['correctValue'])],
  ),
  QuestionFillInBlank: question(
    'fill_in_blank',
    {
      trimWhitespace: BOOL,
      acceptedAnswers: arr(rec({ text: STR1, caseSensitive: BOOL }, ['text']), { minItems: 1 }),
    },
    [],
    [keyed(['acceptedAnswers'])],
  ),
  QuestionNumeric: question(
    'numeric',
    {
      answer: {
        oneOf: [rec({ equals: NUM, tolerance: NUM0 }, ['equals']), rec({ min: NUM, max: NUM }, ['min', 'max'])],
      },
    },
    [],
    [keyed(['answer'])],
  ),
  QuestionMatching: question(
    'matching',
    {
      answeringMethod: ANSWERING,
      sources: choices(1),
      targets: choices(1),
      correctPairs: arr(pairOf('sourceId', 'targetId'), { minItems: 1 }),
    },
    ['sources', 'targets'],
    [keyed(['correctPairs'])],
  ),
  QuestionSequence: question(
    'sequence',
    { answeringMethod: ANSWERING, items: choices(2), correctOrder: uniq(ID, { minItems: 2 }) },
    ['items'],
    [keyed(['correctOrder'])],
  ),
  QuestionHotspot: question(
    'hotspot',
    {
      imageAssetId: ID,
      regions: arr(
        rec(
          {
            id: ID,
            shape: en('rectangle', 'ellipse', 'polygon'),
            points: arr(rec({ x: NUM, y: NUM }, ['x', 'y']), { minItems: 2 }),
          },
          ['id', 'shape', 'points'],
        ),
        { minItems: 1 },
      ),
      correctRegionIds: uniq(ID, { minItems: 1 }),
    },
    [],
    [keyed(['correctRegionIds'], ['imageAssetId', 'regions'])],
  ),
  QuestionDragAndDrop: question(
    'drag_and_drop',
    {
      draggables: choices(1),
      dropTargets: choices(1),
      snapToTarget: BOOL,
      returnInvalidDrops: BOOL,
      oneItemPerTarget: BOOL,
      correctPlacements: arr(pairOf('draggableId', 'dropTargetId')),
    },
    ['draggables', 'dropTargets'],
    [keyed(['correctPlacements'])],
  ),
  QuestionWordBank: question(
    'word_bank',
    {
      segments: arr({ oneOf: [rec({ text: STR }, ['text']), rec({ blankId: ID }, ['blankId'])] }, { minItems: 1 }),
      tokens: choices(1),
      correctTokens: arr(pairOf('blankId', 'tokenId'), { minItems: 1 }),
    },
    ['tokens'],
    [keyed(['correctTokens'], ['segments'])],
  ),
  QuestionCategorize: question(
    'categorize',
    {
      items: choices(1),
      categories: choices(2),
      correctAssignments: arr(pairOf('itemId', 'categoryId'), { minItems: 1 }),
    },
    ['items', 'categories'],
    [keyed(['correctAssignments'])],
  ),
  QuestionLikert: question(
    'likert',
    { statements: choices(1), scale: arr(rec({ value: NUM, label: STR }, ['value', 'label']), { minItems: 2 }) },
    ['statements', 'scale'],
  ),
  QuestionEssay: question('essay', { maxLength: int(1) }, []),
  QuestionPool: rec(
    {
      id: ID,
      title: STR,
      questionIds: uniq(ID),
      drawCount: int(1),
      randomize: BOOL,
      sourceRef: SR,
      vendorExtensions: VE,
    },
    ['id', 'title', 'questionIds'],
  ),
  Quiz: rec(
    {
      id: ID,
      title: STR,
      questionIds: uniq(ID, { minItems: 1 }),
      poolIds: uniq(ID, { minItems: 1 }),
      passingScore: {
        oneOf: [rec({ percent: ref('Percent') }, ['percent']), rec({ points: NUM0 }, ['points'])],
      },
      maxPoints: NUMPOS,
      timeLimitSeconds: NUMPOS,
      attempts: ref('Attempts'),
      allowReview: BOOL,
      allowRetake: BOOL,
      requireAllQuestions: BOOL,
      submitAllAtOnce: BOOL,
      confirmBeforeSubmit: BOOL,
      retryOnlyIncorrect: BOOL,
      scoreOnlyViewed: BOOL,
      onLeaveUnsubmitted: en('ignore', 'remind', 'submit'),
      introSlideId: ID,
      resultsSlideId: ID,
      reportToLms: BOOL,
      sourceRef: SR,
      vendorExtensions: VE,
    },
    ['id', 'title', 'passingScore'],
    atLeastOne('questionIds', 'poolIds'),
  ),
  ResultsView: rec(
    {
      quizId: ID,
      passLayerId: ID,
      failLayerId: ID,
      buttons: rec({ review: BOOL, retry: BOOL, continue: BOOL, print: BOOL }),
    },
    ['quizId'],
  ),
};

// Widgets: each family extends WidgetCommon and lists its items under its own key.
export const WIDGET_FAMILIES = [
  ['flipCards', 'WidgetFlipCards', 'cards'],
  ['tabs', 'WidgetTabs', 'tabs'],
  ['carousel', 'WidgetCarousel', 'items'],
  ['timeline', 'WidgetTimeline', 'nodes'],
  ['process', 'WidgetProcess', 'steps'],
  ['hotspots', 'WidgetHotspots', 'spots'],
  ['clickToReveal', 'WidgetClickToReveal', 'cards'],
  ['accordion', 'WidgetAccordion', 'items'],
  ['other', 'WidgetOther', 'panels'],
];
const PANEL = ref('Panel');
const TEXT = ref('Text');
const item = (members, required, ...rules) => rec({ id: ID, ...members, sourceRef: SR }, ['id', ...required], ...rules);
const widget = (tag, own, itemsKey, itemSchema, required = []) =>
  extending('WidgetCommon', { family: constant(tag), ...own, [itemsKey]: arr(itemSchema, { minItems: 1 }) }, [
    'family',
    itemsKey,
    ...required,
  ]);
const PERCENT = ref('Percent');

export const BLOCK_TYPES = [
  'heading',
  'text',
  'image',
  'gallery',
  'media',
  'video',
  'videoGrid',
  'embed',
  'attachment',
  'statement',
  'quote',
  'list',
  'divider',
  'button',
  'continue',
  'container',
  'widget',
  'question',
  'objects',
  'other',
];

export const widgetDefs = {
  Widget: tagged(
    'family',
    WIDGET_FAMILIES.map((w) => w[1]),
  ),
  WidgetCommon: {
    type: 'object',
    properties: { completionRequired: BOOL, sourceRef: SR, vendorExtensions: VE },
  },
  Panel: rec(
    {
      id: ID,
      objects: arr(ref('SlideObject')),
      blocks: arr(ref('ContentBlock')),
      triggers: arr(ref('Trigger')),
      sourceRef: SR,
    },
    ['id'],
    exactlyOne('objects', 'blocks'),
  ),
  WidgetFlipCards: widget(
    'flipCards',
    { flipOn: en('click', 'hover') },
    'cards',
    item({ front: PANEL, back: PANEL }, ['front', 'back']),
  ),
  WidgetTabs: widget(
    'tabs',
    { initialIndex: int(0) },
    'tabs',
    item({ label: TEXT, content: PANEL }, ['label', 'content']),
  ),
  WidgetCarousel: widget(
    'carousel',
    { initialIndex: int(0), wrap: en('wrap', 'clamp', 'unknown'), autoplay: BOOL },
    'items',
    item({ content: PANEL }, ['content']),
  ),
  WidgetTimeline: widget(
    'timeline',
    { initiallyOpenIndex: int(0) },
    'nodes',
    item({ label: TEXT, timeLabel: TEXT, content: PANEL }, ['label', 'content']),
  ),
  WidgetProcess: widget('process', {}, 'steps', item({ label: TEXT, content: PANEL }, ['label', 'content'])),
  WidgetHotspots: widget(
    'hotspots',
    { imageAssetId: ID },
    'spots',
    item(
      { x: NUM, y: NUM, xPercent: PERCENT, yPercent: PERCENT, revealOn: en('click', 'hover'), content: PANEL },
      ['content'],
      { oneOf: [requires('x', 'y'), requires('xPercent', 'yPercent')] },
      { dependentRequired: { x: ['y'], y: ['x'], xPercent: ['yPercent'], yPercent: ['xPercent'] } },
    ),
  ),
  WidgetClickToReveal: widget(
    'clickToReveal',
    { initiallyActiveIndex: int(0) },
    'cards',
    item({ label: TEXT, content: PANEL }, ['label', 'content']),
  ),
  WidgetAccordion: widget(
    'accordion',
    { allowMultipleOpen: BOOL },
    'items',
    item({ title: TEXT, initiallyExpanded: BOOL, content: PANEL }, ['title', 'content']),
  ),
  WidgetOther: extending('WidgetCommon', { family: constant('other'), nativeKind: STR1, panels: arr(PANEL) }, [
    'family',
    'nativeKind',
    'panels',
  ]),
  ContentBlock: rec(
    {
      id: ID,
      type: { enum: BLOCK_TYPES },
      nativeKind: STR,
      text: TEXT,
      headingLevel: int(1, 6),
      attribution: TEXT,
      assetId: ID,
      assetIds: uniq(ID, { minItems: 1 }),
      link: rec({ url: URIREF, slideId: ID, openInNewWindow: BOOL }, [], exactlyOne('url', 'slideId')),
      widget: ref('Widget'),
      questionId: ID,
      objects: arr(ref('SlideObject')),
      blocks: arr(ref('ContentBlock')),
      canvas: rec({ width: NUMPOS, height: NUMPOS }, ['width', 'height']),
      column: en('full', 'inset', 'left', 'right'),
      spacing: rec({ topPx: NUM0, bottomPx: NUM0 }),
      mediaSize: {
        ...rec({
          widthPercent: { type: 'number', exclusiveMinimum: 0, maximum: 100 },
          align: en('left', 'center', 'right'),
          maxHeightPx: NUMPOS,
          narrow: en('full', 'keep'),
        }),
        minProperties: 1,
      },
      background: ref('Background'),
      sourceRef: SR,
      vendorExtensions: VE,
    },
    ['id', 'type'],
    whenPresent('mediaSize', { properties: { type: en('image', 'gallery', 'video', 'media') } }),
    when('type', ['heading', 'text', 'quote', 'list', 'statement'], requires('text')),
    when('type', ['image', 'media', 'attachment'], requires('assetId')),
    when('type', 'gallery', requires('assetIds')),
    when('type', ['video', 'videoGrid'], {
      required: ['objects'],
      properties: { objects: { minItems: 1, items: { properties: { type: constant('video') } } } },
    }),
    when('type', 'video', { properties: { objects: { maxItems: 1 } } }),
    when('type', 'embed', { required: ['link'], properties: { link: requires('url') } }),
    when('type', 'button', requires('text')),
    when('type', 'widget', requires('widget')),
    when('type', 'question', requires('questionId')),
    when('type', 'objects', requires('objects')),
    when('type', 'other', requires('nativeKind')),
    whenPresent('headingLevel', { properties: { type: constant('heading') } }),
    whenPresent('canvas', { properties: { type: constant('objects') } }),
    when('type', 'container', requires('blocks'), forbid('blocks')),
  ),
};
