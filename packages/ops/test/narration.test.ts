import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { MemoryProjectStore } from '../src/project/store';
import { editSlideNarration, setSlideNarration, wavSeconds } from '../src/builders/animations';
import { validCourse } from './fixtures';

/** A PCM WAV whose data chunk lasts `seconds` at 8,000 bytes a second, with a LIST chunk before fmt. */
function wav(seconds: number): Uint8Array {
  const data = Math.round(seconds * 8000);
  const bytes = new Uint8Array(12 + 12 + 24 + 8 + data);
  const view = new DataView(bytes.buffer);
  const tag = (at: number, s: string) => [...s].forEach((c, i) => (bytes[at + i] = c.charCodeAt(0)));
  tag(0, 'RIFF');
  view.setUint32(4, bytes.length - 8, true);
  tag(8, 'WAVE');
  tag(12, 'LIST');
  view.setUint32(16, 4, true);
  tag(20, 'INFO');
  tag(24, 'fmt ');
  view.setUint32(28, 16, true);
  view.setUint16(32, 1, true);
  view.setUint16(34, 1, true);
  view.setUint32(36, 8000, true);
  view.setUint32(40, 8000, true);
  view.setUint16(44, 1, true);
  view.setUint16(46, 8, true);
  tag(48, 'data');
  view.setUint32(52, data, true);
  return bytes;
}

function setup() {
  const doc = validCourse();
  doc.assets = [
    { id: 'voice', type: 'audio', uri: 'assets/voice.mp3', durationSeconds: 12 },
    { id: 'pic', type: 'image', uri: 'assets/pic.png' },
    { id: 'old-voice', type: 'audio', uri: 'assets/old-voice.mp3', durationSeconds: 3 },
  ];
  return { doc, session: { doc, log: new OperationLog(doc), author: 'user' } as any, store: new MemoryProjectStore() };
}
const problemsOf = (doc: any) => {
  const r = validateDocument(doc);
  return [...r.schemaErrors, ...r.semanticErrors];
};
const errorOf = async (fn: () => Promise<unknown>): Promise<any> => {
  try {
    await fn();
  } catch (e) {
    return e;
  }
  throw new Error('expected a refusal');
};

describe('slide narration', () => {
  it('reads the WAV length, stores the file, fits the slide and undoes exactly', async () => {
    expect(wavSeconds(wav(2.45))).toBe(2.45);
    expect(wavSeconds(new Uint8Array([1, 2, 3]))).toBeUndefined();
    const { doc, session, store } = setup();
    const before = JSON.stringify(doc);
    const done = await setSlideNarration(
      session,
      { slideId: 's2', bytes: wav(2.45), fileName: 'voice.wav', startSeconds: 1, transcript: 'Hello' },
      store,
    );
    expect(done.batch.label).toBe('user: Add narration on s2');
    const slide = doc.slides[1];
    expect(slide.audio).toEqual([
      { id: done.audioId, assetId: done.assetId, startSeconds: 1, transcript: { plain: 'Hello' } },
    ]);
    expect(slide.durationSeconds).toBe(3.5);
    expect(done.slideDurationSeconds).toBe(3.5);
    expect(done.warnings).toEqual([
      'Slide "s2" had no stated timeline length; it is now 3.5 s so the narration plays to the end.',
    ]);
    const asset = doc.assets.find((a: any) => a.id === done.assetId);
    expect(asset).toMatchObject({ type: 'audio', durationSeconds: 2.45 });
    expect(await store.exists(asset.uri)).toBe(true);
    expect(done.changed).toEqual([done.audioId, 's2', done.assetId]);
    expect(problemsOf(doc)).toEqual([]);
    session.log.undo(doc);
    expect(JSON.stringify(doc)).toBe(before);
  });

  it('replaces the only narration by asset, keeping its id and volume, and warns instead of fitting when asked', async () => {
    const { doc, session } = setup();
    doc.slides[1].durationSeconds = 5;
    doc.slides[1].audio = [
      { id: 'au1', assetId: 'old-voice', volume: 0.5 },
      { id: 'music', assetId: 'voice', loop: true },
    ];
    session.log.bindDocument(doc);
    const done = await setSlideNarration(session, { slideId: 's2', assetId: 'voice', fitSlide: false });
    expect(done.batch.label).toBe('user: Replace narration on s2');
    expect(doc.slides[1].audio[0]).toEqual({ id: 'au1', assetId: 'voice', volume: 0.5 });
    expect(doc.slides[1].durationSeconds).toBe(5);
    expect(done.warnings).toEqual([
      "The narration ends at 12 s, after the slide's 5 s timeline; the slide length was not changed, so the end of the narration may be cut off.",
    ]);
    const extended = await setSlideNarration(session, { slideId: 's2', assetId: 'voice', narrationSeconds: 6.01 });
    expect(doc.slides[1].durationSeconds).toBe(6.1);
    expect(extended.warnings).toEqual([
      'Slide "s2" timeline length extended from 5 s to 6.1 s so the narration plays to the end.',
    ]);
    expect(doc.assets[0].durationSeconds).toBe(6.01);
    const edit = editSlideNarration(doc, { slideId: 's2', transcript: 'Spoken words' });
    session.log.applyBatch({ author: 'user', label: edit.label, ops: edit.ops }, doc);
    expect(doc.slides[1].audio[0].transcript).toEqual({ plain: 'Spoken words' });
    expect(problemsOf(doc)).toEqual([]);
  });

  it('refuses bad requests at their paths', async () => {
    const { doc, session, store } = setup();
    doc.slides[0].audio = [
      { id: 'n1', assetId: 'voice' },
      { id: 'n2', assetId: 'voice' },
    ];
    session.log.bindDocument(doc);
    const cases: [any, string, string][] = [
      [{ slideId: 'zz', assetId: 'voice' }, '/slideId', 'Slide "zz" does not exist.'],
      [
        { slideId: 's2', assetId: 'voice', bytes: wav(1), fileName: 'a.wav' },
        '/assetId',
        'Pass either assetId or audio bytes, not both.',
      ],
      [{ slideId: 's2', assetId: 'pic' }, '/assetId', 'Asset "pic" is "image", not audio.'],
      [{ slideId: 's2', bytes: new Uint8Array(0), fileName: 'a.wav' }, '/bytes', 'Narration audio is empty.'],
      [{ slideId: 's2', bytes: wav(1) }, '/fileName', 'fileName is required.'],
      [{ slideId: 's2', assetId: 'voice', audioId: 'nope' }, '/audioId', 'Slide "s2" has no audio "nope".'],
      [{ slideId: 's1', assetId: 'voice' }, '/audioId', 'Slide "s1" has 2 audio entries.'],
      [{ slideId: 's2', assetId: 'voice', volume: 2 }, '/volume', 'volume must be a number from 0 to 1.'],
      [
        { slideId: 's2', assetId: 'voice', startSeconds: -1 },
        '/startSeconds',
        'startSeconds must be a finite number of seconds, 0 or more.',
      ],
    ];
    const before = JSON.stringify(doc);
    for (const [input, path, message] of cases) {
      const e = await errorOf(() => setSlideNarration(session, input, store));
      expect(e.problems?.[0]).toMatchObject({ path, message });
    }
    expect(JSON.stringify(doc)).toBe(before);
    expect(await store.list()).toEqual([]);
  });
});
