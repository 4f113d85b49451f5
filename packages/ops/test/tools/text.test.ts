import { describe, expect, it } from 'vitest';
import type { ToolSession } from '../../src/tools/registry';
import { exampleCourse } from './example-course';
import { expectOneUndoableBatch, run, session } from './tool-harness';

const withTitleText = (plain: string, extra: (d: any) => void = () => {}) => {
  const doc = exampleCourse();
  doc.slides[0].objects[0].text = { plain };
  extra(doc);
  return doc;
};
const titleText = (s: ToolSession) => (s.doc as any).slides[0].objects[0].text;

describe('text writes', () => {
  it.each([
    ['set_text', { objectId: 'title-1', text: 'Exit left' }],
    ['replace_text', { find: 'fire', replace: 'nearest' }],
    ['fix_text_slips', {}],
    ['add_text', { slideId: 'slide-3', text: 'Note', kind: 'caption' }],
    ['format_text', { objectId: 'title-1', find: 'Welcome', bold: true }],
    ['set_text_box', { objectId: 'title-1', verticalAlign: 'middle', wrap: true }],
    ['set_hyperlink', { objectId: 'title-1', url: 'https://example.com/exits' }],
    ['apply_text_style', { objectId: 'title-1', styleId: 'style-heading-1' }],
  ])('%s applies one batch that undo gives back exactly', (name, input) =>
    expectOneUndoableBatch(session(), name, input),
  );

  it.each([
    [
      'set_text',
      { objectId: 'nope', text: 'x' },
      'Object "nope" does not exist.',
      'Try: pass an objectId from get_slide.',
    ],
    [
      'set_text',
      { objectId: 'map-1', text: 'x' },
      'Object "map-1" has type "image" and does not support text.',
      'Try: choose a text, shape, button, textEntry, checkbox, or radioButton object ID.',
    ],
    [
      'set_text',
      { objectId: 'title-1', text: 'x'.repeat(100_001) },
      'Invalid field "text": exceeds maximum length of 100000 characters.',
      'Try: shorten "text" to at most 100000 characters.',
    ],
    [
      'replace_text',
      { find: 'Done', replace: '', scope: 'slide_titles' },
      'Replacing "Done" with "" would leave slide "slide-3" with an empty title.',
      'Try: provide a non-empty replacement.',
    ],
    [
      'fix_text_slips',
      { ids: ['object:slide-1//title-1:text:0:0:double-space'] },
      'No current finding has the id "object:slide-1//title-1:text:0:0:double-space".',
      'Try: run check_text again: ids change when the text changes.',
    ],
    [
      'format_text',
      { objectId: 'title-1', find: 'e', occurrence: 30, bold: true },
      'The phrase "e" appears fewer than 30 times in the text of "title-1".',
      undefined,
    ],
    [
      'format_text',
      { objectId: 'title-1', find: 'e', selection: { start: 0, end: 1 }, bold: true },
      'Pass either find or selection, not both.',
      undefined,
    ],
    [
      'set_text_box',
      { objectId: 'title-1', clear: true, wrap: true },
      'Pass either clear or text box settings, not both.',
      undefined,
    ],
    [
      'set_text_box',
      { objectId: 'map-1', wrap: true },
      'Text box formatting is not supported on a image object ("map-1").',
      undefined,
    ],
    [
      'set_hyperlink',
      { objectId: 'title-1', url: 'https://a.example', targetSlideId: 'slide-2' },
      'A hyperlink cannot specify both url and targetSlideId.',
      'Try: provide either url or targetSlideId.',
    ],
    [
      'apply_text_style',
      { objectId: 'map-1', styleId: null },
      'Object "map-1" does not contain editable text.',
      'Try: choose a text, shape, or button object with text.',
    ],
  ])("%s refuses %j in the tools' words and changes nothing", async (name, input, error, hint) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const r = await run(s, name, input);
    expect(r.ok).toBe(false);
    expect(r.error).toContain(error);
    if (hint) expect(r.hint).toBe(hint);
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    'javascript:alert(1)',
    'data:text/html,<b>hi</b>',
    'https://user:pw@host',
    '//host',
    '\\\\host',
    'https://a b',
  ])('set_hyperlink refuses the unsafe address %j', async (url) => {
    const s = session();
    const r = await run(s, 'set_hyperlink', { objectId: 'title-1', url });
    expect(r).toMatchObject({
      ok: false,
      error: `Unsafe or invalid hyperlink URL "${url}".`,
      hint: 'Try: use an http, https, mailto, or relative URL.',
    });
    expect(s.log.entries).toHaveLength(0);
  });

  it('set_hyperlink refuses an address of 8,193 characters by the field limit', async () => {
    const r = await run(session(), 'set_hyperlink', { objectId: 'title-1', url: 'https://a/' + 'x'.repeat(8183) });
    expect(r).toMatchObject({ ok: false, error: 'Invalid field "url": exceeds maximum length of 8192 characters.' });
  });

  it('set_text turns %Name% and {{id}} into variable runs and keeps an unknown token as text with a warning', async () => {
    const s = session();
    const r = await run(s, 'set_text', { objectId: 'title-1', text: 'Hi %VisitorName% / {{var-visitor}} / %Nobody%' });
    expect(r.warnings).toEqual([
      'Variable token "%Nobody%" did not match any course variable and was kept as literal text. Known variables: %VisitorName% ({{var-visitor}})',
    ]);
    expect(titleText(s).paragraphs[0].runs).toEqual([
      expect.objectContaining({ text: 'Hi ' }),
      { variableId: 'var-visitor' },
      expect.objectContaining({ text: ' / ' }),
      { variableId: 'var-visitor' },
      expect.objectContaining({ text: ' / %Nobody%' }),
    ]);
  });
});

