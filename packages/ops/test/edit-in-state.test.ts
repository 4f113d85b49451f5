import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { editInState, effectiveLook } from '../src/builders/states';
import { setObjectStyle } from '../src/builders/appearance';
import { editObjectText } from '../src/builders/text';
import { validCourse } from './fixtures';

function course() {
  const d = validCourse();
  const b = d.slides[0].objects[1];
  b.text = { plain: 'Base' };
  b.states = [
    { name: 'Normal', builtIn: 'normal', text: { plain: 'Normal text' } },
    { name: 'Hover', builtIn: 'hover', opacity: 0.5 },
  ];
  return d;
}
const refusal = (fn: () => unknown): string => {
  try {
    fn();
  } catch (e) {
    return (e as Error).message;
  }
  throw new Error('expected a refusal');
};

describe('editing in a state', () => {
  it('layers Normal and then the state over the object', () => {
    const look = effectiveLook(course().slides[0].objects[1], 'Hover');
    expect(look.text).toEqual({ plain: 'Normal text' });
    expect(look.opacity).toBe(0.5);
  });

  it('turns a text edit and a shadow edit into the state appearance, leaving the base alone', () => {
    const doc = course();
    const log = new OperationLog(doc);
    const before = JSON.stringify(doc);
    const textPlan = editInState(doc, { objectId: 'b', stateName: 'Hover' }, (d) =>
      editObjectText(d, { objectId: 'b', text: 'Hovered' }),
    );
    expect(textPlan.label).toMatch(/ \(state "Hover"\)$/);
    expect(textPlan.ops.map((op) => op.prop)).toEqual([['states', 1, 'text']]);
    log.applyBatch({ author: 'user', label: textPlan.label, ops: textPlan.ops }, doc);
    const b = doc.slides[0].objects[1];
    expect(b.states[1].text.plain).toBe('Hovered');
    expect(b.text).toEqual({ plain: 'Base' });
    const fillPlan = editInState(doc, { objectId: 'b', stateName: 'Hover' }, (d) =>
      setObjectStyle(d, { objectId: 'b', opacity: 0.8 }),
    );
    expect(fillPlan.ops.map((op) => op.prop)).toEqual([['states', 1, 'opacity']]);
    log.applyBatch({ author: 'user', label: fillPlan.label, ops: fillPlan.ops }, doc);
    expect(b.states[1].opacity).toBe(0.8);
    const r = validateDocument(doc);
    expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
    log.undo(doc);
    log.undo(doc);
    expect(JSON.stringify(doc)).toBe(before);
  });

  it('refuses shared fields, edits outside the object and unknown states', () => {
    const doc = course();
    expect(
      refusal(() =>
        editInState(doc, { objectId: 'b', stateName: 'Hover' }, (d) =>
          setObjectStyle(d, { objectId: 'b', rotationDeg: 30 }),
        ),
      ),
    ).toBe(
      'rotationDeg is shared by every state and cannot be set for "Hover" alone. Try: choose Normal in the banner to change it for the object',
    );
    expect(
      refusal(() =>
        editInState(doc, { objectId: 'b', stateName: 'Hover' }, (d) => editObjectText(d, { objectId: 'a', text: 'x' })),
      ),
    ).toMatch(
      /^".*" changes more than the "Hover" state\. Try: choose Normal to make changes that apply to every state$/,
    );
    expect(
      refusal(() =>
        editInState(doc, { objectId: 'b', stateName: 'Down' }, (d) => editObjectText(d, { objectId: 'b', text: 'x' })),
      ),
    ).toBe(
      'State "Down" does not exist on object "b". Try: choose one of its states ("Normal", "Hover"); inspect them with get_object',
    );
  });
});
