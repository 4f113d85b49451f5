import { describe, expect, it } from 'vitest';
import type { ToolSession } from '../../src/tools/registry';
import { exampleCourse } from './example-course';
import { expectOneUndoableBatch, run, session } from './tool-harness';

/** The example course with a theme whose accent the Next button's fill repeats. */
function themedCourse(): any {
  const doc = exampleCourse();
  doc.theme = { name: 'House', colors: { accent1: '#2563EB', dark1: '#0F172A' }, fonts: { major: 'Georgia' } };
  doc.slides[0].objects[1].shape = { fill: { type: 'solid', color: '#2563EB' } };
  doc.slides[2].objects.push({ id: 'plain-box', type: 'shape', bounds: { x: 0, y: 0, width: 10, height: 10 } });
  return doc;
}
const buttonFill = (s: ToolSession) => (s.doc as any).slides[0].objects[1].shape.fill.color;

describe('style and theme writes', () => {
  it.each([
    ['set_object_style', { objectId: 'next-button', fill: { type: 'solid', color: '#112233' } }],
    ['apply_object_style', { objectId: 'next-button', styleId: 'Theme Button' }],
    ['set_theme_color', { slot: 'accent1', color: '#1976D2' }],
    ['set_theme_color', { slot: 'brand-1', custom: true, color: '#112233' }],
    ['apply_theme', { preset: 'forest' }],
    ['link_theme_colors', {}],
    ['set_theme_fonts', { major: 'Inter', fontScalePercent: 110 }],
    ['set_default_formatting', { shape: { fill: { type: 'solid', color: '#112233' } } }],
    ['apply_course_look', { slideIds: ['slide-3'] }],
  ])('%s applies one batch that undo gives back exactly', (name, input) =>
    expectOneUndoableBatch(session(themedCourse()), name, input),
  );

  it.each([
    [
      'set_theme_color',
      { slot: 'accent1', color: '#12345' },
      'Invalid colour value: expected #RRGGBB or #RRGGBBAA (hex digits).',
    ],
    [
      'set_theme_color',
      { slot: 'accent1', color: 'red' },
      'Invalid colour value: expected #RRGGBB or #RRGGBBAA (hex digits).',
    ],
    ['set_theme_color', { slot: 'accent1', color: '' }, 'Invalid colour value: colour string must not be empty.'],
    [
      'set_theme_color',
      { slot: '-brand', custom: true, color: '#112233' },
      'Invalid custom slot name: must start with a letter and contain only letters, digits, underscores, or hyphens.',
    ],
    [
      'set_theme_fonts',
      { fontScalePercent: 0 },
      'Invalid field "fontScalePercent" for set_theme_fonts: 0 is less than the minimum 1.',
    ],
    [
      'set_theme_fonts',
      { fontScalePercent: 1001 },
      'Invalid field "fontScalePercent" for set_theme_fonts: 1001 exceeds the maximum 1000.',
    ],
    ['apply_theme', { preset: 'purple' }, 'Invalid field "preset" for apply_theme: "purple" is not an allowed value.'],
    ['replace_font', { from: ' ', to: 'Inter' }, 'Invalid from font family: must be a non-empty string.'],
    [
      'set_object_style',
      { objectId: 'title-1', fill: { type: 'solid', color: '#112233' } },
      'Shape fill is not valid on a text object ("title-1") in ZOZ.',
    ],
    [
      'set_object_style',
      { objectId: 'next-button', crop: { left: 0.1, right: 0, top: 0, bottom: 0 } },
      'Image crop and fit are only valid on an image or image-backed vector object, not a button object ("next-button").',
    ],
    ['apply_object_style', { objectId: 'next-button', styleId: 'nope' }, 'Unknown object style "nope".'],
  ])('%s refuses %j and changes nothing', async (name, input, error) => {
    const s = session(themedCourse());
    const before = JSON.stringify(s.doc);
    const r = await run(s, name, input);
    expect(r).toMatchObject({ ok: false });
    expect(r.error).toContain(error);
    expect(r.hint).toMatch(/^Try: /);
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('set_theme_color with null clears the slot', async () => {
    const s = session(themedCourse());
    expect(await run(s, 'set_theme_color', { slot: 'accent1', color: null })).toMatchObject({
      ok: true,
      summary: 'Clear theme colour accent1',
    });
    expect((s.doc as any).theme.colors.accent1).toBeUndefined();
  });

  it('apply_theme "ocean" without restyling changes only the theme; with it the matching colours follow', async () => {
    const plain = session(themedCourse());
    expect(await run(plain, 'apply_theme', { preset: 'ocean', restyleExisting: false })).toMatchObject({
      ok: true,
      summary: 'Apply theme "Ocean Breeze"',
    });
    expect((plain.doc as any).theme.colors.accent1).toBe('#0284C7');
    expect(buttonFill(plain)).toBe('#2563EB');
    const restyled = session(themedCourse());
    expect(await run(restyled, 'apply_theme', { preset: 'ocean' })).toMatchObject({
      summary: 'Apply theme "Ocean Breeze", restyling 1 object',
    });
    expect(buttonFill(restyled)).toEqual({ themeColor: 'accent1' });
  });

  it('replace_font previews without applying and answers batch-none when the font is unused', async () => {
    const doc = themedCourse();
    doc.slides[0].objects[0].text = {
      plain: 'Hi',
      paragraphs: [{ runs: [{ text: 'Hi', style: { fontFamily: 'arial' } }] }],
    };
    const s = session(doc);
    expect(await run(s, 'replace_font', { from: 'Arial', to: 'Inter', preview: true })).toMatchObject({
      ok: true,
      batch: { id: 'batch-none' },
      summary: "Replace font 'Arial' with 'Inter' (1 place)",
      data: {
        preview: true,
        totalCount: 1,
        changes: [{ targetId: 'title-1', field: 'text', before: 'Arial', after: 'Inter' }],
      },
    });
    expect(s.log.entries).toHaveLength(0);
    expect(await run(s, 'replace_font', { from: 'Comic Sans', to: 'Inter' })).toMatchObject({
      batch: { id: 'batch-none' },
      summary: "No uses of font 'Comic Sans' found in the course.",
    });
  });

  it('apply_course_look looks at the whole course by default and applies nothing when every shape has a quick style', async () => {
    const doc = themedCourse();
    delete doc.slides[0].objects[1].shape;
    doc.slides[2].objects.push({
      id: 'sq',
      type: 'shape',
      bounds: { x: 0, y: 0, width: 10, height: 10 },
      shape: { kind: 'rectangle' },
    });
    const s = session(doc);
    const preview = await run(s, 'apply_course_look', { preview: true });
    expect(preview).toMatchObject({
      ok: true,
      batch: { id: 'batch-none' },
      summary: 'Restyled 3 objects on 2 slides',
      data: { preview: true, restyledCount: 3, moreSkipped: 0 },
    });
    expect(await run(s, 'apply_course_look', {})).toMatchObject({ batch: { id: 'batch-0' } });
    expect(await run(s, 'apply_course_look', {})).toMatchObject({
      batch: { id: 'batch-none' },
      summary: 'No plain objects to restyle',
      data: { restyledCount: 0 },
    });
  });
});
