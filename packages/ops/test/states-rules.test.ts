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

/** Box A with Normal, Hover and a custom state; a state-only object inside Hover. */
function course(): any {
  const d = validCourse();
  d.assets = [{ id: 'pic', type: 'image', uri: 'assets/pic.png' }];
  d.slides[0].objects[0].states = [
    { name: 'Normal', builtIn: 'normal', opacity: 1 },
    {
      name: 'Hover',
      builtIn: 'hover',
      objects: [
        { id: 'inner', type: 'shape', bounds: { x: 0, y: 0, width: 1, height: 1 }, shape: { kind: 'rectangle' } },
      ],
    },
    { name: 'Chosen', opacity: 0.5 },
  ];
  return d;
}

function apply(d: any, p: EditPlan) {
  const log = new OperationLog(d);
  const before = JSON.stringify(d);
  log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
  const r = validateDocument(d);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
  const after = JSON.stringify(d);
  log.undo();
  expect(JSON.stringify(d)).toBe(before);
  log.redo();
  expect(JSON.stringify(d)).toBe(after);
}

describe('finding objects and states', () => {
  it.each<[string, () => unknown, string]>([
    [
      'an unknown slide',
      () => setObjectInitialState(course(), { objectId: 'a', slideId: 'zz', stateName: 'Hover' }),
      'Slide "zz" does not exist. Try: choose a slide id from get_outline',
    ],
    [
      'an unknown object',
      () => addObjectState(course(), { objectId: 'zz', builtIn: 'down' }),
      'Object "zz" does not exist. Try: choose an object id from get_slide or get_object',
    ],
    [
      'an object inside a state',
      () => addObjectState(course(), { objectId: 'inner', builtIn: 'down' }),
      'Object "inner" only exists inside a state. Try: choose the object that owns the state',
    ],
    [
      'an unknown state',
      () => renameObjectState(course(), { objectId: 'a', stateName: 'Gone', newName: 'X' }),
      'State "Gone" does not exist on object "a". Try: choose one of its states ("Normal", "Hover", "Chosen"); inspect them with get_object',
    ],
    [
      'an unknown initial state',
      () => setObjectInitialState(course(), { objectId: 'a', stateName: 'Gone' }),
      'State "Gone" does not exist on object "a". Try: choose one of its recorded states ("Normal", "Hover", "Chosen").',
    ],
  ])('refuses %s', (_name, request, message) => {
    expect(request).toThrow(message);
  });
});

describe('adding states', () => {
  it.each<[string, object, string]>([
    [
      'an unknown built-in',
      { builtIn: 'wobble' },
      '"wobble" is not a built-in state. Try: use one of normal, hover, down, selected, visited, focus, disabled, hidden, dragOver, dropCorrect, dropIncorrect, correct, incorrect, hint, incomplete, retry, timeout, or leave builtIn out for a custom state',
    ],
    [
      'a custom state without a name',
      { name: '  ' },
      'A custom state needs a name. Try: pass a name, or a builtIn state',
    ],
    [
      'a built-in it has',
      { builtIn: 'hover' },
      'Object "a" already has a Hover state ("Hover"). Try: edit that state, or add a custom state instead',
    ],
    [
      'a name it has',
      { name: ' Chosen ' },
      'Object "a" already has a state called "Chosen". Try: choose a different name',
    ],
    ['a name of 81 characters', { name: 'x'.repeat(81) }, 'A state name must be 1 to 80 characters'],
  ])('refuses %s', (_name, fields, message) => {
    expect(() => addObjectState(course(), { objectId: 'a', ...fields })).toThrow(message);
  });

  it('copies the Normal appearance into a new state and appends it', () => {
    const d = course();
    const p = addObjectState(d, { objectId: 'a', builtIn: 'dropCorrect' });
    expect(p.label).toBe('Add state "Drop Correct" to Box A');
    apply(d, p);
    expect(d.slides[0].objects[0].states.at(-1)).toMatchObject({
      name: 'Drop Correct',
      builtIn: 'dropCorrect',
      opacity: 1,
    });
  });

  it('adds no Normal state when the name is taken by a custom state, and says why', () => {
    const d = validCourse();
    d.slides[0].objects[0].states = [{ name: 'Normal' }];
    const p = addObjectState(d, { objectId: 'a', builtIn: 'hover' });
    expect(p.label).toBe('Add state "Hover" to Box A');
    expect(p.warnings).toEqual([
      'Object "a" has no built-in Normal state, and the name "Normal" is taken, so none was added. Hover, Focus and Down only show from a Normal state.',
    ]);
    apply(d, p);
    expect(d.slides[0].objects[0].states.map((s: any) => s.name)).toEqual(['Normal', 'Hover']);
  });
});

