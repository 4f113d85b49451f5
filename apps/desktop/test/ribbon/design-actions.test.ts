import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import {
  getCommand,
  objectTimingReason,
  themeGalleryReason,
  TIMING_BREAKPOINT,
  type CommandContext,
} from '../../src/commands/registry';
import { groupsFor } from '../../src/editor/ribbon/groups';
import { designActions } from '../../src/editor/ribbon/design-actions';
import {
  objectTimingBatch,
  stepSeconds,
  themeChoices,
  themePresetBatch,
  transitionDirectionBatch,
  transitionDirections,
  transitionDurationBatch,
} from '../../src/editor/ribbon/design-controls';
import RibbonBar from '../../src/editor/ribbon/RibbonBar.vue';
import { selectedObjects } from '../../src/editor/ribbon/selection-kind';
import { buildCommandContext, type SelectionView } from '../../src/shell/command-context';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';
import { fetchDeferredControls } from './deferred-controls';

function course(): any {
  const slide = (id: string, transition?: object) => ({
    id,
    kind: 'content',
    layout: 'fixed',
    ...(transition ? { transition } : {}),
    objects: [
      {
        id: `${id}-box`,
        type: 'shape',
        name: 'Box',
        bounds: { x: 0, y: 0, width: 100, height: 40 },
        shape: { kind: 'rectangle' },
      },
    ],
  });
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [slide('s1'), slide('s2', { effect: 'zoom', durationSeconds: 2 }), slide('s3')],
  };
}

function setUp() {
  const documents = useDocumentStore();
  documents.open(course());
  useSelectionStore().selectSlide('s1');
  const show = vi.fn();
  return { documents, show, actions: designActions(show) };
}
const transitions = (doc: any) => doc.slides.map((s: any) => s.transition);

beforeAll(fetchDeferredControls);
beforeEach(() => setActivePinia(createPinia()));
afterEach(() => {
  document.body.innerHTML = '';
});

const FLAGS = {
  busy: false,
  modalBlocked: false,
  previewing: false,
  readOnly: false,
  editing: false,
  saveUnconfirmed: false,
  slidesCollapsed: false,
  inspectorCollapsed: false,
  ribbonCollapsed: false,
  canUndo: false,
  canRedo: false,
  gridGuides: false,
};
function contextFor(
  doc: any,
  slideId: string,
  view?: SelectionView,
  flags: Partial<typeof FLAGS> = {},
): CommandContext {
  return buildCommandContext(
    doc,
    { ...FLAGS, ...flags, currentSlideId: slideId },
    designActions(() => undefined),
    view,
  );
}

describe('the Transitions, Animations and Design actions', () => {
  it.each([
    ['transition-fade', { effect: 'fade' }],
    ['transition-push', { effect: 'push' }],
    ['transition-zoom', { effect: 'zoom' }],
    ['transition-none', { effect: 'none' }],
  ])('%s sets the current slide’s effect as one batch, undone in one step', (id, expected) => {
    const { documents, actions } = setUp();
    actions[id]!();
    expect(transitions(documents.doc)).toEqual([expected, { effect: 'zoom', durationSeconds: 2 }, undefined]);
    expect(documents.log.cursor).toBe(1);
    documents.undo();
    expect(transitions(documents.doc)[0]).toBeUndefined();
  });

  it('"Apply to all" copies the current slide’s transition to every slide in one batch', () => {
    const { documents, actions } = setUp();
    useSelectionStore().selectSlide('s2');
    actions['transition-apply-all']!();
    expect(transitions(documents.doc)).toEqual(Array(3).fill({ effect: 'zoom', durationSeconds: 2 }));
    expect(documents.log.cursor).toBe(1);
  });

  it('the course look restyles the plain objects of this slide, then of the others, each one batch it reports', () => {
    const { documents, actions, show } = setUp();
    actions['course-look-slide']!();
    actions['course-look-course']!();
    expect(show.mock.calls.map((c) => c[0])).toEqual([
      'Restyled 1 object(s) on 1 slide(s).',
      'Restyled 2 object(s) on 2 slide(s).',
    ]);
    expect(documents.log.cursor).toBe(2);
    actions['course-look-course']!();
    expect(show).toHaveBeenLastCalledWith('No plain objects needed the course look.');
    expect(documents.log.cursor).toBe(2);
  });

  it('every command of the Transitions, Animations Timing and Design Themes groups has an action or a reason of its own', () => {
    const { documents } = setUp();
    const actions = designActions(() => undefined);
    const ctx = contextFor(documents.doc, 's1');
    const groups = [
      ...groupsFor('Transitions', 'Shape'),
      ...groupsFor('Animations', 'Shape').filter((g) => g.name === 'Timing'),
      ...groupsFor('Design', 'Shape').filter((g) => g.name === 'Themes'),
    ];
    const answers = Object.fromEntries(
      groups
        .flatMap((g) => g.commands)
        .map((id) => [id, getCommand(id)!.reason(ctx) ?? (actions[id] ? 'runs' : 'no action')]),
    );
    expect(answers).toEqual({
      'transition-none': 'runs',
      'transition-fade': 'runs',
      'transition-push': 'runs',
      'transition-wipe': 'runs',
      'transition-cover': 'runs',
      'transition-uncover': 'runs',
      'transition-zoom': 'runs',
      'transition-effect': 'Choose a transition effect (Fade, Push, Wipe, Cover, Uncover or Zoom) first.',
      'transition-duration': 'Choose a transition effect (Fade, Push, Wipe, Cover, Uncover or Zoom) first.',
      'transition-apply-all': 'runs',
      timeline: 'runs',
      'theme-preset': 'runs',
      'theme-colors': 'runs',
      'theme-fonts': 'runs',
      'course-look-slide': 'runs',
      'course-look-course': 'runs',
    });
  });
});

