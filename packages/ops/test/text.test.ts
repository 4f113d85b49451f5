import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import { reconcileText } from '../src/builders/text-model';
import {
  editFormattedText,
  editObjectText,
  formatPatchPlan,
  formatText,
  safeLinkUrl,
  setCourseTextDirection,
  setHyperlink,
  setObjectTextDirection,
  setTextTool,
} from '../src/builders/text';
import type { EditPlan } from '../src/builders/frame';
import { smallCourse, testValidator } from './fixtures';

const bold = { bold: true };
const helloWorld = () => ({
  plain: 'Hello world',
  paragraphs: [{ runs: [{ text: 'Hello ' }, { text: 'world', style: bold }] }],
});
function course(): any {
  const d = smallCourse();
  d.variables = [{ id: 'v1', name: 'Score', type: 'number', kind: 'user' }];
  d.slides[0].objects.push({
    id: 't',
    type: 'text',
    bounds: { x: 0, y: 0, width: 100, height: 20 },
    text: helloWorld(),
  });
  d.slides[0].objects.push({
    id: 'ts',
    type: 'text',
    bounds: { x: 0, y: 0, width: 100, height: 20 },
    text: { plain: 'Same' },
    states: [
      { name: 'Normal', builtIn: 'normal', text: { plain: 'Same' } },
      { name: 'Hover', text: { plain: 'Other' } },
    ],
  });
  return d;
}
const session = (d: any = course()) => ({
  doc: d,
  log: new OperationLog(d, { validator: testValidator }),
  author: 'user',
});
const errorOf = (fn: () => unknown): Error => {
  try {
    fn();
  } catch (e) {
    return e as Error;
  }
  throw new Error('expected a refusal');
};
function appliesAndUndoes(d: any, p: EditPlan) {
  const s = session(d);
  const before = JSON.stringify(d);
  s.log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
  const after = JSON.parse(JSON.stringify(d));
  s.log.undo();
  expect(JSON.stringify(d)).toBe(before);
  return after;
}

describe('text reconciliation', () => {
  it('keeps surviving formatting and styles inserted words like their neighbour', () => {
    const r = reconcileText(helloWorld(), 'Hello big world', []);
    expect(r.text.paragraphs).toEqual([{ runs: [{ text: 'Hello big ' }, { text: 'world', style: bold }] }]);
    expect(r.lost).toEqual([]);
  });

  it('reports what formatting is lost', () => {
    expect(reconcileText(helloWorld(), 'Hello', []).lost).toEqual(['bold styling from some text']);
    // The single new paragraph takes the first old paragraph's settings; the second's are lost.
    const para = (second: object) => ({
      plain: 'A\nB',
      paragraphs: [
        { runs: [{ text: 'A' }], align: 'left' },
        { runs: [{ text: 'B' }], ...second },
      ],
    });
    expect(reconcileText(para({ list: { type: 'bullet' } }), 'C', []).lost).toEqual(['bullets from a paragraph']);
    expect(reconcileText(para({ list: { type: 'numbered' } }), 'C', []).lost).toEqual(['numbering from a paragraph']);
    expect(reconcileText(para({ align: 'center', indentPx: 4 }), 'C', []).lost).toEqual([
      'a combination of paragraph settings',
    ]);
    expect(reconcileText(para({ spaceAfterPt: 4 }), 'C', []).lost).toEqual(['spacing after a paragraph']);
  });

  it('keeps an unchanged text exactly and turns tokens into variable runs', () => {
    const old = helloWorld();
    expect(reconcileText(old, 'Hello world', [])).toMatchObject({ unchanged: true, text: old });
    const unknown: string[] = [];
    const r = reconcileText({ plain: 'x' }, 'Score: %Score% and %Nope%', [{ id: 'v1', name: 'Score' }], unknown);
    expect(r.text).toEqual({
      plain: 'Score: {{v1}} and %Nope%',
      paragraphs: [{ runs: [{ text: 'Score: ' }, { variableId: 'v1' }, { text: ' and %Nope%' }] }],
    });
    expect(unknown).toEqual(['%Nope%']);
  });

  it('aligns large texts without the table', () => {
    const long = 'word '.repeat(1200);
    const old = {
      plain: long,
      paragraphs: [{ runs: [{ text: long.slice(0, 600) }, { text: long.slice(600), style: bold }] }],
    };
    const r = reconcileText(old, 'X' + long.slice(0, 1000) + 'Y' + long.slice(1000), []);
    expect(r.text.plain.length).toBe(long.length + 2);
    expect(r.text.paragraphs![0]!.runs.some((run) => run.style?.bold)).toBe(true);
  });
});

