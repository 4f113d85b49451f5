import { describe, expect, it } from 'vitest';
import { importPptx } from '../src/pptx/import.js';
import { TextRunLedger } from '../src/index.js';
import { normaliseRunText } from '../src/report/text-runs.js';
import { buildDeck, run, sp, txBody } from './pptx/deck.js';

const doc = (blocks: unknown[], omissions: unknown[] = []) => ({
  slides: [{ id: 's1', title: 'Intro', blocks }],
  omissions,
  vendorExtensions: { rise: { kept: 'Only in vendor data' } },
});

describe('text completeness', () => {
  // The comparison form: composed, without any white space or zero-width character.
  const expected = (text: string) => text.normalize('NFC').replace(/[\s\u200b-\u200d\ufeff]+/g, '');
  it.each([
    ['plain words', 'Fire exit door'],
    ['ASCII blanks of every kind', ' a\tb\nc\vd\fe\rf  '],
    ['control characters that are not blanks', 'a\u0000b\u0008c\u000ed\u001fe\u007f'],
    ['no blank at all', 'Fireexit'],
    ['only blanks', ' \t\n '],
    ['Unicode blanks and zero-width characters', 'a\u00a0b\u2003c\u200bd\u200de\ufefff\u3000g\u2028h'],
    ['decomposed accents', 'Cafe\u0301 cre\u0300me'],
    ['an accent after a long ASCII start', 'a b '.repeat(2_000) + 'e\u0301 x'],
    ['a long ASCII text', 'word '.repeat(5_000)],
    ['a longer text after it', 'ab '.repeat(10_000) + 'end'],
    ['a text past the copy limit', 'x y\t'.repeat(40_000)],
    ['a text exactly at the copy limit', 'a '.repeat(32_768)],
    ['a lone surrogate and a character beyond the BMP', 'a \ud800 b \ud83d\ude00 c'],
    ['one non-ASCII character at the end of a long text', 'x y '.repeat(16_000) + '\u00e9'],
  ])('compares %s without white space', (_label, text) => {
    expect(normaliseRunText(text)).toBe(expected(text));
  });

  it.each([
    [
      'a run kept as one text',
      ['Fire exits'],
      [],
      doc([{ text: { plain: 'Fire exits' } }]),
      { kept: 1, named: 0, lost: 0 },
    ],
    [
      'a run split over styled runs and lines',
      ['Use the  stairs,\nnot the lift'],
      [],
      doc([
        {
          text: {
            paragraphs: [{ runs: [{ text: 'Use the ' }, { text: 'stairs,' }] }, { runs: [{ text: 'not the lift' }] }],
          },
        },
      ]),
      { kept: 1, named: 0, lost: 0 },
    ],
    ['a slide title', ['Intro'], [], doc([]), { kept: 1, named: 0, lost: 0 }],
    ['text only kept as vendor data', ['Only in vendor data'], [], doc([]), { kept: 0, named: 0, lost: 1 }],
    [
      'text the importer names with a finding',
      ['Hidden card text'],
      ['Hidden card text'],
      doc([], [{ reason: 'lossy', message: 'Card 1: hidden text was not imported.' }]),
      { kept: 0, named: 1, lost: 0 },
    ],
    [
      'text quoted by a finding',
      ['Go now'],
      [],
      doc([], [{ reason: 'unsupported', message: 'A button ("Go now") goes somewhere Pelmar cannot follow.' }]),
      { kept: 0, named: 1, lost: 0 },
    ],
    ['text dropped silently', ['Gone'], [], doc([{ text: { plain: 'Here' } }]), { kept: 0, named: 0, lost: 1 }],
    ['blank runs', [' ', '\n'], [], doc([]), { kept: 0, named: 0, lost: 0 }],
    ['text in an id or a finding path only', ['s1'], [], doc([]), { kept: 0, named: 0, lost: 1 }],
  ])('%s', (_label, runs, named, document, expected) => {
    const ledger = new TextRunLedger();
    for (const r of runs) ledger.add(r);
    for (const n of named) ledger.name(n);
    const counts = ledger.settle(document);
    expect({ kept: counts.kept, named: counts.named, lost: counts.lost }).toEqual(expected);
    expect(counts.lostSamples).toHaveLength(expected.lost);
  });

  it('counts the a:t runs of a deck: kept in text boxes, named with a dropped table or invisible shape', async () => {
    const table =
      '<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="Table"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="476250"/></p:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl><a:tr h="1"><a:tc><a:txBody><a:bodyPr/><a:p>' +
      run('Cell one') +
      '</a:p></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>';
    const deck = buildDeck({
      slides: [
        {
          shapes:
            sp(2, txBody(`<a:p>${run('Welcome')}${run(' aboard')}</a:p>`)) +
            table +
            sp(5, txBody(`<a:p>${run('Nowhere')}</a:p>`), { xfrm: null }),
        },
      ],
    });
    const { textRuns } = await importPptx(deck);
    expect(textRuns).toEqual({ kept: 2, named: 2, lost: 0, lostSamples: [] });
  });

  it('keeps the first notes text and names a further notes text box with a finding', async () => {
    const secondBody =
      '</a:t></a:r></a:p></p:txBody></p:sp><p:sp><p:nvSpPr><p:cNvPr id="3" name="More notes"/><p:cNvSpPr/><p:nvPr><p:ph type="body" idx="2"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang="en-US"/><a:t>Second box';
    const { document, textRuns } = await importPptx(buildDeck({ slides: [{ notes: `Say hello${secondBody}` }] }));
    expect((document.slides as Array<{ notes?: { plain: string } }>)[0]!.notes?.plain).toBe('Say hello');
    expect((document.omissions as Array<{ message: string }>).map((o) => o.message)).toContain(
      'Not imported from the speaker notes: the text of a further notes text box.',
    );
    expect(textRuns).toMatchObject({ kept: 1, named: 1, lost: 0 });
  });
});
