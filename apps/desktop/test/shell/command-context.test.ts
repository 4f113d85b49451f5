import { createPinia, setActivePinia } from 'pinia';
import { describe, expect, it } from 'vitest';

import { COMMANDS, getCommand, type CommandContext } from '../../src/commands/registry';
import {
  buildCommandContext,
  selectionViewFromStores,
  type SelectionView,
  type ShellFlags,
} from '../../src/shell/command-context';
import { clearCaret, reportCaret } from '../../src/stage/text/caret-state';
import { useInspectorDraftStore } from '../../src/stores/inspector-draft';
import { useSelectionStore } from '../../src/stores/selection';

const flags: ShellFlags = {
  busy: false,
  modalBlocked: false,
  previewing: false,
  readOnly: false,
  editing: false,
  saveUnconfirmed: false,
  slidesCollapsed: false,
  inspectorCollapsed: false,
  ribbonCollapsed: false,
  currentSlideId: 's1',
  canUndo: false,
  canRedo: false,
  gridGuides: false,
};
const actions = Object.fromEntries(COMMANDS.map((c) => [c.id, () => undefined]));

const bounds = { x: 0, y: 0, width: 100, height: 40 };
const text = (plain: string) => ({ plain, paragraphs: [{ runs: [{ text: plain }] }] });
const course = {
  defaultFormatting: { shape: { kind: 'roundedRectangle' } },
  slides: [
    {
      id: 's1',
      transition: { effect: 'push', direction: 'left' },
      background: { hidden: true, fill: { type: 'solid', color: '#fff' } },
      objects: [
        {
          id: 'txt',
          type: 'text',
          bounds,
          text: text('Hello'),
          breakpointOverrides: [{ breakpointId: 'bp-phone', bounds }],
        },
        { id: 'empty', type: 'text', bounds, text: { plain: '' } },
        { id: 'pic', type: 'image', bounds, image: { assetId: 'a1' } },
        { id: 'vec', type: 'vector', bounds },
        { id: 'vid', type: 'video', bounds, media: { assetId: 'a2' } },
        { id: 'tab', type: 'table', bounds, table: { rows: [] } },
        { id: 'btn', type: 'button', bounds, text: text('Next') },
        { id: 'rect', type: 'shape', bounds, shape: { kind: 'rectangle' } },
        { id: 'plain-shape', type: 'shape' },
        {
          id: 'grp',
          type: 'group',
          bounds,
          children: [{ id: 'inner', type: 'image', bounds, image: { assetId: 'a1' } }],
        },
      ],
      layers: [
        { id: 'L1', kind: 'layer', objects: [{ id: 'lay-pic', type: 'image', bounds, image: { assetId: 'a1' } }] },
      ],
    },
    { id: 's2', transition: { effect: 'fade' }, objects: [] },
    { id: 's3', objects: [] },
  ],
};

const build = (view: SelectionView, over: Partial<ShellFlags> = {}): CommandContext =>
  buildCommandContext(course, { ...flags, ...over }, actions, view);
const pick = (...ids: string[]): SelectionView => ({ objectIds: ids });

type Row = [string, SelectionView, Partial<CommandContext>];

