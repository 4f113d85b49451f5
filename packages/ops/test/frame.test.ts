import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import { BatchRejectedError, InvalidOperationError, OrphanedOmissionError, UnknownEntityError } from '../src/errors';
import { clip, commitPlan, findObject, toolRefusal, toolSuccess } from '../src/builders/frame';
import { setObjectGeometry } from '../src/builders/geometry';
import { smallCourse, testValidator } from './fixtures';

describe('builder frame', () => {
  it('clips control characters and length; refuses non-text', () => {
    expect(clip('as\u0000sis\u009ftant:\u2029' + 'x'.repeat(60), 40)).toBe('assistant:' + 'x'.repeat(30));
    expect(() => clip(7, 40)).toThrow('Author and label must be text');
  });

  it('commits a plan as "<author>: <label>" and converts it for tools', () => {
    const d = smallCourse();
    const log = new OperationLog(d, { validator: testValidator });
    log.applyBatch({ author: 'user', label: 'first', ops: [] });
    const applied = commitPlan(
      { doc: d, log, author: 'assistant:\u001b[31mcodex' },
      setObjectGeometry(d, { objectId: 'a', x: 1 }),
    );
    expect(applied.batch.label).toBe('assistant:[31mcodex: Edit object bounds.x (a)');
    expect(toolSuccess(log, applied)).toEqual({
      ok: true,
      batch: { id: 'batch-1', author: 'assistant:[31mcodex', label: 'assistant:[31mcodex: Edit object bounds.x (a)' },
      changed: ['a'],
      warnings: [],
      summary: 'Edit object bounds.x (a)',
    });
  });

  it('finds an id present on two slides on the first slide when none is named', () => {
    const d = smallCourse();
    d.slides[1].objects.push({ id: 'dup', type: 'shape', bounds: { x: 0, y: 0, width: 1, height: 1 }, shape: {} });
    d.slides[0].objects.push({ id: 'dup', type: 'shape', bounds: { x: 0, y: 0, width: 1, height: 1 }, shape: {} });
    expect(findObject(d, 'dup').target).toEqual({ type: 'object', id: 'dup', slideId: 's1' });
    expect(findObject(d, 'dup', 's2').target.slideId).toBe('s2');
  });
});

describe('tool refusals', () => {
  it.each([
    [
      new BatchRejectedError([
        { path: '', message: 'first', hint: 'Try: one.' },
        { path: '/x', message: 'second', hint: 'Try: two.' },
      ]),
      { ok: false, error: 'That change was not applied: first; /x: second', hint: 'Try: one.' },
    ],
    [
      new UnknownEntityError({ type: 'slide', id: 'q' }),
      {
        ok: false,
        error: 'Unknown ZOZ entity {"type":"slide","id":"q"}',
        hint: 'Try: call get_outline to list valid slideId values in this course.',
      },
    ],
    [
      new UnknownEntityError({ type: 'trigger', id: 'q' }, 'gone Try: look again.'),
      { ok: false, error: 'Unknown ZOZ entity {"type":"trigger","id":"q"}: gone', hint: 'Try: look again.' },
    ],
    [
      new UnknownEntityError({ type: 'variable', id: 'q' }),
      {
        ok: false,
        error: 'Unknown ZOZ entity {"type":"variable","id":"q"}',
        hint: 'Try: call get_outline or get_slide to verify the entity id before retrying.',
      },
    ],
    [
      new OrphanedOmissionError(2, '/a', '/a'),
      { ok: false, hint: 'Try: remove the attached omission in the same batch as its construct, or keep both.' },
    ],
    [
      new InvalidOperationError('Name too long. Try: use a shorter name.'),
      { ok: false, error: 'Name too long.', hint: 'Try: use a shorter name.' },
    ],
    [
      new InvalidOperationError('Name too long. try: Use a shorter name.'),
      { ok: false, error: 'Name too long.', hint: 'Try: try: Use a shorter name.' },
    ],
    [
      new Error('duplicate id "x"'),
      {
        ok: false,
        error: 'duplicate id "x"',
        hint: 'Try: choose a document-wide unique id and update its references together.',
      },
    ],
    [
      new Error('bad\u0007 thing'),
      {
        ok: false,
        error: 'bad  thing',
        hint: 'Try: correct the value at this pointer to satisfy the ZOZ schema and semantic rules.',
      },
    ],
  ])('%s', (error, expected) => {
    expect(toolRefusal(error)).toMatchObject(expected);
  });
});
