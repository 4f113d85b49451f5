import { describe, expect, it } from 'vitest';
import { scriptReferences, type JsonObject } from '@dunmarrow/ops';

import { indentChange, insertionAt, outdentChange, SNIPPETS } from '../../src/inspector/script/editing';
import { referenceHints, tokenize, tokenLines } from '../../src/inspector/script/highlight';
import {
  checkScriptName,
  knownScriptNames,
  referenceOptions,
  slideScriptNames,
  suggestScriptName,
} from '../../src/inspector/script/script-names';

const doc: JsonObject = {
  slides: [
    {
      id: 's1',
      objects: [
        { id: 'a', type: 'image', name: 'Hero', scriptName: 'HeroImage' },
        { id: 'g', type: 'group', children: [{ id: 'b', type: 'text', scriptName: 'constructor' }] },
        { id: 'u', type: 'text', text: { plain: 'Next step' } },
      ],
      layers: [{ id: 'l1', name: 'Pop', objects: [{ id: 'c', type: 'button', scriptName: 'Close' }] }],
    },
    { id: 's2', objects: [{ id: 'd', type: 'image', scriptName: 'Close' }] },
  ],
  master: { objects: [{ id: 'm', type: 'shape', scriptName: 'Logo' }] },
  layouts: [{ id: 'lay', name: 'Title', objects: [{ id: 'lo', type: 'shape', scriptName: 'HeroImage' }] }],
};

describe('script names', () => {
  const taken = slideScriptNames(doc, 's1', 'u');
  it.each([
    ['', undefined],
    ['Fresh_1', undefined],
    ['Close', 'Another object on this slide already has the script name "Close".', 'Try: use "Close2" instead.'],
    [
      'constructor',
      'Another object on this slide already has the script name "constructor".',
      'Try: use "constructor2" instead.',
    ],
    ['toString', undefined],
    [
      '1abc',
      'Script name "1abc" is not allowed. Script names use letters, digits and underscores and start with a letter (for example HeroImage or Next_2); no spaces; unique on the slide.',
      'Try: use "Var1abc" instead.',
    ],
    [
      'a b',
      'Script name "a b" is not allowed. Script names use letters, digits and underscores and start with a letter (for example HeroImage or Next_2); no spaces; unique on the slide.',
      'Try: use "AB" instead.',
    ],
    [
      'Ünïcode',
      'Script name "Ünïcode" is not allowed. Script names use letters, digits and underscores and start with a letter (for example HeroImage or Next_2); no spaces; unique on the slide.',
      'Try: use "Unicode" instead.',
    ],
    ['x'.repeat(129), 'Script name is longer than 128 characters.', `Try: use "X${'x'.repeat(123)}" instead.`],
  ])('%s', (name, message, hint?: string) => {
    const problem = checkScriptName(name, taken);
    expect(problem?.message).toBe(message);
    if (hint) expect(problem?.hint).toBe(hint);
  });

  it('lets another slide reuse a name, and suggests free names', () => {
    expect(checkScriptName('Close', slideScriptNames(doc, 's2', 'd'))).toBeUndefined();
    expect(suggestScriptName('Next step', [])).toBe('NextStep');
    expect(suggestScriptName('Hero image', ['HeroImage', 'HeroImage2'])).toBe('HeroImage3');
    expect(suggestScriptName('42', [])).toBe('Var42');
  });

  it('offers the slide names, the shared names it does not shadow and the unnamed objects', () => {
    const rows = referenceOptions(doc, 's1', (o) => String(o.id));
    expect(rows.map((r) => [r.group, r.label, r.description])).toEqual([
      ['slide', 'HeroImage', 'Hero · Image · Base layer'],
      ['slide', 'constructor', 'Text · Base layer'],
      ['slide', 'Close', 'Button · Layer: Pop'],
      ['shared', 'Logo', 'Shape · Slide master'],
      ['unnamed', 'g', 'Group'],
      ['unnamed', 'u', 'Text'],
    ]);
    expect([...knownScriptNames(doc, 's2')].sort()).toEqual(['Close', 'HeroImage', 'Logo']);
  });
});

