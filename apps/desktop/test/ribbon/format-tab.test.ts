import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { appearance, formatObject } from '@dunmarrow/ops';

import { COMMANDS, type CommandContext } from '../../src/commands/registry';
import { closeContextMenu } from '../../src/components/context-menu-host';
import { openFormatDetails } from '../../src/editor/ribbon/format-details-launch';
import RibbonBar from '../../src/editor/ribbon/RibbonBar.vue';
import { ribbonActions } from '../../src/editor/ribbon/ribbon-actions';
import { emptyContext } from '../../src/shell/command-context';
import { useDocumentStore } from '../../src/stores/document';
import { useInspectorDraftStore } from '../../src/stores/inspector-draft';
import { useSelectionStore } from '../../src/stores/selection';
import { fetchDeferredControls } from './deferred-controls';

const actions = Object.fromEntries(COMMANDS.map((c) => [c.id, () => undefined]));
const flush = () => new Promise((r) => setTimeout(r, 0));

function course(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        objects: [
          {
            id: 'box',
            type: 'shape',
            name: 'Box',
            bounds: { x: 0, y: 0, width: 100, height: 40 },
            shape: { kind: 'rectangle' },
          },
          {
            id: 'other',
            type: 'shape',
            name: 'Other',
            bounds: { x: 0, y: 60, width: 100, height: 40 },
            shape: { kind: 'rectangle' },
          },
        ],
      },
    ],
  };
}

function setUp() {
  const documents = useDocumentStore();
  documents.open(course());
  const selection = useSelectionStore();
  selection.selectSlide('s1');
  selection.selectObject('box');
  const ctx: CommandContext = {
    ...emptyContext(actions),
    hasCourse: true,
    stageCommandReason: () => undefined,
    hasObjectSelection: true,
    canFormatShape: true,
    currentSlideId: 's1',
  } as CommandContext;
  const wrapper = mount(RibbonBar, {
    props: { context: ctx, run: vi.fn(), width: 1600, collapsed: false },
    attachTo: document.body,
  });
  return { documents, selection, wrapper };
}

beforeAll(fetchDeferredControls);
beforeEach(() => setActivePinia(createPinia()));
afterEach(() => {
  closeContextMenu();
  document.body.innerHTML = '';
});

describe('the format details launchers', () => {
  it.each([
    ['fill', 'fill'],
    ['outline', 'line'],
  ])('the %s picker opens the window at "%s" and closes its panel', async (picker, tab) => {
    const { selection, wrapper } = setUp();
    await wrapper.find('[data-tab="Format"]').trigger('click');
    await wrapper.find(`[data-command="${picker}"] button`).trigger('click');
    await nextTick();
    const launcher = document.querySelector<HTMLButtonElement>(`[data-popover] [data-format-launcher="${tab}"]`);
    expect(launcher?.textContent?.trim()).toBe(`Format details: ${tab}`);
    launcher!.click();
    await flush();
    expect(selection.formatPaneTab).toBe(tab);
    expect(document.querySelector(`[data-popover] [data-format-launcher]`)).toBeNull();
  });

  it.each([
    ['fill', 'fill'],
    ['outline', 'line'],
  ] as const)('the %s command opens the window at "%s"', async (id, tab) => {
    const { selection } = setUp();
    ribbonActions(
      () => false,
      () => undefined,
    )[id]!();
    await flush();
    expect(selection.formatPaneTab).toBe(tab);
  });

  it('applies a value still typed into the inspector before opening', async () => {
    const { documents, selection } = setUp();
    const drafts = useInspectorDraftStore();
    drafts.update({ kind: 'name', slideId: 's1', objectId: 'box' }, 'Renamed box');
    expect(await openFormatDetails('line')).toBe(true);
    expect((documents.doc as any).slides[0].objects[0].name).toBe('Renamed box');
    expect(selection.formatPaneTab).toBe('line');
  });

  it('stays closed when the selection moved while the draft was being applied', async () => {
    const { selection } = setUp();
    // The on-stage text editor finishes its edit first; the author's click meanwhile moved on.
    useInspectorDraftStore().registerDirect({
      formatting: () => undefined,
      changed: () => true,
      settle: async () => {
        selection.selectObject('other');
        return true;
      },
    });
    expect(await openFormatDetails('fill')).toBe(false);
    expect(selection.formatPaneTab).toBeNull();
  });
});

describe('set as default', () => {
  it('makes the shape the default for new shapes as one batch, then says it already is', () => {
    const documents = useDocumentStore();
    const doc = course();
    doc.slides[0].objects[0].shape = { kind: 'rectangle', fill: { type: 'solid', color: '#FF0000' } };
    documents.open(doc);
    const selection = useSelectionStore();
    selection.selectSlide('s1');
    selection.selectObject('box');
    const shown: string[] = [];
    const act = ribbonActions(
      () => false,
      (t) => shown.push(t),
    )['set-default-shape']!;
    const before = documents.log.entries.length;
    act();
    expect(documents.log.entries.length).toBe(before + 1);
    expect((documents.doc as any).defaultFormatting.shape.fill).toEqual({ type: 'solid', color: '#FF0000' });
    expect(shown).toEqual(['Set Box as default shape formatting.']);
    act();
    expect(documents.log.entries.length).toBe(before + 1);
    expect(shown[1]).toBe('That formatting is already the default for new objects of this type.');
  });

  it('refuses a picture without changing the course', () => {
    const documents = useDocumentStore();
    const doc = course();
    doc.slides[0].objects[0] = { id: 'pic', type: 'image', bounds: { x: 0, y: 0, width: 10, height: 10 } };
    documents.open(doc);
    const selection = useSelectionStore();
    selection.selectSlide('s1');
    selection.selectObject('pic');
    const shown: string[] = [];
    const before = documents.log.entries.length;
    ribbonActions(
      () => false,
      (t) => shown.push(t),
    )['set-default-shape']!();
    expect(shown).toEqual(['The default formatting was not changed.']);
    expect(documents.log.entries.length).toBe(before);
  });
});

