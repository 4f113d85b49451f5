import { describe, expect, it } from 'vitest';
import { textChangesKeepValid, validateDocument, zozSchema } from '../src';

type Path = (string | number)[];
const bounds = { x: 0, y: 0, width: 100, height: 20 };
const text = (...paragraphs: string[]) => ({
  plain: paragraphs.join('\n'),
  paragraphs: paragraphs.map((p) => ({ runs: [{ text: p }] })),
});

function course(): Record<string, any> {
  // A fresh copy: cases write into it, shared parts included.
  return structuredClone({
    schemaVersion: '0.1.0',
    id: 'course',
    title: 'Course',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    theme: { colors: { accent1: '#112233' } },
    variables: [{ id: 'name', name: 'name', type: 'text', kind: 'user', defaultValue: '' }],
    textStyles: [{ id: 'body', name: 'Body' }],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        objects: [
          { id: 'o1', type: 'text', bounds, text: text('One', 'Two') },
          { id: 'g1', type: 'group', bounds, children: [{ id: 'c1', type: 'text', bounds, text: text('Child') }] },
          {
            id: 'b1',
            type: 'button',
            bounds,
            text: text('Go'),
            states: [{ name: 'Normal', builtIn: 'normal', text: text('Go') }],
          },
        ],
      },
    ],
    omissions: [
      { path: '/slides/0/objects/0/text/paragraphs/1', reason: 'lossy', message: 'The second line lost its style.' },
    ],
  });
}

function setAt(doc: Record<string, any>, path: Path, value: unknown) {
  let parent: any = doc;
  for (const key of path.slice(0, -1)) parent = parent[key];
  parent[path[path.length - 1]!] = value;
}

const OBJECT_TEXT: Path = ['slides', 0, 'objects', 0, 'text'];
const formatted = (runs: unknown[], extra: Record<string, unknown> = {}) => ({
  plain: 'Hello',
  paragraphs: [{ runs }, { runs: [{ text: 'Two' }] }],
  ...extra,
});

describe('replacing texts on slides, checked by the texts alone', () => {
  it.each<[string, Path, unknown, boolean]>([
    ['a formatted text on an object', OBJECT_TEXT, text('Uno', 'Dos'), true],
    ['a text on an object in a group', ['slides', 0, 'objects', 1, 'children', 0, 'text'], text('Kid'), true],
    ['a text in an object state', ['slides', 0, 'objects', 2, 'states', 0, 'text'], text('Going'), true],
    [
      'a variable run and a known style',
      OBJECT_TEXT,
      formatted([{ variableId: 'name' }], { plain: '{{name}}\nTwo' }),
      true,
    ],
    ['plain text that does not match', OBJECT_TEXT, { ...text('Uno', 'Dos'), plain: 'Uno' }, false],
    ['an unknown variable', OBJECT_TEXT, formatted([{ variableId: 'nobody' }], { plain: '{{nobody}}\nTwo' }), false],
    [
      'an unknown paragraph style',
      OBJECT_TEXT,
      { plain: 'Uno\nDos', paragraphs: [{ runs: [{ text: 'Uno' }], styleId: 'title' }, { runs: [{ text: 'Dos' }] }] },
      false,
    ],
    [
      'a theme colour the theme does not define',
      OBJECT_TEXT,
      formatted([{ text: 'Hello', style: { color: { themeColor: 'accent3' } } }], { plain: 'Hello\nTwo' }),
      false,
    ],
    [
      'a link to a missing slide',
      OBJECT_TEXT,
      formatted([{ text: 'Hello', style: { linkSlideId: 'gone' } }], { plain: 'Hello\nTwo' }),
      false,
    ],
    ['a text the schema refuses', OBJECT_TEXT, { plain: 'Uno', paragraphs: 'Uno' }, false],
    ['a text without the paragraph an omission points at', OBJECT_TEXT, text('Uno'), false],
  ])('%s', (_name, path, value, keeps) => {
    const doc = course();
    expect(validateDocument(doc).valid).toBe(true);
    setAt(doc, path, value);
    expect(textChangesKeepValid(doc, [path])).toBe(keeps);
    // Each refusal stands for a real problem of the whole check, and nothing it clears has one.
    expect(validateDocument(doc).valid).toBe(keeps);
  });

  it.each<[string, Path, unknown]>([
    ['the slide title', ['slides', 0, 'title'], 'Welcome'],
    ['a question-like place off the slides', ['title'], 'Other'],
    ['a text that is not one of a list member', ['slides', 0, 'objects', 0, 'bounds', 'text'], text('x')],
  ])('leaves %s to the whole check', (_name, path, value) => {
    const doc = course();
    setAt(doc, path, value);
    expect(textChangesKeepValid(doc, [path])).toBe(false);
  });

  it('counts the nesting of a deep text as the depth guard does', () => {
    const outcomes = new Set<boolean>();
    for (let levels = 240; levels <= 250; levels++) {
      const doc = course();
      // Groups in groups put the innermost text object `levels` groups down.
      const inner = { id: 'deep', type: 'text', bounds, text: { plain: 'x' } };
      let top: Record<string, any> = inner;
      for (let i = 0; i < levels; i++) top = { id: `g${i}-deep`, type: 'group', bounds, children: [top] };
      doc.slides[0].objects.push(top);
      if (!validateDocument(doc).valid) continue;
      const path: Path = ['slides', 0, 'objects', 3, ...Array(levels).fill(['children', 0]).flat(), 'text'];
      const styled = {
        plain: 'x',
        paragraphs: [{ runs: [{ text: 'x', style: { color: { themeColor: 'accent1' } } }] }],
      };
      setAt(doc, path, styled);
      const keeps = textChangesKeepValid(doc, [path]);
      expect([levels, keeps]).toEqual([levels, validateDocument(doc).valid]);
      outcomes.add(keeps);
    }
    expect([...outcomes].sort()).toEqual([false, true]);
  });

  it('clears a batch only when every text in it keeps the course valid', () => {
    const doc = course();
    const child: Path = ['slides', 0, 'objects', 1, 'children', 0, 'text'];
    setAt(doc, OBJECT_TEXT, text('Uno', 'Dos'));
    setAt(doc, child, { plain: 'Kid', paragraphs: [{ runs: [{ variableId: 'nobody' }] }] });
    expect(textChangesKeepValid(doc, [OBJECT_TEXT, child])).toBe(false);
    expect(textChangesKeepValid(doc, [OBJECT_TEXT])).toBe(true);
  });
});