describe('command context from the selection', () => {
  const rows: Row[] = [
    [
      'nothing selected',
      pick(),
      {
        hasObjectSelection: false,
        hasRecordedBaseGeometry: false,
        hasRecordedText: false,
        canFormatText: false,
        canFormatPicture: false,
        canReplaceImage: false,
        canSetDefaultFormatting: false,
        defaultFormattingKind: 'shape',
        isShapeSelected: undefined,
      },
    ],
    [
      'a text box',
      pick('txt'),
      {
        hasObjectSelection: true,
        hasRecordedBaseGeometry: true,
        hasRecordedText: true,
        canFormatText: true,
        canFormatShape: false,
        canStyleObject: true,
        canFormatPicture: false,
        canSetDefaultFormatting: true,
        defaultFormattingKind: 'text',
        isShapeSelected: false,
      },
    ],
    ['an empty text box', pick('empty'), { hasRecordedText: false, canFormatText: true }],
    [
      'a picture',
      pick('pic'),
      {
        canFormatPicture: true,
        canReplaceImage: true,
        canFormatText: false,
        canStyleObject: true,
        canFormatShape: false,
      },
    ],
    ['a vector', pick('vec'), { canFormatPicture: true, canReplaceImage: false, canStyleObject: false }],
    ['a video', pick('vid'), { canFormatMedia: true, canFormatPicture: false }],
    ['a table', pick('tab'), { canFormatTable: true, canFormatMedia: false }],
    [
      'a button',
      pick('btn'),
      {
        canFormatShape: true,
        canFormatText: true,
        hasRecordedText: true,
        canSetDefaultFormatting: true,
        defaultFormattingKind: 'shape',
      },
    ],
    [
      'a rectangle',
      pick('rect'),
      {
        isShapeSelected: true,
        canSetCornerRadius: false,
        canFormatShape: true,
        canFormatText: true,
        hasRecordedText: false,
      },
    ],
    [
      'a shape without a kind takes the course default',
      pick('plain-shape'),
      { canSetCornerRadius: true, hasRecordedBaseGeometry: false },
    ],
    ['a picture inside a group', pick('inner'), { hasObjectSelection: true, canReplaceImage: true }],
    ['an id that is not on the slide', pick('gone'), { hasObjectSelection: false }],
    [
      'a picture on the edited layer',
      { objectIds: ['lay-pic'], layerId: 'L1' },
      { hasObjectSelection: true, canReplaceImage: true },
    ],
    ['a base object while a layer is edited', { objectIds: ['pic'], layerId: 'L1' }, { hasObjectSelection: false }],
    [
      'text and picture: some selected object carries text',
      { objectIds: ['txt', 'pic'], primaryObjectId: 'pic' },
      {
        canFormatText: true,
        hasRecordedText: true,
        canReplaceImage: true,
        defaultFormattingKind: 'shape',
      },
    ],
    [
      'a text box with a breakpoint whose bounds it overrides',
      { objectIds: ['txt'], breakpointId: 'bp-phone' },
      {
        breakpointView: true,
        hasRecordedBaseGeometry: true,
        canFormatText: false,
        canStyleObject: false,
      },
    ],
    [
      'a text box with a breakpoint it does not override',
      { objectIds: ['txt'], breakpointId: 'bp-tablet' },
      { hasRecordedBaseGeometry: false },
    ],
    ['a video with a breakpoint', { objectIds: ['vid'], breakpointId: 'bp-phone' }, { canFormatMedia: false }],
    [
      'a picture with a breakpoint stays a picture (the rule names the breakpoint)',
      { objectIds: ['pic'], breakpointId: 'bp-phone' },
      { canFormatPicture: true },
    ],
  ];
  it.each(rows)('%s', (_name, view, expected) => {
    const ctx = build(view);
    for (const [key, value] of Object.entries(expected))
      expect([key, ctx[key as keyof CommandContext]]).toEqual([key, value]);
  });
});

describe('command context from the slide and the editor', () => {
  it.each([
    [
      's1',
      {
        canEditTransitionEffect: true,
        canEditTransitionDirection: true,
        transitionEffectLabel: 'Push',
        backgroundHidden: true,
      },
    ],
    [
      's2',
      {
        canEditTransitionEffect: true,
        canEditTransitionDirection: false,
        transitionEffectLabel: 'Fade',
        backgroundHidden: false,
      },
    ],
    [
      's3',
      {
        canEditTransitionEffect: false,
        canEditTransitionDirection: false,
        transitionEffectLabel: 'None',
        backgroundHidden: false,
      },
    ],
  ] as const)('slide %s', (slideId, expected) => {
    const ctx = build(pick(), { currentSlideId: slideId });
    for (const [key, value] of Object.entries(expected))
      expect([key, ctx[key as keyof CommandContext]]).toEqual([key, value]);
  });

  it('reads the in-place editor: editing, caret, selected words and the variable target', () => {
    const idle = build(pick('txt'));
    expect([idle.editing, idle.hasTextCaret, idle.hasTextSelection, idle.hasVariableTextTarget]).toEqual([
      false,
      false,
      false,
      false,
    ]);
    const caret = build({
      objectIds: ['txt'],
      textEditing: true,
      caret: { hasSelection: false },
      variableTarget: true,
    });
    expect([caret.editing, caret.hasTextCaret, caret.hasTextSelection, caret.hasVariableTextTarget]).toEqual([
      true,
      true,
      false,
      true,
    ]);
    const words = build({ objectIds: ['txt'], textEditing: true, caret: { hasSelection: true } });
    expect([words.hasTextCaret, words.hasTextSelection]).toEqual([true, true]);
  });

  it('passes the state view through', () => {
    expect(build({ objectIds: ['btn'], stateView: { kind: 'editing', stateName: 'hover' } }).stateView).toEqual({
      kind: 'editing',
      stateName: 'hover',
    });
    expect(build(pick('btn')).stateView).toBeUndefined();
  });
});