describe('object text and set_text', () => {
  it('edits the base and the Normal state text, with state warnings', () => {
    const d = course();
    const p = editObjectText(d, { objectId: 'ts', text: 'New' });
    expect(p.ops.map((o: any) => o.prop)).toEqual([['text'], ['states', 0, 'text']]);
    expect(p.warnings).toEqual([
      'Other recorded states on "ts" keep their own text; this edits the base and Normal appearance.',
    ]);
    expect(p.label).toBe('Edit text (ts)');
    appliesAndUndoes(d, p);
    expect(editObjectText(d, { objectId: 'ts', text: 'Same' }).ops).toEqual([]);
  });

  it('warns about tokens that name no variable', () => {
    const p = editObjectText(course(), { objectId: 'a', text: '{{zz}}' });
    expect(p.warnings).toEqual([
      'Variable token "{{zz}}" did not match any course variable and was kept as literal text. Known variables: %Score% ({{v1}})',
    ]);
  });

  it('refuses formatting loss unless flattened', () => {
    expect(errorOf(() => editObjectText(course(), { objectId: 't', text: 'Bye' })).message).toBe(
      'Object "t" would lose text formatting. Try: pass flatten: true to confirm this edit.',
    );
    expect(editObjectText(course(), { objectId: 't', text: 'Bye', flatten: true }).ops).toHaveLength(1);
    expect(errorOf(() => setTextTool(session(), { objectId: 't', text: 'Bye' })).message).toBe(
      'That change was not applied: /flatten: Object "t" would lose authored text formatting. Try: pass flatten: true to confirm this formatting loss; surviving run styles are retained.',
    );
  });

  it('set_text on a block updates its companions; companions and non-text blocks refuse', () => {
    const d = course();
    d.canvas = { layout: 'flow' };
    d.slides[1] = {
      id: 's2',
      kind: 'content',
      layout: 'blocks',
      blocks: [
        { id: 'vid', type: 'video', objects: [{ id: 'vid-obj', type: 'video', media: {} }] },
        {
          id: 'btn',
          type: 'button',
          text: { plain: 'Go' },
          objects: [{ id: 'btn-obj', type: 'button', text: { plain: 'Go' } }],
        },
      ],
    };
    d.omissions = [];
    const s = session(d);
    const r = setTextTool(s, { objectId: 'btn', text: 'Start' });
    expect(r.batch.label).toBe('user: Set text on btn');
    expect(s.doc.slides[1].blocks[1].objects[0].text).toEqual({ plain: 'Start' });
    expect(errorOf(() => setTextTool(s, { objectId: 'vid-obj', text: 'x' })).message).toBe(
      'That change was not applied: /objectId: Object "vid-obj" is an internal companion of block "vid"; block text is edited on the block ID. Try: pass objectId: "vid" to set_text.',
    );
    expect(errorOf(() => setTextTool(s, { objectId: 'vid', text: 'x' })).message).toBe(
      'That change was not applied: /objectId: Block "vid" has type "video" and does not carry editable text. Try: choose a heading, text, list, quote, statement, button, continue, or attachment block ID.',
    );
  });

  it.each([
    [{ text: 'x' }, '/objectId: objectId is required. Try: pass a non-empty objectId.'],
    [
      { objectId: 'a', text: 'x'.repeat(100001) },
      '/text: text length (100001 characters) exceeds the maximum allowed 100000 characters.',
    ],
    [{ objectId: 'zz', text: 'x' }, '/objectId: Object "zz" does not exist.'],
    [{ objectId: 'g', text: 'x' }, '/objectId: Object "g" has type "group" and does not support text.'],
  ])('set_text refuses %j', (input, start) => {
    expect(
      errorOf(() => setTextTool(session(), input as never)).message.startsWith(`That change was not applied: ${start}`),
    ).toBe(true);
  });
});

