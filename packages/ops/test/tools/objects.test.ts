import { describe, expect, it } from 'vitest';
import { OperationLog } from '../../src/log';
import { createToolRegistry } from '../../src/tools/catalogue';
import type { ToolSession } from '../../src/tools/registry';
import { smallCourse } from '../fixtures';
import { exampleCourse } from './example-course';

const registry = createToolRegistry();
const session = (doc: any = exampleCourse()): ToolSession => ({
  doc,
  log: new OperationLog(doc),
  author: 'assistant:Test',
});
const run = (s: ToolSession, name: string, input: unknown): Promise<any> => registry.runTool(name, s, input);
const box = (id: string, x: number, y: number, w: number, h: number, type = 'shape'): any => ({
  id,
  type,
  bounds: { x, y, width: w, height: h },
  ...(type === 'shape' ? { shape: { kind: 'rectangle' } } : type === 'text' ? { text: { plain: 'Text' } } : {}),
});
function canvasCourse(objects: any[]): any {
  const doc = exampleCourse();
  doc.canvas = { layout: 'fixed', width: 1000, height: 1000 };
  doc.slides[2].objects = objects;
  return doc;
}
const objectOf = (s: ToolSession, id: string) =>
  (s.doc as any).slides.flatMap((sl: any) => sl.objects ?? []).find((o: any) => o.id === id);

