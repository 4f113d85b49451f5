import { describe, expect, it } from 'vitest';
import {
  bindButtonSets,
  buildMemberDescriptor,
  resolveObjectGroupInfo,
  syncGroupSiblingVariables,
} from '../src/render/button-sets';
import { createStateController } from '../src/engine/states';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';

const resolver = () => createResolver(BUILT_IN_PROFILES.generic!);
const sel = [
  { name: 'Normal', builtIn: 'normal' },
  { name: 'Selected', builtIn: 'selected' },
];

function drawRadios(n: number) {
  const stage = document.createElement('div');
  document.body.append(stage);
  return Array.from({ length: n }, (_, i) => {
    const object = { id: `r${i + 1}`, type: 'radioButton', input: { groupName: 'g' } };
    const frame = document.createElement('div');
    frame.setAttribute('data-ccf-object', object.id);
    const input = document.createElement('input');
    input.type = 'radio';
    frame.append(input);
    stage.append(frame);
    return { object, frame, input };
  });
}

function drawButtons(objects: any[]) {
  const stage = document.createElement('div');
  document.body.append(stage);
  return objects.map((object) => {
    const frame = document.createElement('div');
    frame.setAttribute('data-ccf-object', object.id);
    const button = document.createElement('div');
    frame.append(button);
    stage.append(frame);
    return { object, frame, button };
  });
}

describe('membership', () => {
  it.each<[string, any, string | null]>([
    ['a radio button', { id: 'r', type: 'radioButton', input: { groupName: 'q1' } }, 'radio:q1'],
    ['a radio button without a group', { id: 'r', type: 'radioButton' }, 'radio:r'],
    [
      'a captivate radio role with a group',
      { id: 'b', type: 'button', vendorExtensions: { captivateModern: { role: 'radio', groupId: 'G' } } },
      'btnset:G',
    ],
    [
      'a captivate checkbox kind',
      {
        id: 'b',
        type: 'button',
        nativeKind: 'checkbox',
        vendorExtensions: { captivateModern: { role: 'radio', groupId: 'G' } },
      },
      null,
    ],
    [
      'a storyline button set',
      { id: 'b', type: 'shape', vendorExtensions: { storyline: { btnSet: 'S' } } },
      'btnset:S',
    ],
    ['our own record', { id: 'b', type: 'button', vendorExtensions: { dunmarrow: { buttonSet: 'D' } } }, 'btnset:D'],
    ['a text object', { id: 't', type: 'text', vendorExtensions: { dunmarrow: { buttonSet: 'D' } } }, null],
  ])('%s', (_n, object, key) => expect(resolveObjectGroupInfo(object, resolver())?.key ?? null).toBe(key));

  it('a member starts selected from its initial state or the captivate record', () => {
    const doc: any = { slides: [] };
    expect(
      buildMemberDescriptor(
        {
          id: 'b',
          type: 'button',
          states: sel,
          initialState: 'Selected',
          vendorExtensions: { dunmarrow: { buttonSet: 'D' } },
        },
        doc,
        resolver(),
      )!.startsSelected,
    ).toBe(true);
    expect(
      buildMemberDescriptor(
        {
          id: 'b',
          type: 'button',
          vendorExtensions: { captivateModern: { role: 'radio', groupId: 'G', selected: true } },
        },
        doc,
        resolver(),
      )!.startsSelected,
    ).toBe(true);
  });
});

