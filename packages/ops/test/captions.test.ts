import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { OperationLog } from '../src/log';
import { applyOperation } from '../src/operations';
import {
  addCaptionCue,
  deleteCaptionCue,
  exportCaptions,
  importCaptions,
  parseSrt,
  parseTimestamp,
  parseWebVtt,
  retimeCaptions,
  setCaptionAppearance,
  updateCaptionCue,
  writeSrt,
  writeWebVtt,
} from '../src/builders/captions';
import type { EditPlan } from '../src/builders/frame';
import { smallCourse, testValidator } from './fixtures';

const VTT = `\uFEFFWEBVTT - lecture captions\r
\r
NOTE written by hand\r
\r
intro\r
00:01.500 --> 00:00:04.000 align:start position:10%\r
<v.loud Anna>Hello</v>\r
\r
00:00:05.000 --> 00:00:07.250\r
Second line\r
continues here\r
`;
const SRT = `1
00:00:01,500 --> 00:00:04,000
<v Anna>Hello</v>

2
00:00:05,000 --> 00:00:07,250
Second line
continues here
`;

function course(): any {
  const d = smallCourse();
  d.slides[1].objects.push({
    id: 'vid',
    type: 'video',
    bounds: { x: 0, y: 0, width: 10, height: 10 },
    media: { assetId: 'asset-1' },
  });
  return d;
}
const ref = { objectId: 'vid' };
const cuesOf = (d: any) => d.slides[1].objects[1].media.captions?.cues;
function apply(d: any, p: EditPlan) {
  const log = new OperationLog(d, { validator: testValidator });
  const before = JSON.stringify(d);
  log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
  const after = JSON.stringify(d);
  log.undo();
  expect(JSON.stringify(d)).toBe(before);
  log.redo();
  expect(JSON.stringify(d)).toBe(after);
}

describe('caption files', () => {
  it('reads timestamps with either separator and refuses bad ones', () => {
    expect(parseTimestamp('00:01.500')).toBe(1.5);
    expect(parseTimestamp('00:00:01,500')).toBe(1.5);
    expect(parseTimestamp('101:00:00.001')).toBe(363600.001);
    expect(() => parseTimestamp('00:61.000')).toThrow(
      'Invalid caption timestamp "00:61.000": minutes and seconds must be under 60.',
    );
    expect(() => parseTimestamp('1:02.5')).toThrow(
      'Invalid caption timestamp "1:02.5". Try: use HH:MM:SS.mmm (WebVTT) or HH:MM:SS,mmm (SRT).',
    );
  });

  it('parses WebVTT with identifiers, notes, settings and voices, and writes it back', () => {
    const cues = parseWebVtt(VTT);
    expect(cues).toEqual([
      { startSeconds: 1.5, endSeconds: 4, text: 'Hello', speaker: 'Anna' },
      { startSeconds: 5, endSeconds: 7.25, text: 'Second line\ncontinues here' },
    ]);
    const written = writeWebVtt(cues);
    expect(written).toBe(
      'WEBVTT\n\n00:00:01.500 --> 00:00:04.000\n<v Anna>Hello</v>\n\n00:00:05.000 --> 00:00:07.250\nSecond line\ncontinues here\n',
    );
    expect(parseWebVtt(written)).toEqual(cues);
  });

  it('round-trips SRT', () => {
    const cues = parseSrt(SRT);
    expect(cues).toEqual(parseWebVtt(VTT));
    expect(writeSrt(cues)).toBe(SRT);
    expect(parseSrt('')).toEqual([]);
    expect(writeSrt([])).toBe('');
  });

  it.each([
    [() => parseWebVtt(7), 'WebVTT content must be a string.'],
    [() => parseWebVtt('x'.repeat(200001)), 'Caption file exceeds maximum length of 200000 characters.'],
    [
      () => parseWebVtt('WEBVTTX\n\n00:01.000 --> 00:02.000\nhi'),
      'Invalid WebVTT file: missing WEBVTT header on the first line.',
    ],
    [() => parseWebVtt('WEBVTT\n\nhello\nworld'), 'Invalid WebVTT cue block "hello": missing "-->" timing line.'],
    [
      () => parseWebVtt('WEBVTT\n\n00:01.000 --> 00:02.000 --> 00:03.000\nhi'),
      'Invalid WebVTT timing line "00:01.000 --> 00:02.000 --> 00:03.000".',
    ],
    [
      () => parseWebVtt('WEBVTT\n\n00:02.000 --> 00:01.000\nhi'),
      'Invalid WebVTT cue timing (00:02.000 --> 00:01.000): end time must be greater than start time.',
    ],
    [
      () => parseSrt('1\n00:00:01,000 --> 00:00:02,000\n<v Bob></v>'),
      'Invalid SRT cue at 00:00:01,000: cue text cannot be empty.',
    ],
  ])('refusal %#', (fn, message) => expect(fn).toThrow(message));
});

