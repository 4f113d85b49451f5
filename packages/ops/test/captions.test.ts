import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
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
  d.slides[1].objects.push({ id: 'vid', type: 'video', bounds: { x: 0, y: 0, width: 10, height: 10 }, media: { assetId: 'asset-1' } });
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
    expect(() => parseTimestamp('00:61.000')).toThrow('Invalid caption timestamp "00:61.000": minutes and seconds must be under 60.');
    expect(() => parseTimestamp('1:02.5')).toThrow('Invalid caption timestamp "1:02.5". Try: use HH:MM:SS.mmm (WebVTT) or HH:MM:SS,mmm (SRT).');
  });

  it('parses WebVTT with identifiers, notes, settings and voices, and writes it back', () => {
    const cues = parseWebVtt(VTT);
    expect(cues).toEqual([
      { startSeconds: 1.5, endSeconds: 4, text: 'Hello', speaker: 'Anna' },
      { startSeconds: 5, endSeconds: 7.25, text: 'Second line\ncontinues here' },
    ]);
    const written = writeWebVtt(cues);
    expect(written).toBe('WEBVTT\n\n00:00:01.500 --> 00:00:04.000\n<v Anna>Hello</v>\n\n00:00:05.000 --> 00:00:07.250\nSecond line\ncontinues here\n');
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
    [() => parseWebVtt('WEBVTTX\n\n00:01.000 --> 00:02.000\nhi'), 'Invalid WebVTT file: missing WEBVTT header on the first line.'],
    [() => parseWebVtt('WEBVTT\n\nhello\nworld'), 'Invalid WebVTT cue block "hello": missing "-->" timing line.'],
    [() => parseWebVtt('WEBVTT\n\n00:01.000 --> 00:02.000 --> 00:03.000\nhi'), 'Invalid WebVTT timing line "00:01.000 --> 00:02.000 --> 00:03.000".'],
    [() => parseWebVtt('WEBVTT\n\n00:02.000 --> 00:01.000\nhi'), 'Invalid WebVTT cue timing (00:02.000 --> 00:01.000): end time must be greater than start time.'],
    [() => parseSrt('1\n00:00:01,000 --> 00:00:02,000\n<v Bob></v>'), 'Invalid SRT cue at 00:00:01,000: cue text cannot be empty.'],
  ])('refusal %#', (fn, message) => expect(fn).toThrow(message));
});

describe('caption builders', () => {
  it('adds cues in cue order and imports replacing the cues', () => {
    const d = course();
    const log = new OperationLog(d, { validator: testValidator });
    const first = addCaptionCue(d, ref, { startSeconds: 2, endSeconds: 3.0004, text: ' Hi\u0007 ' }, { history: log });
    expect(first.ops).toEqual([{ kind: 'set', target: { type: 'object', id: 'vid', slideId: 's2' }, prop: ['media', 'captions'], after: { cues: [{ id: 'new-caption-cue-1', startSeconds: 2, endSeconds: 3, text: 'Hi' }] } }]);
    apply(d, first);
    const second = addCaptionCue(d, ref, { startSeconds: 2, endSeconds: 2.5, text: 'Earlier end' }, { history: log });
    expect(second.ops[0]).toMatchObject({ kind: 'insert', index: 0 });
    const imported = importCaptions(d, ref, { format: 'vtt', content: VTT, language: 'en-GB' }, { history: log });
    expect(imported.label).toBe('Import VTT captions (vid)');
    expect(imported.cueCount).toBe(2);
    apply(d, imported);
    expect(d.slides[1].objects[1].media.captions.language).toBe('en-GB');
    expect(exportCaptions(d, ref, { format: 'srt' })).toBe(SRT);
    expect(() => importCaptions(d, ref, { format: 'ass', content: '' }, {})).toThrow('Unsupported caption format "ass". Expected "vtt" or "srt".');
    expect(() => importCaptions(d, ref, { format: 'vtt', content: VTT, language: 'english!' }, {})).toThrow('Invalid BCP 47 language tag "english!".');
  });

  it('moves an updated cue after the next one and deletes keeping a language', () => {
    const d = course();
    d.slides[1].objects[1].media.captions = { language: 'fr', cues: [{ id: 'c1', startSeconds: 1, endSeconds: 2, text: 'a' }, { id: 'c2', startSeconds: 3, endSeconds: 4, text: 'b' }] };
    const p = updateCaptionCue(d, ref, { cueId: 'c1', startSeconds: 5, endSeconds: 6 });
    expect(p.ops.map((o) => o.kind)).toEqual(['set', 'move']);
    apply(d, p);
    expect(cuesOf(d).map((c: any) => c.id)).toEqual(['c2', 'c1']);
    expect(updateCaptionCue(d, ref, { cueId: 'c1', text: 'a' }).ops).toEqual([]);
    apply(d, deleteCaptionCue(d, ref, { cueId: 'c2' }));
    apply(d, deleteCaptionCue(d, ref, { cueId: 'c1' }));
    expect(d.slides[1].objects[1].media.captions).toEqual({ language: 'fr', cues: [] });
    expect(() => deleteCaptionCue(d, ref, { cueId: 'zz' })).toThrow('Caption cue "zz" was not found on media object "vid".');
  });

  it('retimes all cues or refuses when one would start before zero', () => {
    const d = course();
    d.slides[1].objects[1].media.captions = { cues: [{ id: 'c1', startSeconds: 1, endSeconds: 2, text: 'a' }, { id: 'c2', startSeconds: 3, endSeconds: 4, text: 'b' }] };
    expect(() => retimeCaptions(d, ref, { offsetSeconds: -2 })).toThrow('Retiming cue "c1" by -2s would place startSeconds (-1s) before 0s.');
    const p = retimeCaptions(d, ref, { offsetSeconds: 0.5004 });
    expect(p.ops.map((o: any) => o.after)).toEqual([1.5, 2.5, 3.5, 4.5]);
    expect(retimeCaptions(d, ref, { offsetSeconds: 0 }).ops).toEqual([]);
  });

  it('sets and clears the appearance', () => {
    const d = course();
    const p = setCaptionAppearance(d, ref, { position: 'top', textColor: { themeColor: 'light1' } });
    expect(p.ops[0]).toMatchObject({ prop: ['media', 'captions'], after: { cues: [], appearance: { position: 'top', textColor: { themeColor: 'light1' } } } });
    apply(d, p);
    const clear = setCaptionAppearance(d, ref, { position: null, textColor: null });
    expect(clear.ops[0]).toMatchObject({ prop: ['media', 'captions'] });
    expect(clear.ops[0]).not.toHaveProperty('after');
    expect(() => setCaptionAppearance(d, ref, {})).toThrow('No caption appearance field supplied.');
    expect(() => setCaptionAppearance(d, ref, { backgroundColor: 'red' })).toThrow('Invalid caption backgroundColor. Expected #RRGGBB or #RRGGBBAA hex color');
    expect(() => setCaptionAppearance(d, { objectId: 'a' }, { position: 'top' })).toThrow('Object "a" is a "shape" object, not a video or audio object with media settings.');
  });
});
