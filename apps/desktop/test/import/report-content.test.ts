// The import report's view of a course: its sections in order, counts, markup kept as text, the
// cut list of technical details, Fix as one edit, and taking the author to an item.
import { mount } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import ImportReportContent from '../../src/import/report/ImportReportContent.vue';
import ImportReportDialog from '../../src/import/report/ImportReportDialog.vue';
import { ITEM_GONE } from '../../src/import/report/select-item';
import { useImportReport } from '../../src/import/report/use-report';

const run = (text: string) => ({ paragraphs: [{ runs: [{ text }] }], plain: text });
const XSS = '<img src=x onerror=alert(1)>';

function course(omissions: unknown[] = []): Record<string, any> {
  return {
    id: 'c1',
    title: 'Safety',
    schemaVersion: '0.1.0',
    omissions,
    variables: [],
    questions: [],
    slides: [
      {
        id: 's1',
        title: 'Welcome',
        kind: 'content',
        objects: [
          { id: 'o1', type: 'button', name: XSS, text: run(XSS) },
          {
            id: 'o2',
            type: 'text',
            name: 'Body',
            bounds: { x: 0, y: 0, width: 1, height: 1 },
            text: { plain: 'Stay calm  now.' },
          },
        ],
      },
    ],
  };
}

const noFit = async () => ({ measurements: [], textBoxesMeasured: 0, screensWalked: 0 });
const mountReport = (props: Record<string, unknown>) =>
  mount(ImportReportContent, { props: { textFit: noFit, ...props } as never });

const omission = (message: string, path = '/slides/0/objects/1') => ({
  path,
  sourceRef: { id: 'x', kind: 'object', part: 'p' },
  reason: 'unsupported',
  aspect: 'content',
  message,
});

