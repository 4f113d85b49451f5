import { describe, expect, it } from 'vitest';

import {
  COMMANDS,
  getCommand,
  groupEditMenu,
  macSymbols,
  menuItems,
  runCommand,
  searchCommands,
  type CommandContext,
} from '../src/commands/registry';
import { emptyContext } from '../src/shell/command-context';

const noop = () => undefined;
const allActions = Object.fromEntries(COMMANDS.map((c) => [c.id, noop]));
const ctx = (over: Partial<CommandContext> = {}): CommandContext => ({ ...emptyContext(allActions), ...over });
const course = (over: Partial<CommandContext> = {}) =>
  ctx({ hasCourse: true, currentSlideLayout: 'fixed', stageCommandReason: () => undefined, ...over });
const reason = (id: string, c: CommandContext) => getCommand(id)!.reason(c);

describe('registry contents', () => {
  it('holds 190 unique commands, 46 with shortcuts', () => {
    expect(COMMANDS).toHaveLength(190);
    expect(new Set(COMMANDS.map((c) => c.id)).size).toBe(190);
    expect(COMMANDS.filter((c) => c.shortcut)).toHaveLength(46);
    expect(COMMANDS.every((c) => c.iconId === c.id)).toBe(true);
  });
});

describe('reason precedence', () => {
  it('busy comes first for every command, even the ones without rules', () => {
    for (const command of COMMANDS) {
      expect(command.reason(course({ busy: true, modalBlocked: true, previewing: true }))).toBe(
        'Wait for the current operation to finish.',
      );
    }
  });
  it('an open dialog comes before the entry rule, and a missing action comes last', () => {
    expect(reason('settings', ctx({ modalBlocked: true }))).toBe(
      'Close the current dialog before running another command.',
    );
    expect(reason('undo', ctx({ modalBlocked: true }))).toBe(
      'Close the current dialog before running another command.',
    );
    expect(reason('settings', { ...ctx(), actions: {} })).toBe('This command is unavailable.');
    expect(reason('undo', { ...ctx(), actions: {} })).toBe('Open a course first.');
  });
});

