// The course settings sections mounted over a small course: what each shows, which batch each
// change makes, and the refusals and confirmations on the way.
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { cachedTriggerOrderIssues, type JsonObject } from '@dunmarrow/ops';

import CourseOverview from '../../src/course-settings/CourseOverview.vue';
import CourseTab from '../../src/course-settings/CourseTab.vue';
import InterfaceSection from '../../src/course-settings/InterfaceSection.vue';
import { WRITE_RULES } from '../../src/course-settings/interface-rules';
import PlayerListsEditor from '../../src/course-settings/PlayerListsEditor.vue';
import ThemeSection from '../../src/course-settings/ThemeSection.vue';
import TrackingSection from '../../src/course-settings/TrackingSection.vue';
import { TRACKING_TEXT } from '../../src/course-settings/tracking';
import VariablesTab from '../../src/course-settings/VariablesTab.vue';
import { useDocumentStore } from '../../src/stores/document';

function course(extra: JsonObject = {}): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    theme: { name: 'Mine', colors: { accent1: '#2563EB', dark1: '#111111' } },
    quizzes: [{ id: 'quiz-a', title: 'Final', questionIds: [] }],
    variables: [
      { id: 'v-used', name: 'used', type: 'number', kind: 'user', defaultValue: 1 },
      { id: 'v-free', name: 'free', type: 'text', kind: 'user', defaultValue: 'x' },
      { id: 'v-menu', name: 'MenuSection', type: 'text', kind: 'system' },
      {
        id: 'v-score',
        name: 'score',
        type: 'number',
        kind: 'quizProperty',
        quizId: 'quiz-a',
        quizProperty: 'scorePercent',
      },
    ],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'One',
        objects: [
          {
            id: 't1',
            type: 'text',
            bounds: { x: 0, y: 0, width: 100, height: 40 },
            text: { plain: 'Value {{v-used}}', paragraphs: [{ runs: [{ text: 'Value ' }, { variableId: 'v-used' }] }] },
          },
        ],
      },
    ],
    ...extra,
  };
}

let documents: ReturnType<typeof useDocumentStore>;
function open(doc: JsonObject) {
  documents.open(doc, undefined, { persistent: false });
  return doc;
}
const batches = () => documents.historyEntries.length;
const lastLabel = () => documents.historyEntries.at(-1)?.label;

beforeEach(() => {
  setActivePinia(createPinia());
  documents = useDocumentStore();
});

describe('outside interactions', () => {
  it('a description equal to the stored one makes no batch; a new one makes one; the menu variable cannot be written', async () => {
    open(
      course({
        variables: [
          {
            id: 'v-free',
            name: 'free',
            type: 'text',
            kind: 'user',
            defaultValue: 'x',
            exposure: { read: true, description: 'Kept' },
          },
          { id: 'v-menu', name: 'MenuSection', type: 'text', kind: 'system' },
        ],
      }),
    );
    const w = mount(InterfaceSection);
    const field = w.get('[data-interface-variable="v-free"] input[type="text"]');
    await field.setValue('  Kept ');
    await field.trigger('keydown', { key: 'Enter' });
    expect(batches()).toBe(0);
    await field.setValue('New words');
    await field.trigger('keydown', { key: 'Enter' });
    expect(batches()).toBe(1);
    expect(w.get('[data-interface-announce]').text()).toBe('Updated description for free.');
    const menu = w.get('[data-interface-variable="v-menu"]');
    expect(
      menu.get('input[aria-label="Allow outside interactions to write MenuSection"]').attributes('disabled'),
    ).toBeDefined();
    expect(menu.get('[data-write-rule]').text()).toBe(WRITE_RULES.menu);
  });

  it('a refused change shows its title and problems until dismissed, and changes nothing', async () => {
    open(
      course({
        actionGroups: [
          { id: 'g1', name: 'One', actions: [], exposedAs: 'taken' },
          { id: 'g2', name: 'Two', actions: [] },
        ],
      }),
    );
    const w = mount(InterfaceSection);
    const field = w.get('[data-interface-group="g2"] input');
    await field.setValue('taken');
    await field.trigger('keydown', { key: 'Enter' });
    const refusal = w.get('[data-interface-refusal]');
    expect(refusal.text()).toContain('Could not update handle for "Two".');
    expect(batches()).toBe(0);
    await refusal.get('button').trigger('click');
    expect(w.find('[data-interface-refusal]').exists()).toBe(false);
  });
});

