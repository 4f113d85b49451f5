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

/** The fields of a part that no view names stay open for reading and writing. */
type Open = { [field: string]: unknown };
/** A view keeps the caller's own record type (an ops JSON object, say) where the value has one. */
type Base<T> = [Extract<T, Open>] extends [never] ? Open : Extract<T, Open>;

/** A slide object of a known kind: id and type are checked, the other fields stay open. */
export type ObjectView<K extends SlideObjectKind = SlideObjectKind, T = unknown> = Base<T> & {
  readonly id: string;
  readonly type: K;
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
export function objectOfKind<T, K extends SlideObjectKind>(
  value: T,
  kinds: readonly K[],
): ObjectView<K, T> | undefined {
  if (!isRecord(value) || typeof value.id !== 'string' || typeof value.type !== 'string') return undefined;
  if (!KINDS.has(value.type) || !(kinds as readonly string[]).includes(value.type)) return undefined;
  return value as ObjectView<K, T>;
}

/** Any slide object, whatever its kind. */
export function slideObject<T>(value: T): ObjectView<SlideObjectKind, T> | undefined {
  return objectOfKind(value, SLIDE_OBJECT_KINDS);
}

/** Bounds with four finite numbers, or undefined. */
export function boundsOf(value: unknown): Bounds | undefined {
  if (!isRecord(value)) return undefined;
  const { x, y, width, height } = value;
  const finite = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n);
  if (!finite(x) || !finite(y) || !finite(width) || !finite(height)) return undefined;
  return value as unknown as Bounds;
}

export type SlideView<T = unknown> = Base<T> & { id: Slide['id'] };
export type LayerView<T = unknown> = Base<T> & { id: Layer['id'] };
export type StateView<T = unknown> = Base<T> & { name: ObjectState['name'] };
export type TriggerView<T = unknown> = Base<T> & { id: Trigger['id'] };
export type CuePointView<T = unknown> = Base<T> & { id: NonNullable<Slide['cuePoints']>[number]['id'] };
export type ActionType = Action['type'];
export type ActionView<A extends ActionType = ActionType, T = unknown> = Base<T> & { type: A };
export type VariableView<T = unknown> = Base<T> & {
  id: Variable['id'];
  name: Variable['name'];
  type: Variable['type'];
};
export type QuestionType = Question['type'];
export type QuestionView<Q extends QuestionType = QuestionType, T = unknown> = Base<T> & { id: string; type: Q };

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

const hasId = (value: unknown): boolean => isRecord(value) && typeof value.id === 'string';
const member = <T extends string>(set: Record<T, true>, value: unknown): value is T =>
  typeof value === 'string' && Object.prototype.hasOwnProperty.call(set, value);
// The checks above are what make these narrowings sound.
const seen = <V>(value: unknown, ok: boolean): V | undefined => (ok ? (value as V) : undefined);

/** A slide: its id is checked. */
export function slideOf<T>(value: T): SlideView<T> | undefined {
  return seen(value, hasId(value));
}

/** A layer of a slide: its id is checked. */
export function layerOf<T>(value: T): LayerView<T> | undefined {
  return seen(value, hasId(value));
}

/** An object state: its name is checked. */
export function stateOf<T>(value: T): StateView<T> | undefined {
  return seen(value, isRecord(value) && typeof value.name === 'string');
}

/** A trigger: its id is checked. */
export function triggerOf<T>(value: T): TriggerView<T> | undefined {
  return seen(value, hasId(value));
}

/** A cue point on a slide's timeline: its id is checked. */
export function cuePointOf<T>(value: T): CuePointView<T> | undefined {
  return seen(value, hasId(value));
}

/** An action of one of `types` (any type of the format when omitted). */
export function actionOf<T, A extends ActionType = ActionType>(
  value: T,
  types?: readonly A[],
): ActionView<A, T> | undefined {
  const ok = isRecord(value) && member(ACTION_TYPE_SET, value.type);
  return seen(value, ok && (!types || (types as readonly unknown[]).includes(value.type)));
}

/** A variable: id, name and one of the format's value types are checked. */
export function variableOf<T>(value: T): VariableView<T> | undefined {
  return seen(
    value,
    hasId(value) && isRecord(value) && typeof value.name === 'string' && member(VARIABLE_TYPE_SET, value.type),
  );
}

/** A question of one of `types` (any type of the format when omitted). */
export function questionOf<T, Q extends QuestionType = QuestionType>(
  value: T,
  types?: readonly Q[],
): QuestionView<Q, T> | undefined {
  const ok = hasId(value) && isRecord(value) && member(QUESTION_TYPE_SET, value.type);
  return seen(value, ok && (!types || (types as readonly unknown[]).includes((value as Open).type)));
}

/** The entries of a list that pass a view, in list order; anything else in the list is left out. */
export function viewsOf<E, V>(list: readonly E[], view: (value: E) => V | undefined): V[];
export function viewsOf<V>(list: unknown, view: (value: unknown) => V | undefined): V[];
export function viewsOf<V>(list: unknown, view: (value: unknown) => V | undefined): V[] {
  if (!Array.isArray(list)) return [];
  const out: V[] = [];
  for (const entry of list) {
    const v = view(entry);
    if (v !== undefined) out.push(v);
  }
  return out;
}

/** The first entry of a list that passes a view and the match, with its position in the list itself. */
export function findView<E, V>(
  list: readonly E[],
  view: (value: E) => V | undefined,
  match: (value: V) => boolean,
): { value: V; index: number } | undefined;
export function findView<V>(
  list: unknown,
  view: (value: unknown) => V | undefined,
  match: (value: V) => boolean,
): { value: V; index: number } | undefined;
export function findView<V>(
  list: unknown,
  view: (value: unknown) => V | undefined,
  match: (value: V) => boolean,
): { value: V; index: number } | undefined {
  if (!Array.isArray(list)) return undefined;
  for (let index = 0; index < list.length; index++) {
    const value = view(list[index]);
    if (value !== undefined && match(value)) return { value, index };
  }
  return undefined;
}
