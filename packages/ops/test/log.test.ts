import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { OperationLog } from '../src/log';
import { BatchRejectedError, InvalidOperationError, OrphanedOmissionError } from '../src/errors';
import { reduceAuthoredIds } from '../src/authored-ids';
import type { DocumentOperation } from '../src/types';
import { defaultValidator } from '../src/validator';
import { smallCourse, testValidator } from './fixtures';

let tick = 0;
const clock = () => `2026-01-01T00:00:${String(tick++ % 60).padStart(2, '0')}.000Z`;
const newLog = (d: any) => new OperationLog(d, { validator: testValidator, clock });
const obj = (id: string) => ({ type: 'object' as const, id, slideId: 's1' });
const docT = { type: 'document' as const };
const rejection = (fn: () => unknown): BatchRejectedError => {
  try {
    fn();
  } catch (e) {
    if (e instanceof BatchRejectedError) return e;
    throw e;
  }
  throw new Error('expected a refusal');
};

describe('applyBatch', () => {
  it('records, completes before/value, and undo/redo restore exact text', () => {
    const d = smallCourse();
    const log = newLog(d);
    const original = JSON.stringify(d);
    const entry = log.applyBatch({
      author: 'user',
      label: 'Move Box A',
      ops: [
        { kind: 'set', target: obj('a'), prop: ['bounds', 'x'], after: 99 },
        { kind: 'remove', target: { type: 'slide', id: 's1' }, prop: ['triggers'], index: 0 },
      ],
    });
    expect(entry.ops[0]).toMatchObject({ before: 10, after: 99 });
    expect(entry.ops[1]).toMatchObject({ value: { id: 'tr1' } });
    expect(entry.inverses[0]).toMatchObject({ kind: 'insert' });
    const applied = JSON.stringify(d);
    expect(log.revision).toBe(1);
    log.undo();
    expect(JSON.stringify(d)).toBe(original);
    log.redo();
    expect(JSON.stringify(d)).toBe(applied);
    expect(log.revision).toBe(3);
    expect(log.history()).toEqual([
      { index: 0, author: 'user', label: 'Move Box A', time: entry.t, entityIds: ['a', 's1', 'tr1'], undone: false },
    ]);
  });

  it('rolls back completely when the result has a new problem', () => {
    const d = smallCourse();
    const log = newLog(d);
    const text = JSON.stringify(d);
    const e = rejection(() =>
      log.applyBatch({
        author: 'user',
        label: 'Break',
        ops: [
          { kind: 'set', target: obj('a'), prop: ['bounds', 'x'], after: 5 },
          {
            kind: 'insert',
            target: { type: 'slide', id: 's2' },
            prop: ['objects'],
            index: 0,
            value: { id: 'b', type: 'shape' },
          },
        ],
      }),
    );
    expect(e.problems).toEqual([
      {
        path: '/slides/1/objects/0',
        message: 'duplicate id "b" (already used by entity at /slides/0/objects/1)',
        hint: 'Try: choose a document-wide unique id and update its references together.',
      },
    ]);
    expect(e.message).toBe(
      'That change was not applied: /slides/1/objects/0: duplicate id "b" (already used by entity at /slides/0/objects/1) Try: choose a document-wide unique id and update its references together.',
    );
    expect(JSON.stringify(d)).toBe(text);
    expect(log.entries).toHaveLength(0);
    expect(log.revision).toBe(0);
  });

  it('accepts a batch on a course with problems when it adds none, even when they move', () => {
    const d = smallCourse();
    d.slides[0].layers[0].hideBaseObjectIds = ['ghost'];
    const log = newLog(d);
    // Moving the slide changes the problem's position, not its identity.
    log.applyBatch({
      author: 'user',
      label: 'Reorder',
      ops: [{ kind: 'move', target: docT, prop: ['slides'], fromIndex: 0, toIndex: 1 }],
    });
    expect(d.slides[1].id).toBe('s1');
    // Adding a second dangling id is new.
    const e = rejection(() =>
      log.applyBatch({
        author: 'user',
        label: 'More',
        ops: [
          {
            kind: 'insert',
            target: { type: 'layer', id: 'L1', slideId: 's1' },
            prop: ['hideBaseObjectIds'],
            index: 1,
            value: 'ghost2',
          },
        ],
      }),
    );
    expect(e.problems.map((p) => p.message)).toEqual(['object "ghost2" does not exist']);
  });

  it.each([
    [{ author: 5, label: 'x', ops: [] }, '/: Author and label must be text Try: supply a text author and label.'],
    [{ author: 'user', label: null, ops: [] }, '/: Author and label must be text Try: supply a text author and label.'],
    [
      { author: '\u0001\u0002', label: 'x', ops: [] },
      '/: Author must contain text Try: supply a text author and label.',
    ],
    [{ author: 'user', label: 'x', ops: 'nope' }, '/: Batch ops must be an array Try: provide an array of operations.'],
    [
      { author: 'user', label: 'x', ops: [{ kind: 'set', target: obj('a'), prop: ['id'], after: 'z' }] },
      `/: Cannot mutate immutable 'id' field`,
    ],
    [
      { author: 'user', label: 'x', ops: [{ kind: 'set', target: { type: 'slide', id: 'q' }, prop: ['t'], after: 1 }] },
      '/: Unknown ZOZ entity {"type":"slide","id":"q"}: not found in doc.slides Try: use an existing ZOZ id or update/remove all referencing fields in the same batch.',
    ],
    [
      {
        author: 'user',
        label: 'x',
        ops: [{ kind: 'remove', target: { type: 'slide', id: 's1' }, prop: ['objects'], index: 1 }],
      },
      '/omissions/0/path: Operation would orphan omission[0] at path "/slides/0/objects/1" by removing "/slides/0/objects/1" without removing the omission (Hard Rule 5) Try: remove the attached omission in the same batch as its construct, or keep both.',
    ],
    [
      { author: 'user', label: 'x', ops: [{ kind: 'set', target: docT, prop: ['title'], after: 3 }] },
      '/title: must be string {"type":"string"} Try: correct the value at this pointer',
    ],
  ])('refuses %j', (batch, start) => {
    const d = smallCourse();
    const text = JSON.stringify(d);
    const e = rejection(() => newLog(d).applyBatch(batch as never));
    expect(e.message.startsWith(`That change was not applied: ${start}`)).toBe(true);
    expect(JSON.stringify(d)).toBe(text);
  });

  it('accepts removing a construct and its omission in one batch', () => {
    const d = smallCourse();
    const log = newLog(d);
    log.applyBatch({
      author: 'user',
      label: 'Delete b',
      ops: [
        { kind: 'remove', target: { type: 'slide', id: 's1' }, prop: ['objects'], index: 1 },
        { kind: 'remove', target: docT, prop: ['omissions'], index: 0 },
      ],
    });
    expect(d.omissions).toEqual([{ path: '/slides/1', reason: 'unmapped', message: 'second slide' }]);
    log.undo();
    expect(JSON.stringify(d)).toBe(JSON.stringify(smallCourse()));
  });

  it('clips authors and labels rather than refusing them', () => {
    const d = smallCourse();
    const entry = newLog(d).applyBatch({
      author: 'a'.repeat(50),
      label: 'L\u0007abel\u2028' + 'x'.repeat(200),
      ops: [],
    });
    expect(entry.author).toBe('a'.repeat(40));
    expect(entry.label).toBe('Label' + 'x'.repeat(115));
    // A surrogate pair that would cross the limit is left out whole.
    const e2 = newLog(smallCourse()).applyBatch({ author: 'b'.repeat(39) + '😀', label: 'x', ops: [] });
    expect(e2.author).toBe('b'.repeat(39));
  });

  it('keeps the values it records apart from the document, through undo and redo', () => {
    const d = smallCourse();
    const log = newLog(d);
    const given = { x: 1, y: 2, width: 3, height: 4 };
    const slide = { id: 's9', kind: 'content', layout: 'fixed', title: 'Nine', objects: [] };
    const entry = log.applyBatch({
      author: 'user',
      label: 'Values',
      ops: [
        { kind: 'set', target: obj('a'), prop: ['bounds'], after: given },
        { kind: 'insert', target: docT, prop: ['slides'], index: 1, value: slide },
      ],
    });
    const recorded = () => [entry.ops[0]!, entry.inverses[1]!, entry.ops[1]!, entry.inverses[0]!] as any[];
    const held = () => [d.slides[0].objects[0].bounds, d.slides[1]];
    const apart = () => {
      const [setOp, setInverse, insertOp, insertInverse] = recorded();
      for (const value of [given, slide, ...held()])
        for (const kept of [setOp.after, setInverse.before, insertOp.value, insertInverse.value])
          expect(kept).not.toBe(value);
    };
    apart();
    held()[0].x = 50;
    held()[1].title = 'Changed';
    expect(recorded()[0].after).toEqual(given);
    expect(recorded()[1].before).toEqual(given);
    expect(recorded()[3].value).toEqual(slide);
    log.undo();
    log.redo();
    apart();
    expect(held()).toEqual([given, slide]);
  });
});

