import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { setObjectScrollOverflow } from '../src/builders/inputs';
import { validCourse } from './fixtures';

describe('scroll overflow', () => {
  it('enables, disables and clears scrolling on a group, with nothing to do when unchanged', () => {
    const doc = validCourse();
    const log = new OperationLog(doc);
    const before = JSON.stringify(doc);
    const steps: [boolean | null, string, unknown][] = [
      [true, 'Enable scrolling panel (g)', true],
      [false, 'Disable scrolling panel (g)', false],
      [null, 'Clear scrolling panel overflow (g)', undefined],
    ];
    for (const [value, label, stored] of steps) {
      const p = setObjectScrollOverflow(doc, { objectId: 'g', scrollOverflow: value });
      expect(p.label).toBe(label);
      expect(p.changed).toEqual(['g']);
      log.applyBatch({ author: 'user', label: p.label, ops: p.ops }, doc);
      expect(doc.slides[0].objects[2].scrollOverflow).toBe(stored);
      const r = validateDocument(doc);
      expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
    }
    expect(setObjectScrollOverflow(doc, { objectId: 'g', scrollOverflow: null })).toMatchObject({
      ops: [],
      changed: [],
    });
    log.undo(doc);
    log.undo(doc);
    log.undo(doc);
    expect(JSON.stringify(doc)).toBe(before);
  });

  it('refuses objects that are not groups and values that are not flags', () => {
    const doc = validCourse();
    expect(() => setObjectScrollOverflow(doc, { objectId: 'a', scrollOverflow: true })).toThrow(
      'Object "a" is a shape, not a group. Try: select a group or scrolling panel object.',
    );
    expect(() => setObjectScrollOverflow(doc, { objectId: 'g', scrollOverflow: 'yes' })).toThrow(
      'scrollOverflow must be true, false or null.',
    );
  });
});

import { addDial, addHotspot, addMarker, addScrollingPanel, addSlider, addTextEntry } from '../src/builders/inputs';

const sessionOf = (doc: any, author = '') => ({ doc, log: new OperationLog(doc), author }) as any;
const clean = (doc: any) => {
  const r = validateDocument(doc);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
};
const refusal = (fn: () => unknown): any => {
  try {
    fn();
  } catch (e) {
    return e;
  }
  throw new Error('expected a refusal');
};

