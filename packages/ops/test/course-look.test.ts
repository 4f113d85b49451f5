import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { applyCourseLook } from '../src/builders/course-look';
import { insertWidget } from '../src/builders/widget-templates';
import { validCourse } from './fixtures';

function course(): any {
  const d = validCourse();
  const b = (x: number) => ({ x, y: 0, width: 50, height: 30 });
  d.slides[1].objects = [
    { id: 'plain', type: 'shape', bounds: b(0), shape: { kind: 'rectangle' }, text: { plain: 'Note' } },
    { id: 'line', type: 'shape', bounds: b(60), shape: { kind: 'line' } },
    {
      id: 'btn',
      type: 'button',
      bounds: b(120),
      text: { plain: 'Go', paragraphs: [{ runs: [{ text: 'Go' }], align: 'left' }] },
    },
    {
      id: 'own',
      type: 'shape',
      bounds: b(180),
      shape: { kind: 'rectangle', fill: { type: 'solid', color: '#FF0000' }, cornerRadiusPx: 2 },
    },
    { id: 'imp', type: 'shape', bounds: b(240), shape: { kind: 'rectangle' }, sourceRef: { id: 'x1' } },
    { id: 'styled', type: 'shape', bounds: b(300), shape: { kind: 'rectangle' }, styleId: 'obj-style-dark-banner' },
    { id: 'words', type: 'text', bounds: b(360), text: { plain: 'Hi' } },
  ];
  d.objectStyles = [
    { id: 'obj-style-dark-banner', name: 'Dark Banner', shape: { fill: { type: 'solid', color: '#0F172A' } } },
  ];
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
    expect(objects[0]).toMatchObject({
      styleId: 'obj-style-elevated-card',
      textBox: { verticalAlign: 'middle' },
      text: { paragraphs: [{ runs: [{ text: 'Note' }], align: 'center', styleId: 'style-body' }] },
    });
    expect(objects[1].shape).toEqual({ kind: 'line', stroke: { color: '#17665A', widthPx: 2, dash: 'solid' } });
    expect(objects[2].text.paragraphs[0].align).toBe('left');
    expect(d.objectStyles.map((s: any) => s.id)).toEqual([
      'obj-style-dark-banner',
      'obj-style-elevated-card',
      'obj-style-button',
    ]);
    log.undo();
    expect(JSON.stringify(d)).toBe(before);
  });

  it('needs a scope, names unknown slides, skips block slides and defers to course defaults', () => {
    const d = course();
    expect(() => applyCourseLook(d, {})).toThrow(
      'Say which slides to restyle. Try: pass slideIds (one or several slide ids from get_outline), or allSlides: true for the whole course.',
    );
    expect(() => applyCourseLook(d, { slideIds: ['s2'], allSlides: true })).toThrow(/Say which slides/);
    expect(() => applyCourseLook(d, { slideIds: ['zz', 's2', 'yy'] })).toThrow(
      'Slide(s) "zz", "yy" not found. Try: use slide ids from get_outline.',
    );
    d.slides[0].layout = 'blocks';
    d.defaultFormatting = { shape: { cornerRadiusPx: 4 } };
    const p = applyCourseLook(d, { allSlides: true });
    expect(p.slidesSkipped).toEqual([
      { slideId: 's1', reason: 'a block-layout slide: its blocks follow the block design' },
    ]);
    expect(p.skipped.find((s) => s.objectId === 'plain')?.reason).toBe(
      'the course has its own defaults for new shapes (Course settings), so there is no standard look to apply; use apply_object_style',
    );
    expect(p.restyled.map((r) => r.objectId)).toEqual(['btn']);
    expect(p.scopeSlideIds).toEqual(d.slides.map((s: any) => s.id));
  });
});