describe('replace_text', () => {
  it('with wholeWord replaces "cat" and leaves "concatenate" alone', async () => {
    const s = session(withTitleText('A cat can concatenate.'));
    const r = await run(s, 'replace_text', { find: 'cat', replace: 'dog', wholeWord: true });
    expect(r).toMatchObject({ ok: true, summary: "Replace 'cat' with 'dog' (1 place)" });
    expect(titleText(s).plain).toBe('A dog can concatenate.');
  });

  it('previews without applying, and answers batch-none when nothing matches', async () => {
    const s = session();
    const preview = await run(s, 'replace_text', { find: 'Welcome', replace: 'Hello', preview: true });
    expect(preview).toMatchObject({
      ok: true,
      batch: { id: 'batch-none' },
      changed: [],
      summary: "Replace 'Welcome' with 'Hello' (2 places)",
      data: {
        preview: true,
        totalCount: 2,
        changes: [
          { id: 'slide-1', kind: 'slide', field: 'title', before: 'Welcome', after: 'Hello', count: 1 },
          { id: 'title-1', kind: 'object', field: 'text', count: 1 },
        ],
      },
    });
    expect(await run(s, 'replace_text', { find: 'zzz', replace: 'y' })).toMatchObject({
      ok: true,
      batch: { id: 'batch-none' },
      changed: [],
      summary: "Replace 'zzz' with 'y' (0 places)",
    });
    expect(s.log.entries).toHaveLength(0);
  });
});

describe('check_text and fix_text_slips', () => {
  const rulesOf = async (doc: any) =>
    ((await run(session(doc), 'check_text', {})).data.findings as any[])
      .filter((f) => f.targetId === 'title-1')
      .map((f) => [f.rule, f.found]);
  const text = 'Bonjour !  Allez allez, e.g. Test. Il had had.';

  it('finds double spaces and repeated words, not the abbreviation e.g. nor "had had"', async () => {
    expect(await rulesOf(withTitleText(text))).toEqual([
      ['space-before-punctuation', ' '],
      ['double-space', '  '],
      ['doubled-word', ' allez'],
    ]);
  });

  it('allows the French space before "!" in a course whose language starts with fr', async () => {
    expect(
      await rulesOf(
        withTitleText(text, (d) => {
          d.language = 'fr-CA';
        }),
      ),
    ).toEqual([
      ['double-space', '  '],
      ['doubled-word', ' allez'],
    ]);
  });

  it('fixes every slip in one batch, and answers batch-none when there is none', async () => {
    const s = session(withTitleText('Two  spaces  here.'));
    expect(await run(s, 'fix_text_slips', {})).toMatchObject({
      ok: true,
      summary: 'Fix 3 spacing and punctuation slips',
      changed: ['title-1', 'done-1'],
    });
    expect(titleText(s).plain).toBe('Two spaces here.');
    expect(await run(s, 'fix_text_slips', {})).toMatchObject({
      ok: true,
      batch: { id: 'batch-none' },
      summary: 'No spacing or punctuation slips to fix.',
    });
  });
});
