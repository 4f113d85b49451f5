import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import { COMMANDS, runCommand, type CommandContext } from '../../src/commands/registry';
import { closeContextMenu, contextMenuState } from '../../src/components/context-menu-host';
import RibbonBar from '../../src/editor/ribbon/RibbonBar.vue';
import { emptyContext } from '../../src/shell/command-context';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';
import { fetchDeferredControls } from './deferred-controls';

const actions = Object.fromEntries(COMMANDS.map((c) => [c.id, () => undefined]));

function context(change: Partial<CommandContext> = {}): CommandContext {
  return { ...emptyContext(actions), hasCourse: true, stageCommandReason: () => undefined, ...change };
}

function mountBar(ctx: CommandContext, width = 1600) {
  const run = vi.fn();
  const wrapper = mount(RibbonBar, {
    props: { context: ctx, run, width, collapsed: false },
    attachTo: document.body,
  });
  return { wrapper, run };
}

const tabNames = (w: ReturnType<typeof mount>) => w.findAll('[role="tab"]').map((t) => t.attributes('data-tab'));

beforeAll(fetchDeferredControls);
beforeEach(() => setActivePinia(createPinia()));
afterEach(() => {
  closeContextMenu();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('the ribbon bar', () => {
  it('adds Format after Text for a selection, and deselecting on Format returns to Home', async () => {
    const selection = useSelectionStore();
    const { wrapper } = mountBar(context());
    expect(tabNames(wrapper)).toEqual([
      'Home',
      'Insert',
      'Slides',
      'Design',
      'Transitions',
      'Animations',
      'View',
      'Help',
    ]);
    selection.selectedObjectIds = ['a', 'b'];
    await wrapper.setProps({ context: context({ canFormatText: true, hasObjectSelection: true }) });
    expect(tabNames(wrapper).slice(-2)).toEqual(['Text', 'Format']);
    expect(wrapper.find('[data-tab="Format"]').text()).toBe('Format Shape');
    await wrapper.find('[data-tab="Format"]').trigger('click');
    expect(wrapper.find('[data-tab-panel]').attributes('data-tab-panel')).toBe('Format');
    selection.selectedObjectIds = [];
    await wrapper.setProps({ context: context() });
    await nextTick();
    expect(tabNames(wrapper)).not.toContain('Format');
    expect(wrapper.find('[role="tab"][aria-selected="true"]').attributes('data-tab')).toBe('Home');
  });

  it('a disabled button stays focusable, never runs, and shows its reason for 6 seconds', async () => {
    vi.useFakeTimers();
    const action = vi.fn();
    const ctx = context({ hasCourse: false, actions: { ...actions, 'course-variables': action } });
    const run = vi.fn((id: string) => runCommand(id, ctx));
    const wrapper = mount(RibbonBar, {
      props: { context: ctx, run, width: 1600, collapsed: false },
      attachTo: document.body,
    });
    const cut = wrapper.find('[data-command="course-variables"]');
    expect(cut.attributes('aria-disabled')).toBe('true');
    const reason = cut.attributes('aria-description');
    expect(reason).toBeTruthy();
    await cut.trigger('click');
    await Promise.resolve();
    expect(action).not.toHaveBeenCalled();
    expect(wrapper.find('[data-ribbon-notice]').text()).toBe(reason);
    vi.advanceTimersByTime(5900);
    await nextTick();
    expect(wrapper.find('[data-ribbon-notice]').text()).toBe(reason);
    vi.advanceTimersByTime(200);
    await nextTick();
    expect(wrapper.find('[data-ribbon-notice]').text()).toBe('');
  });

  it('an enabled button sends its id; a menu button opens its menu of commands', async () => {
    const { wrapper, run } = mountBar(context({ hasObjectSelection: true }));
    await wrapper.find('[data-command="object-properties"]').trigger('click');
    expect(run).toHaveBeenCalledWith('object-properties');
    await wrapper.find('[data-menu="Arrange"]').trigger('click');
    const request = contextMenuState.request.value!;
    expect(request.label).toBe('Arrange');
    expect(request.sections.map((s) => s.label)).toEqual(['Order', 'Group', 'Align', 'Distribute', 'Selection']);
  });

  it('keeps exactly one tab stop and walks the controls with the arrow keys', async () => {
    const { wrapper } = mountBar(context());
    const stops = () => wrapper.findAll('[data-ribbon-control]').filter((b) => b.attributes('tabindex') === '0');
    expect(stops()).toHaveLength(1);
    const controls = wrapper.findAll<HTMLElement>('[data-ribbon-control]');
    // happy-dom lays nothing out, so every control counts as shown.
    for (const c of controls) Object.defineProperty(c.element, 'offsetParent', { get: () => document.body });
    controls[0]!.element.focus();
    await controls[0]!.trigger('keydown', { key: 'ArrowRight' });
    expect(document.activeElement).toBe(controls[1]!.element);
    await nextTick();
    expect(stops().map((s) => s.attributes('data-ribbon-control'))).toEqual([
      controls[1]!.attributes('data-ribbon-control'),
    ]);
    await controls[1]!.trigger('keydown', { key: 'End' });
    expect(document.activeElement).toBe(controls.at(-1)!.element);
    await controls.at(-1)!.trigger('keydown', { key: 'ArrowRight' });
    expect(document.activeElement).toBe(controls[0]!.element);
  });

  it('leaves the font size list alone when it is drawn again', async () => {
    const { wrapper } = mountBar(context());
    const list = wrapper.find('datalist#dm-ribbon-font-sizes').element;
    expect([...list.querySelectorAll('option')].map((o) => o.getAttribute('value')).slice(0, 4)).toEqual([
      '8',
      '9',
      '10',
      '10.5',
    ]);
    // A rewrite with the same value is still a change the page has to look at.
    const writes = vi.spyOn(Element.prototype, 'setAttribute');
    const variables = () => wrapper.find('[data-command="course-variables"]').attributes('aria-disabled');
    expect(variables()).toBeUndefined();
    await wrapper.setProps({ context: context({ hasCourse: false }) });
    await nextTick();
    // The bar was drawn again around the list.
    expect(variables()).toBe('true');
    expect(writes.mock.contexts.filter((el) => list.contains(el as Node))).toEqual([]);
    writes.mockRestore();
  });

  it('moves the groups that do not fit into More', () => {
    const { wrapper } = mountBar(context(), 780);
    expect(wrapper.find('[data-ribbon-more]').exists()).toBe(true);
    const { wrapper: wide } = mountBar(context(), 1920);
    expect(wide.find('[data-ribbon-more]').exists()).toBe(false);
  });

  it('announces the collapse and opens the collapsed ribbon as a popup from its tab', async () => {
    const { wrapper } = mountBar(context());
    await wrapper.setProps({ collapsed: true });
    expect(wrapper.find('[data-ribbon-announce]').text()).toBe('Ribbon collapsed');
    expect(wrapper.find('[data-tab-panel]').exists()).toBe(false);
    await wrapper.find('[data-tab="Insert"]').trigger('click');
    expect(wrapper.find('[data-tab-panel]').attributes('data-tab-panel')).toBe('Insert');
    await wrapper.find('[data-tab="Insert"]').trigger('click');
    expect(wrapper.find('[data-tab-panel]').exists()).toBe(false);
    await wrapper.setProps({ collapsed: false });
    expect(wrapper.find('[data-ribbon-announce]').text()).toBe('Ribbon expanded');
  });
});

describe('the Text tab on selected objects', () => {
  const text = (id: string, words: string) => ({
    id,
    type: 'text',
    name: id,
    bounds: { x: 0, y: 0, width: 100, height: 40 },
    text: { plain: words, paragraphs: [{ runs: [{ text: words }] }] },
  });
  function course(): any {
    return {
      schemaVersion: '0.1.0',
      id: 'c',
      title: 'Course',
      source: { format: 'synthetic', artifact: 'synthetic' },
      canvas: { layout: 'fixed', width: 960, height: 540 },
      slides: [{ id: 's1', kind: 'content', layout: 'fixed', objects: [text('t1', 'Hello'), text('t2', 'World')] }],
    };
  }

  it('Bold on two text objects is one "Format text on 2 objects" batch, pressed after, and undone in one step', async () => {
    const documents = useDocumentStore();
    documents.open(course());
    const selection = useSelectionStore();
    selection.selectSlide('s1');
    selection.selectedObjectIds = ['t1', 't2'];
    const ctx = context({
      canFormatText: true,
      hasObjectSelection: true,
      hasRecordedText: true,
      currentSlideId: 's1',
    } as Partial<CommandContext>);
    const { wrapper, run } = mountBar(ctx);
    await wrapper.find('[data-tab="Text"]').trigger('click');
    const bold = () => wrapper.find('[data-tab-panel="Text"] [data-command="text-bold"]');
    expect(bold().attributes('aria-pressed')).toBe('false');
    const before = documents.log!.entries.length;
    await bold().trigger('click');
    expect(run).not.toHaveBeenCalled();
    const entries = documents.log!.entries;
    expect(entries.length).toBe(before + 1);
    expect(entries.at(-1)!.label).toBe('Format text on 2 objects');
    const slide = (documents.doc as any).slides[0];
    expect(slide.objects.map((o: any) => o.text.paragraphs[0].runs[0].style?.bold)).toEqual([true, true]);
    await nextTick();
    expect(bold().attributes('aria-pressed')).toBe('true');
    documents.undo();
    await nextTick();
    expect((documents.doc as any).slides[0].objects.map((o: any) => o.text.paragraphs[0].runs[0].style?.bold)).toEqual([
      undefined,
      undefined,
    ]);
    expect(bold().attributes('aria-pressed')).toBe('false');
  });
});

describe('the Preview options menu', () => {
  it('lists the preview choices from the registry', async () => {
    const { wrapper } = mountBar(context());
    await wrapper.find('[data-ribbon-preview-options]').trigger('click');
    expect(contextMenuState.request.value!.sections[0]!.items.map((i) => i.id)).toEqual([
      'preview-from-slide',
      'preview-section',
      'preview-slide-only',
      'preview-in-browser',
    ]);
  });
});
