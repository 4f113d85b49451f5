import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { BatchRejectedError } from '../src/errors';
import type { DocumentOperation } from '../src/types';
import { defaultValidator } from '../src/validator';
import type { DocumentValidator } from '../src/problems';

// Above the length from which the course schema is checked slide by slide.
const SLIDES = 70;

function course() {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    slides: Array.from({ length: SLIDES }, (_, i) => ({
      id: `s${i}`,
      kind: 'content',
      layout: 'fixed',
      title: `Slide ${i}`,
      objects: [0, 1].map((j) => ({
        id: `o${i}-${j}`,
        type: 'text',
        bounds: { x: 0, y: j * 50, width: 600, height: 40 },
        text: { plain: `Text ${i}-${j}` },
      })),
      triggers: [
        {
          id: `t${i}`,
          event: { type: 'click', objectId: `o${i}-0` },
          actions: [{ type: 'goToSlide', slideId: `s${(i + 1) % SLIDES}` }],
        },
      ],
    })),
  };
}

const slidePath = (i: number, ...rest: (string | number)[]) => ['slides', i, ...rest];
const doc = { type: 'document' as const };

// Sets inside one slide, some breaking the schema or the references, and changes elsewhere.
const opArb = fc.oneof(
  fc.record({ k: fc.constant('text'), i: fc.nat(SLIDES - 1), v: fc.string({ maxLength: 6 }) }),
  fc.record({ k: fc.constant('width'), i: fc.nat(SLIDES - 1), v: fc.integer({ min: -3, max: 900 }) }),
  fc.record({ k: fc.constant('name'), i: fc.nat(SLIDES - 1), v: fc.oneof(fc.string({ maxLength: 4 }), fc.nat(9)) }),
  fc.record({
    k: fc.constant('click'),
    i: fc.nat(SLIDES - 1),
    v: fc.constantFrom('o0-0', 'o1-1', 'missing', 'o5-0'),
  }),
  fc.record({ k: fc.constant('jump'), i: fc.nat(SLIDES - 1), v: fc.constantFrom('s0', 's3', 'nowhere') }),
  fc.record({ k: fc.constant('swap'), i: fc.nat(SLIDES - 1), j: fc.nat(SLIDES - 1) }),
  fc.record({ k: fc.constant('title'), v: fc.oneof(fc.string({ maxLength: 4 }), fc.constant(7)) }),
  fc.record({ k: fc.constant('insert'), i: fc.nat(SLIDES - 1), id: fc.constantFrom('fresh', 'o2-0') }),
);

function toOps(steps: Array<Record<string, any>>, d: any): DocumentOperation[] {
  return steps.map((s): DocumentOperation => {
    switch (s.k) {
      case 'text':
        return { kind: 'set', target: doc, prop: slidePath(s.i, 'objects', 0, 'text'), after: { plain: s.v } };
      case 'width':
        return { kind: 'set', target: doc, prop: slidePath(s.i, 'objects', 1, 'bounds', 'width'), after: s.v };
      case 'name':
        return { kind: 'set', target: doc, prop: slidePath(s.i, 'objects', 1, 'name'), after: s.v };
      case 'click':
        return { kind: 'set', target: doc, prop: slidePath(s.i, 'triggers', 0, 'event', 'objectId'), after: s.v };
      case 'jump':
        return { kind: 'set', target: doc, prop: slidePath(s.i, 'triggers', 0, 'actions', 0, 'slideId'), after: s.v };
      case 'swap': {
        // A whole object of another slide in place of this one's: its id then occurs twice.
        const other = JSON.parse(JSON.stringify(d.slides[s.j].objects[1]));
        return { kind: 'set', target: doc, prop: slidePath(s.i, 'objects', 1), after: other };
      }
      case 'title':
        return { kind: 'set', target: doc, prop: ['title'], after: s.v };
      default:
        return {
          kind: 'insert',
          target: doc,
          prop: slidePath(s.i, 'objects'),
          index: 0,
          value: { id: s.id, type: 'text', bounds: { x: 0, y: 0, width: 5, height: 5 }, text: { plain: 'x' } },
        };
    }
  });
}

