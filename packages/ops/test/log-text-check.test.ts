import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import { BatchRejectedError } from '../src/errors';
import type { DocumentOperation } from '../src/types';
import type { JsonValue } from '../src/json';
import { defaultValidator } from '../src/validator';
import type { DocumentValidator } from '../src/problems';

const bounds = { x: 0, y: 0, width: 100, height: 20 };
const text = (plain: string) => ({ plain, paragraphs: [{ runs: [{ text: plain }] }] });

function course() {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    variables: [{ id: 'name', name: 'name', type: 'text', kind: 'user', defaultValue: '' }],
    slides: [0, 1, 2].map((i) => ({
      id: `s${i}`,
      kind: 'content',
      layout: 'fixed',
      objects: [0, 1].map((j) => ({ id: `o${i}-${j}`, type: 'text', bounds, text: text(`Text ${i}-${j}`) })),
    })),
  };
}

const setText = (slide: number, value: unknown): DocumentOperation => ({
  kind: 'set',
  target: { type: 'document' },
  prop: ['slides', slide, 'objects', 1, 'text'],
  after: value as JsonValue,
});

function outcome(log: OperationLog, ops: DocumentOperation[]) {
  try {
    log.applyBatch({ author: 'user', label: 'Replace', ops });
    return { accepted: true };
  } catch (error) {
    if (!(error instanceof BatchRejectedError)) throw error;
    return { accepted: false, problems: error.problems };
  }
}

describe('a batch that replaces texts, checked by the texts it put in', () => {
  it.each<[string, unknown]>([
    ['plain text that does not match its paragraphs', { plain: 'Other', paragraphs: [{ runs: [{ text: 'One' }] }] }],
    ['a run naming a missing variable', { plain: '{{gone}}', paragraphs: [{ runs: [{ variableId: 'gone' }] }] }],
    ['a text the schema refuses', { plain: 3 }],
  ])('refuses %s as the whole check does, alone or among good texts', (_name, bad) => {
    const base = defaultValidator();
    const whole: DocumentValidator = { validateDocument: base.validateDocument, checkSemantics: base.checkSemantics };
    for (const ops of [[setText(1, bad)], [setText(0, text('Fine')), setText(2, bad), setText(1, text('Also'))]]) {
      const expected = outcome(new OperationLog(course(), { validator: whole }), structuredClone(ops));
      expect(expected.accepted).toBe(false);
      const log = new OperationLog(course(), { validator: base });
      log.applyBatch({ author: 'user', label: 'Open', ops: [] });
      expect(outcome(log, ops)).toEqual(expected);
    }
  });

  it('accepts good texts, and their undo and redo, without checking the whole course again', () => {
    const base = defaultValidator();
    const calls = { whole: 0, semantics: 0 };
    const counted: DocumentValidator = {
      ...base,
      validateDocument: (d) => (calls.whole++, base.validateDocument(d)),
      checkSemantics: (d) => (calls.semantics++, base.checkSemantics(d)),
    };
    const doc = course();
    const log = new OperationLog(doc, { validator: counted });
    log.applyBatch({ author: 'user', label: 'Open', ops: [] });
    const before = { ...calls };
    const named = { plain: '{{name}}!', paragraphs: [{ runs: [{ variableId: 'name' }, { text: '!' }] }] };
    expect(outcome(log, [setText(0, text('New')), setText(2, named)])).toEqual({ accepted: true });
    log.undo();
    log.redo();
    expect(calls).toEqual(before);
    expect(doc.slides[2]!.objects[1]!.text).toEqual(named);
  });
});