describe('caption builders', () => {
  it('adds cues in cue order and imports replacing the cues', () => {
    const d = course();
    const log = new OperationLog(d, { validator: testValidator });
    const first = addCaptionCue(d, ref, { startSeconds: 2, endSeconds: 3.0004, text: ' Hi\u0007 ' }, { history: log });
    expect(first.ops).toEqual([
      {
        kind: 'set',
        target: { type: 'object', id: 'vid', slideId: 's2' },
        prop: ['media', 'captions'],
        after: { cues: [{ id: 'new-caption-cue-1', startSeconds: 2, endSeconds: 3, text: 'Hi' }] },
      },
    ]);
    apply(d, first);
    const second = addCaptionCue(d, ref, { startSeconds: 2, endSeconds: 2.5, text: 'Earlier end' }, { history: log });
    expect(second.ops[0]).toMatchObject({ kind: 'insert', index: 0 });
    const imported = importCaptions(d, ref, { format: 'vtt', content: VTT, language: 'en-GB' }, { history: log });
    expect(imported.label).toBe('Import VTT captions (vid)');
    expect(imported.cueCount).toBe(2);
    apply(d, imported);
    expect(d.slides[1].objects[1].media.captions.language).toBe('en-GB');
    expect(exportCaptions(d, ref, { format: 'srt' })).toBe(SRT);
    expect(() => importCaptions(d, ref, { format: 'ass', content: '' }, {})).toThrow(
      'Unsupported caption format "ass". Expected "vtt" or "srt".',
    );
    expect(() => importCaptions(d, ref, { format: 'vtt', content: VTT, language: 'english!' }, {})).toThrow(
      'Invalid BCP 47 language tag "english!".',
    );
  });

  it('moves an updated cue after the next one and deletes keeping a language', () => {
    const d = course();
    d.slides[1].objects[1].media.captions = {
      language: 'fr',
      cues: [
        { id: 'c1', startSeconds: 1, endSeconds: 2, text: 'a' },
        { id: 'c2', startSeconds: 3, endSeconds: 4, text: 'b' },
      ],
    };
    const p = updateCaptionCue(d, ref, { cueId: 'c1', startSeconds: 5, endSeconds: 6 });
    expect(p.ops.map((o) => o.kind)).toEqual(['set', 'move']);
    apply(d, p);
    expect(cuesOf(d).map((c: any) => c.id)).toEqual(['c2', 'c1']);
    expect(updateCaptionCue(d, ref, { cueId: 'c1', text: 'a' }).ops).toEqual([]);
    apply(d, deleteCaptionCue(d, ref, { cueId: 'c2' }));
    apply(d, deleteCaptionCue(d, ref, { cueId: 'c1' }));
    expect(d.slides[1].objects[1].media.captions).toEqual({ language: 'fr', cues: [] });
    expect(() => deleteCaptionCue(d, ref, { cueId: 'zz' })).toThrow(
      'Caption cue "zz" was not found on media object "vid".',
    );
  });

  it('retimes all cues or refuses when one would start before zero', () => {
    const d = course();
    d.slides[1].objects[1].media.captions = {
      cues: [
        { id: 'c1', startSeconds: 1, endSeconds: 2, text: 'a' },
        { id: 'c2', startSeconds: 3, endSeconds: 4, text: 'b' },
      ],
    };
    expect(() => retimeCaptions(d, ref, { offsetSeconds: -2 })).toThrow(
      'Retiming cue "c1" by -2s would place startSeconds (-1s) before 0s.',
    );
    const p = retimeCaptions(d, ref, { offsetSeconds: 0.5004 });
    expect(p.ops.map((o: any) => o.after)).toEqual([1.5, 2.5, 3.5, 4.5]);
    expect(retimeCaptions(d, ref, { offsetSeconds: 0 }).ops).toEqual([]);
  });

  it('sets and clears the appearance', () => {
    const d = course();
    const p = setCaptionAppearance(d, ref, { position: 'top', textColor: { themeColor: 'light1' } });
    expect(p.ops[0]).toMatchObject({
      prop: ['media', 'captions'],
      after: { cues: [], appearance: { position: 'top', textColor: { themeColor: 'light1' } } },
    });
    apply(d, p);
    const clear = setCaptionAppearance(d, ref, { position: null, textColor: null });
    expect(clear.ops[0]).toMatchObject({ prop: ['media', 'captions'] });
    expect(clear.ops[0]).not.toHaveProperty('after');
    expect(() => setCaptionAppearance(d, ref, {})).toThrow('No caption appearance field supplied.');
    expect(() => setCaptionAppearance(d, ref, { backgroundColor: 'red' })).toThrow(
      'Invalid caption backgroundColor. Expected #RRGGBB or #RRGGBBAA hex color',
    );
    expect(() => setCaptionAppearance(d, { objectId: 'a' }, { position: 'top' })).toThrow(
      'Object "a" is a "shape" object, not a video or audio object with media settings.',
    );
  });
});

