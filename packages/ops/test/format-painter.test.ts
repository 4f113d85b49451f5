import { describe, expect, it } from 'vitest';
import { formatBlockText, nothingToPaint, paintFormat } from '../src/builders/format-painter';
import { smallCourse } from './fixtures';

function course(): any {
  const d = smallCourse();
  const text = {
    plain: 'Go',
    paragraphs: [
      { runs: [{ text: 'Go', style: { bold: true, fontSizePt: 20, linkUrl: 'https://x' } }], align: 'center' },
    ],
  };
  d.slides[0].objects.push(
    {
      id: 'btn',
      name: 'Start',
      type: 'button',
      bounds: { x: 0, y: 0, width: 10, height: 10 },
      opacity: 0.5,
      fill: { kind: 'solid', color: '#FF0000' },
      shape: { kind: 'rectangle', cornerRadiusPx: 6 },
      textBox: { wrap: true },
      text,
    },
    {
      id: 'chk',
      type: 'checkbox',
      bounds: { x: 0, y: 0, width: 10, height: 10 },
      input: { kind: 'checkbox' },
      text: { plain: 'Agree' },
    },
    {
      id: 'txt',
      type: 'text',
      bounds: { x: 0, y: 0, width: 10, height: 10 },
      text: { plain: 'Hello' },
      states: [{ name: 'Hover', fill: { kind: 'solid', color: '#00FF00' } }],
    },
  );
  return d;
}

describe('format painter', () => {
  it('paints a button onto a checkbox without shape paint', () => {
    const p = paintFormat(course(), { sourceObjectId: 'btn', targetObjectIds: ['chk'] });
    expect(p.ops.map((o: any) => o.prop[0])).toEqual(['opacity', 'textBox', 'text']);
    expect((p.ops[2] as any).after.paragraphs).toEqual([
      { runs: [{ text: 'Agree', style: { bold: true, fontSizePt: 20 } }], align: 'center' },
    ]);
    expect(p.label).toBe('Apply format from Start to chk');
  });

  it('paints fill and corner radius onto a text object and warns about its other states', () => {
    const p = paintFormat(course(), { sourceObjectId: 'btn', targetObjectIds: ['txt'] });
    expect(p.ops.map((o: any) => o.prop[0])).toEqual(['opacity', 'fill', 'shape', 'textBox', 'text']);
    expect((p.ops[2] as any).after).toEqual({ cornerRadiusPx: 6 });
    expect(p.warnings).toEqual([
      '"txt" keeps its own Hover, Selected and other state formatting; only its default look was painted.',
    ]);
  });

  it('gives nothing for the source itself and refuses groups', () => {
    const d = course();
    expect(paintFormat(d, { sourceObjectId: 'btn', targetObjectIds: ['btn'] }).ops).toEqual([]);
    expect(nothingToPaint(d, 's1', 'btn', 'btn')).toBe(
      'Nothing to paint: "Start" already has the same format as "Start".',
    );
    expect(() => paintFormat(d, { sourceObjectId: 'g', targetObjectIds: ['a'] })).toThrow(
      '"g" is a group, which has no format of its own. Try: select one object inside the group, then use Format painter.',
    );
    expect(() => paintFormat(d, { sourceObjectId: 'a', targetObjectIds: ['g'] })).toThrow(
      '"g" is a group. Try: click one object inside the group to paint the format onto it.',
    );
    expect(() => paintFormat(d, { sourceObjectId: 'a', targetObjectIds: [] })).toThrow(
      'Format painter requires at least one target object.',
    );
  });
});

describe('block text', () => {
  const blockCourse = () => {
    const d = smallCourse();
    d.canvas = { layout: 'flow' };
    d.slides[1] = {
      id: 's2',
      kind: 'content',
      layout: 'blocks',
      blocks: [
        {
          id: 'list',
          type: 'list',
          text: {
            plain: 'a\nb',
            paragraphs: [
              { runs: [{ text: 'a' }], list: { type: 'bullet' } },
              { runs: [{ text: 'b' }], list: { type: 'bullet' } },
            ],
          },
        },
        { id: 'img', type: 'image' },
      ],
    };
    return d;
  };
  it('turns a list without bullets into a text block', () => {
    const p = formatBlockText(blockCourse(), {
      slideId: 's2',
      blockId: 'list',
      text: { plain: 'a\nb', paragraphs: [{ runs: [{ text: 'a' }] }, { runs: [{ text: 'b' }] }] },
    });
    expect(p.label).toBe('Turn list block list into text');
    expect(p.ops.map((o: any) => [o.prop[0], o.after])).toEqual([
      ['text', { plain: 'a\nb', paragraphs: [{ runs: [{ text: 'a' }] }, { runs: [{ text: 'b' }] }] }],
      ['type', 'text'],
    ]);
  });

  it.each([
    [{ plain: 'ab', paragraphs: [{ runs: [{ text: 'a' }] }] }, 'Formatted text and its plain fallback disagree.'],
    [{ paragraphs: [] }, 'Provide ZOZ text with a plain fallback and optional paragraphs.'],
    [
      { plain: '{{nope}}', paragraphs: [{ runs: [{ variableId: 'nope' }] }] },
      'Variable "nope" is not in this course. Try: add the variable first or remove the reference.',
    ],
  ])('refuses %j', (text, message) => {
    expect(() => formatBlockText(blockCourse(), { slideId: 's2', blockId: 'list', text })).toThrow(message);
  });

  it('refuses blocks without text', () => {
    expect(() => formatBlockText(blockCourse(), { slideId: 's2', blockId: 'img', text: { plain: 'x' } })).toThrow(
      'A image block has no text to format. Try: choose a heading, text, quote, statement or list block.',
    );
  });
});
