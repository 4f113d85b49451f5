import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { setObjectScrollOverflow } from '../src/builders/inputs';
import { validCourse } from './fixtures';

describe('scroll overflow', () => {
  it('enables, disables and clears scrolling on a group, with nothing to do when unchanged', () => {
    const doc = validCourse();
    const log = new OperationLog(doc);
    const before = JSON.stringify(doc);
    const steps: [boolean | null, string, unknown][] = [
      [true, 'Enable scrolling panel (g)', true],
      [false, 'Disable scrolling panel (g)', false],
      [null, 'Clear scrolling panel overflow (g)', undefined],
    ];
    for (const [value, label, stored] of steps) {
      const p = setObjectScrollOverflow(doc, { objectId: 'g', scrollOverflow: value });
      expect(p.label).toBe(label);
      expect(p.changed).toEqual(['g']);
      log.applyBatch({ author: 'user', label: p.label, ops: p.ops }, doc);
      expect(doc.slides[0].objects[2].scrollOverflow).toBe(stored);
      const r = validateDocument(doc);
      expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
    }
    expect(setObjectScrollOverflow(doc, { objectId: 'g', scrollOverflow: null })).toMatchObject({ ops: [], changed: [] });
    log.undo(doc);
    log.undo(doc);
    log.undo(doc);
    expect(JSON.stringify(doc)).toBe(before);
  });

  it('refuses objects that are not groups and values that are not flags', () => {
    const doc = validCourse();
    expect(() => setObjectScrollOverflow(doc, { objectId: 'a', scrollOverflow: true })).toThrow('Object "a" is a shape, not a group. Try: select a group or scrolling panel object.');
    expect(() => setObjectScrollOverflow(doc, { objectId: 'g', scrollOverflow: 'yes' })).toThrow('scrollOverflow must be true, false or null.');
  });
});