function outcome(log: OperationLog, ops: DocumentOperation[]) {
  try {
    log.applyBatch({ author: 'user', label: 'b', ops });
    return { accepted: true };
  } catch (error) {
    if (!(error instanceof BatchRejectedError)) throw error;
    return { accepted: false, problems: error.problems };
  }
}

describe('checking a batch of changes within slides', () => {
  it('finds what the whole check finds, over random batches including refused ones', () => {
    const base = defaultValidator();
    const whole: DocumentValidator = { validateDocument: base.validateDocument, checkSemantics: base.checkSemantics };
    const calls = { whole: 0, touched: 0 };
    const counted = (v: DocumentValidator, key: keyof typeof calls): DocumentValidator => ({
      ...v,
      validateDocument: (d) => (calls[key]++, v.validateDocument(d)),
    });
    const tally = { accepted: 0, refused: 0 };
    expect(validateDocument(course()).valid).toBe(true);
    fc.assert(
      fc.property(
        fc.array(fc.array(opArb, { minLength: 1, maxLength: 4 }), { minLength: 1, maxLength: 8 }),
        (batches) => {
          const a = course();
          const b = course();
          const full = new OperationLog(a, { validator: counted(whole, 'whole') });
          const touched = new OperationLog(b, { validator: counted(base, 'touched') });
          for (const steps of batches) {
            const ops = toOps(steps, a);
            const expected = outcome(full, ops);
            expect(outcome(touched, JSON.parse(JSON.stringify(ops)))).toEqual(expected);
            expect(JSON.stringify(b)).toBe(JSON.stringify(a));
            tally[expected.accepted ? 'accepted' : 'refused']++;
          }
        },
      ),
      { numRuns: 60 },
    );
    // Both kinds of outcome were compared, and the slide-only check did run in place of whole ones.
    expect(tally.accepted).toBeGreaterThan(20);
    expect(tally.refused).toBeGreaterThan(20);
    expect(calls.touched).toBeLessThan(calls.whole);
  });
});

describe('checking a batch of changes within the first slide', () => {
  // The whole check tests the first slide together with the course's own fields.
  it.each([
    ['a valid text', [{ k: 'text', i: 0, v: 'fine' }]],
    ['a negative width', [{ k: 'width', i: 0, v: -3 }]],
    ['a name that is not text', [{ k: 'name', i: 0, v: 4 }]],
    ['a click on a missing object', [{ k: 'click', i: 0, v: 'missing' }]],
    ['a duplicate object', [{ k: 'swap', i: 0, j: 5 }]],
    [
      'widths on the first and another slide',
      [
        { k: 'width', i: 0, v: 10 },
        { k: 'width', i: 7, v: 20 },
      ],
    ],
    [
      'a bad width on another slide',
      [
        { k: 'width', i: 0, v: 10 },
        { k: 'width', i: 7, v: -1 },
      ],
    ],
  ])('finds what the whole check finds for %s, and accepts without checking every slide', (_name, steps) => {
    const base = defaultValidator();
    let wholeChecks = 0;
    const counted: DocumentValidator = { ...base, validateDocument: (d) => (wholeChecks++, base.validateDocument(d)) };
    const whole: DocumentValidator = { validateDocument: base.validateDocument, checkSemantics: base.checkSemantics };
    const a = course();
    const b = course();
    const full = new OperationLog(a, { validator: whole });
    const touched = new OperationLog(b, { validator: counted });
    outcome(touched, []);
    const before = wholeChecks;
    const ops = toOps(steps, a);
    const expected = outcome(full, ops);
    expect(outcome(touched, JSON.parse(JSON.stringify(ops)))).toEqual(expected);
    // A refusal names every problem, so only an accepted batch is spared the whole check.
    if (expected.accepted) expect(wholeChecks).toBe(before);
  });
});