describe('tracking', () => {
  it('each field sends its own key; a bad value is refused; "(not set)" brings the warning back', async () => {
    open(course());
    const w = mount(TrackingSection);
    expect(w.find('[data-tracking-warning]').text()).toBe(TRACKING_TEXT.warning);
    await w.get('[data-setting="tracking.criterion"]').setValue('slidesViewed');
    expect(documents.doc!.tracking).toEqual({ completion: { criterion: 'slidesViewed' } });
    expect(w.find('[data-tracking-warning]').exists()).toBe(false);
    const pct = w.get('[data-setting="tracking.slidesViewedPercent"]');
    await pct.setValue('100.5');
    expect(w.get('[data-tracking-error]').text()).toBe(TRACKING_TEXT.badPercent);
    expect(batches()).toBe(1);
    await pct.setValue('0');
    expect((documents.doc!.tracking as JsonObject).completion).toEqual({
      criterion: 'slidesViewed',
      slidesViewedPercent: 0,
    });
    await w.get('[data-setting="tracking.criterion"]').setValue('');
    expect(w.find('[data-tracking-warning]').exists()).toBe(true);
  });

  it('names each quiz in the leave-unsubmitted label only when there are two', () => {
    open(
      course({
        quizzes: [
          { id: 'q1', title: 'First', questionIds: [] },
          { id: 'q2', title: 'Second', questionIds: [] },
        ],
      }),
    );
    const labels = mount(TrackingSection)
      .findAll('.dm-tracking-section__quiz label > span')
      .map((s) => s.text());
    expect(labels).toEqual([`${TRACKING_TEXT.leaveLabel} (First)`, `${TRACKING_TEXT.leaveLabel} (Second)`]);
  });
});

describe('variables tab', () => {
  it('groups authored and provided values, with the quiz name in a quiz value’s display name', () => {
    open(course());
    const w = mount(VariablesTab, { props: { mode: 'workspace' } });
    expect(w.find('h2').exists()).toBe(false);
    const provided = w.get('[data-variable-group="provided"]').text();
    expect(provided).toContain('Final: Score (%)');
    expect(provided).toContain('MenuSection');
    expect(w.get('[data-variable-row="v-used"]').text()).toContain('1 use');
  });

  it('renames an unused variable at once but asks first for a used one', async () => {
    open(course());
    const w = mount(VariablesTab);
    await w.get('[data-variable-row="v-free"] button[aria-label="Edit free"]').trigger('click');
    await w.get('[data-variable-row="v-free"] form input').setValue('spare');
    await w.get('[data-variable-row="v-free"] form').trigger('submit');
    expect(lastLabel()).toBeDefined();
    expect((documents.doc!.variables as JsonObject[]).find((v) => v.id === 'v-free')!.name).toBe('spare');

    await w.get('[data-variable-row="v-used"] button[aria-label="Edit used"]').trigger('click');
    await w.get('[data-variable-row="v-used"] form input').setValue('renamed');
    const before = batches();
    await w.get('[data-variable-row="v-used"] form').trigger('submit');
    expect(batches()).toBe(before);
    expect(w.get('[data-variables-message]').text()).toBe('Variable used has 1 reference(s). Confirm before renaming.');
    await w.get('[data-variable-row="v-used"] button.dm-button--primary').trigger('click');
    expect((documents.doc!.variables as JsonObject[]).find((v) => v.id === 'v-used')!.name).toBe('renamed');
    expect(w.get('[data-variables-message]').text()).toBe('Updated variable renamed.');
  });

  it('a random variable needs both bounds', async () => {
    open(course());
    const w = mount(VariablesTab);
    await w.get('[data-action="add-variable"]').trigger('click');
    const form = w.get('form[aria-label="New variable"]');
    await form.get('input').setValue('dice');
    await form.findAll('select')[1]!.setValue('random');
    await nextTick();
    await form.findAll('input[type="number"]')[0]!.setValue('1');
    await form.trigger('submit');
    expect(w.get('[data-variables-message]').text()).toBe('Provide both random range bounds.');
    expect(batches()).toBe(0);
  });
});

