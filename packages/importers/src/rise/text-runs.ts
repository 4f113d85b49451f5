// The text runs of Rise course data: every authored text field of a lesson or block, as plain text.
import type { Json } from './context.js';
import { riseHtmlPlain } from './html.js';

/** Fields that hold text the author wrote for learners to read. */
const TEXT_FIELDS = new Set([
  'title',
  'heading',
  'paragraph',
  'description',
  'caption',
  'feedback',
  'feedbackCorrect',
  'feedbackIncorrect',
  'correctFeedback',
  'incorrectFeedback',
  'matchTitle',
  'label',
  'date',
  'name',
  'text',
  'question',
]);

/** Branches that hold player data, media descriptors and character artwork rather than text. */
const SKIPPED = new Set([
  'settings',
  'media',
  'character',
  'poses',
  'filters',
  'image',
  'avatar',
  'background',
  'backgroundImage',
  'l10n',
]);

export function riseTextRuns(value: unknown, out: string[] = [], depth = 0): string[] {
  if (depth > 64 || value === null || typeof value !== 'object') return out;
  if (Array.isArray(value)) {
    for (const member of value) riseTextRuns(member, out, depth + 1);
    return out;
  }
  const record = value as Json;
  // A question-bank draw's own title is a template of the player ("Draw 10 questions from {{title}}").
  if (typeof record.type === 'string' && record.type.toLowerCase().replace(/[_-]/g, '') === 'drawfromquestionbank')
    return riseTextRuns(record.questions, out, depth + 1);
  for (const [key, member] of Object.entries(record)) {
    if (SKIPPED.has(key)) continue;
    if (typeof member === 'string') {
      if (TEXT_FIELDS.has(key)) {
        const plain = riseHtmlPlain(member);
        if (plain) out.push(plain);
      }
    } else riseTextRuns(member, out, depth + 1);
  }
  return out;
}
