// What the trigger editor offers: events, actions and comparisons, in picker order.
import type { PickerGroup, PickerOption } from '../option-match';
import type { SettingEntry } from '../find-setting';

export const KEPT = '__preserved__';

const row = (value: string, label: string, group: string, description: string, keywords = ''): PickerOption => ({
  value,
  label,
  group,
  description,
  keywords: keywords === '' ? [] : keywords.split(', '),
});

export const EVENT_OPTIONS: PickerOption[] = [
  row(KEPT, 'Imported event, kept as it is', 'kept', 'Keep the event from the imported course exactly as it is.'),
  row('click', 'the learner clicks', 'learner', 'A click or tap on an object.', 'tap, press, mouse'),
  row('doubleClick', 'the learner double-clicks', 'learner', 'Two quick clicks on an object.', 'mouse'),
  row('mouseEnter', 'the mouse enters', 'learner', 'The pointer moves over an object.', 'hover, pointer, over'),
  row('mouseLeave', 'the mouse leaves', 'learner', 'The pointer moves off an object.', 'hover, pointer, out'),
  row('timelineStart', 'the timeline starts', 'timeline', 'The slide or layer starts playing.', 'begin, load, open'),
  row('timelineEnd', 'the timeline ends', 'timeline', 'The slide or layer reaches its end.', 'finish, complete'),
  row('cuePoint', 'the timeline reaches a cue point', 'timeline', 'A marked moment on the timeline.', 'marker, time'),
  row(
    'stateChanged',
    "an object's state changes",
    'objects',
    'An object changes to a state, such as Selected.',
    'look',
  ),
  row(
    'valueChanged',
    "an input's value changes",
    'objects',
    'A slider, dial or text entry changes.',
    'slider, dial, text, type',
  ),
  row(
    'lostFocus',
    'an object loses focus',
    'objects',
    'The learner leaves a text entry or control.',
    'blur, leave, tab',
  ),
  row('mediaEnded', 'media ends', 'objects', 'Audio or video plays to its end.', 'audio, video, sound, finish'),
  row(
    'objectsIntersect',
    'objects start overlapping',
    'movement',
    'An object is dragged or moved over another.',
    'drag, drop, overlap, collide',
  ),
  row(
    'intersectionEnds',
    "an object leaves another object's area",
    'movement',
    'Two overlapping objects move apart.',
    'drag, overlap',
  ),
  row(
    'objectEntersSlide',
    'an object enters the slide area',
    'movement',
    'A moving object comes into view.',
    'motion, appear',
  ),
  row(
    'objectLeavesSlide',
    'an object leaves the slide area',
    'movement',
    'A moving object goes out of view.',
    'motion, disappear',
  ),
  row('variableChanged', 'a variable changes', 'variables', 'A variable gets a new value.', 'value, number, score'),
  row('playerNext', 'the learner clicks Player Next', 'player', 'The player’s Next button.', 'navigation, forward'),
  row(
    'playerPrevious',
    'the learner clicks Player Previous',
    'player',
    'The player’s Previous button.',
    'navigation, back',
  ),
  row('playerSubmit', 'the learner clicks Player Submit', 'player', 'The player’s Submit button.', 'answer, quiz'),
];

export const EVENT_GROUPS: PickerGroup[] = [
  { key: 'kept', label: 'Kept from the import' },
  { key: 'learner', label: 'Learner' },
  { key: 'timeline', label: 'Timeline' },
  { key: 'objects', label: 'Objects' },
  { key: 'movement', label: 'Dragging and moving' },
  { key: 'variables', label: 'Variables' },
  { key: 'player', label: 'Player buttons' },
];

export const OBJECT_EVENTS = new Set([
  'click',
  'doubleClick',
  'mouseEnter',
  'mouseLeave',
  'stateChanged',
  'valueChanged',
  'lostFocus',
  'mediaEnded',
  'objectsIntersect',
  'intersectionEnds',
  'objectEntersSlide',
  'objectLeavesSlide',
]);
export const OVERLAP_EVENTS = new Set(['objectsIntersect', 'intersectionEnds']);
export const EVENT_TYPES = new Set(EVENT_OPTIONS.map((o) => o.value).filter((v) => v !== KEPT));

