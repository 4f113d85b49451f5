import { describe, expect, it } from 'vitest';
import {
  authorAction,
  authorMessage,
  findingKey,
  GUIDANCE_ROWS,
  guidanceKeys,
  isTechnical,
  lookUpGuidance,
  PROSE_RULES,
} from '../src/index.js';

describe('guidance table', () => {
  it('gives every one of the 242 keys a plain message and action', () => {
    expect(guidanceKeys).toHaveLength(242);
    expect(new Set(guidanceKeys).size).toBe(242);
    for (const [key, message, action] of GUIDANCE_ROWS) {
      expect(message.trim(), key).not.toBe('');
      expect(action.trim(), key).not.toBe('');
      expect(isTechnical(message), `${key}: ${message}`).toBe(false);
      expect(isTechnical(action), `${key}: ${action}`).toBe(false);
    }
    expect(guidanceKeys).toContain('trigger.changeState-empty');
    expect(PROSE_RULES).toHaveLength(24);
    for (const rule of PROSE_RULES) expect(isTechnical(rule.message), rule.key).toBe(false);
  });

  it('looks rows up exactly, by leading key and by trailing tag', () => {
    expect(lookUpGuidance('  package.stale-checksum  ')?.matchedExactOrPrefix).toBe(true);
    expect(lookUpGuidance('package.stale-checksum: a/b.png')?.matchedExactOrPrefix).toBe(true);
    expect(lookUpGuidance('Zero-size box. [classic.zero-size]')?.matchedExactOrPrefix).toBe(false);
    expect(lookUpGuidance('foo.bar')).toBeUndefined();
  });
});

describe('author texts', () => {
  it.each([
    [
      { message: 'unmapped-package-parts: story/extra.xml, story/notes.xml', reason: 'unmapped' },
      'Some parts of the package file were kept as source data but are not used by the editor or the player. 2 parts were kept.',
      'No action is needed if the slides look right in Preview; if something is missing, compare the slide with the original course.',
    ],
    [
      { message: 'Text references unknown variable X. [classic.variable-reference]', reason: 'invalidSource' },
      'Text references unknown variable X.',
      'Open Variables and add the variable, or change the reference.',
    ],
    [
      {
        message: 'Storyline action kind "lightbox" has no ZOZ equivalent and was emitted as ActionUnmapped.',
        reason: 'unmapped',
      },
      'A Storyline action has no Pelmar equivalent yet. It is kept in its trigger but does nothing when the course plays.',
      'Recreate this trigger action in Triggers if the slide still needs it.',
    ],
    [
      { message: 'vendorExtensions.storyline keeps the raw data', reason: 'lossy' },
      'Some content was imported approximately and needs checking.',
      'No action needed if the slide looks right in Preview.',
    ],
    [
      { message: 'foo.bar', reason: 'ambiguous' },
      'Some source information has more than one possible meaning and needs checking.',
      'Check this item in the editor and Preview to confirm it behaves as intended.',
    ],
    [
      { message: 'story.question-prompt: prompt text is empty', reason: 'invalidSource' },
      'The question text could not be read.',
      'Select the question and type its question text in Properties.',
    ],
    [
      { message: 'The answer was guessed', reason: 'unverified', aspect: 'assessment' },
      'The answer was guessed.',
      'Check the question in Properties and set its correct answer before publishing.',
    ],
    [
      { message: 'uses some_internal thing (was-mapped)', reason: 'unsupported', aspect: 'interactions' },
      'Some source content could not be imported.',
      'Recreate this trigger action in Triggers if the slide still needs it.',
    ],
  ])('%#: %j', (finding, message, action) => {
    expect(authorMessage(finding)).toBe(message);
    expect(authorAction(finding)).toBe(action);
  });

  it('gives keys for grouping', () => {
    expect(findingKey('package.stale-checksum: x')).toBe('package.stale-checksum');
    expect(findingKey('Storyline object "a" (kind="b", accType="c") mapped to type "other"')).toBe(
      'prose:storyline-object-kind',
    );
    expect(findingKey('see slides[] for this')).toBe('prose:technical');
    expect(findingKey(' A plain note ')).toBe('A plain note');
  });

  it('runs its patterns in linear time on long hostile messages', { timeout: 60_000 }, () => {
    const long = `${'Storyline "'.repeat(50_000)}${'a'.repeat(100_000)} [${'x.'.repeat(50_000)}`;
    expect(authorMessage({ message: long, reason: 'lossy' })).toBe(long);
    expect(findingKey(long)).toBe(long.trim());
  });
});
