import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';

import { COMMANDS } from '../src/commands/registry';
import CommandSearch from '../src/components/CommandSearch.vue';
import {
  closeContextMenu,
  commandItem,
  contextMenuState,
  installKeyboardMenuOpener,
  openContextMenu,
  placeMenu,
  placeSubmenu,
  registerShellCommands,
  runContextMenuItem,
} from '../src/components/context-menu-host';
import Disclosure from '../src/components/Disclosure.vue';
import { trapTab } from '../src/components/modal-dialog';
import RadioCard from '../src/components/RadioCard.vue';
import Toast from '../src/components/Toast.vue';
import VariableText from '../src/components/VariableText.vue';
import { emptyContext } from '../src/shell/command-context';

const actions = Object.fromEntries(COMMANDS.map((c) => [c.id, () => undefined]));

describe('context-menu host', () => {
  afterEach(() => closeContextMenu());

  it('without a registration command items are disabled; with one they follow the context', async () => {
    expect(commandItem('undo')).toMatchObject({ disabled: true, reason: 'Open a course first.' });
    const run = vi.fn();
    const stop = registerShellCommands({
      context: () => ({
        ...emptyContext(actions),
        hasCourse: true,
        canUndo: true,
        stageCommandReason: () => undefined,
        stageCommandPressed: (id) => id === 'toggle-snap',
      }),
      run,
      revealSlideProperties: () => undefined,
      reportProblem: () => undefined,
    });
    expect(commandItem('undo', 'Undo typing')).toMatchObject({
      id: 'undo',
      label: 'Undo typing',
      disabled: false,
      keysLabel: 'Ctrl+Z',
    });
    expect(commandItem('toggle-snap').checked).toBe(true);
    expect(commandItem('copy').checked).toBe(false);
    expect(await runContextMenuItem(commandItem('undo'))).toBe(true);
    expect(run).toHaveBeenCalledWith('undo');
    expect(await runContextMenuItem({ id: 'x', label: 'X', disabled: true, run })).toBe(false);
    expect(await runContextMenuItem({ id: 'y', label: 'Y', disabled: false, submenu: [] })).toBe(false);
    openContextMenu({ x: 0, y: 0, label: 'm', sections: [{ label: 's', items: [commandItem('undo')] }] });
    stop();
    expect(contextMenuState.request.value).toBeUndefined();
    expect(contextMenuState.commands.value).toBeUndefined();
  });

  it('a request whose sections are all empty opens nothing; empty sections are dropped', () => {
    expect(openContextMenu({ x: 1, y: 1, label: 'm', sections: [{ label: 'a', items: [] }] })).toBe(false);
    expect(contextMenuState.request.value).toBeUndefined();
    openContextMenu({
      x: 1,
      y: 1,
      label: 'm',
      sections: [
        { label: 'a', items: [] },
        { label: 'b', items: [{ id: 'i', label: 'I', disabled: false }] },
      ],
    });
    expect(contextMenuState.request.value?.sections.map((s) => s.label)).toEqual(['b']);
  });

  it.each([
    [[100, 100, 200, 100, 1000, 800], { left: 100, top: 100 }],
    [[900, 100, 200, 100, 1000, 800], { left: 700, top: 100 }],
    [[100, 750, 200, 100, 1000, 800], { left: 100, top: 650 }],
    [[2, 2, 200, 100, 1000, 800], { left: 8, top: 8 }],
    [[100, 100, 2000, 100, 1000, 800], { left: 8, top: 100 }],
  ] as const)('places a menu at %j', (args, expected) => {
    expect(placeMenu(...(args as unknown as [number, number, number, number, number, number]))).toEqual(expected);
  });

  it('places a submenu to the right, else to the left', () => {
    const parent = { left: 100, right: 300, top: 50, bottom: 80, width: 200, height: 30 } as DOMRect;
    expect(placeSubmenu(parent, 200, 100, 1000, 800)).toEqual({ left: 302, top: 45 });
    expect(placeSubmenu({ ...parent, left: 700, right: 900 } as DOMRect, 200, 100, 1000, 800)).toEqual({
      left: 498,
      top: 45,
    });
  });

  it('Shift+F10 sends a context menu to the focused element, but not from a text field', () => {
    const stop = installKeyboardMenuOpener(window);
    document.body.innerHTML = '<button id="b">b</button><input id="i">';
    const seen: string[] = [];
    document.body.addEventListener('contextmenu', (e) => seen.push((e.target as HTMLElement).id));
    document.getElementById('b')!.focus();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F10', shiftKey: true }));
    document.getElementById('i')!.focus();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F10', shiftKey: true }));
    document.getElementById('b')!.focus();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F10', shiftKey: true, ctrlKey: true }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ContextMenu' }));
    expect(seen).toEqual(['b', 'b']);
    stop();
    document.body.innerHTML = '';
  });
});

