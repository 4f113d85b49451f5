// The settings registry "Find a setting" searches, part by part in a fixed order; panels add their rows.
import type { SettingEntry } from './find-setting';
import { ANIMATION_SETTINGS } from '../animation/settings';
import { INTERACTION_SETTINGS } from './triggers/vocabulary';

export const REGISTRY_PARTS = ['text', 'object', 'animation', 'states', 'interactions', 'slide', 'course'] as const;
export type RegistryPart = (typeof REGISTRY_PARTS)[number];

const parts: Record<RegistryPart, SettingEntry[]> = {
  text: [],
  object: [],
  animation: ANIMATION_SETTINGS,
  states: [],
  interactions: INTERACTION_SETTINGS,
  slide: [],
  course: [],
};

export function setRegistryPart(part: RegistryPart, entries: SettingEntry[]): void {
  parts[part] = entries;
}

export function settingsRegistry(): SettingEntry[] {
  return REGISTRY_PARTS.flatMap((p) => parts[p]);
}
