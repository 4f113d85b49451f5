// "Find a setting" entries of the slide panel; transitions live on the ribbon's Transitions tab.
import type { SettingEntry } from '../find-setting';

const entry = (
  id: string,
  label: string,
  synonyms: string[],
  section?: string,
  extra: Partial<SettingEntry> = {},
): SettingEntry => ({
  id,
  label,
  synonyms,
  scope: 'slide',
  tab: 'properties',
  ...(section ? { section } : {}),
  ...extra,
});
const transition = (id: string, label: string, synonyms: string[], group: string, command: string, focus?: string) =>
  ({
    id,
    label,
    synonyms,
    scope: 'slide',
    section: `ribbon Transitions › "${group}"`,
    ribbon: { tab: 'Transitions', group, command, ...(focus ? { focus } : {}) },
  }) satisfies SettingEntry;

export const SLIDE_SETTINGS: SettingEntry[] = [
  entry('slide.bulk-duration', 'Timeline length for selected slides', ['bulk timing', 'several slides'], undefined, {
    slideNote: 'two or more selected slides',
  }),
  entry('slide.title', 'Slide title', ['slide name', 'rename slide', 'title'], 'Slide', {
    selector: '[data-setting="slide-title"]',
  }),
  entry('slide.duration', 'Timeline length', ['slide duration', 'slide length', 'how long', 'seconds'], 'Slide'),
  entry(
    'slide.narration',
    'Narration',
    ['voice over', 'voiceover', 'slide audio', 'add audio', 'narrator', 'replace narration'],
    'Slide',
  ),
  entry('slide.advance', 'Advance', ['auto advance', 'next slide automatically', 'advance by learner'], 'Slide'),
  entry('slide.revisit', 'When revisiting', ['resume', 'reset slide', 'revisit', 'saved state'], 'Slide'),
  entry(
    'slide.layout',
    'Slide layout',
    ['layout', 'master', 'reset to layout', 'two columns', 'picture and caption'],
    'Slide',
    { slideNote: 'slides on a fixed canvas' },
  ),
  transition(
    'slide.transition',
    'Transition effect',
    ['transition', 'fade', 'push', 'wipe', 'cover', 'uncover', 'zoom', 'slide animation'],
    'Transition to this slide',
    'transitions',
  ),
  transition(
    'slide.transition-direction',
    'Transition direction',
    ['effect direction', 'effect options', 'from left', 'from right'],
    'Effect',
    'transition-effect',
  ),
  transition(
    'slide.transition-duration',
    'Transition duration',
    ['transition speed', 'transition length'],
    'Timing',
    'transition-duration',
  ),
  transition(
    'slide.transition-apply-all',
    'Apply transition to all slides',
    ['same transition everywhere'],
    'Timing',
    'transition-apply-all',
    '[data-ribbon-command="transition-apply-all"]',
  ),
  entry(
    'slide.blocks',
    'Flow and block layout',
    ['blocks', 'add block', 'flow layout', 'responsive blocks', 'switch to blocks'],
    'Blocks',
  ),
  entry(
    'slide.block-image-size',
    'Image size and alignment',
    [
      'image size',
      'smaller image',
      'resize image',
      'picture width',
      'align image',
      'centre image',
      'max height',
      'tall photo',
    ],
    'Blocks',
    { slideNote: 'image, gallery or video blocks on block slides' },
  ),
  entry(
    'slide.question',
    'Question',
    ['answers', 'choices', 'correct answer', 'feedback', 'points', 'attempts', 'quiz question', 'prompt'],
    'Question',
    { slideNote: 'question slides' },
  ),
  entry('slide.random-draw', 'Random question draw', ['question bank', 'pool', 'draw count'], 'Question', {
    slideNote: 'random-draw question slides',
  }),
  entry(
    'slide.results',
    'Results',
    ['quiz results', 'passing score', 'review quiz', 'retry quiz', 'score'],
    'Results',
    {
      slideNote: 'results slides',
    },
  ),
  entry(
    'slide.accessibility',
    'Focus order',
    ['reading order', 'tab order', 'accessibility', 'missing alt text', 'screen reader order'],
    'Accessibility',
  ),
];
