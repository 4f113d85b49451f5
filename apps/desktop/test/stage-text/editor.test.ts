import { mount, flushPromises } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import StageTextEditing from '../../src/stage/text/StageTextEditing.vue';
import { useDocumentStore } from '../../src/stores/document';
import { useInspectorDraftStore } from '../../src/stores/inspector-draft';
import { useVariableInsertStore } from '../../src/stores/variable-insert';
import { textCourse } from './fixture';

let store: ReturnType<typeof useDocumentStore>;

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  store = useDocumentStore();
  store.open(textCourse());
  document.body.innerHTML = '';
});
afterEach(() => vi.restoreAllMocks());

function start(objectId: string, extra: Record<string, unknown> = {}) {
  const slide = (store.doc!.slides as any[])[0];
  const object = slide.objects.find((o: any) => o.id === objectId);
  const element = document.createElement('div');
  element.textContent = object.text.plain;
  document.body.append(element);
  const wrapper = mount(StageTextEditing, {
    props: { session: { object, element, slideId: 's1', ...extra } },
    attachTo: document.body,
  });
  return { wrapper, element };
}

/** Types at the caret the way the browser would: the text node changes, then "input". */
function type(element: HTMLElement, text: string) {
  const sel = document.getSelection()!;
  const range = sel.getRangeAt(0);
  let node = range.startContainer;
  let offset = range.startOffset;
  if (node.nodeType !== 3) {
    const t = document.createTextNode('');
    const ref = node.childNodes[offset] ?? null;
    node.insertBefore(t, ref);
    node = t;
    offset = 0;
  }
  node.nodeValue = node.nodeValue!.slice(0, offset) + text + node.nodeValue!.slice(offset);
  const r = document.createRange();
  r.setStart(node, offset + text.length);
  sel.removeAllRanges();
  sel.addRange(r);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

const key = (element: HTMLElement, init: KeyboardEventInit) =>
  element.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
const texts = () => (store.doc!.slides as any[])[0].objects.map((o: any) => o.text);

describe('in-place text editing', () => {
  it('makes the box an editable text box and restores it afterwards', async () => {
    const { wrapper, element } = start('t1');
    await nextTick();
    expect(element.getAttribute('role')).toBe('textbox');
    expect(element.getAttribute('aria-label')).toBe('Edit text of Intro');
    expect(element.hasAttribute('data-direct-text')).toBe(true);
    expect(document.querySelector('[data-direct-help]')!.textContent).toContain(
      "Format the text from the ribbon's Text tab (F6). Type % to insert a variable;",
    );
    key(element, { key: 'Escape' });
    await flushPromises();
    expect(wrapper.emitted('ended')).toEqual([['cancelled']]);
    await wrapper.setProps({ session: null });
    expect(element.hasAttribute('role')).toBe(false);
    expect(element.hasAttribute('contenteditable')).toBe(false);
    expect(store.log.entries).toHaveLength(0);
  });

  it('picks a variable after "%Br" and applies one batch with its reference', async () => {
    const { wrapper, element } = start('t1');
    await nextTick();
    type(element, ' %Br');
    await nextTick();
    const options = document.querySelectorAll('[data-variable-option]');
    expect(Array.from(options).map((o) => o.querySelector('.dm-variable-picker__name')!.textContent)).toEqual([
      'Breaks',
    ]);
    expect(document.querySelector('[data-variable-picker] [role="status"]')!.textContent).toBe('1 variable');
    key(element, { key: 'Enter' });
    await nextTick();
    expect(element.querySelector('.dm-variable-chip')!.textContent).toBe('%Breaks%');
    key(element, { key: 'Enter', ctrlKey: true });
    await flushPromises();
    expect(store.log.entries).toHaveLength(1);
    expect(store.log.entries[0]!.label).toBe('Edit and format text');
    expect(texts()[0]).toEqual({
      plain: 'Hello world {{v1}}',
      paragraphs: [{ runs: [{ text: 'Hello world ' }, { variableId: 'v1' }] }],
    });
    expect(wrapper.emitted('ended')).toEqual([['applied']]);
  });

  it('inserts a shared-name variable by its id, and Escape keeps the picker shut for that "%"', async () => {
    const { element } = start('t1');
    await nextTick();
    type(element, ' %Sc');
    await nextTick();
    expect(document.querySelectorAll('[data-variable-option]')).toHaveLength(2);
    key(element, { key: 'Escape' });
    await nextTick();
    expect(document.querySelector('[data-variable-picker]')).toBeNull();
    type(element, 'o');
    await nextTick();
    expect(document.querySelector('[data-variable-picker]')).toBeNull();
    type(element, ' %Sco');
    await nextTick();
    key(element, { key: 'ArrowDown' });
    key(element, { key: 'Tab' });
    await nextTick();
    expect(element.querySelector('.dm-variable-chip')!.textContent).toMatch(/^\{\{v[23]\}\}$/);
  });

  it('creates a new variable from the picker in the same batch as the text', async () => {
    const { element } = start('t1');
    await nextTick();
    type(element, ' %Planned');
    await nextTick();
    (document.querySelector('[data-variable-new]') as HTMLElement).click();
    await nextTick();
    const name = document.querySelector<HTMLInputElement>('[data-new-variable-name]')!;
    expect(name.value).toBe('Planned');
    name.value = '';
    name.dispatchEvent(new Event('input'));
    (document.querySelector('[data-new-variable-add]') as HTMLElement).click();
    await nextTick();
    expect(document.querySelector('[data-variable-picker] [role="alert"]')!.textContent).toBe(
      'Give the variable a name.',
    );
    name.value = 'BreaksPlanned';
    name.dispatchEvent(new Event('input'));
    (document.querySelector('[data-new-variable-add]') as HTMLElement).click();
    await nextTick();
    expect(element.querySelector('.dm-variable-chip')!.textContent).toBe('%BreaksPlanned%');
    expect((store.doc!.variables as unknown[]).length).toBe(3);
    key(element, { key: 'Enter', ctrlKey: true });
    await flushPromises();
    expect(store.log.entries).toHaveLength(1);
    expect(store.log.entries[0]!.label).toBe('Add variable BreaksPlanned and edit and format text');
    expect((store.doc!.variables as any[]).map((v) => v.name)).toContain('BreaksPlanned');
  });

  it('asks before dropping the only bold word, and Keep editing applies nothing', async () => {
    const { element } = start('t2');
    await nextTick();
    const bold = Array.from(element.querySelectorAll('span')).find((s) => s.textContent === 'bold')!;
    bold.firstChild!.nodeValue = '';
    element.dispatchEvent(new Event('input'));
    key(element, { key: 'Enter', ctrlKey: true });
    await flushPromises();
    const dialog = document.querySelector('[data-direct-flatten]')!;
    expect(dialog.querySelector('h2')!.textContent).toBe('Apply text edit?');
    expect(dialog.querySelector('p')!.textContent).toBe(
      'This edit removes bold styling from some text. Apply it or keep editing.',
    );
    (dialog.querySelector('[data-action="keep-editing"]') as HTMLElement).click();
    await nextTick();
    expect(store.log.entries).toHaveLength(0);
    key(element, { key: 'Enter', ctrlKey: true });
    await nextTick();
    (document.querySelector('[data-direct-flatten] [data-action="apply"]') as HTMLElement).click();
    await flushPromises();
    expect(store.log.entries).toHaveLength(1);
    expect(texts()[1].plain).toBe('Keep  here');
  });

  it('deletes a chip whole with Backspace', async () => {
    const { element } = start('t3');
    await nextTick();
    const chip = element.querySelector('.dm-variable-chip')!;
    const r = document.createRange();
    r.setStartAfter(chip);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(r);
    key(element, { key: 'Backspace' });
    await nextTick();
    expect(element.querySelector('.dm-variable-chip')).toBeNull();
    expect(element.textContent).toBe('You planned  breaks');
  });

  it('pastes foreign HTML as plain text and refuses 1 MB of text', async () => {
    const { element } = start('t1');
    await nextTick();
    const paste = (data: Record<string, string>) => {
      const event = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent;
      Object.defineProperty(event, 'clipboardData', { value: { getData: (t: string) => data[t] ?? '', files: [] } });
      element.dispatchEvent(event);
      return event;
    };
    const event = paste({ 'text/html': '<p>Line <b>one</b><script>alert(1)</script></p><p>two</p>' });
    expect(event.defaultPrevented).toBe(true);
    await nextTick();
    expect(element.textContent).toBe('Hello worldLine onetwo');
    expect(element.querySelectorAll('.dm-paragraph')).toHaveLength(2);
    paste({ 'text/plain': 'x'.repeat(1_048_576) });
    await nextTick();
    expect(document.querySelector('[data-direct-alert]')!.textContent).toBe(
      'This text is too long to paste here. A text box holds at most 100,000 characters.',
    );
    expect(element.textContent!.length).toBeLessThan(100);
  });

  it('waits for an input method to finish before applying', async () => {
    const { element } = start('t1');
    await nextTick();
    element.dispatchEvent(new Event('compositionstart'));
    type(element, '日本');
    key(element, { key: 'Enter', ctrlKey: true, isComposing: true } as KeyboardEventInit);
    await flushPromises();
    expect(store.log.entries).toHaveLength(0);
    element.dispatchEvent(new Event('compositionend'));
    await flushPromises();
    expect(texts()[0].plain).toBe('Hello world日本');
  });

  it('serves the draft store and the variable insert command while open, and settles into one batch', async () => {
    const drafts = useInspectorDraftStore();
    const insert = useVariableInsertStore();
    const { element, wrapper } = start('t1');
    await nextTick();
    expect(drafts.editing).toBe(true);
    type(element, ' again');
    expect(drafts.changed).toBe(true);
    expect(insert.open()).toBe(true);
    await nextTick();
    expect(document.querySelector('[data-variable-search]')).not.toBeNull();
    expect(await drafts.settle()).toBe(true);
    expect(texts()[0].plain).toBe('Hello world again');
    await wrapper.setProps({ session: null });
    expect(drafts.editing).toBe(false);
    expect(insert.target).toBeNull();
  });

  it('formats the selected words with Ctrl+B and links them with Ctrl+K, one batch for all', async () => {
    const { element } = start('t1');
    await nextTick();
    const select = (start: number, end: number) => {
      const text = element.querySelector('span')!.firstChild!;
      const r = document.createRange();
      r.setStart(text, start);
      r.setEnd(text, end);
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(r);
      document.dispatchEvent(new Event('selectionchange'));
    };
    const r = document.createRange();
    r.setStart(element.querySelector('span')!.firstChild!, 2);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(r);
    key(element, { key: 'b', ctrlKey: true });
    await nextTick();
    expect(document.querySelector('[data-direct-alert]')!.textContent).toBe('Select words first.');
    key(element, { key: 'k', ctrlKey: true });
    await nextTick();
    expect(document.querySelector('[data-direct-alert]')!.textContent).toBe(
      'Select words first, then press Ctrl+K to link them.',
    );
    select(6, 11);
    key(element, { key: 'b', ctrlKey: true });
    await nextTick();
    expect(element.querySelector<HTMLElement>('span:last-child')!.style.fontWeight).toBe('bold');
    select(0, 5);
    key(element, { key: 'k', ctrlKey: true });
    await nextTick();
    const address = document.querySelector<HTMLInputElement>('[data-link-address]')!;
    address.value = 'javascript:alert(1)';
    address.dispatchEvent(new Event('input'));
    document.querySelector('[data-direct-link-dialog] form')!.dispatchEvent(new Event('submit', { cancelable: true }));
    await nextTick();
    expect(document.querySelector('[data-direct-link-dialog] [role="alert"]')!.textContent).toBe(
      'Use a web page (https or http) or an email (mailto) address.',
    );
    address.value = 'https://example.org';
    address.dispatchEvent(new Event('input'));
    document.querySelector('[data-direct-link-dialog] form')!.dispatchEvent(new Event('submit', { cancelable: true }));
    await nextTick();
    expect(document.querySelector('[data-direct-link-dialog]')).toBeNull();
    key(element, { key: 'Enter', ctrlKey: true });
    await flushPromises();
    expect(store.log.entries.map((e) => e.label)).toEqual(['Format text']);
    expect(texts()[0].paragraphs[0].runs).toEqual([
      { text: 'Hello', style: { linkUrl: 'https://example.org' } },
      { text: ' ' },
      { text: 'world', style: { bold: true } },
    ]);
  });

  it('drops the edit with a notice that keeps the typed text when the course changes underneath', async () => {
    const writes: string[] = [];
    const slide = (store.doc!.slides as any[])[0];
    const element = document.createElement('div');
    element.textContent = 'Hello world';
    document.body.append(element);
    const wrapper = mount(StageTextEditing, {
      props: {
        session: { object: slide.objects[0], element, slideId: 's1' },
        writeClipboard: async (t: string) => void writes.push(t),
      },
      attachTo: document.body,
    });
    await nextTick();
    type(element, ' again');
    // An assistant batch lands while the author types.
    store.edit('Move Intro', [
      { kind: 'set', target: { type: 'object', id: 't1', slideId: 's1' }, prop: ['bounds', 'x'], after: 50 },
    ]);
    await flushPromises();
    expect(writes).toEqual(['Hello world again']);
    expect(wrapper.emitted('status')![0]).toEqual([
      'The course changed while you were editing "Intro", so your text was not applied. Your unsaved text is on the clipboard: "Hello world again"',
    ]);
    expect(wrapper.emitted('ended')).toEqual([['lost']]);
    expect(store.log.entries).toHaveLength(1);
  });
});