describe('cue texts the caption formats cannot carry', () => {
  const add =
    (text: unknown, speaker?: unknown, times: [number, number] = [1, 2]) =>
    () =>
      addCaptionCue(course(), ref, { startSeconds: times[0], endSeconds: times[1], text, speaker }, {});
  it.each([
    [
      'a blank line',
      'first\n\nsecond',
      undefined,
      'Caption text cannot contain blank lines: a blank line ends a cue in WebVTT and SRT files. Try: remove the empty line or split the text into two cues.',
    ],
    ['a line of spaces', 'first\n   \nsecond', undefined, 'Caption text cannot contain blank lines'],
    [
      'an arrow of the timing line',
      'go --> there',
      undefined,
      'Caption text cannot contain "-->": caption files use it to start a new cue. Try: write an arrow such as "->" or "→" instead.',
    ],
    [
      'a timing line on its own line',
      'a\n00:00:01.000 --> 00:00:02.000',
      undefined,
      'Caption text cannot contain "-->"',
    ],
    [
      'a leading voice tag',
      '<v Bob>hello',
      undefined,
      'Caption text cannot start with a voice tag such as "<v Anna>". Try: give the name as the speaker and only the spoken words as the text.',
    ],
    ['a leading voice tag with a class', '<v.loud Bob>hello</v>', 'Anna', 'Caption text cannot start with a voice tag'],
    [
      'a speaker over two lines',
      'hello',
      'Anna\nBob',
      'Caption speaker must be one line without ">": it is written inside a voice tag. Try: give only the speaker\'s name.',
    ],
    ['a speaker with ">"', 'hello', 'A>B', 'Caption speaker must be one line without ">"'],
  ])('refuses %s', (_name, text, speaker, message) => {
    expect(add(text, speaker)).toThrow(message);
  });

  it.each([
    [
      'times equal once rounded to the millisecond',
      [1.0001, 1.0004],
      'Caption endSeconds (1.0004) must be a finite number greater than startSeconds (1.0001).',
    ],
    [
      'a time past three digits of hours',
      [0, 3_600_000],
      'Caption times must be at most 999:59:59.999 (3599999.999 seconds). Try: split the media or shorten the times.',
    ],
  ])('refuses %s', (_name, times, message) => {
    expect(add('hello', undefined, times as [number, number])).toThrow(message);
  });

  it('keeps shapes that read back unchanged: a tag that is not a voice tag, arrows, cue numbers', () => {
    for (const text of ['<v>not a voice', '<vx a>b', '-> next', '12\nsecond line', 'NOTE this', 'a &amp; <i>b</i>']) {
      expect(() => add(text)()).not.toThrow();
    }
  });

  it('lets an imported cue whose text a file carried be retimed', () => {
    const d = course();
    const imported = importCaptions(
      d,
      ref,
      { format: 'srt', content: '1\n00:00:01,000 --> 00:00:02,000\nsee --> there\n' },
      {},
    );
    apply(d, imported);
    const cue = cuesOf(d)[0];
    const p = retimeCaptions(d, ref, { offsetSeconds: 1, cueId: cue.id });
    expect(p.ops.map((o) => o.kind)).toEqual(['set']);
    expect(() => updateCaptionCue(d, ref, { cueId: cue.id, text: 'see --> here' })).toThrow(
      'Caption text cannot contain "-->"',
    );
  });
});