describe('theme section', () => {
  it('refuses a five-digit colour, accepts eight, and says a preset already in use is applied', async () => {
    open(course());
    const w = mount(ThemeSection, { props: { part: 'appearance' } });
    const slot = w.get('[data-theme-slot="accent1"] input');
    await slot.setValue('#12345');
    expect(w.get('[data-theme-error]').text()).toBe(
      'Invalid colour value: expected #RRGGBB or #RRGGBBAA (hex digits).',
    );
    expect(batches()).toBe(0);
    await slot.setValue('#11223380');
    expect(((documents.doc!.theme as JsonObject).colors as JsonObject).accent1).toBe('#11223380');
    await w.get('[data-theme-preset="ocean"] [data-action="apply-theme"]').trigger('click');
    const applied = batches();
    await w.get('[data-theme-preset="ocean"] [data-action="apply-theme"]').trigger('click');
    expect(batches()).toBe(applied);
    expect(w.get('[data-theme-section-toast]').text()).toContain('is already applied.');
  });

  it('previewing a second preset replaces the first; the same one again stops it', async () => {
    const { useSelectionStore } = await import('../../src/stores/selection');
    open(course());
    const selection = useSelectionStore();
    const w = mount(ThemeSection, { props: { part: 'appearance' } });
    const preview = (id: string) => w.get(`[data-theme-preset="${id}"] [data-action="preview-theme"]`).trigger('click');
    await preview('ocean');
    const ocean = selection.previewTheme;
    await preview('forest');
    expect(selection.previewTheme).not.toBe(ocean);
    expect(selection.previewTheme).not.toBeNull();
    await preview('forest');
    expect(selection.previewTheme).toBeNull();
  });

  it('clearing the new shape fill keeps the outline that was set; a font scale of 0 is refused', async () => {
    open(course());
    const w = mount(ThemeSection, { props: { part: 'all' } });
    const field = (label: string) =>
      w
        .findAll('label')
        .find((l) => l.find('span').exists() && l.get('span').text() === label)!
        .get('input');
    await field('New shape fill colour').setValue('#AABBCC');
    await field('New shape outline colour').setValue('#000000');
    await field('New shape fill colour').setValue('');
    expect((documents.doc!.defaultFormatting as JsonObject).shape).toEqual({
      stroke: { color: '#000000', widthPx: 1 },
    });
    for (const bad of ['0', '-5', 'abc']) {
      await field('Font scale (%)').setValue(bad);
      expect(w.get('[data-theme-error]').text()).toBe('Invalid font scale: must be a number greater than 0.');
    }
  });

  it('marks a theme font that is neither a course font nor packaged', () => {
    open(course({ theme: { name: 'x', fonts: { major: 'Comic Sans MS', minor: 'Inter' } } }));
    const w = mount(ThemeSection, { props: { part: 'appearance' } });
    expect(w.text()).toContain('Comic Sans MS (not bundled or in the project)');
  });
});

describe('course overview and the course tab', () => {
  it('marks completion as not set up and counts slides, values and files', () => {
    open(course());
    const w = mount(CourseOverview);
    const summary = (id: string) => w.get(`[data-course-section="${id}"] .dm-course-overview__summary`);
    expect(summary('completion').text()).toContain('Not set up');
    expect(summary('completion').classes()).toContain('dm-course-overview__summary--warn');
    expect(summary('general').text()).toBe('1 slide');
    expect(summary('variables').text()).toBe('4 values');
    expect(summary('appearance').text()).toBe('Theme: Mine');
  });

  it('adds the trigger checks to the advanced summary once the overview is drawn, and follows the course', async () => {
    // The count follows the drawn overview a few slides per task, so a loaded machine takes longer.
    const settled = (check: () => void) => vi.waitFor(check, { timeout: 5000, interval: 20 });
    const setDone = (value: boolean) => ({
      type: 'setVariable',
      variableId: 'done',
      operator: 'assign',
      value: { literal: value },
    });
    const toggleOn = (id: string, from: boolean) => ({
      id,
      event: { type: 'click', objectId: 'b1' },
      actions: [
        {
          type: 'if',
          condition: { left: { variableId: 'done' }, operator: 'eq', right: { literal: from } },
          then: [setDone(!from)],
        },
      ],
    });
    const button = { id: 'b1', type: 'button', name: 'Go', bounds: { x: 0, y: 0, width: 90, height: 40 } };
    // Slides each checked on their own: the count is the sum over all of them.
    const toggling = course({
      variables: [{ id: 'done', name: 'done', type: 'boolean', kind: 'user', defaultValue: false }],
      slides: ['s1', 's2', 's3'].map((id) => ({
        id,
        kind: 'content',
        layout: 'fixed',
        title: id,
        objects: [{ ...button, id: `b-${id}` }],
        triggers: [toggleOn(`${id}-on`, false), toggleOn(`${id}-off`, true)].map((t) => ({
          ...t,
          event: { type: 'click', objectId: `b-${id}` },
        })),
      })),
    });
    const expected = cachedTriggerOrderIssues(toggling).length;
    expect(expected).toBeGreaterThanOrEqual(3);
    open(toggling);
    const w = mount(CourseOverview);
    const advanced = () => w.get('[data-course-section="advanced"] .dm-course-overview__summary');
    await settled(() =>
      expect(advanced().text()).toBe(`⚠ Import report, templates, developer options · ${expected} triggers to check`),
    );
    expect(advanced().classes()).toContain('dm-course-overview__summary--warn');

    open(course());
    await settled(() => expect(advanced().text()).toBe('Import report, templates, developer options'));
    expect(advanced().classes()).not.toContain('dm-course-overview__summary--warn');
  });

  it('shows a layout refusal under the buttons, and hides Convert to fixed once a breakpoint has an override', async () => {
    open(course({ canvas: { layout: 'fixed' } }));
    const w = mount(CourseTab, { props: { part: 'general' } });
    await w.get('[data-action="enable-responsive"]').trigger('click');
    expect(w.get('[data-layout-refusal]').text()).toBe(
      'Responsive breakpoints require a course canvas width and height.',
    );

    const doc = course({
      canvas: {
        layout: 'responsive',
        width: 960,
        height: 540,
        breakpoints: [{ id: 'bp-phone', name: 'Phone', minWidth: 0, maxWidth: 480 }],
      },
    });
    ((doc.slides as JsonObject[])[0]!.objects as JsonObject[])[0]!.breakpointOverrides = [
      { breakpointId: 'bp-phone', hidden: true },
    ];
    open(doc);
    const r = mount(CourseTab, { props: { part: 'general' } });
    expect(r.find('[data-action="convert-to-fixed"]').exists()).toBe(false);
    expect(r.findAll('.dm-chip').map((c) => c.text())).toEqual(['Base', 'Phone (960×540)']);
  });
});