describe('undo, redo and authored ids', () => {
  const addSlide = (log: OperationLog, d: any) => {
    const id = log.nextAuthoredId(d, 'slide');
    log.applyBatch({
      author: 'user',
      label: `Add ${id}`,
      ops: [
        {
          kind: 'insert',
          target: docT,
          prop: ['slides'],
          index: d.slides.length,
          value: { id, kind: 'content', layout: 'fixed' },
        },
      ],
    });
    return id;
  };

  it('retires ids of a dropped redo tail', () => {
    const d = smallCourse();
    d.slides.push({ id: 'new-slide-6', kind: 'content', layout: 'fixed' });
    const log = newLog(d);
    expect(addSlide(log, d)).toBe('new-slide-7');
    log.undo();
    expect(log.nextAuthoredId(d, 'slide')).toBe('new-slide-8');
    expect(log.issuedIdsOutsideHistory()).toEqual(['new-slide-7']);
    log.applyBatch({
      author: 'user',
      label: 'Other',
      ops: [{ kind: 'set', target: docT, prop: ['title'], after: 'T' }],
    });
    expect(log.entries).toHaveLength(1);
    expect([...log.retiredIds]).toEqual(['new-slide-7']);
    expect(addSlide(log, d)).toBe('new-slide-8');
    expect(reduceAuthoredIds(['new-slide-7', 'new-slide-10', 'new-cue-point-3', 'new-cue-point-12', 'other'])).toEqual([
      'new-cue-point-12',
      'new-slide-10',
    ]);
  });

  it('undoLast checks the author of the top entry', () => {
    const d = smallCourse();
    const log = newLog(d);
    log.transaction('Import', [{ kind: 'set', target: docT, prop: ['title'], after: 'T' }]);
    expect(() => log.undoLast({ author: 'assistant:claude' })).toThrow(
      new InvalidOperationError('A later change by user sits on top; undo that first'),
    );
    expect(log.undoLast({ author: 'user' })?.label).toBe('Import');
    expect(log.undoLast({ author: 'user' })).toBeNull();
    expect(log.canUndo()).toBe(false);
    expect(log.canRedo()).toBe(true);
  });

  it('refuses an undo that would add a problem and leaves everything as it was', () => {
    const d = smallCourse();
    const log = newLog(d);
    log.applyBatch({
      author: 'user',
      label: 'Remove a2',
      ops: [{ kind: 'remove', target: { type: 'slide', id: 's2' }, prop: ['objects'], index: 0 }],
    });
    // An untracked change reuses the removed id, so bringing a2 back would duplicate it.
    d.slides[0].objects.push({ id: 'a2', type: 'shape' });
    log.bindDocument(d);
    const text = JSON.stringify(d);
    expect(() => log.undo()).toThrow(BatchRejectedError);
    expect(JSON.stringify(d)).toBe(text);
    expect(log.cursor).toBe(1);
    expect(log.revision).toBe(1);
  });

  it('undo and redo move between checked states without checking the course again, yet refuse a problem coming back', () => {
    let checks = 0;
    const counting = {
      validateDocument: (doc: unknown) => (checks++, testValidator.validateDocument(doc)),
      checkSemantics: (doc: unknown) => (checks++, testValidator.checkSemantics(doc)),
    };
    const d = smallCourse();
    // A duplicate id the course already had when it was opened.
    d.slides[0].objects.push({ ...d.slides[0].objects[0], bounds: { x: 1, y: 1, width: 5, height: 5 } });
    const log = new OperationLog(d, { validator: counting, clock });
    log.applyBatch({
      author: 'user',
      label: 'Move',
      ops: [{ kind: 'set', target: obj('b'), prop: ['bounds', 'x'], after: 7 }],
    });
    const moved = JSON.stringify(d);
    checks = 0;
    log.undo();
    log.redo();
    log.undo();
    log.redo();
    expect(checks).toBe(0);
    expect(JSON.stringify(d)).toBe(moved);

    const last = d.slides[0].objects.length - 1;
    log.applyBatch({
      author: 'user',
      label: 'Remove the copy',
      ops: [{ kind: 'remove', target: { type: 'slide', id: 's1' }, prop: ['objects'], index: last }],
    });
    const fixed = JSON.stringify(d);
    expect(() => log.undo()).toThrow(BatchRejectedError);
    expect(JSON.stringify(d)).toBe(fixed);
    expect(log.cursor).toBe(2);
  });

  it('moves and sizes objects without checking the course again, and checks every other change', () => {
    let checks = 0;
    const real = defaultValidator();
    const counting = {
      validateDocument: (doc: unknown) => (checks++, real.validateDocument(doc)),
      checkSemantics: (doc: unknown) => (checks++, real.checkSemantics(doc)),
    };
    const d = smallCourse();
    const log = new OperationLog(d, { validator: counting, clock });
    const set = (prop: string[], after: unknown) => () =>
      log.applyBatch({ author: 'user', label: 'Change', ops: [{ kind: 'set', target: obj('a'), prop, after }] });
    set(['name'], 'Primed')();
    const cases: Array<[string, () => unknown, 'unchecked' | 'checked' | 'refused']> = [
      ['a move', set(['bounds', 'x'], 12), 'unchecked'],
      ['a resize', set(['bounds', 'width'], 0), 'unchecked'],
      ['a negative width', set(['bounds', 'width'], -5), 'refused'],
      ['a position that is not a number', set(['bounds', 'y'], '7'), 'refused'],
      ['a rename', set(['name'], 'Box'), 'checked'],
    ];
    for (const [what, run, outcome] of cases) {
      checks = 0;
      const before = JSON.stringify(d);
      if (outcome === 'refused') {
        expect(() => run(), what).toThrow(BatchRejectedError);
        expect(JSON.stringify(d), what).toBe(before);
      } else run();
      expect(checks > 0, what).toBe(outcome !== 'unchecked');
    }
    expect(d.slides[0].objects.find((o: { id: string }) => o.id === 'a').bounds).toMatchObject({ x: 12, width: 0 });
  });

  it('needs a bound document', () => {
    const log = new OperationLog(undefined, { validator: testValidator });
    expect(() => log.applyBatch({ author: 'u', label: 'l', ops: [] })).toThrow(
      'OperationLog has no bound document; pass doc to constructor, bindDocument(doc), or the method call',
    );
  });

  it('transaction checks that omission paths still resolve', () => {
    const d = smallCourse();
    const log = newLog(d);
    expect(() =>
      log.transaction('x', [
        { kind: 'set', target: { type: 'slide', id: 's1' }, prop: ['objects'], after: [d.slides[0].objects[0]] },
      ]),
    ).toThrow(OrphanedOmissionError);
    expect(log.entries).toHaveLength(0);
    const entry = log.transaction(d, 'cb', ({ apply }: any) => {
      apply({ kind: 'set', target: docT, prop: ['title'], after: 'A' });
      return [{ kind: 'set', target: docT, prop: ['title'], after: 'B' }];
    });
    expect(entry.ops.map((o: any) => o.after)).toEqual(['A', 'B']);
    expect(entry.author).toBeUndefined();
  });

  it('random batches undo to the same text and redo to the applied text', () => {
    const opArb = fc.oneof(
      fc.record({
        k: fc.constant('set'),
        key: fc.constantFrom('name', 'note'),
        v: fc.option(fc.string({ maxLength: 4 }), { nil: undefined }),
      }),
      fc.record({ k: fc.constant('ins'), i: fc.nat(10), v: fc.integer() }),
      fc.record({ k: fc.constant('rem'), i: fc.nat(10) }),
      fc.record({ k: fc.constant('mov'), i: fc.nat(10), j: fc.nat(10) }),
    );
    fc.assert(
      fc.property(fc.array(fc.array(opArb, { maxLength: 5 }), { maxLength: 6 }), (batches) => {
        const d = smallCourse();
        d.slides[1].objects[0].nums = [1, 2];
        const log = newLog(d);
        const texts = [JSON.stringify(d)];
        for (const batch of batches) {
          const shadow = JSON.parse(JSON.stringify(d.slides[1].objects[0].nums));
          const ops: DocumentOperation[] = [];
          const t = { type: 'object' as const, id: 'a2', slideId: 's2' };
          for (const s of batch as any[]) {
            if (s.k === 'set') ops.push({ kind: 'set', target: t, prop: [s.key], after: s.v });
            else if (s.k === 'ins') {
              const i = s.i % (shadow.length + 1);
              shadow.splice(i, 0, s.v);
              ops.push({ kind: 'insert', target: t, prop: ['nums'], index: i, value: s.v });
            } else if (shadow.length > 0 && s.k === 'rem') {
              const i = s.i % shadow.length;
              shadow.splice(i, 1);
              ops.push({ kind: 'remove', target: t, prop: ['nums'], index: i });
            } else if (shadow.length > 0) {
              const f = s.i % shadow.length,
                to = s.j % shadow.length;
              shadow.splice(to, 0, shadow.splice(f, 1)[0]);
              ops.push({ kind: 'move', target: t, prop: ['nums'], fromIndex: f, toIndex: to });
            }
          }
          log.applyBatch({ author: 'user', label: 'b', ops });
          texts.push(JSON.stringify(d));
        }
        for (let i = texts.length - 1; i > 0; i--) {
          log.undo();
          expect(JSON.stringify(d)).toBe(texts[i - 1]);
        }
        for (let i = 1; i < texts.length; i++) {
          log.redo();
          expect(JSON.stringify(d)).toBe(texts[i]);
        }
      }),
      { numRuns: 80 },
    );
  });
});

