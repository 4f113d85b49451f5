import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { applyCourseLook } from '../src/builders/course-look';
import { validCourse } from './fixtures';

function course(): any {
  const d = validCourse();
  const b = (x: number) => ({ x, y: 0, width: 50, height: 30 });
  d.slides[1].objects = [
    { id: 'plain', type: 'shape', bounds: b(0), shape: { kind: 'rectangle' }, text: { plain: 'Note' } },
    { id: 'line', type: 'shape', bounds: b(60), shape: { kind: 'line' } },
    { id: 'btn', type: 'button', bounds: b(120), text: { plain: 'Go', paragraphs: [{ runs: [{ text: 'Go' }], align: 'left' }] } },
    { id: 'own', type: 'shape', bounds: b(180), shape: { kind: 'rectangle', fill: { type: 'solid', color: '#FF0000' }, cornerRadiusPx: 2 } },
    { id: 'imp', type: 'shape', bounds: b(240), shape: { kind: 'rectangle' }, sourceRef: { id: 'x1' } },
    { id: 'styled', type: 'shape', bounds: b(300), shape: { kind: 'rectangle' }, styleId: 'obj-style-dark-banner' },
    { id: 'words', type: 'text', bounds: b(360), text: { plain: 'Hi' } },
  ];
  d.objectStyles = [{ id: 'obj-style-dark-banner', name: 'Dark Banner', shape: { fill: { type: 'solid', color: '#0F172A' } } }];
  return d;
}

describe('course look', () => {
  it('gives plain shapes and buttons the standard look and says why the rest were skipped', () => {
    const d = course();
    const p = applyCourseLook(d, { slideIds: ['s2'] });
    expect(p.label).toBe('Restyled 3 object(s) on 1 slide(s)');
    expect(p.restyled.map((r) => [r.objectId, r.look, r.note])).toEqual([
      ['plain', 'Elevated Card', undefined],
      ['line', 'line stroke', undefined],
      ['btn', 'Theme Button', "kept the text's own alignment and text style"],
    ]);
    expect(Object.fromEntries(p.skipped.map((s) => [s.objectId, s.reason]))).toEqual({
      own: 'formatted: it has its own fill, corner radius',
      imp: 'imported from the source course: its look came with it',
      styled: 'already uses the quick style "obj-style-dark-banner"',
      words: 'a text box keeps its text style: the tool cannot tell a heading from body text (use apply_text_style)',
    });
    const log = new OperationLog(d);
    const before = JSON.stringify(d);
    log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
    const r = validateDocument(d);
    expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
    const objects = d.slides[1].objects;
    expect(objects[0]).toMatchObject({ styleId: 'obj-style-elevated-card', textBox: { verticalAlign: 'middle' }, text: { paragraphs: [{ runs: [{ text: 'Note' }], align: 'center', styleId: 'style-body' }] } });
    expect(objects[1].shape).toEqual({ kind: 'line', stroke: { color: '#17665A', widthPx: 2, dash: 'solid' } });
    expect(objects[2].text.paragraphs[0].align).toBe('left');
    expect(d.objectStyles.map((s: any) => s.id)).toEqual(['obj-style-dark-banner', 'obj-style-elevated-card', 'obj-style-button']);
    log.undo();
    expect(JSON.stringify(d)).toBe(before);
  });

  it('needs a scope, names unknown slides, skips block slides and defers to course defaults', () => {
    const d = course();
    expect(() => applyCourseLook(d, {})).toThrow('Say which slides to restyle. Try: pass slideIds (one or several slide ids from get_outline), or allSlides: true for the whole course.');
    expect(() => applyCourseLook(d, { slideIds: ['s2'], allSlides: true })).toThrow(/Say which slides/);
    expect(() => applyCourseLook(d, { slideIds: ['zz', 's2', 'yy'] })).toThrow('Slide(s) "zz", "yy" not found. Try: use slide ids from get_outline.');
    d.slides[0].layout = 'blocks';
    d.defaultFormatting = { shape: { cornerRadiusPx: 4 } };
    const p = applyCourseLook(d, { allSlides: true });
    expect(p.slidesSkipped).toEqual([{ slideId: 's1', reason: 'a block-layout slide: its blocks follow the block design' }]);
    expect(p.skipped.find((s) => s.objectId === 'plain')?.reason).toBe('the course has its own defaults for new shapes (Course settings), so there is no standard look to apply; use apply_object_style');
    expect(p.restyled.map((r) => r.objectId)).toEqual(['btn']);
    expect(p.scopeSlideIds).toEqual(d.slides.map((s: any) => s.id));
  });
});
