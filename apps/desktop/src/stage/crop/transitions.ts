// The words the ribbon and the shell use for slide transitions.

export const TRANSITION_EFFECT_LABELS: Readonly<Record<string, string>> = {
  none: 'None',
  fade: 'Fade',
  push: 'Push',
  wipe: 'Wipe',
  cover: 'Cover',
  uncover: 'Uncover',
  zoom: 'Zoom',
  morph: 'Morph',
  other: 'This transition',
};

export const TRANSITION_DIRECTION_LABELS: Readonly<Record<string, string>> = {
  left: 'Left',
  right: 'Right',
  up: 'Up',
  down: 'Down',
};

const DIRECTED = ['push', 'wipe', 'cover', 'uncover'];

/** An effect's label; an effect this program does not name reads "This transition". */
export function transitionLabel(effect: string | undefined | null): string {
  return TRANSITION_EFFECT_LABELS[effect ?? 'none'] ?? TRANSITION_EFFECT_LABELS.other!;
}

export function directionLabel(direction: string): string | undefined {
  return TRANSITION_DIRECTION_LABELS[direction];
}

export function takesDirection(effect: string | undefined | null): boolean {
  return DIRECTED.includes(effect ?? '');
}