export const ACTION_OPTIONS: PickerOption[] = [
  row(KEPT, 'Imported action, kept as it is', 'kept', 'Keep the action from the imported course exactly as it is.'),
  row('goToSlide', 'Jump to slide', 'goTo', 'Go to a slide you choose.', 'navigate, page'),
  row('nextSlide', 'Jump to next slide', 'goTo', 'Go to the slide after this one.', 'navigate, forward'),
  row('previousSlide', 'Jump to previous slide', 'goTo', 'Go back to the slide before this one.', 'navigate, back'),
  row('goToSection', 'Jump to section', 'goTo', 'Go to the first slide of a section.', 'navigate, lesson, scene'),
  row('showLayer', 'Show layer', 'layers', 'Show a layer of this slide.', 'open, popup'),
  row('hideLayer', 'Hide layer', 'layers', 'Hide this layer or another one.', 'close, popup'),
  row('showObject', 'Show object', 'objects', 'Make an object visible.', 'visible, appear'),
  row('hideObject', 'Hide object', 'objects', 'Make an object invisible.', 'invisible, disappear'),
  row('enableObject', 'Enable object', 'objects', 'Let the learner use an object again.', 'clickable, active'),
  row('disableObject', 'Disable object', 'objects', 'Stop the learner using an object.', 'inactive, lock'),
  row(
    'setState',
    'Change state of object',
    'objects',
    'Show an object in another state, such as Selected.',
    'look, appearance',
  ),
  row(
    'setVariable',
    'Set variable',
    'variables',
    'Set, add to or switch a variable.',
    'value, number, score, count, adjust',
  ),
  row('playMedia', 'Play media', 'media', 'Start audio or video.', 'audio, video, sound, start'),
  row('pauseMedia', 'Pause media', 'media', 'Pause audio or video where it is.', 'audio, video, sound'),
  row('stopMedia', 'Stop media', 'media', 'Stop audio or video and go back to the start.', 'audio, video, sound'),
  row('submitQuestion', 'Submit question', 'quiz', 'Check the learner’s answer to a question.', 'answer, check'),
  row('submitQuiz', 'Submit quiz', 'quiz', 'Score a quiz and send the result.', 'results, score, test'),
  row('retryQuiz', 'Retry quiz', 'quiz', 'Let the learner take a quiz again.', 'reset, again, test'),
  row('reviewQuiz', 'Review quiz', 'quiz', 'Show the learner’s answers to a quiz.', 'results, test'),
  row('pauseTimeline', 'Pause timeline', 'timeline', 'Pause the slide or layer timeline.', 'stop, wait'),
  row('resumeTimeline', 'Resume timeline', 'timeline', 'Carry on playing a paused timeline.', 'play, continue'),
  row('openUrl', 'Open URL', 'advanced', 'Open a web page or file in a new window.', 'link, web, website, file'),
  row('delay', 'Delay next actions', 'timeline', 'Wait some seconds before the next action.', 'wait, pause, seconds'),
  row('printSlide', 'Print slide', 'course', 'Print the current slide.', 'paper'),
  row(
    'completeCourse',
    'Complete course',
    'course',
    'Mark the course complete, passed or failed.',
    'finish, tracking, lms, pass, fail',
  ),
  row('exitCourse', 'Exit course', 'course', 'Close the course window.', 'close, quit, leave'),
  row(
    'executeJavaScript',
    'Execute JavaScript',
    'advanced',
    'Run your own script in Preview and the published course.',
    'script, code, js, run',
  ),
];

export const ACTION_GROUPS: PickerGroup[] = [
  { key: 'kept', label: 'Kept from the import' },
  { key: 'goTo', label: 'Go to' },
  { key: 'layers', label: 'Layers' },
  { key: 'objects', label: 'Objects' },
  { key: 'variables', label: 'Variables' },
  { key: 'media', label: 'Media' },
  { key: 'quiz', label: 'Quiz' },
  { key: 'timeline', label: 'Timeline' },
  { key: 'course', label: 'Course' },
  { key: 'advanced', label: 'Advanced' },
];