describe('formatting', () => {
  it('formats a selection, splitting runs at its edges', () => {
    const d = course();
    const p = formatPatchPlan(d, {
      objectId: 't',
      patch: { run: { italic: true }, paragraph: { align: 'center' } },
      selection: { start: 2, end: 8 },
    });
    expect((p.ops[0] as any).after.paragraphs).toEqual([
      {
        runs: [
          { text: 'He' },
          { text: 'llo ', style: { italic: true } },
          { text: 'wo', style: { bold: true, italic: true } },
          { text: 'rld', style: bold },
        ],
        align: 'center',
      },
    ]);
    appliesAndUndoes(d, p);
  });

  it('styles a touched variable run whole', () => {
    const d = course();
    d.slides[0].objects[3].text = { plain: 'A {{v1}}', paragraphs: [{ runs: [{ text: 'A ' }, { variableId: 'v1' }] }] };
    // "A %Score%": the selection starts inside the token.
    const p = formatPatchPlan(d, { objectId: 't', patch: { run: { bold: true } }, selection: { start: 4, end: 5 } });
    expect((p.ops[0] as any).after.paragraphs[0].runs).toEqual([{ text: 'A ' }, { variableId: 'v1', style: bold }]);
  });

  it.each([
    [{ run: { blink: true } }, 'Unknown text formatting field. Try: use null to remove a recorded value.'],
    [{ words: {} }, 'Unknown text formatting. Try: choose a supported text or paragraph field.'],
    [{ run: 3 }, 'Invalid text formatting fields.'],
    [
      { run: { fontSizePt: 0 } },
      'Invalid text formatting value. Try: choose a valid font, positive size/spacing, colour, safe URL or paragraph option.',
    ],
    [
      { run: { linkUrl: 'javascript:alert(1)' } },
      'Invalid text formatting value. Try: choose a valid font, positive size/spacing, colour, safe URL or paragraph option.',
    ],
    [
      { run: { linkUrl: 'https://x', linkSlideId: 's1' } },
      'A text run cannot set both linkUrl and linkSlideId at once. Try: set either linkUrl or linkSlideId.',
    ],
    [{ run: {} }, 'Choose a text formatting field first.'],
  ])('refuses patch %j', (patch, message) => {
    expect(errorOf(() => formatPatchPlan(course(), { objectId: 't', patch })).message).toBe(message);
  });

  it('format_text finds the n-th phrase and refuses missing ones', () => {
    const d = course();
    d.slides[0].objects[3].text = { plain: 'the cat and the hat' };
    expect(formatText(d, { objectId: 't', find: 'the', occurrence: 2, underline: true }).label).toBe(
      'Format "the" (t)',
    );
    expect(errorOf(() => formatText(d, { objectId: 't', find: 'the', occurrence: 3, bold: true })).message).toBe(
      'The phrase "the" appears fewer than 3 times in the text of "t".',
    );
    expect(errorOf(() => formatText(d, { objectId: 't', find: 'dog', bold: true })).message).toBe(
      'The phrase "dog" is not in the text of "t". Read the exact text with get_object; matching is case-sensitive.',
    );
    expect(errorOf(() => formatText(d, { objectId: 't', find: 'cat', selection: { start: 0, end: 1 } })).message).toBe(
      'Pass either find or selection, not both.',
    );
    expect(
      errorOf(() => formatText(course(), { objectId: 't', bold: true, selection: { start: 6, end: 11 } })).message,
    ).toBe('The text of "t" already has this formatting; nothing changed.');
  });

  it('formatted text refuses a plain fallback that disagrees', () => {
    expect(
      errorOf(() =>
        editFormattedText(course(), {
          objectId: 't',
          text: { plain: 'Hello worlds', paragraphs: helloWorld().paragraphs },
        }),
      ).message,
    ).toBe('Formatted text and its plain fallback disagree.');
    expect(editFormattedText(course(), { objectId: 't', text: { plain: 'Hello world' } }).label).toBe('Format text');
  });
});

describe('hyperlinks and direction', () => {
  it.each([
    ['https://example.com/a', true],
    ['MAILTO:me@example.com', true],
    ['../page.html?x=1', true],
    ['page#a:b', true],
    ['javascript:alert(1)', false],
    ['JaVa\u0000script:alert(1)', false],
    ['data:text/html,hi', false],
    ['//evil.example', false],
    ['\\\\server\\share', false],
    ['x'.repeat(2049), false],
  ])('safe link %s is %s', (url, ok) => {
    expect(safeLinkUrl(url) !== undefined).toBe(ok);
  });

  it('sets run and object links', () => {
    const d = course();
    const runLink = setHyperlink(d, { objectId: 't', url: 'https://x.test', selection: { start: 0, end: 5 } });
    expect(runLink.label).toBe('Set text hyperlink (t)');
    expect((runLink.ops[0] as any).after.paragraphs[0].runs[0]).toEqual({
      text: 'Hello',
      style: { linkUrl: 'https://x.test' },
    });
    const objectLink = setHyperlink(d, { objectId: 'a', targetSlideId: 's2', openInNewWindow: false });
    expect(objectLink.ops[0]).toMatchObject({ prop: ['link'], after: { slideId: 's2', openInNewWindow: false } });
    appliesAndUndoes(d, objectLink);
    expect(errorOf(() => setHyperlink(d, { objectId: 'a', url: 'javascript:x' })).message).toBe(
      'Unsafe or invalid hyperlink URL "javascript:x". Try: use an http, https, mailto, or relative URL.',
    );
    expect(errorOf(() => setHyperlink(d, { objectId: 'a', openInNewWindow: true })).message).toBe(
      'Object "a" has no hyperlink destination. Try: specify url or targetSlideId.',
    );
    expect(errorOf(() => setHyperlink(d, { objectId: 'g', url: 'https://x' })).message).toBe(
      'Object "g" (group) does not support object hyperlinks. Try: choose a shape, button, text, or image object.',
    );
  });

  it('sets the direction on base and Normal-state texts', () => {
    const d = course();
    const p = setObjectTextDirection(d, { objectId: 'ts', direction: 'rtl' });
    expect(p.label).toBe('Set text direction to RTL (ts)');
    expect(p.ops.map((o: any) => o.prop)).toEqual([
      ['text', 'direction'],
      ['states', 0, 'text', 'direction'],
    ]);
    expect(errorOf(() => setObjectTextDirection(d, { objectId: 'a', direction: 'ltr' })).message).toBe(
      'Object "a" has no text content to apply a text direction to.',
    );
    expect(setCourseTextDirection(d, { textDirection: 'ltr' })).toMatchObject({
      label: 'Set course text direction to LTR',
      changed: ['document'],
    });
    expect(errorOf(() => setCourseTextDirection(d, { textDirection: 'up' })).message).toBe(
      'Course text direction must be "ltr", "rtl", or null. Try: choose LTR, RTL, or Not set.',
    );
  });
});