describe('availability rules', () => {
  const cases: Array<[string, string, Partial<CommandContext>, string | undefined]> = [
    ['course', 'review-comments', { hasCourse: false }, 'Open a course first.'],
    ['not previewing', 'help', { previewing: true }, 'Exit Preview to use this command.'],
    ['writable', 'add-slide-blank', { readOnly: true }, 'This project is read-only.'],
    ['writable ok', 'add-slide-blank', {}, undefined],
    ['not editing', 'timeline', { editing: true }, 'Finish editing text first.'],
    ['object selected', 'object-properties', {}, 'Select an object on the slide first.'],
    [
      'state preview',
      'text-properties',
      { hasObjectSelection: true, stateView: { kind: 'previewing', stateName: 'Hover' } },
      'Previewing the Hover state. Click Edit look to change it.',
    ],
    [
      'state-bound',
      'rotation',
      { hasObjectSelection: true, stateView: { kind: 'editing', stateName: 'Hover' } },
      'Rotation: shared by every state, so it cannot be set for Hover alone. Choose Back to Normal to change it.',
    ],
    [
      'geometry',
      'object-x',
      { hasObjectSelection: true },
      'Select Base layout with recorded bounds to use these fields.',
    ],
    ['text object', 'text-properties', { hasObjectSelection: true }, 'Select a text object on the slide first.'],
    ['font size editing', 'font-size', { editing: true }, 'Select words in the in-place text editor first.'],
    [
      'font size outside',
      'font-size',
      { canFormatText: true },
      'Add or select recorded text before changing font size.',
    ],
    ['text formatting', 'text-bold', { canFormatText: true }, 'Add or select recorded text first.'],
    [
      'paragraph caret',
      'paragraph-bullets',
      { editing: true, hasTextSelection: true },
      'Place the caret in the in-place text editor first.',
    ],
    ['fixed layout', 'slide-size', { currentSlideLayout: 'blocks' }, 'Choose a fixed-layout slide for this command.'],
    ['free layout', 'insert-shape', { currentSlideLayout: 'blocks' }, 'Needs a free-layout slide.'],
    [
      'hyperlink with caret',
      'insert-hyperlink',
      { hasTextCaret: true },
      'Select words in the text you are editing, then add a hyperlink.',
    ],
    ['hyperlink without caret', 'insert-hyperlink', { currentSlideLayout: 'blocks' }, 'Needs a free-layout slide.'],
    ['variable', 'insert-variable', {}, 'Click into text first, then insert a variable where the caret is.'],
    [
      'transition effect',
      'transition-duration',
      {},
      'Choose a transition effect (Fade, Push, Wipe, Cover, Uncover or Zoom) first.',
    ],
    [
      'transition direction',
      'transition-effect',
      { canEditTransitionEffect: true, transitionEffectLabel: 'Fade' },
      'Fade has no direction. Choose Push, Wipe, Cover or Uncover to set one.',
    ],
    [
      'transition direction default',
      'transition-effect',
      { canEditTransitionEffect: true },
      'This effect has no direction. Choose Push, Wipe, Cover or Uncover to set one.',
    ],
    [
      'shape style',
      'shape-glow',
      { hasObjectSelection: true },
      'Select a shape or button object on the Base layout first.',
    ],
    [
      'object style',
      'format-pane',
      { hasObjectSelection: true },
      'Select a shape, button, text box or picture on the Base layout first.',
    ],
    [
      'picture breakpoint',
      'crop-image',
      { hasObjectSelection: true, breakpointView: true },
      'Breakpoint appearance is read-only. Select Base to edit format.',
    ],
    ['picture', 'alt-text', { hasObjectSelection: true }, 'Select an image on the slide first.'],
    [
      'vector replace',
      'replace-image',
      { hasObjectSelection: true, canFormatPicture: true },
      'Replace image changes the file of a picture object. This vector graphic keeps its own drawing.',
    ],
    ['media', 'media-loop', { hasObjectSelection: true }, 'Select a video or audio object on the slide first.'],
    [
      'table',
      'table-content',
      { hasObjectSelection: true, stateView: { kind: 'editing', stateName: 'Down' } },
      'Table content: shared by every state, so it cannot be set for Down alone. Choose Back to Normal to change it.',
    ],
    [
      'corner radius not a shape',
      'corner-radius',
      { hasObjectSelection: true, isShapeSelected: false },
      'Select a shape first.',
    ],
    [
      'corner radius',
      'corner-radius',
      { hasObjectSelection: true, isShapeSelected: true },
      'Corner radius applies to rounded rectangles. Select a rounded rectangle.',
    ],
    ['canvas loose read-only', 'copy', { readOnly: true }, undefined],
    ['canvas strict read-only', 'paste', { readOnly: true }, 'This project is read-only.'],
    ['canvas own reason', 'paste', { stageCommandReason: () => 'Nothing to paste.' }, 'Nothing to paste.'],
    [
      'canvas without reason function',
      'zoom-fit',
      { stageCommandReason: undefined },
      'Select a slide canvas to use this command.',
    ],
    [
      'open another',
      'open',
      { hasCourse: false, saveUnconfirmed: true },
      'Confirm the previous save before opening another course.',
    ],
    ['undo', 'undo', {}, 'There is no change to undo.'],
    ['redo', 'redo', { canRedo: true }, undefined],
    [
      'undo agent',
      'undo-agent',
      { agentUndoReason: 'No active assistant change is available.' },
      'No active assistant change is available.',
    ],
    ['first slide', 'previous-slide', {}, 'This is the first slide.'],
    [
      'duplicate slide editing',
      'duplicate-slide',
      { editing: true },
      'Finish editing text before duplicating a slide.',
    ],
    ['search editing', 'search', { editing: true }, 'Finish editing text before searching commands.'],
    [
      'block course look',
      'course-look-slide',
      { isBlockSlide: true },
      'Block slides follow the block design; there are no objects to restyle.',
    ],
    ['fixed sentence', 'save-copy', {}, 'Saving a copy is not available yet.'],
    ['no rule without a course', 'about', { hasCourse: false }, undefined],
  ];
  it.each(cases)('%s', (_name, id, over, expected) => {
    expect(reason(id, course(over))).toBe(expected);
  });

  it('desktop-only commands give their sentence when the action table lacks them', () => {
    const browser = {
      ...course(),
      actions: {
        ...allActions,
        exit: undefined,
        'preview-in-browser': undefined,
        'help-website': undefined,
        'check-beta': undefined,
      },
    };
    expect(reason('exit', browser)).toBe('Exit is available in the desktop app.');
    expect(reason('preview-in-browser', browser)).toBe('Open in browser is available in the desktop app.');
    expect(reason('help-website', browser)).toBe('The help website opens from the desktop app.');
    expect(reason('check-beta', browser)).toBe('Checking for a new beta works in the desktop app.');
  });
});

