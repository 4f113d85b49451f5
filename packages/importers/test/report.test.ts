import { describe, expect, it } from 'vitest';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import {
  buildFidelityReport,
  cleanFontName,
  escapeMarkdown,
  findingLocation,
  writeFidelityReportJson,
  writeFidelityReportMarkdown,
} from '../src/index.js';

const golden = (name: string) => new URL(`./fixtures/report/${name}`, import.meta.url);

function sampleDocument() {
  return {
    schemaVersion: '0.1.0',
    id: 'course-1',
    title: 'Fire safety',
    source: {
      format: 'storyline',
      artifact: 'sourceProject',
      fileName: 'fire_safety #1.story',
      importer: { name: '@dunmarrow/importers', version: '0.1.0' },
    },
    theme: {
      fonts: { major: 'Open Sans CharsBold0A1B2C', minor: 'sans-serif' },
      fontFamilies: [{ family: 'Inter' }, { family: 'Brand', assetId: 'font-1' }],
    },
    assets: [{ id: 'font-1', type: 'font', uri: 'assets/brand.woff2' }],
    sections: [{ id: 'sec', title: 'Part one' }],
    variables: [{ id: 'v1' }],
    slides: [
      {
        id: 's1',
        title: 'Intro',
        objects: [
          { id: 'o1', type: 'text', fontFamily: 'Zilla Slab' },
          { id: 'o2', type: 'other', children: [{ id: 'o3', type: 'other' }] },
          { id: 'o5', type: 'group', states: [{ name: 'Hover', objects: [{ id: 'o6', type: 'other' }] }] },
        ],
        triggers: [{ id: 't1', actions: [{ type: 'if', then: [{ type: 'unmapped' }], else: [] }] }],
        layers: [
          { id: 'l1', name: 'Popup', objects: [{ id: 'o7', type: 'text' }], triggers: [{ id: 't2', actions: [] }] },
        ],
      },
      {
        id: 's2',
        title: '1. Intro',
        blocks: [{ id: 'b1', type: 'other', blocks: [{ id: 'b2', type: 'question', questionId: 'q2' }] }],
      },
    ],
    questions: [
      { id: 'q1', type: 'multiple_choice' },
      { id: 'q2', type: 'true_false', answerKeyStatus: 'unresolved' },
      { id: 'q3', type: 'essay' },
    ],
    quizzes: [{ id: 'quiz', title: 'Final' }],
    omissions: [
      {
        path: '/slides/0/objects/2',
        reason: 'unsupported',
        aspect: 'content',
        message: 'Logo <img> uses 100% | width & a *star* #1',
      },
      { path: '/slides/0/objects/1', reason: 'unmapped', message: 'story.trigger-action: lightbox' },
      { path: '/questions/1', reason: 'ambiguous', aspect: 'assessment', message: 'story.question-answer-key' },
      { path: '/slides/1', reason: 'lossy', aspect: 'layout', message: '- a list marker\u0007and a bell' },
      { path: '', reason: 'invalidSource', aspect: 'content', message: 'package.stale-checksum: objects/a`b.cpo' },
      { path: '/slides/9', reason: 'unverified', message: 'trigger uses player internals: may not work' },
      { path: '/slides/0/layers/0', reason: 'lossy', message: 'Layer kept [interaction.layers]' },
    ],
  };
}