describe('highlighting and references', () => {
  it('tokenizes comments, strings, numbers, api names and keywords, merging neighbours', () => {
    const code = "// hi\nconst x = GetPlayer().GetVar('a') + 0x1F /* c */ + `t${1}`;";
    expect(tokenize(code).map((t) => [t.kind, t.text])).toEqual([
      ['comment', '// hi'],
      ['plain', '\n'],
      ['keyword', 'const'],
      ['plain', ' x = '],
      ['api', 'GetPlayer'],
      ['plain', '().'],
      ['api', 'GetVar'],
      ['plain', '('],
      ['string', "'a'"],
      ['plain', ') + '],
      ['number', '0x1F'],
      ['plain', ' '],
      ['comment', '/* c */'],
      ['plain', ' + '],
      ['string', '`t${1}`'],
      ['plain', ';'],
    ]);
  });

  it('splits CR LF text into lines and keeps every character of hostile text', () => {
    expect(tokenLines('a\r\n"b"\r\n').map((l) => l.map((t) => t.text).join(''))).toEqual(['a', '"b"', '']);
    const hostile = '</textarea><img src=x onerror=alert(1)><script>`${"'.repeat(40_000);
    const lines = tokenLines(hostile);
    expect(
      lines
        .flat()
        .map((t) => t.text)
        .join(''),
    ).toBe(hostile);
  });

  it.each([
    ["course.object('A')", ['A']],
    ['course . object ( "B" )', ['B']],
    ['course.object(`C`)', ['C']],
    ['course.object(`D${x}`)', []],
    ["course.object('E\\'')", []],
    ["course.object('F\n')", []],
  ])('references in %s', (code, names) => {
    expect(scriptReferences(code).map((r) => r.name)).toEqual(names);
  });

  it('hints at unknown names once per line and name, and at a left placeholder', () => {
    const known = knownScriptNames(doc, 's1');
    const code = "course.object('Nope').show(); course.object('Nope')\r\ncourse.object('…')\ncourse.object('Logo')";
    expect(referenceHints(code, known).map((h) => h.text)).toEqual([
      'Line 1: this slide has no object with the script name "Nope".',
      'Line 2: replace … with the script name of an object (Insert object reference).',
    ]);
  });
});

describe('script field editing', () => {
  const whenClicked = SNIPPETS.find((s) => s.id === 'when-clicked')!.code;
  it('indents a snippet like the caret line and selects its first "…"', () => {
    const value = 'if (x) {\n    \n}';
    const change = insertionAt(value, 13, 13, whenClicked, true);
    const next = value.slice(0, change.start) + change.insert + value.slice(change.end);
    expect(next).toBe("if (x) {\n    course.object('…').on('click', () => {\n      …\n    })\n}");
    expect(next.slice(change.selectionStart, change.selectionEnd)).toBe('…');
    expect(change.selectionStart).toBe(13 + "course.object('".length);
  });

  it('puts the caret after a plain reference', () => {
    expect(insertionAt('ab', 1, 1, "course.object('X')", false)).toMatchObject({
      selectionStart: 19,
      selectionEnd: 19,
    });
  });

  it.each([
    ['caret', 'ab', 1, 1, 'a  b'],
    ['lines', 'a\nb\nc', 0, 3, '  a\n  b\nc'],
  ])('Tab with a %s', (_n, value, start, end, expected) => {
    const c = indentChange(value, start, end);
    expect(value.slice(0, c.start) + c.insert + value.slice(c.end)).toBe(expected);
  });

  it.each([
    ['a tab', '\tx', 0, 0, 'x'],
    ['two spaces', '   x', 2, 2, ' x'],
    ['one space and lines', ' a\n  b\nc', 1, 5, 'a\nb\nc'],
  ])('Shift+Tab removes %s', (_n, value, start, end, expected) => {
    const c = outdentChange(value, start, end);
    expect(value.slice(0, c.start) + c.insert + value.slice(c.end)).toBe(expected);
  });
});