describe('state appearance, renames and deletes', () => {
  it.each<[string, unknown, string]>([
    [
      'no appearance',
      {},
      'No appearance was given. Try: state at least one of text, fill, stroke, shadow, glow, opacity, image',
    ],
    [
      'a shared setting',
      { bounds: { x: 1 } },
      '"bounds" is not part of a state\'s appearance. Try: use text, fill, stroke, shadow, glow, opacity, image; position, size and other settings are shared by every state',
    ],
    ['a picture that is not in the course', { image: { assetId: 'nope' } }, 'Image asset "nope" is not in the course'],
  ])('refuses %s', (_name, appearance, message) => {
    expect(() => setObjectStateAppearance(course(), { objectId: 'a', stateName: 'Chosen', appearance })).toThrow(
      message,
    );
  });

  it('sets the differing fields only and removes one with null', () => {
    const d = course();
    const p = setObjectStateAppearance(d, {
      objectId: 'a',
      stateName: 'Chosen',
      appearance: { opacity: null, image: { assetId: 'pic' } },
    });
    expect(p.ops.map((o: any) => [o.prop, o.after])).toEqual([
      [['states', 2, 'opacity'], undefined],
      [['states', 2, 'image'], { assetId: 'pic' }],
    ]);
    apply(d, p);
    expect(d.slides[0].objects[0].states[2]).toEqual({ name: 'Chosen', image: { assetId: 'pic' } });
    expect(
      setObjectStateAppearance(d, { objectId: 'a', stateName: 'Chosen', appearance: { image: { assetId: 'pic' } } })
        .ops,
    ).toEqual([]);
  });

  it('renames every reference and warns about scripts that name the state', () => {
    const d = course();
    d.slides[0].objects[0].initialState = 'Chosen';
    d.slides[0].triggers.push(
      {
        id: 'tr-set',
        event: { type: 'timelineStart' },
        actions: [
          { type: 'setState', objectId: 'a', state: 'Chosen' },
          { type: 'executeJavaScript', code: "GetPlayer().x('Chosen')" },
        ],
      },
      {
        id: 'tr-when',
        event: { type: 'stateChanged', objectId: 'a', state: 'Chosen' },
        actions: [{ type: 'nextSlide' }],
      },
    );
    const p = renameObjectState(d, { objectId: 'a', stateName: 'Chosen', newName: 'Picked' });
    expect(p.label).toBe('Rename state "Chosen" to "Picked" on Box A');
    expect(p.changed).toEqual(['a', 'tr-set', 'tr-when']);
    expect(p.warnings).toEqual([
      'Course JavaScript mentions "Chosen". Scripts are not changed; update them to "Picked" yourself.',
    ]);
    apply(d, p);
    expect([
      d.slides[0].objects[0].initialState,
      d.slides[0].triggers[1].actions[0].state,
      d.slides[0].triggers[2].event.state,
    ]).toEqual(['Picked', 'Picked', 'Picked']);
    expect(() => renameObjectState(d, { objectId: 'a', stateName: 'Normal', newName: 'Base' })).toThrow(
      '"Normal" is the built-in Normal state and keeps its name',
    );
  });

  it.each<[string, (d: any) => void, string]>([
    [
      'a setState action',
      (d) =>
        d.slides[0].triggers.push({
          id: 'u1',
          event: { type: 'timelineStart' },
          actions: [{ type: 'setState', objectId: 'a', state: 'Chosen' }],
        }),
      'u1',
    ],
    [
      'a stateChanged event',
      (d) =>
        d.slides[0].triggers.push({
          id: 'u2',
          event: { type: 'stateChanged', objectId: 'a', state: 'Chosen' },
          actions: [{ type: 'nextSlide' }],
        }),
      'u2',
    ],
    [
      'a condition on the state',
      (d) =>
        d.slides[0].triggers.push({
          id: 'u3',
          event: { type: 'timelineStart' },
          actions: [
            {
              type: 'if',
              condition: { left: { objectStateOf: 'a' }, operator: 'eq', right: { literal: 'Chosen' } },
              then: [{ type: 'nextSlide' }],
            },
          ],
        }),
      'u3',
    ],
  ])('refuses to delete a state that %s uses', (_name, arrange, trigger) => {
    const d = course();
    arrange(d);
    expect(() => deleteObjectState(d, { objectId: 'a', stateName: 'Chosen' })).toThrow(
      `State "Chosen" is used by an interaction (${trigger}). Try: change or delete those interactions first, then delete the state`,
    );
  });

  it('deleting the Normal state warns; deleting the only state removes the list', () => {
    const d = course();
    const normal = deleteObjectState(d, { objectId: 'a', stateName: 'Normal' });
    expect(normal.label).toBe('Delete state "Normal" from Box A');
    expect(normal.warnings).toEqual(['Box A has no Normal state now: Hover, Focus and Down will not show.']);
    const only = validCourse();
    only.slides[0].objects[1].states = [{ name: 'Chosen' }];
    const p = deleteObjectState(only, { objectId: 'b', stateName: 'Chosen' });
    apply(only, p);
    expect(only.slides[0].objects[1]).not.toHaveProperty('states');
  });
});