describe('input objects', () => {
  it('adds a slider bound to a new number variable named from the label, as one undoable batch', () => {
    const doc = validCourse();
    doc.variables = [
      ...(doc.variables ?? []),
      { id: 'vx', name: 'Temperaturelevel', type: 'number', kind: 'user', defaultValue: 0 },
    ];
    const s = sessionOf(doc);
    const before = JSON.stringify(doc);
    const r = addSlider(s, {
      slideId: doc.slides[0].id,
      label: 'Temperature level',
      min: 5,
      max: 40,
      step: 5,
      orientation: 'vertical',
      bounds: { x: 10, y: 20, width: 300, height: 40 },
    });
    const v = doc.variables.find((x: any) => x.id === r.variableId);
    expect(v).toMatchObject({ name: 'Temperaturelevel2', type: 'number', kind: 'user', defaultValue: 5 });
    const o = doc.slides[0].objects.find((x: any) => x.id === r.objectId);
    expect(o).toMatchObject({
      type: 'slider',
      name: 'Temperature level',
      bounds: { x: 10, y: 20, width: 300, height: 40 },
      input: { variableId: r.variableId, min: 5, max: 40, step: 5, orientation: 'vertical' },
    });
    expect(r.batch.label).toBe(`user: Add slider on ${doc.slides[0].id}`);
    expect(r.changed).toEqual([r.objectId, doc.slides[0].id, r.variableId]);
    clean(doc);
    s.log.undo(doc);
    expect(JSON.stringify(doc)).toBe(before);
  });

  it('binds a dial and an input field to existing variables of the right type and refuses the wrong ones', () => {
    const doc = validCourse();
    doc.variables = [
      { id: 'n', name: 'Amount', type: 'number', kind: 'user', defaultValue: 0 },
      { id: 't', name: 'Answer', type: 'text', kind: 'user', defaultValue: '' },
      { id: 'r', name: 'Roll', type: 'number', kind: 'random', random: { min: 1, max: 6 } },
    ];
    const s = sessionOf(doc, 'me');
    const slideId = doc.slides[0].id;
    const dial = addDial(s, {
      slideId,
      label: 'Volume',
      variableId: 'n',
      startAngleDeg: -135,
      endAngleDeg: 135,
      placement: 'center',
    });
    expect(doc.slides[0].objects.at(-1)).toMatchObject({
      id: dial.objectId,
      type: 'dial',
      input: { variableId: 'n', startAngleDeg: -135, endAngleDeg: 135 },
    });
    expect(dial.changed).toEqual([dial.objectId, slideId]);
    const entry = addTextEntry(s, {
      slideId,
      label: 'Your answer',
      variableId: 't',
      placeholderText: 'Type here',
      maxLength: 40,
      multiline: true,
      placement: 'below-text',
    });
    expect(doc.slides[0].objects.at(-1)).toMatchObject({
      id: entry.objectId,
      type: 'textEntry',
      input: { variableId: 't', placeholderText: 'Type here', maxLength: 40, multiline: true },
    });
    expect(entry.batch.label).toBe(`me: Add input field on ${slideId}`);
    clean(doc);
    const cases: [() => unknown, string, string][] = [
      [
        () => addDial(s, { slideId, label: 'x', variableId: 'missing', placement: 'center' }),
        '/variableId',
        'Variable "missing" does not exist.',
      ],
      [
        () => addDial(s, { slideId, label: 'x', variableId: 'r', placement: 'center' }),
        '/variableId',
        'Variable "r" (Roll) is a random variable and is read-only.',
      ],
      [
        () => addSlider(s, { slideId, label: 'x', variableId: 't', placement: 'center' }),
        '/variableId',
        'Variable "t" (Answer) has type "text", but this control requires a "number" variable.',
      ],
      [
        () => addTextEntry(s, { slideId, label: 'x', variableId: 't', numeric: true, placement: 'center' }),
        '/variableId',
        'requires a "number" variable.',
      ],
      [
        () => addSlider(s, { slideId, label: 'x', variableName: 'Amount', placement: 'center' }),
        '/variableName',
        'Variable named "Amount" already exists.',
      ],
      [
        () => addSlider(s, { slideId, label: 'x', variableName: '2 bad', placement: 'center' }),
        '/variableName',
        'Variable name "2 bad" is not allowed.',
      ],
      [() => addSlider(s, { slideId, label: 'x', min: 5, max: 1, placement: 'center' }), '/min', 'greater than max'],
      [
        () => addSlider(s, { slideId, label: 'x', step: 0, placement: 'center' }),
        '/step',
        'step must be greater than 0',
      ],
      [
        () => addSlider(s, { slideId, label: 'x', orientation: 'diagonal', placement: 'center' }),
        '/orientation',
        'diagonal',
      ],
      [() => addSlider(s, { slideId, label: '  ', placement: 'center' }), '/label', 'label is required.'],
      [() => addHotspot(s, { slideId, label: 'x', shapeKind: 'star', placement: 'center' }), '/shapeKind', 'star'],
      [
        () => addMarker(s, { slideId, label: 'x', calloutText: 'c', revealOn: 'tap', placement: 'center' }),
        '/revealOn',
        'tap',
      ],
      [
        () => addScrollingPanel(s, { slideId, label: 'x', contentHeightPx: -1, placement: 'center' }),
        '/contentHeightPx',
        'positive',
      ],
      [() => addHotspot(s, { slideId, label: 'x' }), '/placement', 'needs a placement or exact bounds'],
    ];
    const frozen = JSON.stringify(doc);
    for (const [fn, path, text] of cases) {
      const e = refusal(fn);
      expect(e.problems?.[0]?.path, text).toBe(path);
      expect(e.message).toContain(text);
    }
    expect(JSON.stringify(doc)).toBe(frozen);
  });

  it('makes a hotspot, a marker with its callout and a scrolling panel sized to its text', () => {
    const doc = validCourse();
    const s = sessionOf(doc);
    const slideId = doc.slides[0].id;
    const bounds = { x: 100, y: 100, width: 200, height: 100 };
    const h = addHotspot(s, { slideId, label: 'Engine', shapeKind: 'ellipse', bounds });
    expect(doc.slides[0].objects.at(-1)).toMatchObject({
      id: h.objectId,
      type: 'shape',
      name: 'Engine',
      shape: { kind: 'ellipse', fill: { type: 'none' } },
      accessibility: { altText: 'Engine', role: 'button' },
    });
    const m = addMarker(s, {
      slideId,
      label: 'Valve',
      name: 'Valve marker',
      calloutText: 'Opens at 3 bar.',
      revealOn: 'hover',
      bounds,
    });
    const marker = doc.slides[0].objects.at(-1);
    expect(marker).toMatchObject({
      id: m.objectId,
      type: 'widget',
      widget: {
        family: 'hotspots',
        spots: [
          {
            xPercent: 50,
            yPercent: 50,
            revealOn: 'hover',
            content: {
              objects: [{ type: 'text', name: 'Valve marker callout', bounds, text: { plain: 'Opens at 3 bar.' } }],
            },
          },
        ],
      },
    });
    expect(marker.widget.spots[0].id).toMatch(/^new-spot-/);
    const long = 'x'.repeat(450);
    const p = addScrollingPanel(s, { slideId, label: 'Terms', text: long, bounds });
    const panel = doc.slides[0].objects.at(-1);
    expect(panel).toMatchObject({
      id: p.objectId,
      type: 'group',
      scrollOverflow: true,
      children: [{ type: 'text', name: 'Terms content', bounds: { x: 100, y: 100, width: 200, height: 10 * 28 + 24 } }],
    });
    const q = addScrollingPanel(s, { slideId, label: 'Short', text: 'one line', bounds });
    expect(doc.slides[0].objects.at(-1).children[0].bounds.height).toBe(100);
    expect(q.batch.label).toBe(`user: Add scrolling panel on ${slideId}`);
    clean(doc);
  });
});

