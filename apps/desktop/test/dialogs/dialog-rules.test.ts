import { describe, expect, it } from 'vitest';

import { canReplace, findStatus, replacedText, type FindPreview } from '../../src/dialogs/find-replace/status';
import { authorName, changeLabel, currentPointText, historyTime, rowMove } from '../../src/dialogs/history/labels';
import {
  drawSlidePayload,
  fillForm,
  parseDrawCount,
  proposedTitle,
  titleAfterCreate,
  updatePayload,
  type Bank,
} from '../../src/dialogs/question-banks/form';

// Times below are read in a fixed zone one hour east of UTC in winter.
process.env.TZ = 'Europe/Berlin';

const place = (key: string, count: number) => ({ key, locationLabel: key, change: { count, before: 'a', after: 'b' } });
const preview = (counts: number[], skippedCount = 0): FindPreview => ({
  find: 'hello',
  places: counts.map((c, i) => place(`p${i}`, c)),
  totalCount: counts.reduce((s, c) => s + c, 0),
  skippedCount,
  warnings: [],
});

describe('find and replace status', () => {
  it.each<[string, FindPreview | undefined, string[], string | undefined, string]>([
    ['before a preview', undefined, [], undefined, 'Enter search text and activate Preview matches.'],
    ['no places', preview([]), [], undefined, 'No matches found for "hello".'],
    [
      'only matches across variable runs',
      preview([], 1),
      [],
      undefined,
      'No matches found for "hello" (1 match skipped).',
    ],
    ['two skipped', preview([], 2), [], undefined, 'No matches found for "hello" (2 matches skipped).'],
    [
      'all ticked',
      preview([2, 1]),
      ['p0', 'p1'],
      undefined,
      'Found 3 matches across 2 places; 2 of 2 (3 matches) selected for replacement.',
    ],
    [
      'one place, one match, one ticked',
      preview([1]),
      ['p0'],
      undefined,
      'Found 1 match across 1 place; 1 of 1 (1 match) selected for replacement.',
    ],
    [
      'one unticked, with skipped matches',
      preview([2, 1], 4),
      ['p1'],
      undefined,
      'Found 3 matches across 2 places; 1 of 2 (1 match) selected for replacement (4 skipped across variable runs).',
    ],
    [
      'the done text wins',
      preview([1]),
      ['p0'],
      'Replaced 3 matches across 2 places.',
      'Replaced 3 matches across 2 places.',
    ],
  ])('%s', (_, p, ticked, done, text) => {
    expect(findStatus(p, new Set(ticked), done)).toBe(text);
  });

  it('names both plural forms of the replacement count', () => {
    expect(replacedText(3, 2)).toBe('Replaced 3 matches across 2 places.');
    expect(replacedText(1, 1)).toBe('Replaced 1 match across 1 place.');
  });

  it('Replace selected needs a ticked place, a course and a writable project', () => {
    const p = preview([1, 1]);
    expect(canReplace(p, new Set(['p0']), true, false)).toBe(true);
    expect(canReplace(p, new Set(), true, false)).toBe(false);
    expect(canReplace(p, new Set(['p0']), true, true)).toBe(false);
    expect(canReplace(undefined, new Set(['p0']), true, false)).toBe(false);
  });
});

