import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { applyTheme, importTheme, linkThemeColors } from '../src/builders/theme-restyle';
import { validCourse } from './fixtures';

function course(): any {
  const d = validCourse();
  d.theme = {
    name: 'Old',
    colors: { accent1: '#2563EB', dark1: '#111111' },
    fonts: { major: 'Georgia', minor: 'Arial' },
  };
  d.slides[0].objects[0].shape = {
    kind: 'rectangle',
    fill: { type: 'solid', color: '#2563eb' },
    stroke: { widthPx: 1, color: '#2563EB80' },
  };
  d.slides[1].objects[0].shape = { kind: 'rectangle', fill: { type: 'solid', color: { themeColor: 'dark1' } } };
  d.slides[1].objects.push({
    id: 'tx',
    type: 'text',
    bounds: { x: 0, y: 0, width: 10, height: 10 },
    text: { plain: 'Hi', paragraphs: [{ runs: [{ text: 'Hi', style: { fontFamily: ' arial', color: '#999999' } }] }] },
  });
  return d;
}
function commit(d: any, p: { label: string; ops: any[] }) {
  const log = new OperationLog(d);
  const before = JSON.stringify(d);
  log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
  const r = validateDocument(d);
  expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
  log.undo();
  expect(JSON.stringify(d)).toBe(before);
  log.redo();
}
const newTheme = JSON.stringify({
  name: 'New',
  colors: { accent1: '#DC2626' },
  fonts: { major: 'Verdana', minor: 'Helvetica' },
});

describe('restyling when a theme is applied', () => {
  it('moves old palette literals and fonts to the new theme and detaches slots it lacks', () => {
    const d = course();
    const p = importTheme(d, { json: newTheme, restyleExisting: true });
    expect(p.label).toBe('Import theme "New", restyling 3 object(s)');
    expect(p.restyled).toEqual({
      objectCount: 3,
      slideCount: 0,
      questionCount: 0,
      valueCount: 3,
      linkedCount: 0,
      detachedCount: 1,
    });
    commit(d, p);
    expect(d.slides[0].objects[0].shape.fill.color).toBe('#DC2626');
    // The eight-digit literal keeps its alpha.
    expect(d.slides[0].objects[0].shape.stroke.color).toBe('#DC262680');
    expect(d.slides[1].objects[0].shape.fill.color).toBe('#111111');
    expect(d.slides[1].objects[1].text.paragraphs[0].runs[0].style).toEqual({
      fontFamily: 'Helvetica',
      color: '#999999',
    });
  });

  it('links restyled literals to the new palette when asked, and leaves content alone without restyling', () => {
    const d = course();
    const p = importTheme(d, { json: newTheme, restyleExisting: true, linkColours: true });
    commit(d, p);
    expect(d.slides[0].objects[0].shape.fill.color).toEqual({ themeColor: 'accent1' });
    expect(d.slides[0].objects[0].shape.stroke.color).toEqual({ themeColor: 'accent1', alpha: 0.502 });
    expect(p.restyled?.linkedCount).toBe(2);
    const plain = course();
    const q = importTheme(plain, { json: newTheme });
    commit(plain, q);
    expect(plain.slides[0].objects[0].shape.fill.color).toBe('#2563eb');
    expect(plain.slides[1].objects[0].shape.fill.color).toBe('#111111');
  });

  it('refuses an unknown preset before any change', () => {
    expect(() => applyTheme(course(), { presetId: 'neon', restyleExisting: true })).toThrow(
      /Unknown theme preset "neon"/,
    );
  });
});

describe('linking colours to the theme', () => {
  it('turns palette literals in content, theme styles and background into references', () => {
    const d = course();
    d.theme.background = { fill: { type: 'solid', color: '#111111' } };
    d.slides[1].background = { fill: { type: 'solid', color: '#2563EB' } };
    const p = linkThemeColors(d);
    expect(p.label).toBe('Link colours to the theme (1 object(s) and 1 slide(s))');
    expect(p.linkedCount).toBe(4);
    commit(d, p);
    expect(d.theme.background.fill.color).toEqual({ themeColor: 'dark1' });
    expect(d.slides[1].background.fill.color).toEqual({ themeColor: 'accent1' });
    expect(d.slides[1].objects[1].text.paragraphs[0].runs[0].style.color).toBe('#999999');
    const none = linkThemeColors(d);
    expect(none).toMatchObject({ label: 'Link colours to the theme', ops: [], linkedCount: 0 });
  });

  it('leaves literals equal to a custom colour as literals, since no reference may name a custom colour', () => {
    const d = course();
    d.theme.colors.custom = { mint: '#999999' };
    const linked = linkThemeColors(d);
    commit(d, linked);
    expect(d.slides[1].objects[1].text.paragraphs[0].runs[0].style.color).toBe('#999999');
    const restyle = course();
    restyle.theme.colors.custom = { mint: '#999999' };
    const withMint = JSON.stringify({ name: 'Mint', colors: { accent1: '#DC2626', custom: { mint: '#999999' } } });
    const p = importTheme(restyle, { json: withMint, restyleExisting: true, linkColours: true });
    commit(restyle, p);
    expect(restyle.slides[1].objects[1].text.paragraphs[0].runs[0].style.color).toBe('#999999');
    expect(restyle.slides[0].objects[0].shape.fill.color).toEqual({ themeColor: 'accent1' });
  });
});
