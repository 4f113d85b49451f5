import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import { planReplaceFont, replaceFont } from '../src/builders/replace-font';
import { smallCourse, testValidator } from './fixtures';

function course(): any {
  const d = smallCourse();
  d.theme = { fonts: { major: ' arial ', minor: 'Inter' }, fontFamilies: [{ family: 'Arial' }] };
  d.slides[0].objects.push({
    id: 't',
    type: 'text',
    bounds: { x: 0, y: 0, width: 1, height: 1 },
    text: {
      plain: 'ab',
      paragraphs: [
        {
          runs: [
            { text: 'a', style: { fontFamily: 'ARIAL', bold: true } },
            { text: 'b', style: { fontFamily: 'Inter' } },
          ],
        },
      ],
    },
    states: [
      { name: 'Hover', text: { plain: 'a', paragraphs: [{ runs: [{ text: 'a', style: { fontFamily: 'Arial' } }] }] } },
    ],
  });
  d.questions = [
    {
      id: 'q1',
      type: 'multiple_choice',
      prompt: { plain: 'p', paragraphs: [{ runs: [{ text: 'p', style: { fontFamily: 'Arial' } }] }] },
      choices: [{ id: 'c1', content: { plain: 'x' } }],
    },
  ];
  return d;
}

describe('replace_font', () => {
  it('matches families case-insensitively with spaces around them, everywhere', () => {
    const p = planReplaceFont(course(), { from: 'Arial', to: 'Inter' });
    expect(p.changes.map((c) => [c.targetId, c.field, c.count])).toEqual([
      ['theme', 'theme.fonts.major', 1],
      ['theme', 'theme.fontFamilies[0].family', 1],
      ['t', 'text', 1],
      ['t', 'state:Hover', 1],
      ['q1', 'prompt', 1],
    ]);
    expect(p.label).toBe("Replace font 'Arial' with 'Inter' (5 places)");
    expect(p.familiesInUse).toEqual(['Inter']);
    expect(p.totalCount).toBe(5);
  });

  it('applies as one batch that undo reverts', () => {
    const d = course();
    const s = { doc: d, log: new OperationLog(d, { validator: testValidator }), author: ' user ' };
    const before = JSON.stringify(d);
    const r = replaceFont(s, { from: 'arial', to: 'Inter' }) as any;
    expect(r.batch.label).toBe("user: Replace font 'arial' with 'Inter' (5 places)");
    expect(d.slides[0].objects[3].text.paragraphs[0].runs[0].style).toEqual({ fontFamily: 'Inter', bold: true });
    s.log.undo();
    expect(JSON.stringify(d)).toBe(before);
    expect((replaceFont(s, { from: 'arial', to: 'Inter', preview: true }) as any).batch).toBeUndefined();
  });

  it.each([
    [
      { from: ' ', to: 'Inter' },
      'Invalid from font family: must be a non-empty string. Try: pass the font family name to replace, e.g. {"from": "Arial", "to": "Inter"}.',
    ],
    [{ from: 'Arial', to: 'x'.repeat(257) }, 'Invalid to font family: length (257) exceeds maximum of 256 characters.'],
  ])('refuses %j', (input, message) => {
    expect(() => planReplaceFont(course(), input)).toThrow(message);
  });
});