describe('radio groups', () => {
  it('arrow keys move the selection and the single tab stop', () => {
    const items = drawRadios(3);
    items[0]!.input.checked = true;
    const bound = bindButtonSets(items, {
      document: { slides: [] },
      resolver: resolver(),
      ownerDocument: document,
      groupScope: 'scope 1',
    });
    expect(items.map((i) => i.input.tabIndex)).toEqual([0, -1, -1]);
    const inputs: string[] = [];
    items[1]!.input.addEventListener('input', () => inputs.push('input'));
    items[0]!.input.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
    expect(items.map((i) => i.input.checked)).toEqual([false, true, false]);
    expect(items.map((i) => i.input.tabIndex)).toEqual([-1, 0, -1]);
    expect(items.map((i) => i.input.getAttribute('aria-checked'))).toEqual(['false', 'true', 'false']);
    expect(document.activeElement).toBe(items[1]!.input);
    expect(inputs).toEqual(['input']);
    items[0]!.input.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
    expect(items.map((i) => i.input.checked)).toEqual([false, false, true]);
    expect(items[0]!.input.id).toBe('dm-rg-scope_1-g-item-1');
    const group = bound.radiogroupElements[0]!;
    expect([group.getAttribute('role'), group.getAttribute('aria-owns')]).toEqual([
      'radiogroup',
      'dm-rg-scope_1-g-item-1 dm-rg-scope_1-g-item-2 dm-rg-scope_1-g-item-3',
    ]);
    bound.dispose();
    expect(group.isConnected).toBe(false);
  });
  it('a single radio button is left alone', () => {
    const items = drawRadios(1);
    expect(
      bindButtonSets(items, { document: { slides: [] }, resolver: resolver(), ownerDocument: document })
        .radiogroupElements,
    ).toEqual([]);
  });
});

describe('button sets', () => {
  const make = (objects: any[]) => {
    const slide = { id: 's1', objects };
    const states = createStateController({
      resolver: resolver(),
      emit: () => undefined,
      currentSlideId: () => 's1',
      buttonSetOf: (o) => resolveObjectGroupInfo(o, resolver())?.key ?? null,
    });
    states.enter(slide, null, []);
    const items = drawButtons(objects);
    const selections: string[] = [];
    const bound = bindButtonSets(items, {
      document: { slides: [slide] },
      resolver: resolver(),
      ownerDocument: document,
      states,
      onButtonSetSelect: (s, sib) => selections.push(`${s.objectId}/${sib.map((x) => x.objectId).join(',')}`),
    });
    return { states, items, bound, selections };
  };
  const member = (id: string, extra: any = {}) => ({
    id,
    type: 'shape',
    states: sel,
    vendorExtensions: { storyline: { buttonSet: 'S' } },
    ...extra,
  });

  it('a set of one member is still a radio group with role radio', () => {
    const { items, bound } = make([member('only', { name: 'Only one' })]);
    expect(items[0]!.frame.getAttribute('role')).toBe('radio');
    expect(items[0]!.frame.getAttribute('aria-label')).toBe('Only one');
    expect(bound.radiogroupElements).toHaveLength(1);
  });
  it('two members that both start selected keep only the first', () => {
    const { states } = make([member('a', { initialState: 'Selected' }), member('b', { initialState: 'Selected' })]);
    expect([states.name('a'), states.name('b')]).toEqual(['Selected', 'Normal']);
  });
  it('a click selects one member; a trigger setting another to selected clears the rest', () => {
    const { states, items, selections } = make([member('a'), member('b'), member('c')]);
    items[1]!.frame.click();
    expect(['a', 'b', 'c'].map((id) => states.name(id))).toEqual(['Normal', 'Selected', 'Normal']);
    expect(selections).toEqual(['b/a,c']);
    states.set('c', 'Selected', 's1', 't');
    expect(['a', 'b', 'c'].map((id) => states.name(id))).toEqual(['Normal', 'Normal', 'Selected']);
    expect(items.map((i) => i.frame.tabIndex)).toEqual([-1, -1, 0]);
    items[2]!.frame.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    expect(states.name('a')).toBe('Selected');
  });
});

describe('sibling variables', () => {
  it('resets siblings on other boolean variables that hold their checked value', () => {
    const doc: any = {
      slides: [],
      variables: [
        { id: 'v1', type: 'boolean', kind: 'user' },
        { id: 'v2', type: 'boolean', kind: 'user' },
        { id: 'v3', type: 'text', kind: 'user' },
      ],
    };
    const values: Record<string, unknown> = { v1: true, v2: true, v3: 'x' };
    const d = (objectId: string, variableId: string, checkedValue: unknown) => ({
      objectId,
      key: 'k',
      kind: 'radio' as const,
      variableId,
      checkedValue,
      uncheckedValue: false,
      startsSelected: false,
    });
    syncGroupSiblingVariables(
      d('a', 'v1', true),
      [d('b', 'v2', true), d('c', 'v3', 'x'), d('e', 'v1', true)],
      doc,
      (id) => values[id],
      (id, v) => (values[id] = v),
    );
    expect(values).toEqual({ v1: true, v2: false, v3: 'x' });
  });
});