describe('object writes', () => {
  it.each([
    ['move_object', { objectId: 'next-button', y: 10 }],
    ['align_objects', { objectIds: ['title-1', 'next-button'], mode: 'center' }],
    ['reorder_object', { objectId: 'title-1', toIndex: 1 }],
    ['delete_object', { objectId: 'map-1' }],
    ['duplicate_object', { objectId: 'title-1' }],
    ['paste_objects', { source: { slideId: 'slide-1', objectIds: ['title-1'] }, target: { slideId: 'slide-3' } }],
    ['set_object_geometry', { objectId: 'map-1', x: 5 }],
    ['add_shape', { slideId: 'slide-2', kind: 'star', placement: 'beside-text', side: 'left' }],
    ['add_button', { slideId: 'slide-3', label: 'Back' }],
    ['insert_slide_content', { slideId: 'slide-2', kind: 'slide-number', placement: 'center' }],
  ])('%s applies one batch that undo gives back exactly', async (name, input) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const r = await run(s, name, input);
    expect(r, JSON.stringify(r)).toMatchObject({ ok: true, batch: { id: 'batch-0', author: 'assistant:Test' } });
    expect(r.batch.label).toBe(`assistant:Test: ${r.summary}`);
    expect(await run(s, 'undo', {})).toMatchObject({ ok: true });
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    ['move_object', { objectId: 'next-button', x: 1_000_001 }, 'exceeds the maximum 1000000'],
    ['set_object_geometry', { objectId: 'map-1', width: 0.009 }, 'is less than the minimum 0.01'],
    ['move_object', { objectId: 'next-button' }, 'at least one of (x, y) must be provided'],
    [
      'add_shape',
      { slideId: 'slide-1', kind: 'rectangle', altText: 'Box', decorative: true },
      'Cannot specify both non-empty altText and decorative: true.',
    ],
    [
      'add_shape',
      { slideId: 'slide-1', kind: 'rectangle', placement: 'center', bounds: { x: 0, y: 0, width: 9, height: 9 } },
      'Pass either placement or bounds for',
    ],
    [
      'add_button',
      { slideId: 'slide-1', label: '  ' },
      'Button label is required so the button has an accessible name.',
    ],
    ['add_button', { slideId: 'nope', label: 'Go' }, 'Slide "nope" does not exist.'],
    [
      'insert_slide_content',
      { slideId: 'slide-2', kind: 'hyperlink', placement: 'center', text: 'x', url: 'javascript:alert(1)' },
      'Only HTTP and HTTPS links',
    ],
    [
      'insert_slide_content',
      { slideId: 'slide-2', kind: 'web-object', placement: 'center', text: 'x', url: 'https://user:pw@host.example' },
      'Only HTTP and HTTPS links without credentials can be inserted.',
    ],
    [
      'insert_slide_content',
      { slideId: 'slide-2', kind: 'hyperlink', placement: 'center', text: 'x', url: '//host' },
      'Supply a complete HTTPS or HTTP URL.',
    ],
    [
      'insert_slide_content',
      { slideId: 'slide-2', kind: 'table', placement: 'center', cells: Array.from({ length: 21 }, () => ['a']) },
      'A table needs 1–20 rectangular rows with 1–12 cells per row.',
    ],
    [
      'insert_slide_content',
      { slideId: 'slide-2', kind: 'table', placement: 'center', cells: [['a', 'b'], ['c']] },
      'A table needs 1–20 rectangular rows with 1–12 cells per row.',
    ],
    [
      'distribute_objects',
      { objectIds: ['title-1', 'title-1', 'next-button'], axis: 'vertical' },
      'Distribute requires at least 3 distinct objectIds.',
    ],
  ])('%s refuses %j', async (name, input, error) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const r = await run(s, name, input);
    expect(r.ok).toBe(false);
    expect(r.error).toContain(error);
    expect(r.hint).toMatch(/^Try: /);
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('centres one object on the canvas and two on their union', async () => {
    const s = session(canvasCourse([box('a', 0, 0, 100, 50), box('b', 400, 100, 200, 50)]));
    await run(s, 'align_objects', { objectIds: ['a'], mode: 'center' });
    expect(objectOf(s, 'a').bounds.x).toBe(450);
    const t = session(canvasCourse([box('a', 0, 0, 100, 50), box('b', 400, 100, 200, 50)]));
    expect(await run(t, 'align_objects', { objectIds: ['a', 'b'], mode: 'center' })).toMatchObject({
      summary: 'Align 2 objects centre',
    });
    expect([objectOf(t, 'a').bounds.x, objectOf(t, 'b').bounds.x]).toEqual([250, 200]);
  });

  it('answers batch-none when three objects are already evenly spaced', async () => {
    const s = session(canvasCourse([box('a', 0, 0, 10, 10), box('b', 100, 0, 10, 10), box('c', 200, 0, 10, 10)]));
    expect(await run(s, 'distribute_objects', { objectIds: ['c', 'a', 'b'], axis: 'horizontal' })).toMatchObject({
      ok: true,
      batch: { id: 'batch-none' },
      changed: [],
    });
    expect(s.log.entries).toHaveLength(0);
  });

  it('puts the below-text area at 83 % to 95 % when text reaches 90 % of the height', async () => {
    const s = session(canvasCourse([box('t', 50, 100, 900, 800, 'text')]));
    const r = await run(s, 'add_shape', { slideId: 'slide-3', kind: 'line', placement: 'below-text' });
    expect(r.ok).toBe(true);
    const b = objectOf(s, r.data.objectId).bounds;
    expect(b.y).toBeGreaterThanOrEqual(830);
    expect(b.y + b.height).toBeLessThanOrEqual(950.01);
  });

  it('places a button over a centre-filling image with the full-area and overlap warnings', async () => {
    const s = session(canvasCourse([box('pic', 120, 100, 760, 850, 'image')]));
    const r = await run(s, 'add_button', { slideId: 'slide-3', label: 'Continue' });
    expect(r.ok).toBe(true);
    expect(r.warnings[0]).toMatch(
      /^The "center" area is full, so the new button was placed over existing objects at \(.+\)\. Move or resize it with set_object_geometry, or pass exact bounds\.$/,
    );
    expect(r.warnings[1]).toMatch(/^Placement overlaps existing image object pic at \(120, 100, 760x850\)\.$/);
  });

  it('finds free room below a blocker in the centre area', async () => {
    const s = session(canvasCourse([box('pic', 100, 150, 800, 500, 'image')]));
    const r = await run(s, 'add_button', { slideId: 'slide-3', label: 'Continue' });
    expect(r.warnings).toEqual([]);
    expect(objectOf(s, r.data.objectId).bounds.y).toBe(670);
  });

  it('refuses to paste a group with one of its children', async () => {
    const s = session(smallCourse());
    const r = await run(s, 'paste_objects', {
      source: { slideId: 's1', objectIds: ['g', 'g1'] },
      target: { slideId: 's1' },
    });
    expect(r).toMatchObject({ ok: false });
    expect(r.error).toContain('Object "g1" is already nested inside "g" in source.objectIds');
  });
});