describe('the import report content', () => {
  it('reads "Nothing to report." for a course with nothing to look at', () => {
    const doc = course();
    doc.slides[0].objects = [];
    const view = mountReport({ doc, allowSave: false });
    expect(view.find('[data-report-heading]').text()).toBe('Import report (0)');
    expect(view.find('[data-report-nothing]').text()).toBe('Nothing to report.');
  });

  it('shows names and messages that hold markup as text only', () => {
    const doc = course([omission(`unmapped-thing: ${XSS}`)]);
    const view = mountReport({ doc, allowSave: false });
    expect(view.find('img').exists()).toBe(false);
    expect(view.text()).toContain(`Button does nothing: "${XSS}"`);
  });

  it('lists 20 technical details of a group and the number left for the saved report', () => {
    const many = Array.from({ length: 25 }, (_, i) =>
      omission(`unsupported-object-class: frame ${i} is a kind of its own`),
    );
    const doc = course(many);
    const view = mountReport({ doc, allowSave: true });
    expect(view.findAll('details li')).toHaveLength(20);
    expect(view.text()).toContain('and 5 more in the saved report');
    expect(view.text()).toContain('Needs your attention (25)');
    expect(view.text()).toContain(
      'An object of a kind Pelmar does not have yet was kept as a placeholder. 25 occurrences',
    );
    expect(view.text()).toContain('Welcome — Body (25 occurrences)');
    expect(view.find('[data-report-heading]').text()).toBe('Import report (26)');
  });

  it('orders its sections and saves on request', async () => {
    const doc = course([omission('The thing could not be read.')]);
    const view = mountReport({ doc, allowSave: true, savedMessage: 'Saved fidelity-report.md' });
    const order = view.findAll('[data-report-section]').map((s) => s.attributes('data-report-section'));
    expect(order).toEqual(['variables', 'buttons', 'text-fit', 'slips', 'Needs your attention']);
    expect(view.text()).toContain('Saved fidelity-report.md');
    await view.find('button').trigger('click');
    expect(view.emitted('save')).toHaveLength(1);
  });

  it('lists trigger findings under "Triggers to check" without counting them, each leading to its trigger', async () => {
    const doc = course();
    const show = { id: 't1', event: { type: 'click', objectId: 'o1' }, actions: [{ type: 'showLayer', layerId: 'L' }] };
    doc.slides[0].layers = [{ id: 'L', kind: 'layer', name: 'Help', objects: [] }];
    doc.slides[0].triggers = [show, { ...show, id: 't2' }];
    doc.slides[0].objects = [doc.slides[0].objects[0]];
    const view = mountReport({ doc, allowSave: false });
    const section = view.find('[data-report-section="triggers"]');
    expect(section.find('h4').text()).toBe('Triggers to check (1)');
    const first = section.find('[data-report-item]');
    expect(first.find('p').text()).toBe(
      'Tidy: These two triggers are the same; the second does nothing. You can delete it.',
    );
    expect(view.find('[data-report-heading]').text()).toBe('Import report (0)');
    expect(view.find('[data-report-nothing]').exists()).toBe(false);
    const targets = first.findAll('[data-report-target]');
    expect(targets.length).toBeGreaterThan(0);
    await targets[0]!.trigger('click');
    expect(['t1', 't2']).toContain(view.emitted('target')![0]![0]);
  });

  it('lists slides with no way forward, with the note on player defaults, outside the total', async () => {
    const doc = course();
    doc.player = { menu: { enabled: false }, controls: { next: false } };
    doc.slides[0].objects = [];
    doc.slides.push({ id: 's2', title: 'End', kind: 'content', layout: 'fixed', objects: [] });
    doc.slides[0].layout = 'fixed';
    const view = mountReport({ doc, allowSave: false });
    const section = view.find('[data-report-section="dead-ends"]');
    expect(section.find('h4').text()).toBe('No way forward (1)');
    const item = section.find('[data-report-item="no-way-forward:slide:s1"]');
    expect(item.findAll('p').map((p) => p.text())).toEqual([
      'Never: The Next button is off and nothing on this slide goes on to another slide.',
      'This rests on a player default the course leaves out, which has not been checked against the original player.',
      'What to do: Add a button whose trigger goes to the next slide, or show Next in Player properties.',
    ]);
    expect(view.find('[data-report-heading]').text()).toBe('Import report (0)');
    await item.find('[data-report-target]').trigger('click');
    expect(view.emitted('target')).toEqual([['s1']]);
  });

  it("a Fix applies the slip's correction as one edit, and a location emits its target", async () => {
    const edit = vi.fn();
    const view = mountReport({ doc: course(), allowSave: false, edit });
    const fix = view.find('[data-report-fix]');
    expect(fix.attributes('aria-label')).toMatch(/^Fix: .+, Welcome — Body$/);
    await fix.trigger('click');
    expect(edit).toHaveBeenCalledTimes(1);
    const [label, ops] = edit.mock.calls[0]!;
    expect(label).toMatch(/^Fix /);
    expect(ops).toHaveLength(1);
    await view.find('[data-report-item="inert-button:o1"] [data-report-target]').trigger('click');
    expect(view.emitted('target')).toEqual([['o1']]);
  });

  it('switches to the slide view with a filter that falls back to all findings', async () => {
    const doc = course([omission('The thing could not be read.'), omission('Another thing was dropped.', '/title')]);
    const view = mountReport({ doc, allowSave: false });
    await view.findAll('.dm-import-report__view button')[1]!.trigger('click');
    expect(view.findAll('summary').map((s) => s.text())).toEqual([
      'Slide 1 — Welcome: 1 finding',
      'Across the course: 1 finding',
    ]);
    const options = view.findAll('select option').map((o) => o.text());
    expect(options[0]).toBe('All findings (2)');
  });
});