describe('labels, running and menus', () => {
  it('labels follow the context', () => {
    const c = course({
      slidesCollapsed: true,
      previewing: true,
      ribbonCollapsed: true,
      defaultFormattingKind: 'text',
      agentUndoLabel: "Undo Claude's last change",
    });
    expect(
      ['slides', 'inspector', 'toggle-preview', 'toggle-ribbon', 'set-default-shape', 'undo-agent'].map((id) =>
        getCommand(id)!.labelFor(c),
      ),
    ).toEqual([
      'Show Slides panel',
      'Hide Inspector panel',
      'Exit preview',
      'Expand ribbon',
      'Set as default text box',
      "Undo Claude's last change",
    ]);
  });

  it('runs only an available command, and an unknown id answers false', async () => {
    let runs = 0;
    const c = { ...course({ canUndo: true }), actions: { undo: () => void runs++ } };
    expect(await runCommand('undo', c)).toBe(true);
    expect(await runCommand('undo', { ...c, canUndo: false })).toBe(false);
    expect(await runCommand('no-such-command', c)).toBe(false);
    expect(runs).toBe(1);
  });

  it('menu items carry reasons and the platform key label', () => {
    const [redo, about] = menuItems(['redo', 'about'], course(), true);
    expect(redo).toEqual({
      id: 'redo',
      label: 'Redo',
      disabled: true,
      reason: 'There is no change to redo.',
      keysLabel: '⌘⇧Z / ⌘Y',
      ariaKeyShortcuts: 'Control+Shift+Z Meta+Shift+Z Control+Y Meta+Y',
    });
    expect(about).toEqual({ id: 'about', label: 'About Pelmar', disabled: false });
    expect(menuItems(['save'], course(), false)[0]!.keysLabel).toBe('Ctrl+S');
    expect(macSymbols('Cmd+Option+Shift+N')).toBe('⌘⌥⇧N');
    expect(macSymbols('Ctrl+M')).toBe('⌃M');
  });

  it('groups the edit menu and names referencing interactions', () => {
    const items = [
      { id: 'paste', label: 'Paste', disabled: false },
      { id: 'about', label: 'About Pelmar', disabled: false },
      {
        id: 'delete-objects',
        label: 'Delete selected objects',
        disabled: true,
        reason: 'This object is referenced by interactions: a, b',
      },
      { id: 'undo', label: 'Undo', disabled: false },
      { id: 'no-such', label: 'X', disabled: false },
    ];
    const groups = groupEditMenu(items, 2);
    expect(groups.map((g) => g.name)).toEqual(['History', 'Objects', 'Help', 'Other']);
    expect(groups[1]!.items.map((i) => [i.id, i.reason])).toEqual([
      ['paste', undefined],
      ['delete-objects', 'Used by 2 interactions.'],
      ['show-delete-triggers', undefined],
    ]);
    expect(groupEditMenu(items.slice(2, 3), 1)[0]!.items[0]!.reason).toBe('Used by 1 interaction.');
  });
});

describe('search', () => {
  const labels = (q: string) => searchCommands(q, course()).map((c) => c.labelFor(course()));
  it.each([
    ['slide add', ['Add slide (title and text)', 'Add blank slide']],
    ['  ZOOM ', ['Zoom']],
    ['hide slides', ['Hide Slides panel']],
    ['no such words', []],
  ])('%j', (q, expected) => {
    expect(labels(q)).toEqual(expected);
  });
  it('an empty query lists every command in registry order; labels follow the context', () => {
    expect(searchCommands('', course()).map((c) => c.id)).toEqual(COMMANDS.map((c) => c.id));
    expect(searchCommands('show slides', course({ slidesCollapsed: true })).map((c) => c.id)).toEqual(['slides']);
  });
});

describe('stage commands without a canvas', () => {
  it('answer the canvas sentence, and ids outside the stage list are refused by the canvas', () => {
    const c = { ...emptyContext(allActions), hasCourse: true };
    expect(reason('paste', c)).toBe('Select an editable slide canvas to use this command.');
    expect(c.stageCommandReason!('undo')).toBe('This command is not available on the canvas.');
  });
});