describe('commands reachable from the computed context', () => {
  const reason = (id: string, view: SelectionView, over: Partial<ShellFlags> = {}) =>
    getCommand(id)!.reason(build(view, over));
  it.each([
    ['replace-image', pick('pic'), undefined],
    [
      'replace-image',
      pick('vec'),
      'Replace image changes the file of a picture object. This vector graphic keeps its own drawing.',
    ],
    ['replace-image', pick('txt'), 'Select an image on the slide first.'],
    ['replace-image', pick(), 'Select an object on the slide first.'],
    [
      'replace-image',
      { objectIds: ['pic'], breakpointId: 'bp-phone' },
      'Breakpoint appearance is read-only. Select Base to edit format.',
    ],
    ['crop-image', pick('pic'), undefined],
    [
      'picture-format-pane',
      { objectIds: ['pic'], stateView: { kind: 'previewing', stateName: 'hover' } },
      'Previewing the hover state. Click Edit look to change it.',
    ],
    ['text-bold', pick('txt'), undefined],
    ['text-bold', pick('empty'), 'Add or select recorded text first.'],
    [
      'text-bold',
      { objectIds: ['txt'], textEditing: true, caret: { hasSelection: false } },
      'Select words in the in-place text editor first.',
    ],
    ['text-bold', { objectIds: ['txt'], textEditing: true, caret: { hasSelection: true } }, undefined],
    [
      'object-x',
      { objectIds: ['txt'], breakpointId: 'bp-tablet' },
      'Select Base layout with recorded bounds to use these fields.',
    ],
    ['media-loop', pick('vid'), undefined],
    ['table-content', pick('tab'), undefined],
    ['corner-radius', pick('txt'), 'Select a shape first.'],
    ['corner-radius', pick('rect'), 'Corner radius applies to rounded rectangles. Select a rounded rectangle.'],
    ['corner-radius', pick('plain-shape'), undefined],
    ['transition-effect', pick(), undefined],
    ['insert-variable', { objectIds: [], variableTarget: true }, undefined],
  ] as const)('%s with %j', (id, view, expected) => {
    expect(reason(id, view as SelectionView)).toBe(expected);
  });
  it('transition direction names the effect that has none', () => {
    expect(reason('transition-effect', pick(), { currentSlideId: 's2' })).toBe(
      'Fade has no direction. Choose Push, Wipe, Cover or Uncover to set one.',
    );
  });
});

describe('selection view from the editor stores', () => {
  it('follows the selection, breakpoint, state and the open in-place editor', () => {
    setActivePinia(createPinia());
    const selection = useSelectionStore();
    selection.selectSlide('s1');
    selection.setSelectedObjects(['txt', 'pic'], 'txt');
    selection.setBreakpoint('bp-phone');
    selection.setEditingStateName('hover');
    const owner = {};
    reportCaret(owner, true);
    // A caret report without an open editor is stale and counts for nothing.
    expect(selectionViewFromStores()).toMatchObject({
      objectIds: ['txt', 'pic'],
      primaryObjectId: 'txt',
      breakpointId: 'bp-phone',
      stateView: { kind: 'editing', stateName: 'hover' },
      textEditing: false,
    });
    expect(selectionViewFromStores().caret).toBeUndefined();
    const stop = useInspectorDraftStore().registerDirect({
      formatting: () => ({}),
      changed: () => false,
      settle: () => true,
    });
    expect(selectionViewFromStores()).toMatchObject({ textEditing: true, caret: { hasSelection: true } });
    clearCaret(owner);
    expect(selectionViewFromStores().caret).toBeUndefined();
    stop();
    expect(selectionViewFromStores().textEditing).toBe(false);
  });
});
