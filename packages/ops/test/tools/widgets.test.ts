import { describe, expect, it } from 'vitest';
import type { ToolSession } from '../../src/tools/registry';
import { exampleCourse } from './example-course';
import { expectOneUndoableBatch, run, session } from './tool-harness';

/** The example course with a block slide, a number variable and a read-only one. */
function widgetCourse(): any {
  const doc = exampleCourse();
  doc.slides.push({ id: 'slide-b', kind: 'content', layout: 'blocks', title: 'Blocks', blocks: [] });
  doc.variables.push(
    { id: 'var-count', name: 'Count', type: 'number', kind: 'user', defaultValue: 0 },
    { id: 'var-sys', name: 'Sys', type: 'number', kind: 'system' },
  );
  return doc;
}
const variableNamed = (s: ToolSession, name: string) => (s.doc as any).variables.find((v: any) => v.name === name);
const at = { slideId: 'slide-3', placement: 'center' };

describe('interactive object and widget writes', () => {
  it.each([
    ['insert_widget', { ...at, family: 'cards', label: 'Exits' }],
    ['insert_widget', { ...at, family: 'certificate', label: 'Done' }],
    ['insert_widget', { slideId: 'slide-b', family: 'accordion', label: 'Steps' }],
    ['add_scrolling_panel', { ...at, label: 'Terms', text: 'Long text' }],
    ['add_slider', { ...at, label: 'Speed', variableId: 'var-count', min: 0, max: 10 }],
    ['add_dial', { ...at, label: 'Volume' }],
    ['add_text_entry', { ...at, label: 'Your name' }],
    ['add_hotspot', { ...at, label: 'Exit door' }],
    ['add_marker', { ...at, label: 'Exit', calloutText: 'Here, %VisitorName%', revealOn: 'hover' }],
  ])('%s applies one batch that undo gives back exactly', (name, input) =>
    expectOneUndoableBatch(session(widgetCourse()), name, input),
  );

  it.each([
    [
      'insert_widget',
      {
        ...at,
        family: 'certificate',
        label: 'Done',
        items: [
          { label: 'a', body: 'b' },
          { label: 'c', body: 'd' },
        ],
      },
      'Widget items must contain between 1 and 1 entries.',
    ],
    [
      'insert_widget',
      { slideId: 'slide-1', placement: 'center', family: 'tabs', label: 'Tabs', layerId: 'layer-help' },
      'Tabs widget templates create slide layers for their tab panels and must be inserted on the base slide.',
    ],
    [
      'insert_widget',
      { slideId: 'slide-3', family: 'cards', label: 'Cards' },
      'Slide "slide-3" is a canvas slide, so the widget needs a placement or bounds.',
    ],
    [
      'insert_widget',
      { ...at, placement: 'grid', family: 'cards', label: 'Cards' },
      'Placement "grid" is not supported for widget templates.',
    ],
    [
      'insert_widget',
      { slideId: 'slide-b', family: 'stackCards', label: 'Deck' },
      'Slide "slide-b" uses a block layout, and the "stackCards" widget has no block form.',
    ],
    ['add_slider', { ...at, label: 'x', min: 5, max: 1 }, 'min (5) cannot be greater than max (1).'],
    ['add_slider', { ...at, label: 'x', variableName: 'Score 2' }, 'Variable name "Score 2" is not allowed.'],
    ['add_slider', { ...at, label: 'x', variableName: 'Count' }, 'Variable named "Count" already exists.'],
    [
      'add_slider',
      { ...at, label: 'x', variableId: 'var-sys' },
      'Variable "var-sys" (Sys) is a system variable and is read-only.',
    ],
    ['add_slider', { ...at, label: 'x', variableId: 'var-nope' }, 'Variable "var-nope" does not exist.'],
    [
      'add_text_entry',
      { ...at, label: 'Your count', variableId: 'var-count' },
      'Variable "var-count" (Count) has type "number", but this control requires a "text" variable.',
    ],
    ['add_text_entry', { ...at, label: 'Your name', initialValue: true }, 'Invalid field "initialValue"'],
    [
      'set_object_scroll_overflow',
      { objectId: 'map-1', scrollOverflow: true },
      'Object "map-1" is a image, not a group.',
    ],
  ])('%s refuses %j and changes nothing', async (name, input, error) => {
    const s = session(widgetCourse());
    const before = JSON.stringify(s.doc);
    const r = await run(s, name, input);
    expect(r).toMatchObject({ ok: false });
    expect(r.error).toContain(error);
    expect(r.hint).toMatch(/^Try: /);
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('names the slider variable after a two-word label, with 2 when that name is taken, starting at min', async () => {
    const s = session(widgetCourse());
    const first = await run(s, 'add_slider', { ...at, label: 'Pick speed', min: 2, max: 9 });
    expect(variableNamed(s, 'Pickspeed')).toMatchObject({
      id: first.data.variableId,
      type: 'number',
      kind: 'user',
      defaultValue: 2,
    });
    await run(s, 'add_slider', { ...at, label: 'Pick speed' });
    expect(variableNamed(s, 'Pickspeed2')).toMatchObject({ type: 'number', defaultValue: 0 });
    const slider = (s.doc as any).slides[2].objects.find((o: any) => o.id === first.data.objectId);
    expect(slider).toMatchObject({ type: 'slider', input: { variableId: first.data.variableId, min: 2, max: 9 } });
  });

  it('keeps a number typed into a text field as text, and binds a numeric field to a number variable', async () => {
    const s = session(widgetCourse());
    const text = await run(s, 'add_text_entry', { ...at, label: 'Door code', initialValue: 5 });
    expect((s.doc as any).variables.find((v: any) => v.id === text.data.variableId)).toMatchObject({
      type: 'text',
      defaultValue: '5',
    });
    const numeric = await run(s, 'add_text_entry', { ...at, label: 'Guess', numeric: true, variableId: 'var-count' });
    expect(numeric).toMatchObject({ ok: true, data: { variableId: 'var-count' } });
  });

  it('builds tabs with one panel layer per item, only the first visible', async () => {
    const s = session(widgetCourse());
    const items = [1, 2, 3, 4].map((n) => ({ label: `Tab ${n}`, body: `Panel ${n}` }));
    const r = await run(s, 'insert_widget', { ...at, family: 'tabs', label: 'Tabs', items });
    expect(r.summary).toBe('Insert tabs widget "Tabs" on slide-3');
    const layers = (s.doc as any).slides[2].layers.filter((l: any) => r.data.layerIds.includes(l.id));
    expect(layers.map((l: any) => [l.kind, l.initiallyVisible === true])).toEqual([
      ['panel', true],
      ['panel', false],
      ['panel', false],
      ['panel', false],
    ]);
  });
});