describe('the text-fit section', () => {
  it('reads "…" while checking, then the findings with their note, and only the newest check counts', async () => {
    const answers: Array<(r: unknown) => void> = [];
    const progress: Array<(p: { current: number; total: number }) => void> = [];
    const textFit = (o: { onProgress?: (p: { current: number; total: number; step: unknown }) => void }) =>
      new Promise((resolve) => {
        answers.push(resolve);
        progress.push((p) => o.onProgress?.({ ...p, step: {} }));
      });
    const doc = course();
    doc.theme = { fontFamilies: [] };
    doc.slides[0].objects[1].style = { fontFamily: 'Gill Sans' };
    const view = mount(ImportReportContent, { props: { doc, allowSave: false, textFit } as never });
    await view.vm.$nextTick();
    expect(view.find('[data-report-section="text-fit"] h4').text()).toBe('Text that does not fit (…)');
    expect(view.find('[data-report-fit-status]').text()).toBe('Checking text fit…');
    progress[0]!({ current: 2, total: 5 });
    await view.vm.$nextTick();
    expect(view.find('[data-report-fit-status]').text()).toBe('Checking text fit: screen 2 of 5');
    expect(view.find('[data-report-fit-again]').attributes('disabled')).toBeDefined();
    answers[0]!({
      measurements: [
        {
          objectId: 'o2',
          slideId: 's1',
          layerId: null,
          hiddenHeightPx: 40,
          hiddenLines: 2,
          widerThanBox: false,
          edges: ['right', 'bottom'],
          fontFamilies: ['Gill Sans'],
        },
      ],
      textBoxesMeasured: 2,
      screensWalked: 1,
    });
    await new Promise((r) => setTimeout(r, 0));
    expect(view.find('[data-report-section="text-fit"] h4').text()).toBe('Text that does not fit (1)');
    const item = view.find('[data-report-item="text-fit:o2"]').text();
    expect(item).toContain(
      'Text does not fit: about 2 lines cut off; the box runs past the right and bottom edges of the slide',
    );
    expect(item).toContain(
      'Measured with a substitute for Gill Sans, which is not in the project. With the original font the text may fit.',
    );
    expect(item).toContain('Welcome — Body');
    await view.find('[data-report-fit-again]').trigger('click');
    view.unmount();
    answers[1]!({ measurements: [], textBoxesMeasured: 0, screensWalked: 0 });
  });

  it('says when every box fits, and why a check could not finish', async () => {
    const fits = mount(ImportReportContent, { props: { doc: course(), allowSave: false, textFit: noFit } as never });
    await new Promise((r) => setTimeout(r, 0));
    expect(fits.find('[data-report-fit-status]').text()).toBe('Every text box fits and sits inside its slide.');
    const failing = mount(ImportReportContent, {
      props: {
        doc: course(),
        allowSave: false,
        textFit: async () => {
          throw new Error('The player stopped.');
        },
      } as never,
    });
    await new Promise((r) => setTimeout(r, 0));
    expect(failing.find('[data-report-fit-status]').text()).toBe(
      'The text fit check could not finish: The player stopped.',
    );
  });
});

describe('the import report dialog', () => {
  it('moves focus to its close button, closes on Escape and passes targets on', async () => {
    const view = mount(ImportReportDialog, {
      props: { open: true, doc: course() },
      attachTo: document.body,
      global: { stubs: {} },
    });
    await new Promise((r) => setTimeout(r, 0));
    await view.vm.$nextTick();
    expect(document.activeElement?.textContent?.trim()).toBe('Close report');
    await view.find('dialog').trigger('cancel');
    expect(view.emitted('close')).toHaveLength(1);
    await view.find('[data-report-target]').trigger('click');
    expect(view.emitted('target')).toHaveLength(1);
    view.unmount();
  });

  it('a chosen item closes the report and selects it; one that is gone says so', () => {
    const doc = course();
    const selection = {
      selectSlide: vi.fn(),
      selectLayer: vi.fn(),
      selectObject: vi.fn(),
      openCourseSettings: vi.fn(),
    };
    const status = vi.fn();
    const report = useImportReport({ doc: () => doc as never, blocked: () => false, selection, edit: vi.fn(), status });
    report.show();
    expect(report.open.value).toBe(true);
    report.target('o2');
    expect(report.open.value).toBe(false);
    expect(selection.selectSlide).toHaveBeenCalledWith('s1');
    expect(selection.selectObject).toHaveBeenCalledWith('o2');
    report.show();
    report.target('gone');
    expect(report.open.value).toBe(false);
    expect(status).toHaveBeenCalledWith(ITEM_GONE);
  });
});
