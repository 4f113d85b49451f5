import { describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { catalogueFontsNeeded, checkSemantics, fontsUsed, fontsWithoutFiles, validateDocument } from '@dunmarrow/zoz';
import {
  buildSampleCourse,
  bytesFromDataUrl,
  loadProject,
  sampleProjectStore,
  sha256Hex,
  instantiateTemplate,
  makeTemplateDocument,
} from '../../src';

const require = createRequire(import.meta.url);
const font = (weight: number) =>
  new Uint8Array(
    readFileSync(require.resolve(`@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-${weight}-normal.woff2`)),
  );
const fonts = () => ({ regular: font(400), bold: font(700) });

// Building the sample validates it several times; a loaded machine needs more than the default.
vi.setConfig({ testTimeout: 30_000 });

describe('sample course', () => {
  it('is a valid course whose only font comes with its own files', async () => {
    const { doc, files } = await buildSampleCourse(fonts());
    const result = validateDocument(doc);
    expect([...result.schemaErrors, ...result.semanticErrors]).toEqual([]);
    expect(checkSemantics(doc)).toEqual([]);
    expect(fontsUsed(doc as any)).toEqual(['IBM Plex Sans']);
    expect(catalogueFontsNeeded(doc as any)).toEqual([]);
    expect(fontsWithoutFiles(doc as any)).toEqual([]);
    for (const asset of doc.assets as any[]) {
      const bytes = files.get(asset.uri);
      expect(bytes, asset.uri).toBeDefined();
      expect(asset.sha256).toBe(await sha256Hex(bytes!));
    }
    for (const [path, bytes] of files) {
      if (path.endsWith('.svg')) expect(new TextDecoder().decode(bytes)).toMatch(/<title>[^<]+<\/title>/);
    }
  });

  it('has the slide order, generated ids and quiz of the sample', async () => {
    const { doc } = await buildSampleCourse(fonts());
    const slides = doc.slides as any[];
    expect(slides.map((s) => s.id)).toEqual([
      's-welcome',
      's-setup',
      's-habits',
      's-breaks',
      's-day',
      'new-slide-2',
      'new-slide-3',
      'new-slide-4',
      'new-slide-5',
      's-wrap',
    ]);
    expect(slides.map((s) => s.kind)).toEqual([
      'content',
      'content',
      'content',
      'content',
      'content',
      'question',
      'question',
      'question',
      'results',
      'content',
    ]);
    expect(slides.every((s) => s.background?.fill?.type === 'solid')).toBe(true);
    expect((doc.sections as any[]).map((s) => [s.id, s.slideIds.length])).toEqual([
      ['sec-start', 1],
      ['sec-lessons', 4],
      ['sec-check', 4],
      ['sec-wrap', 1],
    ]);
    const quiz = (doc.quizzes as any[])[0];
    expect(quiz).toMatchObject({
      id: 'quiz-desk',
      title: 'Knowledge check',
      passingScore: { percent: 60 },
      allowRetake: true,
      allowReview: true,
      onLeaveUnsubmitted: 'remind',
      resultsSlideId: 'new-slide-5',
    });
    expect(quiz.questionIds).toHaveLength(3);
    const names = (doc.variables as any[]).map((v) => v.name);
    expect(names).toEqual([
      'BreaksPlanned',
      'quiz-desk.ScorePercent',
      'quiz-desk.ScorePoints',
      'quiz-desk.MaxScore',
      'quiz-desk.PassPercent',
      'quiz-desk.PassPoints',
    ]);
    expect(
      (doc.questions as any[]).every(
        (q) => q.answerKeyStatus === 'declared' && q.feedback.correct && q.feedback.incorrect,
      ),
    ).toBe(true);
    const results = slides[8];
    expect(results.layers.map((l: any) => [l.name, l.objects.map((o: any) => o.name)])).toEqual([
      ['Success', ['Pass Banner', 'Review Quiz']],
      ['Failure', ['Fail Banner', 'Retry Quiz', 'Review Quiz']],
    ]);
  });

  it('opens twice as two independent copies', async () => {
    const first = await sampleProjectStore(fonts());
    const second = await sampleProjectStore(fonts());
    const a = await loadProject(first);
    const b = await loadProject(second);
    expect(a.validation.valid).toBe(true);
    a.log.applyBatch(
      {
        author: 'user',
        label: 'Rename',
        ops: [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: 'Mine' }],
      },
      a.doc,
    );
    expect(b.doc.title).toBe('A healthier desk setup');
    expect((await loadProject(second)).doc.title).toBe('A healthier desk setup');
    expect((await buildSampleCourse(fonts())).doc.title).toBe('A healthier desk setup');
    expect((await first.list('assets')).length).toBe(10);
  });

  it('becomes a template and back with every reference remapped', async () => {
    const { doc } = await buildSampleCourse(fonts());
    const { doc: copy } = instantiateTemplate(makeTemplateDocument(doc));
    expect(validateDocument(copy).schemaErrors).toEqual([]);
    expect(checkSemantics(copy)).toEqual([]);
  });

  it('reads its fonts from Base64 data URLs', () => {
    expect(bytesFromDataUrl('data:font/woff2;base64,AAEC')).toEqual(new Uint8Array([0, 1, 2]));
    expect(() => bytesFromDataUrl('https://example.com/font.woff2')).toThrow(
      'The sample course font is not a Base64 data URL.',
    );
  });
});