describe('JSON Lines', () => {
  const build = () => {
    const d = smallCourse();
    const start = JSON.parse(JSON.stringify(d));
    const log = newLog(d);
    log.applyBatch({
      author: 'user',
      label: 'Delete b with omission and rename',
      ops: [
        { kind: 'set', target: obj('a'), prop: ['name'] },
        { kind: 'remove', target: { type: 'slide', id: 's1' }, prop: ['objects'], index: 1 },
        { kind: 'remove', target: docT, prop: ['omissions'], index: 0 },
      ],
    });
    log.applyBatch({
      author: 'assistant:codex',
      label: 'Title',
      ops: [{ kind: 'set', target: docT, prop: ['title'], after: 'New' }],
    });
    return { d, start, log };
  };

  it('writes the documented line shape with inverse metadata in inverse order', () => {
    const { log } = build();
    const lines = log.toJSONL().split('\n');
    expect(lines).toHaveLength(3);
    expect(lines[2]).toBe('');
    const first = JSON.parse(lines[0]!);
    expect(Object.keys(first)).toEqual(['t', 'label', 'ops', 'author', 'inverseMetadata']);
    expect(Object.keys(first.ops[0])).toEqual(['kind', 'target', 'prop', 'before']);
    // Element r belongs to operation n-1-r.
    expect(first.inverseMetadata).toEqual([
      null,
      { unshiftedOmissionIndices: [0] },
      { keyOrder: ['id', 'type', 'name', 'bounds', 'shape'] },
    ]);
    expect(JSON.parse(lines[1]!).inverseMetadata).toBeUndefined();
    log.undo();
    log.undo();
    expect(log.toJSONL()).toBe('');
    expect(log.toJSONL({ includeRedo: true, fromIndex: 1 }).split('\n')).toHaveLength(2);
  });

  it('load mode round-trips multi-operation batches and undoes them exactly', () => {
    const { d, start, log } = build();
    const text = log.toJSONL();
    const loaded = OperationLog.fromJSONL(text, { currentDoc: d, validator: testValidator });
    expect(loaded.toJSONL()).toBe(text);
    expect(loaded.cursor).toBe(2);
    loaded.undo();
    loaded.undo();
    expect(JSON.stringify(d)).toBe(JSON.stringify(start));
  });

  it('load mode entries stay as read while the restored values are edited in the document', () => {
    const { d, log } = build();
    const text = log.toJSONL();
    const loaded = OperationLog.fromJSONL(text, { currentDoc: d, validator: testValidator });
    loaded.undo();
    loaded.undo();
    // Undo put b, its omission and a's name back; edit each inside the document.
    const [a, b] = d.slides[0].objects;
    b.bounds.x = 999;
    a.name = 'Edited';
    d.omissions[0].path = '/slides/0/objects/1/name';
    expect(loaded.toJSONL({ includeRedo: true })).toBe(text);
    const edited = JSON.stringify(d);
    loaded.redo();
    loaded.redo();
    loaded.undo();
    loaded.undo();
    expect(JSON.stringify(d)).toBe(edited);
    expect(loaded.toJSONL({ includeRedo: true })).toBe(text);
  });

  it('replay mode rebuilds the document into the same object', () => {
    const { d, start, log } = build();
    const text = log.toJSONL();
    const target = JSON.parse(JSON.stringify(start));
    const replayed = OperationLog.fromJSONL(text, { replayOn: target, validator: testValidator });
    expect(JSON.stringify(target)).toBe(JSON.stringify(d));
    expect(replayed.toJSONL()).toBe(text);
    replayed.undo();
    replayed.undo();
    expect(JSON.stringify(target)).toBe(JSON.stringify(start));
  });

  it('reads blank lines and CRLF the same and numbers lines without them', () => {
    const { log } = build();
    const [a, b] = log.toJSONL().trim().split('\n');
    const loaded = OperationLog.fromJSONL(`${a}\r\n\r\n   \n${b}\n`, { validator: testValidator });
    expect(loaded.entries).toHaveLength(2);
    expect(() => OperationLog.fromJSONL(`${a}\n\n{oops\n`)).toThrow(/^Invalid JSON on JSONL line 2: /);
  });

  it('reads values nested to the limit and refuses deeper ones, whatever the list nesting', () => {
    const nested = (objects: number, lists: number) => {
      let value: unknown = 1;
      for (let i = 0; i < objects; i++) value = { d: value };
      for (let i = 0; i < lists; i++) value = [value];
      return value;
    };
    const line = (after: unknown) =>
      JSON.stringify({
        t: '2026-01-01T00:00:00.000Z',
        label: 'Deep',
        ops: [{ kind: 'set', target: docT, prop: ['x'], after }],
      });
    // The operation itself is one object level; its value adds the rest.
    const loaded = OperationLog.fromJSONL(line(nested(259, 500)), { validator: testValidator });
    expect(JSON.stringify(loaded.entries[0]!.ops[0]).length).toBeGreaterThan(259 * 6);
    expect(() => OperationLog.fromJSONL(line(nested(260, 3)), { validator: testValidator })).toThrow(/on JSONL line 1/);
  });

  it.each([
    ['lists past a thousand around the objects', 0, 1500, 259, true],
    ['lists past a thousand around one object too many', 0, 1500, 260, false],
    ['objects around lists past a thousand', 200, 1500, 59, true],
    ['objects around lists past a thousand, one too many', 200, 1500, 60, false],
  ])('reads history values nesting %s by depth alone', (_name, outside, lists, inside, readable) => {
    let value: unknown = 1;
    for (let i = 0; i < inside; i++) value = { d: value };
    for (let i = 0; i < lists; i++) value = [value];
    for (let i = 0; i < outside; i++) value = { d: value };
    const text = JSON.stringify({
      t: '2026-01-01T00:00:00.000Z',
      label: 'Deep',
      ops: [{ kind: 'set', target: docT, prop: ['x'], after: value }],
    });
    const read = () => OperationLog.fromJSONL(text, { validator: testValidator });
    if (readable) expect(read().entries[0]!.ops[0]).toMatchObject({ kind: 'set', prop: ['x'] });
    else expect(read).toThrow(/on JSONL line 1/);
  });

  it('replay refuses a tampered line', () => {
    const { start, log } = build();
    const lines = log.toJSONL().trim().split('\n');
    const first = JSON.parse(lines[0]!);
    first.inverseMetadata[1].unshiftedOmissionIndices = [1];
    const tampered = [JSON.stringify(first), lines[1]].join('\n');
    expect(() =>
      OperationLog.fromJSONL(tampered, { replayOn: JSON.parse(JSON.stringify(start)), validator: testValidator }),
    ).toThrow('Inverse metadata does not match replayed operations. Try: restore an untampered history file.');
  });

  const line = (extra: object) =>
    JSON.stringify({
      t: 't',
      label: 'l',
      ops: [
        { kind: 'set', target: { type: 'document' }, prop: ['title'], after: 'x' },
        { kind: 'remove', target: { type: 'document' }, prop: ['slides'], index: 0, value: { id: 's' } },
      ],
      ...extra,
    });
  it.each([
    ['[]', 'Malformed log entry on JSONL line 2'],
    ['{"t":1,"label":"l","ops":[]}', 'Malformed log entry on JSONL line 2'],
    ['{"t":"t","label":"l","ops":[],"author":7}', 'Malformed log entry on JSONL line 2'],
    ['{"t":"t","label":"l","ops":[],"author":"\\u0001"}', 'Empty author on JSONL line 2'],
    [line({ inverseMetadata: [null] }), 'Malformed inverse metadata on JSONL line 2'],
    [line({ inverseMetadata: [null, null] }), 'Malformed inverse metadata on JSONL line 2'],
    [line({ inverseMetadata: [null, { keyOrder: ['a'] }] }), 'Malformed inverse metadata on JSONL line 2'],
    [
      line({ inverseMetadata: [{ unshiftedOmissionIndices: [1, 1] }, null] }),
      'Malformed inverse metadata on JSONL line 2',
    ],
    [
      line({ inverseMetadata: [{ unshiftedOmissionIndices: [1], keyOrder: ['a'] }, null] }),
      'Malformed inverse metadata on JSONL line 2',
    ],
    [
      line({ inverseMetadata: [{ unshiftedOmissionIndices: [-1] }, null] }),
      'Malformed inverse metadata on JSONL line 2',
    ],
    [
      JSON.stringify({
        t: 't',
        label: 'l',
        ops: [
          { kind: 'set', target: { type: 'document' }, prop: ['title'], after: 'x' },
          { kind: 'rename', target: { type: 'document' }, prop: ['title'] },
        ],
      }),
      'Unknown operation kind "rename" in operation 2 on JSONL line 2. Try: restore the history file from a copy this program wrote.',
    ],
    [
      '{"t":"t","label":"l","ops":[7]}',
      'Unknown operation kind none in operation 1 on JSONL line 2. Try: restore the history file from a copy this program wrote.',
    ],
    [
      '{"t":"t","label":"l","ops":[{"target":{"type":"document"},"prop":["title"]}]}',
      'Unknown operation kind none in operation 1 on JSONL line 2. Try: restore the history file from a copy this program wrote.',
    ],
  ])('refuses line %s', (bad, message) => {
    const good = JSON.stringify({ t: 't', label: 'ok', ops: [] });
    expect(() => OperationLog.fromJSONL(`${good}\n${bad}\n`)).toThrow(new InvalidOperationError(message));
  });

  it('names the line and its operation kinds when a replayed line cannot be applied', () => {
    const good = JSON.stringify({
      t: 't',
      label: 'ok',
      ops: [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: 'New' }],
    });
    const missing = JSON.stringify({
      t: 't',
      label: 'l',
      ops: [{ kind: 'move', target: { type: 'slide', id: 'nope' }, prop: ['objects'], fromIndex: 0, toIndex: 1 }],
    });
    const invalid = JSON.stringify({
      t: 't',
      label: 'l',
      ops: [
        {
          kind: 'insert',
          target: { type: 'slide', id: 's1' },
          prop: ['objects'],
          index: 0,
          value: { id: 'b', type: 'shape' },
        },
      ],
    });
    // Replay refusals stay validation refusals; each problem now names the line it came from.
    for (const [text, where] of [
      [`${good}\n\n${missing}\n`, ' (JSONL line 2 (move))'],
      [`${good}\n${invalid}\n`, ' (JSONL line 2 (insert))'],
    ] as const) {
      let error: unknown;
      try {
        OperationLog.fromJSONL(text, { replayOn: smallCourse(), validator: testValidator });
      } catch (e) {
        error = e;
      }
      expect(error).toBeInstanceOf(BatchRejectedError);
      const problems = (error as BatchRejectedError).problems;
      expect(problems.length).toBeGreaterThan(0);
      for (const p of problems) expect(p.message.endsWith(where)).toBe(true);
    }
  });

  // Each read in full now, and as a history this program wrote, whose lines are parsed when first read.
  const reads = [{ written: false }, { written: true }];

  it.each(reads)(
    'a fork for a preview issues the ids and refuses the undos that the log itself would (written: $written)',
    ({ written }) => {
      const d = smallCourse();
      const log = new OperationLog(d, { validator: testValidator });
      const addSlide = (id: string): DocumentOperation => ({
        kind: 'insert',
        target: { type: 'document' },
        prop: ['slides'],
        index: 2,
        value: { id, kind: 'content', layout: 'fixed', objects: [] },
      });
      log.applyBatch({ author: 'user', label: 'Add', ops: [addSlide(log.nextAuthoredId(d, 'slide'))] });
      log.undo();
      // Recording over the undone batch retires new-slide-1; no slide holds it any more.
      log.applyBatch({
        author: 'user',
        label: 'Retitle',
        ops: [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: 'T' }],
      });
      const copy = JSON.parse(JSON.stringify(d));
      const fork = log.fork(copy);
      expect([fork.nextAuthoredId(copy, 'slide'), log.nextAuthoredId(d, 'slide')]).toEqual([
        'new-slide-2',
        'new-slide-2',
      ]);
      expect({ cursor: fork.cursor, revision: fork.revision, entries: fork.entries }).toEqual({
        cursor: log.cursor,
        revision: log.revision,
        entries: log.entries,
      });
      // What the fork records stays in the fork.
      fork.applyBatch({ author: 'user', label: 'Add', ops: [addSlide('new-slide-2')] }, copy);
      expect([fork.entries.length, log.entries.length, d.slides.length]).toEqual([2, 1, 2]);

      const built = build();
      const lines = built.log
        .toJSONL()
        .trim()
        .split('\n')
        .map((l) => JSON.parse(l));
      delete lines[0].inverseMetadata;
      const loaded = OperationLog.fromJSONL(lines.map((l) => JSON.stringify(l)).join('\n'), {
        currentDoc: built.d,
        validator: testValidator,
        written,
      });
      const preview = loaded.fork(JSON.parse(JSON.stringify(built.d)));
      expect([preview.isLegacy(0), preview.isLegacy(1)]).toEqual([loaded.isLegacy(0), loaded.isLegacy(1)]);
      expect(preview.isLegacy(0)).toBe(true);
      preview.undo();
      expect(() => preview.undo()).toThrow(/^This older history entry lacks omission undo metadata\./);
    },
  );

  it.each(reads)(
    'a dry run issues the ids and refuses the undos that the log itself would (written: $written)',
    ({ written }) => {
      const { d, log } = build();
      const lines = log
        .toJSONL()
        .trim()
        .split('\n')
        .map((l) => JSON.parse(l));
      delete lines[0].inverseMetadata;
      const loaded = OperationLog.fromJSONL(lines.map((l) => JSON.stringify(l)).join('\n'), {
        currentDoc: d,
        validator: testValidator,
        written,
      });
      const dry = loaded.dryRun();
      expect(dry.log.nextAuthoredId(dry.doc, 'slide')).toBe(loaded.nextAuthoredId(d, 'slide'));
      expect([dry.log.isLegacy(0), dry.log.isLegacy(1)]).toEqual([loaded.isLegacy(0), loaded.isLegacy(1)]);
      expect(dry.log.isLegacy(0)).toBe(true);
      dry.log.undo();
      expect(() => dry.log.undo()).toThrow(/^This older history entry lacks omission undo metadata\./);
      expect(loaded.cursor).toBe(2);
    },
  );

  it.each(reads)(
    'marks lines without metadata legacy and refuses undo of ambiguous ones; redo recomputes (written: $written)',
    ({ written }) => {
      const { d, log } = build();
      const lines = log
        .toJSONL()
        .trim()
        .split('\n')
        .map((l) => JSON.parse(l));
      delete lines[0].inverseMetadata;
      const text = lines.map((l) => JSON.stringify(l)).join('\n');
      const loaded = OperationLog.fromJSONL(text, { currentDoc: d, validator: testValidator, written });
      expect(loaded.isLegacy(0)).toBe(true);
      expect(loaded.toJSONL()).toBe(text + '\n');
      loaded.undo();
      expect(() => loaded.undo()).toThrow(/^This older history entry lacks omission undo metadata\./);
      // A non-ambiguous legacy entry that is undone and redone gets its metadata back.
      const single = OperationLog.fromJSONL(
        JSON.stringify({
          t: 't',
          label: 'l',
          ops: [{ kind: 'set', target: { type: 'object', id: 'a', slideId: 's1' }, prop: ['name'], before: 'Box A' }],
        }),
        {
          currentDoc: (() => {
            const c = smallCourse();
            delete c.slides[0].objects[0].name;
            return c;
          })(),
          validator: testValidator,
          written,
        },
      );
      single.undo();
      single.redo();
      // Legacy undo had no key order, so the restored name sat last when redo deleted it again.
      expect(JSON.parse(single.toJSONL()).inverseMetadata).toEqual([
        { keyOrder: ['id', 'type', 'bounds', 'shape', 'name'] },
      ]);
    },
  );
});

