import { afterEach, describe, expect, it, vi } from 'vitest';

import { chordMatches, commandForKey, handleShortcutKey, isTypingControl, type KeyLike } from '../src/commands/keys';
import { COMMANDS, type CommandContext } from '../src/commands/registry';
import { emptyContext } from '../src/shell/command-context';
import { isEditableField, isGuardedKey } from '../src/shell/key-guard';

const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  key: k,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('chord matching', () => {
  it.each([
    ['Shift+Slash', key('?', { shiftKey: true }), true],
    ['Shift+Slash', key('?'), true],
    ['Shift+Slash', key('/', { shiftKey: true }), false],
    ['Control+]', { ...key('å', { ctrlKey: true }), code: 'BracketRight' }, true],
    ['Control+Shift+]', key('}', { ctrlKey: true, shiftKey: true }), true],
    ['Control+]', key('}', { ctrlKey: true, shiftKey: true }), false],
    ['Control+[', key('{', { ctrlKey: true }), true],
    ['Control+Z', key('z', { ctrlKey: true, shiftKey: true }), false],
    ['Control+Shift+Z', key('Z', { ctrlKey: true, shiftKey: true }), true],
    ['Control+Z', key('z', { metaKey: true }), false],
    ['Meta+Z', key('z', { metaKey: true }), true],
    ['Alt+ArrowUp', key('ArrowUp', { altKey: true }), true],
    ['Alt+Q', key('q', { altKey: true, ctrlKey: true }), false],
    ['Delete', key('Delete'), true],
  ])('%s against %j', (chord, event, expected) => {
    expect(chordMatches(chord, event)).toBe(expected);
  });

  it('finds the first command in registry order', () => {
    expect(commandForKey(key('}', { ctrlKey: true, shiftKey: true, code: 'BracketRight' }))).toBe('arrange-front');
    expect(commandForKey(key('y', { ctrlKey: true }))).toBe('redo');
    expect(commandForKey(key('?', { shiftKey: true }))).toBe('help');
    expect(commandForKey(key('s', { ctrlKey: true, shiftKey: true }))).toBe('save-as');
    expect(commandForKey(key('b', { ctrlKey: true }))).toBeUndefined();
  });
});

describe('typing controls', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });
  it.each([
    ['<input type="text">', true],
    ['<input>', true],
    ['<input type="number">', true],
    ['<input type="checkbox">', false],
    ['<input type="range">', false],
    ['<textarea></textarea>', true],
    ['<button>x</button>', false],
    ['<div contenteditable="true"></div>', true],
    ['<div role="textbox"><span id="t"></span></div>', true],
    ['<div data-rich-text-editor><b id="t"></b></div>', true],
    ['<div role="dialog"><button id="t"></button></div>', true],
    ['<dialog open><button id="t"></button></dialog>', true],
    ['<dialog><button id="t"></button></dialog>', false],
  ])('%s', (html, expected) => {
    document.body.innerHTML = html;
    const el = document.getElementById('t') ?? document.body.firstElementChild;
    expect(isTypingControl(el)).toBe(expected);
  });
});

