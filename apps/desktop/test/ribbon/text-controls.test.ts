// The Text tab's paragraph, effect, size and style batches, applied through the operation log so a
// batch the course would refuse fails here too.
import { OperationLog } from '@dunmarrow/ops';
import { describe, expect, it } from 'vitest';

import type { SelectedObject } from '../../src/editor/ribbon/selection-kind';
import {
  alignBatch,
  applyStyleBatch,
  clearFormattingBatch,
  directionBatch,
  indentBatch,
  MIXED_INDENTS,
  OUTLINE_COLOUR,
  OUTLINE_ERROR,
  outlineBatch,
  spacingBatch,
  stepSizeBatch,
  toggleEffect,
  toggleList,
  updateStyleBatch,
  verticalAlignBatch,
  type TextBatch,
} from '../../src/editor/ribbon/text-controls';
import { SIZE_FIRST } from '../../src/editor/ribbon/numbers';

type Obj = Record<string, unknown>;

function course(texts: Array<{ paragraphs: Obj[]; direction?: string }>) {
  const objects = texts.map((t, i) => ({
    id: `t${i}`,
    type: 'text',
    name: `Text ${i}`,
    bounds: { x: 10, y: 10 + i * 60, width: 300, height: 50 },
    text: {
      plain: t.paragraphs.map((p) => (p.runs as Obj[]).map((r) => r.text).join('')).join('\n'),
      paragraphs: t.paragraphs,
      ...(t.direction ? { direction: t.direction } : {}),
    },
  }));
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [{ id: 's1', kind: 'content', layout: 'fixed', objects }],
  } as Obj;
}
const para = (text: string, extra: Obj = {}, style?: Obj) => ({
  runs: [{ text, ...(style ? { style } : {}) }],
  ...extra,
});

function setup(texts: Array<{ paragraphs: Obj[]; direction?: string }>) {
  const doc = course(texts);
  const log = new OperationLog(doc as never);
  const targets = (): SelectedObject[] =>
    ((doc.slides as Obj[])[0]!.objects as Obj[]).map((object) => ({ id: String(object.id), slideId: 's1', object }));
  const apply = (batch: TextBatch) =>
    log.applyBatch({ author: 'user', label: batch.label, ops: batch.ops }, doc as never);
  const paragraphs = (i: number) => (((doc.slides as Obj[])[0]!.objects as Obj[])[i]!.text as Obj).paragraphs as Obj[];
  return { doc, log, targets, apply, paragraphs };
}

