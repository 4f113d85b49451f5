// The States tab's vocabulary: the eight built-in states, the add list, plain states and fill descriptions.
import type { JsonObject } from '@dunmarrow/ops';

import type { SettingEntry } from '../find-setting';

export const STATE_NAME_LIMIT = 80;
export const CUSTOM = '__custom__';
export const CUSTOM_DESCRIPTION = 'A state of your own that interactions can switch to.';
export const BLANK_NAME = 'Type a name for the new state.';

export const BUILT_IN_STATES = [
  { key: 'normal', name: 'Normal', description: 'How the object looks when nothing is happening to it.' },
  { key: 'hover', name: 'Hover', description: 'Shown while the pointer is over the object.' },
  { key: 'down', name: 'Down', description: 'Shown while the object is pressed.' },
  { key: 'selected', name: 'Selected', description: 'Shown when the object is chosen, like a ticked option.' },
  { key: 'visited', name: 'Visited', description: 'Shown after the learner has clicked the object.' },
  { key: 'focus', name: 'Focus', description: 'Shown while the keyboard focus is on the object.' },
  { key: 'disabled', name: 'Disabled', description: 'Shown when the object cannot be used; clicks are ignored.' },
  { key: 'hidden', name: 'Hidden', description: 'The object is hidden and cannot be used.' },
] as const;

const LOOK_KEYS = ['text', 'fill', 'stroke', 'shadow', 'glow', 'opacity', 'image', 'bounds', 'objects'];

export const statesOf = (o: JsonObject | undefined): JsonObject[] =>
  Array.isArray(o?.states) ? (o!.states as JsonObject[]).filter((s) => s && typeof s === 'object') : [];

/** A built-in Normal state with no look of its own shows the object's own look. */
export const isPlain = (s: JsonObject) => s.builtIn === 'normal' && !LOOK_KEYS.some((k) => s[k] !== undefined);

/** The entries of "Add a state": built-ins the object lacks, then "Custom…". */
export function addOptions(
  states: readonly JsonObject[],
): Array<{ value: string; label: string; description: string }> {
  const taken = new Set(states.map((s) => s.builtIn));
  return [
    ...BUILT_IN_STATES.filter((b) => !taken.has(b.key)).map((b) => ({
      value: b.key,
      label: b.name,
      description: b.description,
    })),
    { value: CUSTOM, label: 'Custom…', description: CUSTOM_DESCRIPTION },
  ];
}

const SLOT_NAMES: Record<string, string> = {
  dark1: 'Dark 1',
  light1: 'Light 1',
  dark2: 'Dark 2',
  light2: 'Light 2',
  accent1: 'Accent 1',
  accent2: 'Accent 2',
  accent3: 'Accent 3',
  accent4: 'Accent 4',
  accent5: 'Accent 5',
  accent6: 'Accent 6',
  hyperlink: 'Hyperlink',
  followedHyperlink: 'Followed hyperlink',
  correct: 'Correct',
  incorrect: 'Incorrect',
};

export function fillDescription(s: JsonObject): string {
  const fill = s.fill as JsonObject | undefined;
  if (!fill || typeof fill !== 'object') return 'Fill not set';
  if (fill.type === 'none') return 'No fill';
  if (fill.type === 'image') return 'Image fill';
  if (fill.type === 'solid') {
    const c = fill.color as string | JsonObject | undefined;
    if (typeof c === 'string') return c;
    if (c && typeof c === 'object' && typeof c.themeColor === 'string') return SLOT_NAMES[c.themeColor] ?? c.themeColor;
    return 'Fill not set';
  }
  return 'Gradient fill';
}

/** The swatch colour of a solid fill, resolved through the theme. */
export function swatchColour(s: JsonObject, themeColors: unknown): string | undefined {
  const fill = s.fill as JsonObject | undefined;
  if (fill?.type !== 'solid') return undefined;
  const c = fill.color as string | JsonObject | undefined;
  if (typeof c === 'string') return c;
  if (
    c &&
    typeof c === 'object' &&
    typeof c.themeColor === 'string' &&
    themeColors &&
    typeof themeColors === 'object'
  ) {
    const v = (themeColors as Record<string, unknown>)[c.themeColor];
    return typeof v === 'string' ? v : undefined;
  }
  return undefined;
}

/** The delete confirmation's first sentence, for the number of interactions that use the state. */
export function usedSentence(name: string, count: number): string {
  return count === 1
    ? `"${name}" is used by an interaction. Change or delete it first.`
    : `"${name}" is used by ${count} interactions. Change or delete them first.`;
}

export function deleteQuestion(name: string, initial: boolean): string {
  return `Delete "${name}"?${initial ? ' It is the initial state, so the object will start in its Normal state.' : ''} You can undo this.`;
}

export const STATE_SETTINGS: SettingEntry[] = [
  {
    id: 'states.list',
    label: 'Object states',
    synonyms: [
      'states',
      'hover state',
      'down state',
      'visited state',
      'disabled state',
      'selected state',
      'preview state',
    ],
    scope: 'object',
    tab: 'states',
    section: 'States',
  },
];