describe('the transition direction and duration, the object timing and the theme gallery', () => {
  it.each([
    ['push', ['left', 'right', 'up', 'down']],
    ['uncover', ['left', 'right', 'up', 'down']],
    ['fade', []],
    ['zoom', []],
    [undefined, []],
  ])('%s offers the directions %j', (effect, expected) => {
    expect(transitionDirections(effect).map((d) => d.value)).toEqual(expected);
  });

  it.each([
    ['1.5 sec', 1.5],
    ['2 seconds', 2],
    ['0.75s', 0.75],
    [' 3 ', 3],
    ['0', 0],
  ])('the transition duration "%s" is stored as %d seconds in one batch', (text, seconds) => {
    const { documents } = setUp();
    useSelectionStore().selectSlide('s2');
    const made = transitionDurationBatch(documents.doc as any, 's2', text);
    expect(made.ok).toBe(true);
    documents.edit(made.ok ? made.value!.label : '', made.ok ? made.value!.ops : []);
    expect(transitions(documents.doc)[1]).toEqual({ effect: 'zoom', durationSeconds: seconds });
    documents.undo();
    expect(transitions(documents.doc)[1]).toEqual({ effect: 'zoom', durationSeconds: 2 });
  });

  it.each(['abc', '-1', '1.5 min', 's', '1,5', 'Infinity'])(
    'the seconds fields refuse "%s" with the ribbon’s sentence',
    (text) => {
      const { documents } = setUp();
      const doc = documents.doc as any;
      const box = selectedObjects(doc, 's1', null, ['s1-box'])[0];
      const expected = { ok: false, error: 'Enter seconds, such as 1.5.' };
      expect(transitionDurationBatch(doc, 's2', text)).toEqual(expected);
      expect(objectTimingBatch(doc, box, 'startSeconds', text)).toEqual(expected);
      expect(objectTimingBatch(doc, box, 'durationSeconds', text)).toEqual(expected);
    },
  );

  it('an emptied seconds field changes nothing', () => {
    const { documents } = setUp();
    const doc = documents.doc as any;
    expect(transitionDurationBatch(doc, 's2', '  ')).toEqual({ ok: true, value: undefined });
    expect(objectTimingBatch(doc, selectedObjects(doc, 's1', null, ['s1-box'])[0], 'startSeconds', '')).toEqual({
      ok: true,
      value: undefined,
    });
  });

  it('a direction on a push slide is one batch, undone in one step', () => {
    const { documents } = setUp();
    documents.edit('Push', [
      { kind: 'set', target: { type: 'slide', id: 's3' }, prop: ['transition'], after: { effect: 'push' } },
    ]);
    const batch = transitionDirectionBatch(documents.doc as any, 's3', 'up');
    documents.edit(batch.label, batch.ops);
    expect(transitions(documents.doc)[2]).toEqual({ effect: 'push', direction: 'up' });
    expect(transitionDirectionBatch(documents.doc as any, 's3', 'up').ops).toEqual([]);
    documents.undo();
    expect(transitions(documents.doc)[2]).toEqual({ effect: 'push' });
  });

  it.each([
    ['1', 1, false, 1.1],
    ['0.3', 1, false, 0.4],
    ['0.05', -1, false, 0],
    ['2', -1, true, 1],
    ['0.5', -1, true, 0],
    ['1.5 sec', 1, true, 2.5],
    ['', 1, false, 0.1],
    ['abc', 1, false, 0.1],
  ] as const)('Up and Down on "%s" (%i, Shift %s) give %d', (text, direction, shift, expected) => {
    expect(stepSeconds(text, direction, shift)).toBe(expected);
  });

  it('the object’s start and duration are one batch each, and setting a duration ends "until the end"', () => {
    const { documents } = setUp();
    const box = () => selectedObjects(documents.doc as any, 's1', null, ['s1-box'])[0];
    documents.edit('Until end', [
      {
        kind: 'set',
        target: { type: 'object', id: 's1-box', slideId: 's1' },
        prop: ['timing'],
        after: { untilEnd: true },
      },
    ]);
    for (const [field, text] of [
      ['startSeconds', '1.5 sec'],
      ['durationSeconds', '4 seconds'],
    ] as const) {
      const made = objectTimingBatch(documents.doc as any, box(), field, text);
      if (!made.ok || !made.value) throw new Error('no batch');
      documents.edit(made.value.label, made.value.ops);
    }
    expect(box()!.object.timing).toEqual({ startSeconds: 1.5, durationSeconds: 4 });
    expect(documents.log.cursor).toBe(3);
    documents.undo();
    expect(box()!.object.timing).toEqual({ untilEnd: true, startSeconds: 1.5 });
  });

  it('the timing fields and the gallery answer the registry’s reasons, the breakpoint its own sentence', () => {
    const { documents } = setUp();
    const doc = documents.doc as any;
    const picked = { objectIds: ['s1-box'], primaryObjectId: 's1-box' };
    expect(objectTimingReason(contextFor(doc, 's1', picked))).toBeUndefined();
    expect(objectTimingReason(contextFor(doc, 's1', { objectIds: [] }))).toBe('Select an object on the slide first.');
    expect(objectTimingReason(contextFor(doc, 's1', { ...picked, breakpointId: 'bp-phone' }))).toBe(TIMING_BREAKPOINT);
    expect(objectTimingReason(contextFor(doc, 's1', picked, { readOnly: true }))).toBe('This project is read-only.');
    expect(objectTimingReason(contextFor(doc, 's1', picked, { busy: true }))).toBe(
      'Wait for the current operation to finish.',
    );
    expect(themeGalleryReason(contextFor(doc, 's1'))).toBeUndefined();
    expect(themeGalleryReason(contextFor(doc, 's1', undefined, { editing: true }))).toBe('Finish editing text first.');
    expect(themeGalleryReason(contextFor(doc, 's1', undefined, { previewing: true }))).toBe(
      'Exit Preview to use this command.',
    );
  });

  it('a theme from the gallery is one batch that says what it did, marks itself active, and says so again', () => {
    const { documents } = setUp();
    const [first, second] = themeChoices(documents.doc as any);
    expect([first!.active, second!.active]).toEqual([false, false]);
    const made = themePresetBatch(documents.doc as any, second!.id);
    expect(made.message).toMatch(/^Theme applied: /);
    documents.edit(made.batch.label, made.batch.ops);
    expect(themeChoices(documents.doc as any).map((t) => t.active)).toEqual(
      themeChoices(documents.doc as any).map((t) => t.id === second!.id),
    );
    const again = themePresetBatch(documents.doc as any, second!.id);
    expect(again).toMatchObject({ batch: { ops: [] }, message: `${second!.label} is already applied.` });
    documents.undo();
    expect(themeChoices(documents.doc as any).some((t) => t.active)).toBe(false);
  });
});