describe('shared components', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('a toast dismisses after its time, holds while hovered, and with 0 stays', async () => {
    const t = mount(Toast, { props: { message: 'Saved', timeoutMs: 1000 }, attachTo: document.body });
    vi.advanceTimersByTime(999);
    expect(t.emitted('dismiss')).toBeUndefined();
    vi.advanceTimersByTime(1);
    expect(t.emitted('dismiss')).toHaveLength(1);
    await t.setProps({ message: 'Again' });
    await t.find('.dm-toast').trigger('pointerenter');
    vi.advanceTimersByTime(5000);
    expect(t.emitted('dismiss')).toHaveLength(1);
    await t.find('.dm-toast').trigger('pointerleave');
    vi.advanceTimersByTime(1000);
    expect(t.emitted('dismiss')).toHaveLength(2);
    await t.setProps({ message: 'Stay', timeoutMs: 0 });
    vi.advanceTimersByTime(60000);
    expect(t.emitted('dismiss')).toHaveLength(2);
    await t.find('.dm-toast-close').trigger('click');
    expect(t.emitted('dismiss')).toHaveLength(3);
    t.unmount();
  });

  it('a radio card reports its value unless disabled', async () => {
    const c = mount(RadioCard, {
      props: { name: 'n', value: 'dark', modelValue: 'light', title: 'Dark', description: 'Dim', badge: 'New' },
    });
    expect(c.find('.dm-radio-card__description').text()).toBe('Dim (New)');
    await c.find('input').trigger('change');
    expect(c.emitted('update:modelValue')).toEqual([['dark']]);
    await c.setProps({ disabled: true, modelValue: 'dark' });
    expect(c.classes()).toEqual(expect.arrayContaining(['is-selected', 'is-disabled']));
    await c.find('input').trigger('change');
    expect(c.emitted('update:modelValue')).toHaveLength(1);
  });

  it('a disclosure follows open and reports toggles', async () => {
    const d = mount(Disclosure, { props: { title: 'More', meta: '3', open: true }, slots: { default: 'Body' } });
    expect(d.find('details').element.open).toBe(true);
    d.find('details').element.open = false;
    await d.find('details').trigger('toggle');
    expect(d.emitted('update:open')!.at(-1)).toEqual([false]);
    const count = d.emitted('update:open')!.length;
    // The parent agreeing sets the prop; that toggle is not reported again.
    await d.setProps({ open: false });
    await d.find('details').trigger('toggle');
    expect(d.emitted('update:open')).toHaveLength(count);
  });

  it('variable text shows known tokens by name and unknown ones as typed', () => {
    const v = mount(VariableText, {
      props: {
        text: 'Hi {{v1}}, {{nope}} and {{v2}}',
        variables: [
          { id: 'v1', name: 'learner' },
          { id: 'v2', name: 'a' },
          { id: 'v3', name: 'a' },
        ],
      },
    });
    expect(v.text()).toBe('Hi %learner%, {{nope}} and {{v2}}');
    const tokens = v.findAll('[data-variable-token]');
    expect(tokens.map((t) => t.attributes('title'))).toEqual(['v1', 'v2']);
  });
});

