// Checked, typed views of course parts. Code that knows which kind it handles reads the part through
// one of these instead of untyped property access; each view checks every field its type names.
import type {
  Action,
  Bounds,
  Layer,
  ObjectState,
  Question,
  Slide,
  SlideObject,
  Trigger,
  Variable,
} from './generated/types';

export type SlideObjectKind = SlideObject['type'];

/** A slide object of a known kind: id and type are checked, the other fields stay open. */
export type ObjectView<K extends SlideObjectKind = SlideObjectKind> = {
  readonly id: string;
  readonly type: K;
  [field: string]: unknown;
};

/** Every kind a slide object can have, in the format's order. */
export const SLIDE_OBJECT_KINDS: readonly SlideObjectKind[] = [
  'text',
  'image',
  'vector',
  'shape',
  'button',
  'video',
  'audio',
  'webObject',
  'table',
  'textEntry',
  'slider',
  'dial',
  'checkbox',
  'radioButton',
  'dropdown',
  'group',
  'widget',
  'other',
];

const KINDS: ReadonlySet<string> = new Set<SlideObjectKind>(SLIDE_OBJECT_KINDS);

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The object as a view of one of `kinds`, or undefined when it is not a slide object of those kinds. */
export function objectOfKind<K extends SlideObjectKind>(
  value: unknown,
  kinds: readonly K[],
): ObjectView<K> | undefined {
  if (!isRecord(value) || typeof value.id !== 'string' || typeof value.type !== 'string') return undefined;
  if (!KINDS.has(value.type) || !(kinds as readonly string[]).includes(value.type)) return undefined;
  return value as ObjectView<K>;
}

/** Any slide object, whatever its kind. */
export function slideObject(value: unknown): ObjectView | undefined {
  return objectOfKind(value, [...KINDS] as SlideObjectKind[]);
}

/** Bounds with four finite numbers, or undefined. */
export function boundsOf(value: unknown): Bounds | undefined {
  if (!isRecord(value)) return undefined;
  const { x, y, width, height } = value;
  const finite = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n);
  if (!finite(x) || !finite(y) || !finite(width) || !finite(height)) return undefined;
  return value as unknown as Bounds;
}

/** The fields of a part that no view names stay open for reading and writing. */
type Open = { [field: string]: unknown };

export type SlideView = Open & { readonly id: Slide['id'] };
export type LayerView = Open & { readonly id: Layer['id'] };
export type StateView = Open & { readonly name: ObjectState['name'] };
export type TriggerView = Open & { readonly id: Trigger['id'] };
export type ActionType = Action['type'];
export type ActionView<T extends ActionType = ActionType> = Open & { readonly type: T };
export type VariableView = Open & {
  readonly id: Variable['id'];
  readonly name: Variable['name'];
  readonly type: Variable['type'];
};
export type QuestionType = Question['type'];
export type QuestionView<T extends QuestionType = QuestionType> = Open & { readonly id: string; readonly type: T };

// Records over each union, so the compiler refuses a list that misses or invents a kind.
const ACTION_TYPE_SET: Record<ActionType, true> = {
  goToSlide: true,
  nextSlide: true,
  previousSlide: true,
  exitCourse: true,
  completeCourse: true,
  printSlide: true,
  delay: true,
  showLayer: true,
  hideLayer: true,
  showObject: true,
  hideObject: true,
  enableObject: true,
  disableObject: true,
  setState: true,
  cycleState: true,
  setVariable: true,
  playMedia: true,
  pauseMedia: true,
  stopMedia: true,
  emphasize: true,
  moveAlongPath: true,
  submitQuestion: true,
  submitQuiz: true,
  reviewQuiz: true,
  retryQuiz: true,
  executeJavaScript: true,
  openUrl: true,
  goToSection: true,
  lightboxSlide: true,
  showMediaOverlay: true,
  pauseTimeline: true,
  resumeTimeline: true,
  seekTimeline: true,
  runActionGroup: true,
  downloadAsset: true,
  if: true,
  unmapped: true,
};
const QUESTION_TYPE_SET: Record<QuestionType, true> = {
  multiple_choice: true,
  multiple_response: true,
  true_false: true,
  fill_in_blank: true,
  numeric: true,
  matching: true,
  sequence: true,
  hotspot: true,
  drag_and_drop: true,
  word_bank: true,
  categorize: true,
  likert: true,
  essay: true,
};
const VARIABLE_TYPE_SET: Record<Variable['type'], true> = { text: true, number: true, boolean: true };

/** Every action type of the format, in the format's order. */
export const ACTION_TYPES = Object.keys(ACTION_TYPE_SET) as readonly ActionType[];
/** Every question type of the format, in the format's order. */
export const QUESTION_TYPES = Object.keys(QUESTION_TYPE_SET) as readonly QuestionType[];

const withId = (value: unknown): value is Open & { id: string } => isRecord(value) && typeof value.id === 'string';
const member = <T extends string>(set: Record<T, true>, value: unknown): value is T =>
  typeof value === 'string' && Object.prototype.hasOwnProperty.call(set, value);

/** A slide: its id is checked. */
export function slideOf(value: unknown): SlideView | undefined {
  return withId(value) ? value : undefined;
}

/** A layer of a slide: its id is checked. */
export function layerOf(value: unknown): LayerView | undefined {
  return withId(value) ? value : undefined;
}

/** An object state: its name is checked. */
export function stateOf(value: unknown): StateView | undefined {
  return isRecord(value) && typeof value.name === 'string' ? (value as StateView) : undefined;
}

/** A trigger: its id is checked. */
export function triggerOf(value: unknown): TriggerView | undefined {
  return withId(value) ? value : undefined;
}

/** An action of one of `types` (any type of the format when omitted). */
export function actionOf<T extends ActionType = ActionType>(
  value: unknown,
  types?: readonly T[],
): ActionView<T> | undefined {
  if (!isRecord(value) || !member(ACTION_TYPE_SET, value.type)) return undefined;
  if (types && !(types as readonly string[]).includes(value.type)) return undefined;
  return value as ActionView<T>;
}

/** A variable: id, name and one of the format's value types are checked. */
export function variableOf(value: unknown): VariableView | undefined {
  if (!withId(value) || typeof value.name !== 'string' || !member(VARIABLE_TYPE_SET, value.type)) return undefined;
  return value as VariableView;
}

/** A question of one of `types` (any type of the format when omitted). */
export function questionOf<T extends QuestionType = QuestionType>(
  value: unknown,
  types?: readonly T[],
): QuestionView<T> | undefined {
  if (!withId(value) || !member(QUESTION_TYPE_SET, value.type)) return undefined;
  if (types && !(types as readonly string[]).includes(value.type)) return undefined;
  return value as QuestionView<T>;
}

/** The entries of a list that pass a view, in list order; anything else in the list is left out. */
export function viewsOf<V>(list: unknown, view: (value: unknown) => V | undefined): V[] {
  if (!Array.isArray(list)) return [];
  const out: V[] = [];
  for (const entry of list) {
    const seen = view(entry);
    if (seen !== undefined) out.push(seen);
  }
  return out;
}