describe('fidelity report', () => {
  const document = sampleDocument();
  const report = buildFidelityReport(document);

  it('counts, lists keys, placeholders and fonts', () => {
    expect(report.counts).toEqual({
      slides: 2,
      sections: 1,
      layers: 1,
      objects: 5,
      triggers: 2,
      blocks: 2,
      variables: 1,
      questions: 3,
      quizzes: 1,
      assets: 1,
      omissions: 7,
    });
    expect(report.answerKeys).toEqual({ declared: ['q1'], inferred: [], unresolved: ['q2'] });
    expect(report.placeholders).toEqual({
      otherObjects: ['/slides/0/objects/1', '/slides/0/objects/1/children/0', '/slides/0/objects/2/states/0/objects/0'],
      otherWidgets: [],
      otherBlocks: ['/slides/1/blocks/0'],
      unmappedActions: ['/slides/0/triggers/0/actions/0/then/0'],
    });
    expect(report.fonts).toEqual({
      used: ['Open Sans CharsBold0A1B2C', 'Inter', 'Brand', 'Zilla Slab'],
      withoutFiles: ['Open Sans CharsBold0A1B2C'],
    });
    expect(Object.keys(report.byReason)).toEqual([
      'unsupported',
      'unmapped',
      'ambiguous',
      'unverified',
      'invalidSource',
      'lossy',
    ]);
    expect(report.byReason.lossy).toBe(2);
    expect(report.byAspect).toEqual({ content: 2, unspecified: 3, assessment: 1, layout: 1 });
  });

  it('labels finding locations', () => {
    expect(findingLocation(document, '/slides/0/objects/2')).toBe('slide "s1" (Intro) > object "o5"');
    expect(findingLocation(document, '/slides/0/layers/0')).toBe('slide "s1" (Intro) > layer "l1" (Popup)');
    expect(findingLocation(document, '/slides/0/triggers/0/actions/0/then/0')).toBe(
      'slide "s1" (Intro) > trigger "t1" > action "if" > action "unmapped"',
    );
    expect(findingLocation(document, '/slides/0/objects/2/states/0')).toBe(
      'slide "s1" (Intro) > object "o5" > state "Hover"',
    );
    expect(findingLocation(document, '/slides/9')).toBe('/slides/9');
    expect(findingLocation(document, '')).toBe('');
  });

  it('writes the JSON and markdown files', () => {
    const json = writeFidelityReportJson(report);
    const markdown = writeFidelityReportMarkdown(report, document);
    if (!existsSync(golden('sample.md'))) {
      writeFileSync(golden('sample.md'), markdown);
      writeFileSync(golden('sample.json'), json);
    }
    expect(markdown).toBe(readFileSync(golden('sample.md'), 'utf8'));
    expect(json).toBe(readFileSync(golden('sample.json'), 'utf8'));
  });

  it('reads "Nothing to report." three times for a clean document', () => {
    const clean = buildFidelityReport({ id: 'c', title: 'T', schemaVersion: '0.1.0', source: {}, slides: [] });
    const markdown = writeFidelityReportMarkdown(clean);
    expect(markdown.match(/Nothing to report\./g)).toHaveLength(3);
    expect(markdown).not.toContain('## By slide');
    expect(markdown).toContain('| Omissions | 0 |');
    expect(markdown.startsWith('# Import report: T\n\nImported from  () with @dunmarrow/importers 0.0.0\n')).toBe(true);
  });

  it('puts question findings under the course without the document', () => {
    const markdown = writeFidelityReportMarkdown(report);
    expect(markdown).toMatch(/### Across the course: 2 findings/);
  });
});

describe('markdown escaping and font names', () => {
  it.each([
    ['a & b', 'a &amp; b'],
    ['<script>', '\\<script\\>'],
    ['| # ! _ * ` [ ] { } \\', '\\| \\# \\! \\_ \\* \\` \\[ \\] \\{ \\} \\\\'],
    ['- item', '\\- item'],
    ['  + item', '  \\+ item'],
    ['1. Intro', '1\\. Intro'],
    ['12) x', '12\\) x'],
    ['a\u0000\u0001b\nc', 'a b c'],
    ['1.5 m', '1.5 m'],
  ])('%j → %j', (text, escaped) => {
    expect(escapeMarkdown(text)).toBe(escaped);
  });

  it.each([
    ['Open Sans CharsBold0A1B2C', 'Open Sans'],
    ['Family Bold CharsItalicABCDEF', 'Family'],
    ['Family Charset0_v123', 'Family'],
    ['Lato BoldItalic', 'Lato'],
    ['Inter', 'Inter'],
  ])('cleans %j', (name, clean) => {
    expect(cleanFontName(name)).toBe(clean);
  });

  it('escapes a megabyte message in one entry', { timeout: 60_000 }, () => {
    const big = {
      id: 'x',
      title: 'x',
      slides: [],
      omissions: [{ path: '', reason: 'lossy', message: `${'<|#'.repeat(350_000)}` }],
    };
    const markdown = writeFidelityReportMarkdown(buildFidelityReport(big));
    expect(markdown.match(/\*\*Approximate import\*\*/g)).toHaveLength(1);
  });
});