describe('shortcut listener', () => {
  const actions = Object.fromEntries(COMMANDS.map((c) => [c.id, () => undefined]));
  const ctx = (over: Partial<CommandContext> = {}): CommandContext => ({
    ...emptyContext(actions),
    hasCourse: true,
    canUndo: true,
    stageCommandReason: () => undefined,
    ...over,
  });
  const press = (
    k: string,
    mods: Partial<KeyLike> = {},
    over: Partial<CommandContext> = {},
    extra: { disabled?: boolean; saveDisabled?: boolean } = {},
  ) => {
    const run = vi.fn();
    const event = new KeyboardEvent('keydown', { key: k, cancelable: true, bubbles: true, ...mods });
    const target = document.activeElement ?? document.body;
    Object.defineProperty(event, 'target', { value: target });
    handleShortcutKey(event, {
      context: () => ctx(over),
      run,
      disabled: () => extra.disabled ?? false,
      ...(extra.saveDisabled !== undefined ? { saveDisabled: () => extra.saveDisabled! } : {}),
    });
    return { run, prevented: event.defaultPrevented };
  };
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('runs an enabled command and cancels the key; a disabled one keeps the key and goes to the runner for its reason', () => {
    expect(press('z', { ctrlKey: true })).toEqual({ run: expect.any(Function), prevented: true });
    expect(press('z', { ctrlKey: true }).run).toHaveBeenCalledWith('undo');
    const off = press('z', { ctrlKey: true }, { canUndo: false });
    expect(off.run).toHaveBeenCalledWith('undo');
    expect(off.prevented).toBe(false);
    const noCourse = press('s', { ctrlKey: true }, { hasCourse: false });
    expect(noCourse.run).toHaveBeenCalledWith('save');
  });

  it('reload, print and find-next never reach the web view, and run nothing', () => {
    for (const [k, mods] of [
      ['r', { ctrlKey: true }],
      ['R', { ctrlKey: true, shiftKey: true }],
      ['p', { ctrlKey: true }],
      ['g', { ctrlKey: true }],
      ['F5', {}],
    ] as const) {
      const r = press(k, mods);
      expect(r.prevented).toBe(true);
      expect(r.run).not.toHaveBeenCalled();
    }
    expect(press('P', { ctrlKey: true, shiftKey: true }).run).toHaveBeenCalledWith('publish');
  });

  it('inside a text field: "?" and Ctrl+Z stay with the field, Ctrl+S commits the field and saves', () => {
    document.body.innerHTML = '<input id="f" type="text">';
    const field = document.getElementById('f') as HTMLInputElement;
    field.focus();
    expect(press('?', { shiftKey: true }).run).not.toHaveBeenCalled();
    const undo = press('z', { ctrlKey: true });
    expect(undo.run).not.toHaveBeenCalled();
    expect(undo.prevented).toBe(false);
    const blur = vi.spyOn(field, 'blur');
    const save = press('s', { ctrlKey: true });
    expect(save.run).toHaveBeenCalledWith('save');
    expect(blur).toHaveBeenCalled();
  });

  it('stage commands defer to a focused form control; an open dialog stops every shortcut', () => {
    document.body.innerHTML = '<input id="c" type="checkbox">';
    (document.getElementById('c') as HTMLInputElement).focus();
    expect(press('c', { ctrlKey: true }).run).not.toHaveBeenCalled();
    expect(press('z', { ctrlKey: true }).run).toHaveBeenCalledWith('undo');
    document.body.innerHTML = '<dialog open><p>x</p></dialog>';
    expect(press('z', { ctrlKey: true }).run).not.toHaveBeenCalled();
    expect(press('s', { ctrlKey: true }).run).not.toHaveBeenCalled();
  });

  it('a disabled editor runs nothing but save, and save follows its own test', () => {
    expect(press('z', { ctrlKey: true }, {}, { disabled: true, saveDisabled: false }).run).not.toHaveBeenCalled();
    expect(press('s', { ctrlKey: true }, {}, { disabled: true, saveDisabled: false }).run).toHaveBeenCalledWith('save');
    const both = press('s', { ctrlKey: true }, {}, { disabled: true });
    expect(both.run).not.toHaveBeenCalled();
    expect(both.prevented).toBe(true);
  });
});

describe('browser key guard', () => {
  it.each([
    [key('F5'), false, true],
    [key('BrowserBack'), false, true],
    [key('r', { ctrlKey: true }), false, true],
    [key('r', { ctrlKey: true, altKey: true }), false, false],
    [key('p', { metaKey: true }), true, true],
    [key('P', { ctrlKey: true, shiftKey: true }), false, false],
    [key('ArrowLeft', { altKey: true }), false, true],
    [key('ArrowLeft', { altKey: true }), true, false],
    [key('ArrowLeft', { altKey: true, shiftKey: true }), false, false],
    [key('a'), false, false],
  ])('%j on mac %s', (event, mac, expected) => {
    expect(isGuardedKey(event, mac)).toBe(expected);
  });
  it('the context menu stays only in editable fields', () => {
    document.body.innerHTML =
      '<input id="a"><input id="b" type="checkbox"><textarea id="c" disabled></textarea><div contenteditable="true"><i id="d"></i></div><p id="e"></p>';
    expect(['a', 'b', 'c', 'd', 'e'].map((id) => isEditableField(document.getElementById(id)))).toEqual([
      true,
      false,
      false,
      true,
      false,
    ]);
  });
});