describe('accessibility', () => {
  it.each<[string, () => EditPlan, string]>([
    ['alt text', () => setAltText(validCourse(), { objectId: 'a', altText: ' A box ' }), 'Edit alt text (a)'],
    ['cleared alt text', () => setAltText(validCourse(), { objectId: 'a', altText: '' }), 'Clear alt text (a)'],
    [
      'decorative',
      () => setDecorative(validCourse(), { objectId: 'a', decorative: true }),
      'Mark image decorative (a)',
    ],
    ['described', () => setDecorative(validCourse(), { objectId: 'a', decorative: false }), 'Describe image (a)'],
    [
      'a heading level',
      () => setHeadingLevel(validCourse(), { objectId: 'l-obj', headingLevel: 3 }),
      'Set heading level H3 (l-obj)',
    ],
    [
      'no heading level',
      () => setHeadingLevel(validCourse(), { objectId: 'l-obj', headingLevel: null }),
      'Clear heading level (l-obj)',
    ],
  ])('labels %s', (_name, build, label) => {
    expect(build().label).toBe(label);
  });

  it('keeps the same alt text without an operation and removes an emptied record', () => {
    const d = validCourse();
    d.slides[0].objects[0].accessibility = { altText: 'A box' };
    expect(setAltText(d, { objectId: 'a', altText: '  A box ' }).ops).toEqual([]);
    const clear = setAltText(d, { objectId: 'a', altText: ' ' });
    apply(d, clear);
    expect(d.slides[0].objects[0]).not.toHaveProperty('accessibility');
  });

  it('marks decorative by hiding and dropping the alt text; a heading level sets the role', () => {
    const d = validCourse();
    d.slides[0].objects[0].accessibility = { altText: 'A box', tabOrder: 1 };
    apply(d, setDecorative(d, { objectId: 'a', decorative: true }));
    expect(d.slides[0].objects[0].accessibility).toEqual({ tabOrder: 1, hidden: true });
    apply(d, setHeadingLevel(d, { objectId: 'l-obj', headingLevel: 1 }));
    expect(d.slides[0].layers[0].objects[0].accessibility).toEqual({ role: 'heading', headingLevel: 1 });
    apply(d, setHeadingLevel(d, { objectId: 'l-obj', headingLevel: null }));
    expect(d.slides[0].layers[0].objects[0]).not.toHaveProperty('accessibility');
  });

  it.each<[string, () => unknown, string]>([
    [
      'decorative that is not a boolean',
      () => setDecorative(validCourse(), { objectId: 'a', decorative: 'yes' }),
      'Decorative must be a boolean. Try: choose true or false explicitly.',
    ],
    [
      'decorative text',
      () => setDecorative(validCourse(), { objectId: 'l-obj', decorative: true }),
      'Only an image, vector, or shape can be marked decorative. Try: select an image, vector, or shape.',
    ],
    [
      'a heading on a group',
      () => setHeadingLevel(validCourse(), { objectId: 'g', headingLevel: 1 }),
      'Only a text or shape object can have a heading level ("g" is "group"). Try: select a text object.',
    ],
    [
      'a heading level of 0',
      () => setHeadingLevel(validCourse(), { objectId: 'a', headingLevel: 0 }),
      'Heading level must be an integer from 1 to 6, or null to clear. Try: pass headingLevel: 1..6 or null.',
    ],
    [
      'a heading level of 2.5',
      () => setHeadingLevel(validCourse(), { objectId: 'a', headingLevel: 2.5 }),
      'Heading level must be an integer from 1 to 6, or null to clear.',
    ],
    [
      'focus order on an unknown slide',
      () => setFocusOrder(validCourse(), { slideId: 'zz', objectIds: [] }),
      'Slide "zz" not found. Try: call get_outline to list slide IDs.',
    ],
    [
      'focus order on an unknown layer',
      () => setFocusOrder(validCourse(), { slideId: 's1', layerId: 'L9', objectIds: [] }),
      'Layer "L9" not found on slide "s1". Try: call get_slide to list layers.',
    ],
    [
      'a focus list that is not a list',
      () => setFocusOrder(validCourse(), { slideId: 's1', objectIds: 'a' }),
      'Focus order objectIds must be non-empty strings. Try: pass a list of object ids.',
    ],
    [
      'a blank id in the focus list',
      () => setFocusOrder(validCourse(), { slideId: 's1', objectIds: ['a', ' '] }),
      'Focus order objectIds must be non-empty strings.',
    ],
    [
      'a group child in the focus list',
      () => setFocusOrder(validCourse(), { slideId: 's1', objectIds: ['g1'] }),
      'Object "g1" is not on slide "s1". Try: choose objects of this slide.',
    ],
    [
      'a base object in a layer focus list',
      () => setFocusOrder(validCourse(), { slideId: 's1', layerId: 'L1', objectIds: ['a'] }),
      'Object "a" is not on layer "L1" of slide "s1".',
    ],
  ])('refuses %s', (_name, request, message) => {
    expect(request).toThrow(message);
  });

  it('orders a layer, giving tab orders from 1 and leaving the base objects alone', () => {
    const d = validCourse();
    d.slides[0].objects[0].accessibility = { tabOrder: 1 };
    const p = setFocusOrder(d, { slideId: 's1', layerId: 'L1', objectIds: ['wdg', 'l-obj'] });
    expect(p.label).toBe('Set focus order (s1/L1)');
    apply(d, p);
    expect(d.slides[0].layers[0].objects.map((o: any) => o.accessibility?.tabOrder)).toEqual([2, 1]);
    expect(d.slides[0].objects[0].accessibility).toEqual({ tabOrder: 1 });
  });
});