describe('playback toggles', () => {
  it('explain a setting left to the player, and stop once it is set', async () => {
    const documents = useDocumentStore();
    const doc = course();
    doc.slides[0].objects = [
      {
        id: 'clip',
        type: 'video',
        name: 'Clip',
        bounds: { x: 0, y: 0, width: 320, height: 180 },
        media: { loop: true },
      },
    ];
    documents.open(doc);
    const selection = useSelectionStore();
    selection.selectSlide('s1');
    selection.selectObject('clip');
    const ctx = {
      ...emptyContext(actions),
      hasCourse: true,
      stageCommandReason: () => undefined,
      hasObjectSelection: true,
      canFormatMedia: true,
      currentSlideId: 's1',
    } as CommandContext;
    const wrapper = mount(RibbonBar, {
      props: { context: ctx, run: vi.fn(), width: 1600, collapsed: false },
      attachTo: document.body,
    });
    await wrapper.find('[data-tab="Format"]').trigger('click');
    const hint = (id: string) => wrapper.find(`[data-tab-panel] [data-command="${id}"]`).attributes('aria-description');
    expect([hint('media-autoplay'), hint('media-loop'), hint('media-controls')]).toEqual([
      'Not set: the player decides when it starts.',
      undefined,
      'Not set: the player decides whether controls show.',
    ]);
    await wrapper.find('[data-tab-panel] [data-command="media-autoplay"]').trigger('focusin');
    await flush();
    expect(wrapper.find('[data-ribbon-tooltip]').text()).toContain('Not set: the player decides when it starts.');
    const plan = appearance.setMediaPlayback(documents.doc!, { objectId: 'clip', slideId: 's1', autoplay: false });
    documents.edit(plan.label, plan.ops);
    await nextTick();
    expect(hint('media-autoplay')).toBeUndefined();
  });
});

describe('quick styles', () => {
  const popover = () => document.querySelector<HTMLElement>('[data-popover]');
  const open = async (wrapper: ReturnType<typeof mount>, id: string) => {
    await wrapper
      .find(`[data-tab-panel] [data-command="${id}"] button, [data-tab-panel] button[data-command="${id}"]`)
      .trigger('click');
    await nextTick();
  };

  it('applies a style to the selection as one batch and presses it; updating it needs an applied style', async () => {
    const { documents, wrapper } = setUp();
    await wrapper.find('[data-tab="Format"]').trigger('click');
    await open(wrapper, 'quick-styles');
    expect(popover()!.querySelector<HTMLButtonElement>('[data-style-update]')!.disabled).toBe(true);
    const choice = popover()!.querySelector<HTMLButtonElement>('[data-quick-style]')!;
    const id = choice.dataset.quickStyle!;
    const before = documents.log.entries.length;
    choice.click();
    await nextTick();
    expect(documents.log.entries.length).toBe(before + 1);
    expect(documents.log.entries.at(-1)!.label).toMatch(/^Apply ".+" quick style$/);
    const box = (documents.doc as any).slides[0].objects[0];
    expect(box.styleId).toBe(id);
    expect((documents.doc as any).objectStyles.map((s: any) => s.id)).toContain(id);
    expect(popover()).toBeNull();
    await open(wrapper, 'quick-styles');
    expect(popover()!.querySelector(`[data-quick-style="${id}"]`)!.getAttribute('aria-pressed')).toBe('true');
    const update = popover()!.querySelector<HTMLButtonElement>('[data-style-update]')!;
    expect(update.disabled).toBe(false);
    const red = formatObject(documents.doc!, {
      objectId: 'box',
      slideId: 's1',
      fill: { type: 'solid', color: '#FF0000' },
    });
    documents.edit(red.label, red.ops);
    update.click();
    await nextTick();
    expect(documents.log.entries.at(-1)!.label).toMatch(/^Update ".+" quick style from selection$/);
    const style = (documents.doc as any).objectStyles.find((s: any) => s.id === id);
    expect(style.shape.fill).toEqual({ type: 'solid', color: '#FF0000' });
    expect((documents.doc as any).slides[0].objects[0].shape.fill).toBeUndefined();
  });

  it('saves the selection as a new named style, refusing an empty name', async () => {
    const { documents, wrapper } = setUp();
    await wrapper.find('[data-tab="Format"]').trigger('click');
    await open(wrapper, 'save-style');
    const name = popover()!.querySelector<HTMLInputElement>('[data-style-name]')!;
    const before = documents.log.entries.length;
    popover()!.querySelector<HTMLButtonElement>('[data-style-save]')!.click();
    await nextTick();
    expect(popover()!.querySelector('[role="alert"]')!.textContent).toBe('Enter a name for the new style.');
    expect(documents.log.entries.length).toBe(before);
    name.value = 'Callout card';
    name.dispatchEvent(new Event('input'));
    name.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await nextTick();
    expect(documents.log.entries.length).toBe(before + 1);
    expect(documents.log.entries.at(-1)!.label).toBe('Create "Callout card" quick style from selection');
    const style = (documents.doc as any).objectStyles.find((s: any) => s.name === 'Callout card');
    expect((documents.doc as any).slides[0].objects[0].styleId).toBe(style.id);
  });
});