describe('dry run', () => {
  const objT = (id: string) => ({ type: 'object' as const, id, slideId: 's1' });

  it('changes only its own copy, renumbers the copy’s omissions, and shares what it did not touch', () => {
    const d = smallCourse();
    const log = new OperationLog(d, { validator: testValidator });
    log.applyBatch({
      author: 'user',
      label: 'Name',
      ops: [{ kind: 'set', target: objT('b'), prop: ['name'], after: 'B' }],
    });
    const text = JSON.stringify(d);
    const entry = log.entries[0]!;
    const dry = log.dryRun();
    expect(dry.doc).toEqual(d);
    dry.log.applyBatch({
      author: 'user',
      label: 'Add c, swap slides',
      ops: [
        {
          kind: 'insert',
          target: { type: 'slide', id: 's1' },
          prop: ['objects'],
          index: 0,
          value: { id: 'c', type: 'shape', bounds: { x: 1, y: 1, width: 5, height: 5 }, shape: { kind: 'rectangle' } },
        },
        { kind: 'move', target: docT, prop: ['slides'], fromIndex: 0, toIndex: 1 },
        { kind: 'set', target: objT('b'), prop: ['bounds', 'x'], after: 7 },
      ],
    });
    const copy = dry.doc as any;
    expect(copy.omissions.map((o: any) => o.path)).toEqual(['/slides/1/objects/2', '/slides/0']);
    expect(copy.slides[1].objects[2]).toMatchObject({ id: 'b', bounds: { x: 7 } });
    expect(JSON.stringify(d)).toBe(text);
    expect([log.entries.length, log.cursor, log.revision]).toEqual([1, 1, 1]);
    // The untouched slide and the untouched objects are the live ones.
    expect(copy.slides[0]).toBe(d.slides[1]);
    expect(copy.slides[1].objects[3]).toBe(d.slides[0].objects[2]);

    // Undoing past the live batch and redoing it stays in the copy too.
    dry.log.undo();
    dry.log.undo();
    expect(copy.slides[0].objects[1].name).toBeUndefined();
    dry.log.redo();
    expect(log.entries[0]).toBe(entry);
    expect(dry.log.entries[0]).not.toBe(entry);
    expect(JSON.stringify(d)).toBe(text);
    // A refused batch is rolled back in the copy and leaves the live course alone.
    expect(() =>
      dry.log.applyBatch({
        author: 'user',
        label: 'Bad',
        ops: [
          { kind: 'set', target: objT('a'), prop: ['name'], after: 'A' },
          { kind: 'set', target: docT, prop: ['title'], after: 3 },
        ],
      }),
    ).toThrow(BatchRejectedError);
    expect(JSON.stringify(copy)).toBe(text);
    expect(JSON.stringify(d)).toBe(text);
  });
});

describe('knownProblemFree', () => {
  const rename = (name: string): DocumentOperation[] => [
    { kind: 'set', target: obj('a'), prop: ['name'], after: name },
  ];

  it('holds only for a state this log checked and found without problems', () => {
    const doc = smallCourse();
    const log = newLog(doc);
    expect(log.knownProblemFree()).toBe(false);
    log.applyBatch({ author: 'user', label: 'Rename', ops: rename('A1') }, doc);
    expect(log.knownProblemFree()).toBe(true);
    log.undo(doc);
    expect(log.knownProblemFree()).toBe(true);
    log.redo(doc);
    expect(log.knownProblemFree()).toBe(true);
    log.bindDocument(doc);
    expect(log.knownProblemFree()).toBe(false);
    log.markValid();
    expect(log.knownProblemFree()).toBe(true);
  });

  it('does not hold for a course whose problems the log carries along', () => {
    const doc = smallCourse();
    doc.title = 5;
    const log = newLog(doc);
    log.applyBatch({ author: 'user', label: 'Rename', ops: rename('A1') }, doc);
    expect(log.knownProblemFree()).toBe(false);
    log.undo(doc);
    expect(log.knownProblemFree()).toBe(false);
  });
});