describe('question bank form rules', () => {
  const bank = (change: Partial<Bank> = {}): Bank => ({ id: 'pool-1', questionIds: [], ...change });

  it('proposes Question Bank 2 after the first bank and then Question Bank 3', () => {
    expect(proposedTitle(0)).toBe('Question Bank 1');
    expect(titleAfterCreate(0)).toBe('Question Bank 2');
    expect(titleAfterCreate(1)).toBe('Question Bank 3');
  });

  it.each<[Partial<Bank>, Partial<ReturnType<typeof fillForm>>]>([
    [{}, { title: 'pool-1', drawCount: '', slideTitle: 'Random Draw: pool-1', slideDrawCount: '', randomize: false }],
    [
      { title: 'Safety', questionIds: ['q1', 'q2', 'q3', 'q4'] },
      { slideDrawCount: '3', slideTitle: 'Random Draw: Safety' },
    ],
    [{ questionIds: ['q1', 'q2'] }, { slideDrawCount: '2' }],
    [
      { drawCount: 5, randomize: true, questionIds: ['q1'] },
      { drawCount: '5', slideDrawCount: '5', randomize: true },
    ],
  ])('fills the form from %o', (b, form) => {
    expect(fillForm(bank(b), ['quiz-1'])).toMatchObject({ ...form, quizId: 'quiz-1' });
  });

  it('a cleared draw count and an unticked randomize are removed, not set', () => {
    const b = bank({ title: 'Safety', drawCount: 4, randomize: true });
    const form = { ...fillForm(b, []), title: '  ', drawCount: '', randomize: false };
    expect(updatePayload(b, form)).toEqual({ poolId: 'pool-1', title: 'Safety', drawCount: null, randomize: null });
  });

  it.each([
    ['7', 7],
    [' 12 ', 12],
    ['3.9', 3],
    ['', null],
    ['abc', null],
  ])('draw count %j reads %s', (text, n) => {
    expect(parseDrawCount(text)).toBe(n);
  });

  it('a draw slide sends only the title, count and quiz it has', () => {
    const b = bank({ questionIds: ['q1'] });
    expect(drawSlidePayload(b, { ...fillForm(b, []), slideTitle: ' ', slideDrawCount: 'x' })).toEqual({
      poolId: 'pool-1',
    });
    expect(drawSlidePayload(b, { ...fillForm(b, ['quiz-1']) })).toEqual({
      poolId: 'pool-1',
      title: 'Random Draw: pool-1',
      drawCount: 1,
      quizId: 'quiz-1',
    });
  });
});

describe('edit history labels and times', () => {
  it.each([
    ['user', 'You'],
    ['cli', 'CLI'],
    ['assistant:claude', 'Assistant: claude'],
    ['codex', 'Assistant: codex'],
  ])('author %s is shown as %s', (author, shown) => {
    expect(authorName(author)).toBe(shown);
  });

  const names: Record<string, string> = { 'slide-1': 'Welcome', 'slide-10': 'Summary', 'obj-1': '<b>Logo</b>' };
  const nameOf = (id: string) => names[id];

  it.each([
    ['the name before the id becomes the name alone', 'Rename Welcome (slide-1)', ['slide-1'], 'Rename Welcome'],
    [
      'the id alone in parentheses becomes the name in parentheses',
      'Move slide (slide-1)',
      ['slide-1'],
      'Move slide (Welcome)',
    ],
    ['a bare id becomes the name', 'Delete slide-1', ['slide-1'], 'Delete Welcome'],
    ['the longer id first', 'Swap slide-1 and slide-10', ['slide-1', 'slide-10'], 'Swap Welcome and Summary'],
    ['a deleted item keeps its id', 'Delete slide-9', ['slide-9'], 'Delete slide-9'],
    ['markup stays text', 'Resize obj-1', ['obj-1'], 'Resize <b>Logo</b>'],
  ])('%s', (_, label, ids, shown) => {
    expect(changeLabel(label, 'user', ids, nameOf)).toBe(shown);
  });

  it('drops the leading author prefix', () => {
    expect(changeLabel('assistant:claude: Add slide', 'assistant:claude', [], nameOf)).toBe('Add slide');
  });

  const now = new Date('2024-03-10T15:00:00Z');
  it.each([
    ['2024-03-10T09:05:00Z', 'Today 10:05'],
    ['2024-03-09T22:30:00.123Z', 'Yesterday 23:30'],
    ['2024-03-10T08:00:00+02:00', 'Today 07:00'],
    ['2024-02-30T10:00:00Z', 'Time unavailable'],
    ['2024-03-10 10:00', 'Time unavailable'],
    ['yesterday', 'Time unavailable'],
  ])('%s reads %s', (time, shown) => {
    expect(historyTime(time, now, 'en-GB')).toBe(shown);
  });

  it('an older time shows a medium date with a 24-hour time', () => {
    expect(historyTime('2024-03-01T12:00:00Z', now, 'en-GB')).toBe('1 Mar 2024, 13:00');
  });

  it('with three entries and the cursor at 3, the last row is the current point and the first undoes to 1', () => {
    expect(currentPointText(3, 3)).toBe('Current point: after change 3 of 3.');
    expect(currentPointText(0, 3)).toBe('Current point: start of recorded history.');
    expect(rowMove(2, 3)).toBeUndefined();
    expect(rowMove(0, 3)).toEqual({ kind: 'undo', cursor: 1, label: 'Undo to after change 1' });
    expect(rowMove(2, 1)).toEqual({ kind: 'redo', cursor: 3, label: 'Redo to after change 3' });
  });
});
