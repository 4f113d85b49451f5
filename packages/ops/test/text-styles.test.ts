import { describe, expect, it } from 'vitest';
import { IdAllocator } from '../src/authored-ids';
import { applyTextStyle, textStyleFromSelection } from '../src/builders/text-styles';
import { smallCourse } from './fixtures';

function course(): any {
  const d = smallCourse();
  d.slides[0].objects.push({
    id: 't',
    type: 'text',
    bounds: { x: 0, y: 0, width: 1, height: 1 },
    text: {
      plain: 'Title\nBody',
      paragraphs: [
        { runs: [{ text: 'Title', style: { fontSizePt: 30, bold: true } }], align: 'center' },
        { runs: [{ text: 'Body', style: { fontFamily: 'Inter' } }] },
      ],
    },
  });
  return d;
}

describe('apply_text_style', () => {
  it('adds a built-in style first, applies it to all paragraphs and marks a heading', () => {
    const p = applyTextStyle(course(), { objectId: 't', styleId: 'heading 1' });
    expect(p.label).toBe('Apply "Heading 1" text style');
    expect(p.ops.map((o: any) => [o.kind, o.prop[0]])).toEqual([
      ['set', 'textStyles'],
      ['set', 'text'],
      ['set', 'accessibility'],
    ]);
    const after = (p.ops[1] as any).after;
    expect(after.paragraphs.map((x: any) => x.styleId)).toEqual(['style-heading-1', 'style-heading-1']);
    // Size and family, agreed by all runs of a paragraph, give way to the style.
    expect(after.paragraphs[0].runs[0].style).toEqual({ bold: true });
    expect(after.paragraphs[1].runs[0].style).toBeUndefined();
    expect((p.ops[2] as any).after).toEqual({ role: 'heading', headingLevel: 1 });
  });

  it('body on all paragraphs removes the heading role; a selection touches one paragraph', () => {
    const d = course();
    d.slides[0].objects[3].accessibility = { role: 'heading', headingLevel: 2, altText: 'x' };
    const p = applyTextStyle(d, { objectId: 't', styleId: 'Body' });
    expect((p.ops.at(-1) as any).after).toEqual({ altText: 'x' });
    const one = applyTextStyle(course(), { objectId: 't', styleId: 'style-caption', selection: { start: 7, end: 8 } });
    expect((one.ops[1] as any).after.paragraphs.map((x: any) => x.styleId)).toEqual([undefined, 'style-caption']);
    expect(one.ops).toHaveLength(2);
  });

  it('refuses unknown styles and bad paragraph indices', () => {
    expect(() => applyTextStyle(course(), { objectId: 't', styleId: 'Fancy' })).toThrow(
      /^Unknown text style "Fancy"\. Try: choose one of "style-heading-1" \(Heading 1\), .*, or pass null to clear the paragraph style\.$/,
    );
    expect(() => applyTextStyle(course(), { objectId: 't', styleId: null, paragraphIndices: [2] })).toThrow(
      'Paragraph index 2 is out of range (0..1). Try: pass a valid paragraph index.',
    );
    expect(applyTextStyle(course(), { objectId: 't', styleId: null }).label).toBe('Clear paragraph text style');
  });
});

describe('text style from selection', () => {
  it('creates a style from the first paragraph and lets the paragraph take it', () => {
    const d = course();
    const p = textStyleFromSelection(d, { objectId: 't', name: 'Big', paragraphIndex: 0, ids: new IdAllocator(d) });
    expect(p.style).toEqual({ id: 'new-text-style-1', name: 'Big', align: 'center', fontSizePt: 30, bold: true });
    expect(p.label).toBe('Create "Big" text style from selection');
    expect((p.ops[1] as any).after.paragraphs[0]).toEqual({ runs: [{ text: 'Title' }], styleId: 'new-text-style-1' });
    expect(() => textStyleFromSelection(d, { objectId: 't', paragraphIndex: 1 })).toThrow(
      'Provide a styleId to update or a non-empty name to create a new text style from the selection.',
    );
  });
});
