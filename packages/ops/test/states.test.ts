import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import type { EditPlan } from '../src/builders/frame';
import {
  addObjectState,
  deleteObjectState,
  renameObjectState,
  setAltText,
  setDecorative,
  setFocusOrder,
  setHeadingLevel,
  setObjectInitialState,
  setObjectScriptName,
  setObjectStateAppearance,
} from '../src/builders/states';
import { validCourse } from './fixtures';

function run(d: any, p: EditPlan) {
  const log = new OperationLog(d);
  const before = JSON.stringify(d);
  log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
  const r = validateDocument(d);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
  log.undo();
  expect(JSON.stringify(d)).toBe(before);
  log.redo();
}

describe('object states', () => {
  it('adds Normal before Hover, renames references and deletes with warnings', () => {
    const d = validCourse();
    const add = addObjectState(d, { objectId: 'a', builtIn: 'hover' });
    expect(add.label).toBe('Add states "Normal" and "Hover" to Box A');
    run(d, add);
    run(d, addObjectState(d, { objectId: 'a', name: 'Chosen' }));
    run(
      d,
      setObjectStateAppearance(d, {
        objectId: 'a',
        stateName: 'Chosen',
        appearance: { fill: { type: 'solid', color: '#FF0000' }, opacity: 0.5 },
      }),
    );
    d.slides[0].triggers[0].actions.push({ type: 'setState', objectId: 'a', state: 'Chosen' });
    run(d, setObjectInitialState(d, { objectId: 'a', stateName: 'Chosen' }));
    const rename = renameObjectState(d, { objectId: 'a', stateName: 'Chosen', newName: 'Picked' });
    expect(rename.changed).toEqual(['a', 'tr1']);
    run(d, rename);
    expect(d.slides[0].triggers[0].actions[1].state).toBe('Picked');
    expect(d.slides[0].objects[0].initialState).toBe('Picked');
    expect(() => deleteObjectState(d, { objectId: 'a', stateName: 'Picked' })).toThrow(
      'State "Picked" is used by an interaction (tr1). Try: change or delete those interactions first, then delete the state',
    );
    d.slides[0].triggers[0].actions.pop();
    const del = deleteObjectState(d, { objectId: 'a', stateName: 'Picked' });
    expect(del.warnings).toEqual(['"Picked" was the initial state of Box A; it now starts in its Normal state.']);
    run(d, del);
    expect(() => renameObjectState(d, { objectId: 'a', stateName: 'Hover', newName: 'Over' })).toThrow(
      '"Hover" is the built-in Hover state and keeps its name',
    );
    expect(() => addObjectState(d, { objectId: 'a', builtIn: 'hover' })).toThrow(
      'Object "a" already has a Hover state ("Hover")',
    );
    expect(() => addObjectState(d, { objectId: 'a', builtIn: 'wobble' })).toThrow('"wobble" is not a built-in state');
    expect(() =>
      setObjectStateAppearance(d, { objectId: 'a', stateName: 'Hover', appearance: { bounds: {} } }),
    ).toThrow('"bounds" is not part of a state\'s appearance');
  });

  // A stray entry in the state list must not shift an edit onto the neighbouring state.
  it.each([
    ['renames', (d: any) => renameObjectState(d, { objectId: 'a', stateName: 'Chosen', newName: 'Picked' }), 'name'],
    [
      'restyles',
      (d: any) => setObjectStateAppearance(d, { objectId: 'a', stateName: 'Chosen', appearance: { opacity: 0.5 } }),
      'opacity',
    ],
  ])('%s the named state where it stands in the list', (_, build, field) => {
    const d = validCourse();
    d.slides[0].objects[0].states = [null, { name: 'Normal', builtIn: 'normal' }, { name: 'Chosen' }];
    expect(build(d).ops[0]!.prop).toEqual(['states', 2, field]);
  });

  it('deletes the named state where it stands in the list', () => {
    const d = validCourse();
    d.slides[0].objects[0].states = [null, { name: 'Chosen' }, { name: 'Normal', builtIn: 'normal' }];
    const del = deleteObjectState(d, { objectId: 'a', stateName: 'Chosen' });
    expect(del.ops.at(-1)).toMatchObject({ kind: 'remove', prop: ['states'], index: 1 });
    expect(del.warnings).toEqual([]);
  });
});

describe('accessibility and script names', () => {
  it('sets and clears alt text, decorative and heading level', () => {
    const d = validCourse();
    run(d, setAltText(d, { objectId: 'a', altText: ' A box ' }));
    const clear = setAltText(d, { objectId: 'a', altText: '' });
    expect(clear.ops[0]).not.toHaveProperty('after');
    run(d, setDecorative(d, { objectId: 'b', decorative: true }));
    expect(d.slides[0].objects[1].accessibility).toEqual({ hidden: true });
    expect(() => setDecorative(d, { objectId: 'l-obj', decorative: true })).toThrow(
      'Only an image, vector, or shape can be marked decorative.',
    );
    run(d, setHeadingLevel(d, { objectId: 'l-obj', headingLevel: 2 }));
    expect(() => setHeadingLevel(d, { objectId: 'l-obj', headingLevel: 7 })).toThrow(
      'Heading level must be an integer from 1 to 6, or null to clear.',
    );
  });

  it('orders focus and drops others', () => {
    const d = validCourse();
    d.slides[0].objects[2].accessibility = { tabOrder: 3 };
    const p = setFocusOrder(d, { slideId: 's1', objectIds: ['b', 'a'] });
    run(d, p);
    expect(d.slides[0].objects.map((o: any) => o.accessibility?.tabOrder)).toEqual([2, 1, undefined]);
    expect(() => setFocusOrder(d, { slideId: 's1', objectIds: ['a', 'a'] })).toThrow(
      'Duplicate objectId "a" in focus order list.',
    );
    expect(() => setFocusOrder(d, { slideId: 's1', objectIds: ['a2'] })).toThrow('Object "a2" is not on slide "s1".');
    expect(setFocusOrder(d, { slideId: 's1', objectIds: null }).label).toBe('Reset focus order (s1)');
  });

  it('keeps script names valid and unique on the slide', () => {
    const d = validCourse();
    run(d, setObjectScriptName(d, { objectId: 'a', scriptName: 'Hero' }));
    expect(() => setObjectScriptName(d, { objectId: 'g1', scriptName: 'Hero' })).toThrow(
      '/scriptName: Another object on this slide already has the script name "Hero". Try: use "Hero2" instead.',
    );
    expect(() => setObjectScriptName(d, { objectId: 'b', scriptName: '2 fast' })).toThrow(
      'Script name "2 fast" is not allowed.',
    );
    expect(setObjectScriptName(d, { objectId: 'a2', scriptName: 'Hero' }).ops).toHaveLength(1);
    expect(setObjectScriptName(d, { objectId: 'a', scriptName: null }).label).toBe('Clear script name of Box A');
  });
});
