// "Find a setting" entries of the animation view.
import type { SettingEntry } from '../inspector/find-setting';

const entry = (id: string, label: string, synonyms: string[], selector: string): SettingEntry => ({
  id,
  label,
  synonyms,
  scope: 'object',
  tab: 'animation',
  section: 'Animation',
  selector,
});

export const ANIMATION_SETTINGS: SettingEntry[] = [
  entry(
    'animation.entrance',
    'Entrance animation',
    ['animate in', 'fly in', 'fade in', 'appear', 'entry'],
    '[data-setting="animation.entrance"]',
  ),
  entry(
    'animation.exit',
    'Exit animation',
    ['animate out', 'fly out', 'fade out', 'disappear'],
    '[data-setting="animation.exit"]',
  ),
  entry(
    'animation.emphasis',
    'Emphasis animation',
    ['pulse', 'grow', 'spin', 'emphasis'],
    '[data-setting="animation.emphasis"]',
  ),
  entry(
    'animation.motion',
    'Motion path',
    ['move along path', 'path animation', 'motion'],
    '[data-setting="animation.motion"]',
  ),
  entry(
    'animation.timing',
    'Timing',
    ['appears at', 'start time', 'duration', 'delay', 'shows for', 'timeline'],
    '[data-timing-field="start"]',
  ),
];