import { editInputSettings } from '../src/builders/inputs';
import { switchSlideToBlocks } from '../src/builders/blocks';

describe('input settings', () => {
  const withControls = () => {
    const doc = validCourse();
    doc.variables = [
      { id: 'n', name: 'Amount', type: 'number', kind: 'user', defaultValue: 0 },
      { id: 'n2', name: 'Other', type: 'number', kind: 'user', defaultValue: 0 },
      { id: 't', name: 'Answer', type: 'text', kind: 'user', defaultValue: '' },
    ];
    const s = sessionOf(doc);
    const slideId = doc.slides[0].id;
    const bounds = { x: 10, y: 10, width: 200, height: 100 };
    const ids = {
      slider: addSlider(s, { slideId, label: 'Level', variableId: 'n', min: 0, max: 10, step: 1, bounds }).objectId,
      entry: addTextEntry(s, { slideId, label: 'Name', variableId: 't', bounds }).objectId,
      marker: addMarker(s, { slideId, label: 'Pin', calloutText: 'Old', bounds }).objectId,
      panel: addScrollingPanel(s, { slideId, label: 'Panel', text: 'short', bounds }).objectId,
    };
    return { doc, s, ids };
  };

  it('changes, clears and rebinds settings, and undoes back to the start', () => {
    const { doc, s, ids } = withControls();
    const before = JSON.stringify(doc);
    const apply = (p: any) => s.log.applyBatch({ author: 'user', label: p.label, ops: p.ops }, doc);
    const find = (id: string) => doc.slides[0].objects.find((o: any) => o.id === id);
    const p1 = editInputSettings(doc, {
      objectId: ids.slider,
      max: 50,
      step: null,
      orientation: 'vertical',
      variableId: 'n2',
    });
    expect(p1.label).toBe(`Edit slider settings (${ids.slider})`);
    expect(p1.changed).toEqual([ids.slider]);
    apply(p1);
    expect(find(ids.slider).input).toEqual({ variableId: 'n2', min: 0, max: 50, orientation: 'vertical' });
    apply(
      editInputSettings(doc, { objectId: ids.entry, placeholderText: 'Your name', maxLength: 20, multiline: true }),
    );
    expect(find(ids.entry).input).toEqual({
      variableId: 't',
      placeholderText: 'Your name',
      maxLength: 20,
      multiline: true,
    });
    apply(editInputSettings(doc, { objectId: ids.marker, calloutText: 'New callout', revealOn: 'hover' }));
    expect(find(ids.marker).widget.spots[0]).toMatchObject({
      revealOn: 'hover',
      content: { objects: [{ text: { plain: 'New callout' } }] },
    });
    apply(editInputSettings(doc, { objectId: ids.panel, text: 'y'.repeat(900), scrollOverflow: false }));
    expect(find(ids.panel)).toMatchObject({ scrollOverflow: false, children: [{ bounds: { height: 20 * 28 + 24 } }] });
    clean(doc);
    expect(editInputSettings(doc, { objectId: ids.slider, max: 50 })).toMatchObject({ ops: [], changed: [] });
    for (let i = 0; i < 4; i++) s.log.undo(doc);
    expect(JSON.stringify(doc)).toBe(before);
  });

  it('refuses objects without input settings and values that break the control', () => {
    const { doc, ids } = withControls();
    const cases: [any, string][] = [
      [{ objectId: 'a', min: 1 }, 'Object "a" (shape) does not support interactive configuration edits.'],
      [{ objectId: ids.slider, min: 20 }, 'min (20) cannot be greater than max (10).'],
      [{ objectId: ids.slider, step: -1 }, 'step must be greater than 0'],
      [
        { objectId: ids.slider, variableId: 't' },
        'Variable "t" (Answer) has type "text", but this control requires a "number" variable.',
      ],
      [{ objectId: ids.entry, numeric: true }, 'requires a "number" variable.'],
      [{ objectId: ids.entry, maxLength: 0 }, 'maxLength must be a positive whole number'],
      [{ objectId: ids.slider, placeholderText: 'x' }, 'A slider object has no "placeholderText" setting.'],
      [{ objectId: ids.marker, revealOn: 'tap' }, 'Unknown revealOn "tap".'],
    ];
    for (const [input, message] of cases) {
      const e = refusal(() => editInputSettings(doc, input));
      expect(e.name).toBe('InvalidOperationError');
      expect(e.message).toContain(message);
    }
  });

  it('refuses a marker whose one spot is not a record instead of failing on it', () => {
    const { doc, ids } = withControls();
    doc.slides[0].objects.find((o: any) => o.id === ids.marker).widget.spots = [null];
    const e = refusal(() => editInputSettings(doc, { objectId: ids.marker, revealOn: 'hover' }));
    expect(e.name).toBe('InvalidOperationError');
    expect(e.message).toContain('does not support interactive configuration edits.');
  });

  it('puts an input field on a block slide inside an objects block and refuses bounds there', () => {
    const doc = validCourse();
    const s = sessionOf(doc);
    switchSlideToBlocks(s, { slideId: 's2' });
    const slide = doc.slides.find((sl: any) => sl.id === 's2');
    const r = addTextEntry(s, { slideId: slide.id, label: 'Email' });
    expect(r.batch.label).toBe(`user: Add input field block on ${slide.id}`);
    expect(slide.blocks.at(-1)).toMatchObject({
      type: 'objects',
      objects: [{ id: r.objectId, type: 'textEntry', input: { variableId: r.variableId } }],
    });
    expect(doc.variables.find((v: any) => v.id === r.variableId)).toMatchObject({
      name: 'Email',
      type: 'text',
      defaultValue: '',
    });
    clean(doc);
    expect(
      refusal(() => addTextEntry(s, { slideId: slide.id, label: 'x', bounds: { x: 0, y: 0, width: 10, height: 10 } }))
        .message,
    ).toContain('uses a block layout; an input field there has no position or size.');
    expect(refusal(() => addSlider(s, { slideId: slide.id, label: 'x', placement: 'center' })).message).toContain(
      'does not support canvas interactive objects (addSlider).',
    );
  });
});