describe('script names', () => {
  it.each<[unknown, string, string]>([
    [7, 'Script name must be a string or null.', 'Try: pass a name such as HeroImage, or null to clear.'],
    [
      'Hero Image',
      'Script name "Hero Image" is not allowed. Script names use letters, digits and underscores and start with a letter (for example HeroImage or Next_2); no spaces; unique on the slide.',
      'Try: use "HeroImage" instead.',
    ],
    ['_x', 'Script name "_x" is not allowed.', 'Try: use '],
    ['a'.repeat(129), 'Script name is longer than 128 characters.', 'Try: use '],
    ['Taken', 'Another object on this slide already has the script name "Taken".', 'Try: use "Taken2" instead.'],
    ['2 fast', 'Script name "2 fast" is not allowed.', 'Try: use "Var2Fast" instead.'],
  ])('refuses %j', (scriptName, message, hint) => {
    const d = validCourse();
    d.slides[0].objects[1].scriptName = 'Taken';
    try {
      setObjectScriptName(d, { objectId: 'a', scriptName });
      throw new Error('expected a refusal');
    } catch (error: any) {
      expect(error.problems[0].path).toBe('/scriptName');
      expect(error.problems[0].message.startsWith(message)).toBe(true);
      expect(error.problems[0].hint.startsWith(hint)).toBe(true);
    }
  });

  it('sets, keeps the same name without an operation and clears with an empty text', () => {
    const d = validCourse();
    const set = setObjectScriptName(d, { objectId: 'a', scriptName: 'Box_1' });
    expect(set.label).toBe('Set script name of Box A to Box_1');
    apply(d, set);
    expect(setObjectScriptName(d, { objectId: 'a', scriptName: 'Box_1' }).ops).toEqual([]);
    const clear = setObjectScriptName(d, { objectId: 'a', scriptName: '' });
    expect(clear.label).toBe('Clear script name of Box A');
    apply(d, clear);
    expect(d.slides[0].objects[0]).not.toHaveProperty('scriptName');
  });
});