describe('paragraph batches over several objects', () => {
  it('a list turns on where any paragraph lacks it, and off only when every paragraph has it', () => {
    const s = setup([{ paragraphs: [para('a', { list: { type: 'bullet' } })] }, { paragraphs: [para('b')] }]);
    const on = toggleList(s.doc as never, s.targets(), 'bullet');
    expect(on.label).toBe('Bullets on 2 objects');
    s.apply(on);
    expect([s.paragraphs(0)[0]!.list, s.paragraphs(1)[0]!.list]).toEqual([{ type: 'bullet' }, { type: 'bullet' }]);
    s.apply(toggleList(s.doc as never, s.targets(), 'bullet'));
    expect([s.paragraphs(0)[0]!.list, s.paragraphs(1)[0]!.list]).toEqual([undefined, undefined]);
    s.log.undo(s.doc as never);
    expect(s.paragraphs(1)[0]!.list).toEqual({ type: 'bullet' });
  });

  it('choosing the alignment every paragraph has clears it; otherwise it is set on all', () => {
    const s = setup([{ paragraphs: [para('a', { align: 'center' }), para('b')] }]);
    s.apply(alignBatch(s.doc as never, s.targets(), 'center'));
    expect(s.paragraphs(0).map((p) => p.align)).toEqual(['center', 'center']);
    s.apply(alignBatch(s.doc as never, s.targets(), 'center'));
    expect(s.paragraphs(0).map((p) => p.align)).toEqual([undefined, undefined]);
  });

  it.each([
    [undefined, 1, 24],
    [30, 1, 48],
    [24, -1, undefined],
    [0, -1, undefined],
    [100, -1, 72],
  ] as const)('an indent of %s stepped by %i gives %s', (indent, step, expected) => {
    const s = setup([{ paragraphs: [para('a', indent === undefined ? {} : { indentPx: indent })] }]);
    const made = indentBatch(s.doc as never, s.targets(), step);
    expect(made.ok).toBe(true);
    if (made.ok && made.value.ops.length) s.apply(made.value);
    expect(s.paragraphs(0)[0]!.indentPx).toBe(expected);
  });

  it('paragraphs with different indents are refused and nothing changes', () => {
    const s = setup([{ paragraphs: [para('a', { indentPx: 24 }), para('b')] }]);
    expect(indentBatch(s.doc as never, s.targets(), 1)).toEqual({ ok: false, error: MIXED_INDENTS });
  });

  it.each([
    ['lineSpacing', '1.5', 1.5],
    ['lineSpacing', '', undefined],
    ['spaceAfterPt', '0', 0],
    ['spaceBeforePt', '12', 12],
  ] as const)('%s from "%s" is stored as %s', (field, text, expected) => {
    const s = setup([{ paragraphs: [para('a', { lineSpacing: 2 })] }]);
    const made = spacingBatch(s.doc as never, s.targets(), field, text);
    if (!made.ok) throw new Error(made.error);
    s.apply(made.value);
    expect(s.paragraphs(0)[0]![field]).toBe(expected);
  });

  it.each([
    ['lineSpacing', '0', 'Enter line spacing as a multiple of a single line, such as 1.5.'],
    ['lineSpacing', 'double', 'Enter line spacing as a multiple of a single line, such as 1.5.'],
    ['spaceAfterPt', '-1', 'Enter the space in points, 0 or more.'],
    ['spaceBeforePt', '1e3x', 'Enter the space in points, 0 or more.'],
  ] as const)('%s "%s" is refused', (field, text, error) => {
    const s = setup([{ paragraphs: [para('a')] }]);
    expect(spacingBatch(s.doc as never, s.targets(), field, text)).toEqual({ ok: false, error });
  });
});