export const ACTION_TYPES = new Set(ACTION_OPTIONS.map((o) => o.value).filter((v) => v !== KEPT));
export const OBJECT_TARGET_ACTIONS = new Set([
  'showObject',
  'hideObject',
  'enableObject',
  'disableObject',
  'setState',
  'playMedia',
  'pauseMedia',
  'stopMedia',
]);

export const actionLabel = (type: string) => ACTION_OPTIONS.find((o) => o.value === type)?.label ?? type;
export const eventLabel = (type: string) => EVENT_OPTIONS.find((o) => o.value === type)?.label ?? type;

export const RECENT_EVENTS_KEY = 'dm-interaction-recent-events';
export const RECENT_ACTIONS_KEY = 'dm-interaction-recent-actions';

/** The address a new "Open URL" action starts with; a reserved example domain that never reaches anyone. */
export const EXAMPLE_URL = 'https://example.com/';

export type Operator =
  'eq' | 'neq' | 'gt' | 'gte' | 'lt' | 'lte' | 'contains' | 'notContains' | 'isEmpty' | 'isNotEmpty';
export const OPERATOR_WORDS: Record<Operator, string> = {
  eq: 'is',
  neq: 'is not',
  gt: 'is more than',
  gte: 'is at least',
  lt: 'is less than',
  lte: 'is at most',
  contains: 'contains',
  notContains: 'does not contain',
  isEmpty: 'is empty',
  isNotEmpty: 'is not empty',
};
export const NO_VALUE_OPERATORS = new Set<string>(['isEmpty', 'isNotEmpty']);

export type VariableKind = 'boolean' | 'number' | 'text' | undefined;

export function operatorsFor(type: VariableKind): Operator[] {
  if (type === 'boolean') return ['eq', 'neq'];
  if (type === 'text') return Object.keys(OPERATOR_WORDS) as Operator[];
  return ['eq', 'neq', 'gt', 'gte', 'lt', 'lte'];
}

export const defaultValueFor = (type: VariableKind) => (type === 'boolean' ? 'true' : type === 'number' ? '0' : '');

export const STATE_NAMES = ['Normal', 'Hover', 'Down', 'Selected', 'Visited', 'Disabled', 'Hidden'];

export const VARIABLE_OPERATIONS: Array<{ value: string; label: string; types: VariableKind[] }> = [
  { value: 'assign', label: 'set to', types: ['boolean', 'number', 'text', undefined] },
  { value: 'toggle', label: 'switch true/false', types: ['boolean'] },
  { value: 'add', label: 'add', types: ['number'] },
  { value: 'subtract', label: 'subtract', types: ['number'] },
  { value: 'multiply', label: 'multiply by', types: ['number'] },
  { value: 'divide', label: 'divide by', types: ['number'] },
  { value: 'modulo', label: 'remainder after dividing by', types: ['number'] },
];

export const COMPLETION_OPTIONS = [
  { value: '', label: 'without changing pass/fail' },
  { value: 'completed', label: 'as completed' },
  { value: 'passed', label: 'as passed' },
  { value: 'failed', label: 'as failed' },
  { value: 'incomplete', label: 'as incomplete' },
];

export const INTERACTION_SETTINGS: SettingEntry[] = [
  {
    id: 'interactions.add',
    label: 'Add interaction',
    synonyms: ['trigger', 'add trigger', 'when clicked', 'on click', 'action', 'event', 'interactions'],
    scope: 'object',
    tab: 'triggers',
    section: 'Interactions',
    selector: '[data-trigger-add]',
  },
  {
    id: 'interactions.slide-add',
    label: 'Add slide interaction',
    synonyms: ['slide trigger', 'when the slide starts', 'timeline starts', 'slide event'],
    scope: 'slide',
    tab: 'triggers',
    section: 'Interactions',
    selector: '[data-trigger-add]',
  },
];