describe('course look on widget parts', () => {
  /** A cards widget and a tabs widget made before the course had a theme, then the theme arrives. */
  function widgets() {
    const d = validCourse();
    const s = { doc: d, log: new OperationLog(d), author: 'user' } as any;
    insertWidget(s, {
      slideId: 's2',
      family: 'cards',
      label: 'Cards',
      placement: 'center',
      items: [
        { label: 'A', body: 'a' },
        { label: 'B', body: 'b' },
        { label: 'C', body: 'c' },
        { label: 'D', body: 'd' },
      ],
    });
    insertWidget(s, {
      slideId: 's2',
      family: 'tabs',
      label: 'Tabs',
      bounds: { x: 0, y: 0, width: 400, height: 200 },
      items: [
        { label: 'T1', body: 'one' },
        { label: 'T2', body: 'two' },
      ],
    });
    d.theme = { colors: { accent1: '#0055AA', light1: '#FFFFFF' } };
    const slide = d.slides[1];
    const cards = slide.objects.at(-2).children;
    const tabs = slide.objects.at(-1).children;
    return { d, slide, cards, tabs };
  }

  it('repaints parts that still show the template look with the theme palette and names why the others were kept', () => {
    const { d, slide, cards, tabs } = widgets();
    // An older card: no text box of its own and its label not centred yet.
    delete cards[0].textBox;
    cards[0].text = { plain: 'A' };
    cards[1].shape.fill = { type: 'solid', color: '#FF0000' };
    cards[2].states[1].shadow = { color: '#000000' };
    cards[3].states[1].fill = { type: 'solid', color: '#00FF00' };
    tabs[1].textBox = { verticalAlign: 'top' };
    slide.layers[1].objects[0].states = [{ name: 'Normal' }];
    const p = applyCourseLook(d, { slideIds: ['s2'] });
    const reasons = Object.fromEntries(p.skipped.map((s) => [s.objectId, s.reason]));
    expect(reasons[cards[1].id]).toBe('formatted: its fill, outline or corners were changed from the old widget look');
    expect(reasons[cards[2].id]).toBe('formatted: its "Back" state has its own format');
    expect(reasons[cards[3].id]).toBe('formatted: its "Back" state was given its own fill or outline');
    expect(reasons[tabs[1].id]).toBe('formatted: it has its own text box format (alignment or margins)');
    expect(reasons[slide.layers[1].objects[0].id]).toBe('formatted: it was given states');
    expect(p.restyled.filter((r) => r.found === 'widget').map((r) => [r.objectId, r.role])).toEqual([
      [cards[0].id, 'card'],
      [tabs[0].id, 'tab'],
      [slide.layers[0].objects[0].id, 'tabPanel'],
    ]);
    const log = new OperationLog(d);
    const before = JSON.stringify(d);
    log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
    const r = validateDocument(d);
    expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
    expect(cards[0]).toMatchObject({
      shape: {
        kind: 'roundedRectangle',
        fill: { type: 'solid', color: { themeColor: 'accent1', lumMod: 0.2, lumOff: 0.8 } },
        stroke: { widthPx: 1, color: { themeColor: 'accent1', lumMod: 0.4, lumOff: 0.6 } },
        cornerRadiusPx: 12,
      },
      textBox: { verticalAlign: 'middle', marginsPx: { left: 16, top: 12, right: 16, bottom: 12 } },
      text: { plain: 'A', paragraphs: [{ runs: [{ text: 'A' }], align: 'center' }] },
    });
    expect(cards[0].states[1].fill).toEqual({ type: 'solid', color: { themeColor: 'light1' } });
    expect(tabs[0].shape.stroke.color).toEqual({ themeColor: 'accent1' });
    expect(slide.layers[0].objects[0].textBox).toEqual({ marginsPx: { left: 16, top: 12, right: 16, bottom: 12 } });
    log.undo();
    expect(JSON.stringify(d)).toBe(before);
  });

  it('leaves parts that already show the current look alone', () => {
    const d = validCourse();
    const s = { doc: d, log: new OperationLog(d), author: 'user' } as any;
    insertWidget(s, {
      slideId: 's2',
      family: 'accordion',
      label: 'Acc',
      placement: 'center',
      items: [
        { label: 'A', body: 'a' },
        { label: 'B', body: 'b' },
      ],
    });
    const p = applyCourseLook(d, { slideIds: ['s2'] });
    const group = d.slides[1].objects.at(-1);
    expect(p.restyled.filter((r) => r.found === 'widget')).toEqual([]);
    expect(p.skipped.filter((x) => group.children.some((c: any) => c.id === x.objectId)).map((x) => x.reason)).toEqual(
      Array(4).fill('already has the current widget look'),
    );
  });
});