describe('character batches', () => {
  it('grow and shrink need one recorded size', () => {
    const s = setup([
      { paragraphs: [para('a', {}, { fontSizePt: 96 })] },
      { paragraphs: [para('b', {}, { fontSizePt: 96 })] },
    ]);
    s.apply((stepSizeBatch(s.doc as never, s.targets(), 1) as { value: TextBatch }).value);
    expect(((s.paragraphs(1)[0]!.runs as Obj[])[0]!.style as Obj).fontSizePt).toBe(100);
    const mixed = setup([{ paragraphs: [para('a', {}, { fontSizePt: 12 })] }, { paragraphs: [para('b')] }]);
    expect(stepSizeBatch(mixed.doc as never, mixed.targets(), -1)).toEqual({ ok: false, error: SIZE_FIRST });
  });

  it('the shadow toggles off only when every run has one', () => {
    const s = setup([{ paragraphs: [para('a', {}, { shadow: { color: '#000000' } })] }, { paragraphs: [para('b')] }]);
    s.apply(toggleEffect(s.doc as never, s.targets(), 'shadow'));
    const shadows = () => [0, 1].map((i) => ((s.paragraphs(i)[0]!.runs as Obj[])[0]!.style as Obj | undefined)?.shadow);
    expect(shadows()).toEqual([
      { color: '#00000066', blurPx: 4, offsetXPx: 2, offsetYPx: 2 },
      { color: '#00000066', blurPx: 4, offsetXPx: 2, offsetYPx: 2 },
    ]);
    s.apply(toggleEffect(s.doc as never, s.targets(), 'shadow'));
    expect(shadows()).toEqual([undefined, undefined]);
  });

  it('an outline width keeps an existing outline colour, takes the default otherwise, and 0 removes it', () => {
    const s = setup([
      { paragraphs: [para('a', {}, { outline: { widthPx: 1, color: '#FF0000' } })] },
      { paragraphs: [para('b')] },
    ]);
    const outline = (i: number) => ((s.paragraphs(i)[0]!.runs as Obj[])[0]!.style as Obj | undefined)?.outline;
    s.apply((outlineBatch(s.doc as never, s.targets(), '3') as { value: TextBatch }).value);
    expect([outline(0), outline(1)]).toEqual([
      { widthPx: 3, color: '#FF0000' },
      { widthPx: 3, color: OUTLINE_COLOUR },
    ]);
    s.apply((outlineBatch(s.doc as never, s.targets(), '0') as { value: TextBatch }).value);
    expect([outline(0), outline(1)]).toEqual([undefined, undefined]);
    for (const bad of ['abc', '-2', '2 em'])
      expect(outlineBatch(s.doc as never, s.targets(), bad)).toEqual({ ok: false, error: OUTLINE_ERROR });
  });

  it('clear formatting drops the character fields but keeps links', () => {
    const s = setup([
      {
        paragraphs: [para('a', {}, { bold: true, fontSizePt: 20, color: '#112233', linkUrl: 'https://example.org/' })],
      },
    ]);
    s.apply(clearFormattingBatch(s.doc as never, s.targets()));
    expect((s.paragraphs(0)[0]!.runs as Obj[])[0]!.style).toEqual({ linkUrl: 'https://example.org/' });
  });
});

describe('box and style batches', () => {
  it('vertical alignment and direction are one batch over the objects, direction toggling back', () => {
    const s = setup([{ paragraphs: [para('a')] }, { paragraphs: [para('b')], direction: 'rtl' }]);
    const v = verticalAlignBatch(s.doc as never, s.targets(), 'bottom');
    expect(v.label).toBe('Align text bottom on 2 objects');
    s.apply(v);
    const objects = () => (s.doc.slides as Obj[])[0]!.objects as Obj[];
    expect(objects().map((o) => (o.textBox as Obj).verticalAlign)).toEqual(['bottom', 'bottom']);
    s.apply(directionBatch(s.doc as never, s.targets()));
    expect(objects().map((o) => (o.text as Obj).direction)).toEqual(['rtl', 'rtl']);
    s.apply(directionBatch(s.doc as never, s.targets()));
    expect(objects().map((o) => (o.text as Obj).direction)).toEqual([undefined, undefined]);
  });

  it('a built-in style given to two objects joins the course once', () => {
    const s = setup([{ paragraphs: [para('a')] }, { paragraphs: [para('b')] }]);
    s.doc.textStyles = [{ id: 'style-own', name: 'Own', fontSizePt: 12 }];
    const batch = applyStyleBatch(s.doc as never, s.targets(), 'style-caption');
    expect(batch.label).toBe('Text style on 2 objects');
    s.apply(batch);
    expect((s.doc.textStyles as Obj[]).map((t) => t.id)).toEqual(['style-own', 'style-caption']);
    expect([s.paragraphs(0)[0]!.styleId, s.paragraphs(1)[0]!.styleId]).toEqual(['style-caption', 'style-caption']);
  });

  it('updating with mixed styles updates the body style from the primary object', () => {
    const s = setup([
      { paragraphs: [para('a', { styleId: 'style-caption' })] },
      { paragraphs: [para('b', { align: 'right' }, { bold: true })] },
    ]);
    const batch = updateStyleBatch(s.doc as never, s.targets());
    s.apply(batch);
    const body = (s.doc.textStyles as Obj[]).find((t) => t.id === 'style-body');
    expect(body).toMatchObject({ align: 'right', bold: true });
  });
});
