// The settings registry "Find a setting" searches, part by part in a fixed order; panels add their rows.
import type { SettingEntry } from './find-setting';
import { ANIMATION_SETTINGS } from '../animation/settings';
import { OBJECT_SETTINGS, TEXT_SETTINGS } from './object/settings';
import { SLIDE_SETTINGS } from './slide/settings';
import { STATE_SETTINGS } from './states/state-model';
import { INTERACTION_SETTINGS } from './triggers/vocabulary';

export const REGISTRY_PARTS = ['text', 'object', 'animation', 'states', 'interactions', 'slide', 'course'] as const;
export type RegistryPart = (typeof REGISTRY_PARTS)[number];

const parts: Record<RegistryPart, SettingEntry[]> = {
  text: TEXT_SETTINGS,
  object: OBJECT_SETTINGS,
  animation: ANIMATION_SETTINGS,
  states: STATE_SETTINGS,
  interactions: INTERACTION_SETTINGS,
  slide: SLIDE_SETTINGS,
  course: [],
};

export function setRegistryPart(part: RegistryPart, entries: SettingEntry[]): void {
  parts[part] = entries;
}

export function settingsRegistry(): SettingEntry[] {
  return REGISTRY_PARTS.flatMap((p) => parts[p]);
}