describe('export then import', () => {
  // Characters that caption files give meaning to, mixed with ordinary and wide ones.
  const unit = fc.constantFrom(
    'a',
    'Z',
    ' ',
    ' ',
    '\n',
    '\n',
    '\r',
    '\t',
    '-',
    '-',
    '>',
    '<',
    'v',
    '.',
    '/',
    ':',
    ',',
    '0',
    '1',
    'N',
    'O',
    'T',
    'E',
    '&',
    '\u00a0',
    '\u2028',
    '\u0085',
    'é',
    '😀',
    '\u0007',
  );
  const cueArb = fc.record({
    start: fc.integer({ min: 0, max: 10_000_000 }).map((ms) => ms / 1000 + 0.0001),
    length: fc.integer({ min: 1, max: 100_000 }).map((ms) => ms / 1000),
    text: fc.string({ unit, minLength: 1, maxLength: 40 }),
    speaker: fc.option(fc.string({ unit, maxLength: 12 }), { nil: undefined }),
  });

  it('gives back every cue the builder accepted, in WebVTT and in SRT', () => {
    let accepted = 0;
    fc.assert(
      fc.property(fc.array(cueArb, { minLength: 1, maxLength: 6 }), (cues) => {
        const d = course();
        for (const c of cues) {
          let p;
          try {
            p = addCaptionCue(
              d,
              ref,
              { startSeconds: c.start, endSeconds: c.start + c.length, text: c.text, speaker: c.speaker },
              {},
            );
          } catch (error) {
            // A refusal must be a sentence of its own, not a crash.
            expect(error).toBeInstanceOf(Error);
            expect((error as Error).message).toMatch(/^Caption (text|speaker|endSeconds|times) /);
            continue;
          }
          for (const op of p.ops) applyOperation(d, op);
          accepted++;
        }
        const stored = (cuesOf(d) ?? []).map(({ id: _id, ...rest }: any) => rest);
        expect(parseWebVtt(exportCaptions(d, ref, { format: 'vtt' }))).toEqual(stored);
        expect(parseSrt(exportCaptions(d, ref, { format: 'srt' }))).toEqual(stored);
      }),
      { numRuns: 400 },
    );
    // The property must have met plenty of accepted cues, not only refusals.
    expect(accepted).toBeGreaterThan(200);
  }, 60_000);
});