describe('the value controls on the ribbon', () => {
  async function ribbon(tab: string, view?: SelectionView) {
    const documents = useDocumentStore();
    documents.open(course());
    documents.edit('Push', [
      { kind: 'set', target: { type: 'slide', id: 's1' }, prop: ['transition'], after: { effect: 'push' } },
    ]);
    const selection = useSelectionStore();
    selection.selectSlide('s1');
    if (view) selection.selectedObjectIds = [...view.objectIds];
    const run = vi.fn();
    const wrapper = mount(RibbonBar, {
      props: { context: contextFor(documents.doc, 's1', view), run, width: 1600, collapsed: false },
      attachTo: document.body,
    });
    await wrapper.find(`[role="tab"][data-tab="${tab}"]`).trigger('click');
    const notice = () => wrapper.find('[data-ribbon-notice]').text();
    return { documents, wrapper, notice, run };
  }

  it('Transitions: the direction picker and the duration field change the slide, one batch each, and refuse "abc"', async () => {
    const { documents, wrapper, notice } = await ribbon('Transitions');
    const before = documents.log.cursor;
    await wrapper.find('[data-command="transition-effect"]').trigger('click');
    await nextTick();
    const buttons = document.querySelectorAll<HTMLButtonElement>('[data-popover] [data-transition-direction]');
    expect([...buttons].map((b) => b.textContent?.trim())).toEqual(['Left', 'Right', 'Up', 'Down']);
    buttons[3]!.click();
    await nextTick();
    const duration = wrapper.find<HTMLInputElement>('[data-transition-duration]');
    await duration.setValue('abc');
    expect(notice()).toBe('Enter seconds, such as 1.5.');
    expect(duration.element.value).toBe('');
    await duration.setValue('1.5 sec');
    expect(duration.element.value).toBe('1.5');
    expect(transitions(documents.doc)[0]).toEqual({ effect: 'push', direction: 'down', durationSeconds: 1.5 });
    expect(documents.log.cursor).toBe(before + 2);
  });

  it('Animations: Up and Down step the object’s start; a breakpoint makes the fields read-only with its sentence', async () => {
    const picked = { objectIds: ['s1-box'], primaryObjectId: 's1-box' };
    const { documents, wrapper } = await ribbon('Animations', picked);
    const start = wrapper.find<HTMLInputElement>('[data-timing-field="startSeconds"]');
    await start.trigger('keydown', { key: 'ArrowUp' });
    await start.trigger('keydown', { key: 'ArrowUp', shiftKey: true });
    await start.trigger('keydown', { key: 'ArrowDown' });
    await nextTick();
    expect(start.element.value).toBe('1');
    const duration = wrapper.find<HTMLInputElement>('[data-timing-field="durationSeconds"]');
    await duration.setValue('2 s');
    const timing = () => (documents.doc as any).slides[0].objects[0].timing;
    expect(timing()).toEqual({ startSeconds: 1, durationSeconds: 2 });
    await wrapper.setProps({ context: contextFor(documents.doc, 's1', { ...picked, breakpointId: 'bp' }) });
    expect(start.attributes('readonly')).toBeDefined();
    expect(start.attributes('aria-description')).toBe(TIMING_BREAKPOINT);
    await start.trigger('keydown', { key: 'ArrowUp' });
    expect(timing()).toEqual({ startSeconds: 1, durationSeconds: 2 });
  });

  it('the Effect options and Duration commands select the Transitions tab and take the author to their control', async () => {
    const { wrapper } = await ribbon('Home');
    const actions = designActions(() => undefined);
    actions['transition-duration']!();
    await flushPromises();
    expect(wrapper.find('[role="tab"][aria-selected="true"]').attributes('data-tab')).toBe('Transitions');
    expect(document.activeElement?.hasAttribute('data-transition-duration')).toBe(true);
    actions['transition-effect']!();
    await flushPromises();
    expect(document.querySelectorAll('[data-popover] [data-transition-direction]').length).toBe(4);
  });

  it('Design: the gallery lists the presets in the Themes group and applies one as a batch it reports', async () => {
    const { documents, wrapper, notice } = await ribbon('Design');
    const gallery = wrapper.findAll('[aria-label="Themes"] [data-theme-gallery]');
    expect(gallery.length).toBe(themeChoices(documents.doc as any).length);
    const before = documents.log.cursor;
    await gallery[0]!.trigger('click');
    expect(documents.log.cursor).toBe(before + 1);
    expect(notice()).toMatch(/^Theme applied: /);
    expect(wrapper.findAll('[data-theme-gallery]')[0]!.attributes('aria-pressed')).toBe('true');
  });
});
