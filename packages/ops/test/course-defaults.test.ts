import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import { withCourseToolDefaults } from '../src/builders/course-defaults';
import { addButton, addShape } from '../src/builders/creation';
import { validCourse } from './fixtures';

describe('default styles the course tools pick', () => {
  const cases: Array<
    [string, (d: any) => void, 'text' | 'shape' | 'button', Record<string, unknown>, Record<string, unknown>]
  > = [
    ['plain text gets the body style', () => {}, 'text', { text: 'Hi' }, { text: 'Hi', textStyle: 'style-body' }],
    [
      'a text kind maps to its style',
      () => {},
      'text',
      { text: 'Hi', textKind: 'title' },
      { text: 'Hi', textStyle: 'style-heading-1' },
    ],
    [
      'default text formatting keeps text unstyled',
      (d) => (d.defaultFormatting = { text: { bold: true } }),
      'text',
      { text: 'Hi' },
      { text: 'Hi' },
    ],
    [
      'a named text style stays',
      () => {},
      'text',
      { text: 'Hi', textStyle: 'style-caption', textKind: 'title' },
      { text: 'Hi', textStyle: 'style-caption' },
    ],
    [
      'a button gets the theme button, a middle text box and centred text',
      () => {},
      'button',
      { label: 'Go' },
      { label: 'Go', quickStyle: 'obj-style-button', textBox: { verticalAlign: 'middle' }, paragraphAlign: 'center' },
    ],
    [
      'default button formatting replaces the quick style',
      (d) => (d.defaultFormatting = { button: { cornerRadiusPx: 2 } }),
      'button',
      { label: 'Go' },
      { label: 'Go', textBox: { verticalAlign: 'middle' }, paragraphAlign: 'center' },
    ],
    [
      'a rectangle with text is an elevated card',
      () => {},
      'shape',
      { text: 'Note' },
      {
        text: 'Note',
        quickStyle: 'obj-style-elevated-card',
        textBox: { verticalAlign: 'middle' },
        paragraphAlign: 'center',
        textStyle: 'style-body',
      },
    ],
    [
      'an ellipse with text is a theme shape',
      () => {},
      'shape',
      { kind: 'ellipse', text: 'Note' },
      {
        kind: 'ellipse',
        text: 'Note',
        quickStyle: 'obj-style-theme-shape',
        textBox: { verticalAlign: 'middle' },
        paragraphAlign: 'center',
        textStyle: 'style-body',
      },
    ],
    ['an empty rectangle is a theme shape', () => {}, 'shape', {}, { quickStyle: 'obj-style-theme-shape' }],
    [
      'a line takes the accent stroke',
      (d) => (d.theme = { colors: { accent1: '#2563EB' } }),
      'shape',
      { kind: 'line' },
      { kind: 'line', style: { stroke: { color: { themeColor: 'accent1' }, widthPx: 2, dash: 'solid' } } },
    ],
    [
      'a line without a hex accent takes the literal',
      () => {},
      'shape',
      { kind: 'elbowConnector' },
      { kind: 'elbowConnector', style: { stroke: { color: '#17665A', widthPx: 2, dash: 'solid' } } },
    ],
    [
      'a line takes the default shape stroke when it shows',
      (d) => (d.defaultFormatting = { shape: { stroke: { widthPx: 3, color: '#000000' } } }),
      'shape',
      { kind: 'line' },
      { kind: 'line', style: { stroke: { widthPx: 3, color: '#000000' } } },
    ],
    [
      'a zero-width default stroke falls back to the accent',
      (d) => (d.defaultFormatting = { shape: { stroke: { widthPx: 0 } } }),
      'shape',
      { kind: 'line' },
      { kind: 'line', style: { stroke: { color: '#17665A', widthPx: 2, dash: 'solid' } } },
    ],
  ];
  it.each(cases)('%s', (_name, prepare, type, request, expected) => {
    const d = validCourse();
    prepare(d);
    expect(withCourseToolDefaults(d, type, request as any)).toEqual(expected);
  });

  it('passes only named styles on block slides and refuses an unknown text kind', () => {
    const d = validCourse();
    expect(withCourseToolDefaults(d, 'text', { text: 'Hi' }, true)).toEqual({ text: 'Hi' });
    expect(withCourseToolDefaults(d, 'button', { label: 'Go', quickStyle: 'obj-style-dark-banner' }, true)).toEqual({
      label: 'Go',
      quickStyle: 'obj-style-dark-banner',
    });
    expect(() => withCourseToolDefaults(d, 'text', { text: 'Hi', textKind: 'footer' })).toThrow(
      /Unknown text kind "footer"/,
    );
  });

  it('produces requests the creation builders accept', () => {
    const d = validCourse();
    const session = { doc: d, log: new OperationLog(d), author: 'agent' } as any;
    const bounds = { x: 10, y: 10, width: 200, height: 60 };
    const b = addButton(session, {
      slideId: 's2',
      ...withCourseToolDefaults(d, 'button', { label: 'Next' }),
      bounds,
    } as any);
    const s = addShape(session, {
      slideId: 's2',
      ...withCourseToolDefaults(d, 'shape', { text: 'Card' }),
      bounds,
    } as any);
    const objects = d.slides[1].objects;
    expect(objects.find((o: any) => o.id === b.objectId)).toMatchObject({
      styleId: 'obj-style-button',
      textBox: { verticalAlign: 'middle' },
    });
    expect(objects.find((o: any) => o.id === s.objectId).text.paragraphs[0]).toMatchObject({
      align: 'center',
      styleId: 'style-body',
    });
    expect(d.objectStyles.map((x: any) => x.id)).toEqual(['obj-style-button', 'obj-style-elevated-card']);
  });
});