describe('command search', () => {
  const ctx = { ...emptyContext(actions) };
  it('lists matches with reasons, keeps the search open for an unavailable choice and emits the chosen id after closing', async () => {
    HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
      this.setAttribute('open', '');
    };
    const s = mount(CommandSearch, { props: { open: true, context: () => ctx }, attachTo: document.body });
    await nextTick();
    await nextTick();
    const field = s.find('input[role="combobox"]');
    await field.setValue('undo');
    await field.trigger('keydown', { key: 'Enter' });
    expect(s.find('.dm-command-search__status').text()).toBe('Open a course first.');
    expect(s.emitted('close')).toBeUndefined();
    await field.setValue('zoom');
    expect(s.findAll('[role="option"]').map((o) => o.attributes('data-command-id'))).toEqual(['transition-zoom']);
    await field.setValue('settings');
    expect(s.find('.dm-command-search__status').text()).toBe('1 matching commands');
    await field.trigger('keydown', { key: 'Enter' });
    expect(s.emitted('close')).toHaveLength(1);
    await nextTick();
    expect(s.emitted('command')).toEqual([['settings']]);
    await field.setValue('help');
    const n = s.findAll('[role="option"]').length;
    await field.trigger('keydown', { key: 'ArrowUp' });
    expect(s.findAll('[role="option"]')[n - 1]!.attributes('aria-selected')).toBe('true');
    await field.trigger('keydown', { key: 'ArrowDown' });
    expect(s.findAll('[role="option"]')[0]!.attributes('aria-selected')).toBe('true');
    await field.setValue('qqq');
    expect(s.find('.dm-command-search__status').text()).toBe('No matching commands.');
    s.unmount();
  });

  it('reads the command context only while open, so a closed search does not follow every change of it', async () => {
    const hasCourse = ref(false);
    const read = vi.fn(() => ({ ...emptyContext(actions), hasCourse: hasCourse.value }));
    const renders = vi.fn();
    const Host = defineComponent({
      setup: () => {
        const open = ref(false);
        return { open, read, renders };
      },
      render() {
        this.renders();
        return h(CommandSearch, { open: this.open, context: this.read });
      },
    });
    const host = mount(Host, { attachTo: document.body });
    hasCourse.value = true;
    await nextTick();
    expect(read).not.toHaveBeenCalled();
    expect(renders).toHaveBeenCalledTimes(1);
    (host.vm as unknown as { open: boolean }).open = true;
    await nextTick();
    await nextTick();
    const field = host.find('input[role="combobox"]');
    await field.setValue('undo');
    await field.trigger('keydown', { key: 'Enter' });
    expect(read).toHaveBeenCalled();
    // The choice is answered from the context as it is now, with a course open.
    expect(host.find('.dm-command-search__status').text()).toBe('There is no change to undo.');
    host.unmount();
  });
});

describe('the modal Tab trap', () => {
  // WebKitGTK may send Shift+Tab with the key name "Unidentified" and only the code "Tab".
  it.each([
    ['Tab', { key: 'Tab', code: 'Tab' }, false, 'first'],
    ['Shift+Tab', { key: 'Tab', code: 'Tab' }, true, 'last'],
    ['Shift+Tab named by its code only', { key: 'Unidentified', code: 'Tab' }, true, 'last'],
    ['Tab named by its code only', { key: 'Unidentified', code: 'Tab' }, false, 'first'],
  ])('%s wraps round the dialog', (_n, names, shiftKey, landed) => {
    const root = document.createElement('div');
    root.innerHTML = '<button id="first">A</button><input id="middle"><button id="last">B</button>';
    document.body.append(root);
    const from = document.getElementById(shiftKey ? 'first' : 'last')!;
    from.focus();
    const e = new KeyboardEvent('keydown', { ...names, shiftKey, bubbles: true, cancelable: true });
    trapTab(e, root);
    expect(e.defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe(landed);
    root.remove();
  });

  it('leaves other keys alone', () => {
    const root = document.createElement('div');
    root.innerHTML = '<button id="only">A</button>';
    document.body.append(root);
    const e = new KeyboardEvent('keydown', { key: 'Unidentified', code: 'KeyQ', cancelable: true });
    trapTab(e, root);
    expect(e.defaultPrevented).toBe(false);
    root.remove();
  });
});