// The check above leans on the schema asking of these texts only that each is a Text; these pin it.
describe('the schema around slide texts', () => {
  const defs = zozSchema.$defs as Record<string, Record<string, any>>;
  const TEXT_REF = { $ref: '#/$defs/Text' };

  function subschemas(node: unknown, at: string, out: Array<[string, Record<string, any>]>) {
    if (Array.isArray(node)) node.forEach((n, i) => subschemas(n, `${at}/${i}`, out));
    else if (node && typeof node === 'object') {
      out.push([at, node as Record<string, any>]);
      for (const [k, v] of Object.entries(node)) subschemas(v, `${at}/${k}`, out);
    }
    return out;
  }
  const all = subschemas(zozSchema, '', []);

  it('asks of a text in an object, an object state or a block only that it is a Text', () => {
    for (const name of ['SlideObject', 'ObjectState', 'ContentBlock'])
      expect(defs[name]!.properties.text).toEqual(TEXT_REF);
    const elsewhere = new Set(
      all
        .filter(
          ([, s]) => s.properties?.text !== undefined && JSON.stringify(s.properties.text) !== JSON.stringify(TEXT_REF),
        )
        .map(([at]) => at.split('/')[2]),
    );
    // Text-like settings of other kinds, none of them inside a slide's objects, states or blocks.
    expect([...elsewhere].sort()).toEqual(
      [
        'CaptionCue',
        'DefaultObjectFormatting',
        'Player',
        'QuestionFillInBlank',
        'QuestionWordBank',
        'Run',
        'SimulationObjectConfig',
        'ThemeObjectStyles',
      ].sort(),
    );
  });

  it('holds objects, states and blocks in lists of those kinds only', () => {
    const holders: Record<string, string> = {
      objects: 'SlideObject',
      children: 'SlideObject',
      states: 'ObjectState',
      blocks: 'ContentBlock',
    };
    // Menu entries and hyperlink states share a name and lie outside the slides' content.
    const others = new Set(['/$defs/MenuEntry/properties/children', '/$defs/ObjectLink/properties/states']);
    for (const [at, s] of all) {
      for (const [key, def] of Object.entries(holders)) {
        const member = s.properties?.[key];
        if (!member || others.has(`${at}/properties/${key}`) || member.items?.$ref === undefined) continue;
        expect([at, member.items.$ref]).toEqual([at, `#/$defs/${def}`]);
      }
    }
  });

  it('has no keyword that compares or matches whole objects', () => {
    for (const [at, s] of all) {
      expect([at, s.contains, s.dependentSchemas, s.patternProperties]).toEqual([at, undefined, undefined, undefined]);
      if (s.uniqueItems) expect([at, s.items.type ?? s.items.enum?.length ?? s.items.$ref]).not.toEqual([at, 'object']);
      if (s.uniqueItems && s.items.$ref) expect([at, s.items.$ref]).toEqual([at, '#/$defs/Id']);
      for (const v of [s.const, ...(Array.isArray(s.enum) ? s.enum : [])])
        expect([at, v !== null && typeof v === 'object']).toEqual([at, false]);
    }
  });
});