describe('player lists', () => {
  it('markup in titles and definitions is text, and a javascript: link is refused by the builder', async () => {
    const doc = open(
      course({
        player: {
          resources: [{ id: 'r1', title: '<img src=x onerror=alert(1)>', url: 'https://example.org/' }],
          glossary: [{ id: 'g1', term: '<b>T</b>', definition: { plain: '<script>x</script>' } }],
        },
      }),
    );
    const refusals: string[] = [];
    const w = mount(PlayerListsEditor, {
      props: {
        doc,
        disabled: false,
        history: [],
        stage: (build: (d: JsonObject) => unknown) => {
          try {
            build(doc);
            return true;
          } catch (e) {
            refusals.push((e as Error).message);
            return false;
          }
        },
      },
    });
    expect(w.find('img').exists()).toBe(false);
    expect(w.find('script').exists()).toBe(false);
    expect((w.get('[data-list="term"] textarea').element as HTMLTextAreaElement).value).toBe('<script>x</script>');
    const add = w.get('[data-add="resource"]');
    const inputs = add.findAll('input');
    await inputs[0]!.setValue('Bad');
    await inputs[1]!.setValue('javascript:alert(1)');
    await add.get('button').trigger('click');
    await flushPromises();
    expect(refusals).toEqual([
      'Use a web address (http or https), a mailto address, or a file attached to the course.',
    ]);
  });
});

describe('workspace', () => {
  it('builds a section chosen from elsewhere while open, and closes on a change of slide but not on the variables tab', async () => {
    const { default: CourseSettingsWorkspace } = await import('../../src/course-settings/CourseSettingsWorkspace.vue');
    const { useSelectionStore } = await import('../../src/stores/selection');
    open(
      course({
        slides: [...(course().slides as JsonObject[]), { id: 's2', kind: 'content', layout: 'fixed', objects: [] }],
      }),
    );
    const selection = useSelectionStore();
    selection.selectSlide('s1');
    selection.openCourseSettings('general');
    const w = mount(CourseSettingsWorkspace, { props: { store: undefined, opener: null }, attachTo: document.body });
    await flushPromises();
    selection.openCourseSettings('variables');
    await flushPromises();
    expect(w.find('[data-section="variables"] [data-variables-tab]').exists()).toBe(true);
    selection.setInspectorTab('variables');
    await flushPromises();
    expect(selection.courseSettingsSection).toBe('variables');
    selection.setInspectorTab('triggers');
    await flushPromises();
    expect(selection.courseSettingsSection).toBeNull();
    selection.openCourseSettings('general');
    await flushPromises();
    selection.selectSlide('s2');
    await flushPromises();
    expect(selection.courseSettingsSection).toBeNull();
    expect(w.emitted('closed')).toHaveLength(2);
    w.unmount();
  });
});
