import { describe, expect, it } from 'vitest';
import { OperationLog } from '../../src/log';
import { assetList } from '../../src/queries/asset-list';
import { courseInterface } from '../../src/queries/course-interface';
import { findText } from '../../src/queries/find';
import { courseOutline } from '../../src/queries/outline';
import { validationReport } from '../../src/queries/validation-report';
import { createToolRegistry } from '../../src/tools/catalogue';

const registry = createToolRegistry();

function slide(i: number, extra: Record<string, unknown> = {}): any {
  return {
    id: `s${i}`,
    kind: 'content',
    layout: 'fixed',
    title: `Slide title number ${i}`,
    objects: [
      {
        id: `s${i}-t`,
        type: 'text',
        name: `Text ${i}`,
        bounds: { x: 0, y: 0, width: 100, height: 40 },
        text: { plain: `Some body text on slide ${i} that is long enough to matter for the budget.` },
      },
      {
        id: `s${i}-b`,
        type: 'button',
        name: `Button ${i}`,
        bounds: { x: 0, y: 50, width: 100, height: 40 },
        text: { plain: 'Continue' },
      },
    ],
    ...extra,
  };
}

function course(n: number, extra: Record<string, unknown> = {}): any {
  return {
    schemaVersion: '0.1.0',
    id: 'big',
    title: 'Big course',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 1000, height: 600 },
    slides: Array.from({ length: n }, (_, i) => slide(i)),
    ...extra,
  };
}

const lengthWithZeros = (o: any) => JSON.stringify({ ...o, totalChars: 0, estimatedTokens: 0 }).length;

describe('get_outline budget', () => {
  it('drops the snippets first on a 500-slide course over the default budget', () => {
    const doc = course(500);
    const full = courseOutline(doc, { maxChars: 10_000_000 });
    expect(full.truncated).toBe(false);
    expect(full.totalChars).toBeGreaterThan(24_000);
    const o = courseOutline(doc);
    expect(o.truncated).toBe(true);
    expect(o.totalChars).toBeLessThanOrEqual(24_000);
    expect(o.totalChars).toBe(lengthWithZeros(o));
    expect(o.estimatedTokens).toBe(Math.ceil(o.totalChars / 4));
    expect(o.truncationNotice).toMatch(
      /^(Object shortText snippets were omitted|Per-slide object lists were omitted|Outline truncated)/,
    );
    const snippets = courseOutline(course(70));
    expect(snippets.truncationNotice).toBe(
      `Object shortText snippets were omitted so all 70 slides and their object IDs fit within 24000 characters. Call get_slide(slideId) or get_object(objectId) for object text, or pass maxChars: ${courseOutline(course(70), { maxChars: 10_000_000 }).totalChars + 500} to get_outline.`,
    );
    expect(snippets.unsectionedSlides.flatMap((sl: any) => sl.objects).some((o: any) => 'shortText' in o)).toBe(false);
    expect(snippets.shownSlideCount).toBe(70);
  });

  it('keeps the totals and the notice at maxChars 200, and an explicit depth goes straight to fewer slides', () => {
    const doc = course(500);
    const tiny = courseOutline(doc, { maxChars: 200 });
    expect(tiny).toMatchObject({
      courseId: 'big',
      slideCount: 500,
      sectionCount: 0,
      truncated: true,
      shownSlideCount: 0,
    });
    expect(tiny.truncationNotice).toBe(
      'Outline truncated to 0 of 500 slides to fit within 200 characters. Call get_slide(slideId) for full slide details, or pass a higher maxChars to get_outline.',
    );
    const explicit = courseOutline(doc, { depth: 3 });
    expect(explicit.truncationNotice).toMatch(/^Outline truncated to \d+ of 500 slides/);
    expect((explicit.unsectionedSlides[0] as any).objects[0].shortText).toMatch(/^Some body text/);
    expect(explicit.totalChars).toBeLessThanOrEqual(24_000);
    const more = courseOutline(doc, { depth: 3, maxChars: explicit.totalChars + 2000 });
    expect(more.shownSlideCount).toBeGreaterThan(explicit.shownSlideCount);
  });

  it('lists sections in their order, skips ids that name no slide, and keeps unsectioned slides in course order', () => {
    const doc = course(4, { sections: [{ id: 'A', title: '  Part   one ', slideIds: ['s2', 'ghost', 's0'] }] });
    doc.slides[3].title = '';
    doc.slides[3].triggers = [{ id: 't', event: { type: 'timelineStart' }, actions: [{ type: 'nextSlide' }] }];
    doc.slides[3].questionId = 'q';
    const o = courseOutline(doc, { depth: 1 });
    expect(o.sections).toEqual([
      {
        id: 'A',
        title: 'Part one',
        slides: [
          expect.objectContaining({ id: 's2', sectionId: 'A' }),
          expect.objectContaining({ id: 's0', sectionId: 'A' }),
        ],
      },
    ]);
    expect(o.unsectionedSlides.map((s: any) => s.id)).toEqual(['s1', 's3']);
    expect(o.unsectionedSlides[1]).toMatchObject({
      label: 'Slide 4',
      hasQuestion: true,
      hasTriggers: true,
      flag: 'question (q); 1 trigger',
    });
  });

  it('survives 10,000 slides and objects nested 200 deep', () => {
    const doc = course(10_000);
    let o: any = { id: 'leaf', type: 'shape' };
    for (let i = 0; i < 200; i++) o = { id: `g${i}`, type: 'group', children: [o] };
    doc.slides[0].objects.push(o);
    const outline = courseOutline(doc, { depth: 4 });
    expect(outline.truncated).toBe(true);
    expect(outline.totalChars).toBeLessThanOrEqual(24_000);
  });
});

describe('find', () => {
  const doc = {
    id: 'c',
    title: 'Hello world course',
    slides: [
      {
        id: 's1',
        title: 'x',
        objects: [{ id: 'pic', type: 'image', name: 'say HELLO    world here', text: { plain: 'a\nhello world' } }],
        blocks: [{ id: 'qb', type: 'question', questionId: 'q1', text: { plain: 'Hello World!' } }],
        layers: [{ id: 'L', name: 'hello world layer', objects: [] }],
      },
    ],
  };

  it('collapses spaces, ignores case, and flags text that cannot be edited in place', () => {
    const matches = findText(doc as any, '  Hello   World ');
    expect(matches.map((m) => [m.kind, m.id, m.field])).toEqual([
      ['course', 'c', 'title'],
      ['object', 'pic', 'name'],
      ['object', 'pic', 'text'],
      ['block', 'qb', 'text'],
      ['layer', 'L', 'name'],
    ]);
    expect(matches[2]).toMatchObject({
      slideId: 's1',
      objectId: 'pic',
      editable: false,
      editHint: 'Try: choose a text, shape, button, textEntry, checkbox, or radioButton object ID.',
      snippet: 'a hello world',
    });
    expect(matches[3]).toMatchObject({
      editable: false,
      editHint: 'Try: call set_question_content with questionId "q1" to edit the question prompt and choices.',
    });
    expect(findText(doc as any, '   ')).toEqual([]);
  });

  it('cuts snippets to 40 characters either side with an ellipsis', () => {
    const long = { id: 'c', title: `${'a'.repeat(60)} needle ${'b'.repeat(60)}` };
    expect(findText(long as any, 'NEEDLE')[0]!.snippet).toBe(`…${'a'.repeat(39)} needle ${'b'.repeat(39)}…`);
  });
});

describe('validate play order', () => {
  const base = (extra: Record<string, unknown> = {}) => course(5, { startSlideId: 's2', ...extra });

  it('reports the slides before a start slide at index 2 as unreachable', () => {
    const warnings = validationReport(base()).warnings;
    expect(warnings.map((w) => [w.code, w.pointer])).toEqual([
      ['unreachableSlide', '/slides/0'],
      ['unreachableSlide', '/slides/1'],
    ]);
    expect(warnings[0]!.message).toBe(
      'Next never reaches Slide title number 0: it plays before the start slide and no button, trigger or quiz action leads to it. Learners can open it only from the menu, when the menu is on.',
    );
  });

  it.each<[string, (doc: any) => void, string[]]>([
    [
      'a button on a later slide that jumps back',
      (d) =>
        (d.slides[4].triggers = [
          { id: 't', event: { type: 'click', objectId: 's4-b' }, actions: [{ type: 'goToSlide', slideId: 's1' }] },
        ]),
      ['/slides/0'],
    ],
    [
      'a chain of jumps found step by step',
      (d) => {
        d.slides[3].triggers = [
          {
            id: 't',
            event: { type: 'timelineEnd' },
            actions: [
              {
                type: 'if',
                condition: { left: { literal: 1 }, operator: 'eq', right: { literal: 1 } },
                then: [{ type: 'lightboxSlide', slideId: 's1' }],
              },
            ],
          },
        ];
        d.slides[1].triggers = [
          { id: 'u', event: { type: 'timelineEnd' }, actions: [{ type: 'goToSlide', slideId: 's0' }] },
        ];
      },
      [],
    ],
    [
      'a navigation cycle among the early slides only',
      (d) => {
        d.slides[0].triggers = [
          { id: 't', event: { type: 'timelineEnd' }, actions: [{ type: 'goToSlide', slideId: 's1' }] },
        ];
        d.slides[1].triggers = [
          { id: 'u', event: { type: 'timelineEnd' }, actions: [{ type: 'goToSlide', slideId: 's0' }] },
        ];
      },
      ['/slides/0', '/slides/1'],
    ],
    [
      'an action group outside the slide list',
      (d) => (d.actionGroups = [{ id: 'g', actions: [{ type: 'goToSlide', slideId: 's0' }] }]),
      [],
    ],
    ['a random-draw slide before the start', (d) => Object.assign(d.slides[0], { poolId: 'pool' }), ['/slides/1']],
    [
      'a text link on the start slide',
      (d) =>
        (d.slides[2].objects[0].text = {
          plain: 'go',
          paragraphs: [{ runs: [{ text: 'go', style: { linkSlideId: 's1' } }] }],
        }),
      ['/slides/0'],
    ],
  ])('follows %s', (_name, arrange, unreachable) => {
    const doc = base();
    arrange(doc);
    expect(
      validationReport(doc)
        .warnings.filter((w) => w.code === 'unreachableSlide')
        .map((w) => w.pointer),
    ).toEqual(unreachable);
  });

  it('warns about sections out of step with the slide list, and ignores sections naming missing slides', () => {
    const doc = course(6, {
      sections: [
        { id: 'A', title: 'One', slideIds: ['s3', 's1'] },
        { id: 'B', title: 'Two', slideIds: ['s0', 's5'] },
        { id: 'C', title: 'Gone', slideIds: ['nothing'] },
      ],
    });
    const w = validationReport(doc).warnings;
    expect(w.map((x) => x.code)).toEqual(['sectionOrder', 'sectionSplit', 'sectionSplit', 'sectionsOutOfOrder']);
    expect(w[0]!.message).toBe(
      'Section 1 "One" (A) lists its slides in a different order from the one learners play them in (the course slide list).',
    );
    expect(w[2]!.message).toBe(
      'Section 2 "Two" (B) is split in play order: 4 slide(s) from elsewhere (s1, s2, s3, …) play between its slides.',
    );
    expect(w[3]!.message).toBe(
      'Section 2 "Two" plays before section 1 "One": the course slide list and the section list disagree.',
    );
  });

  it('lists schema then semantic problems with their hints and counts import findings', () => {
    const doc = course(2, {
      omissions: [
        { path: '/slides/0', reason: 'unmapped', message: 'm' },
        { path: '/slides/1', reason: 'lossy', message: 'l' },
        { reason: 'ambiguous', message: 'a' },
      ],
    });
    doc.slides[0].triggers = [
      { id: 't', event: { type: 'timelineStart' }, actions: [{ type: 'goToSlide', slideId: 'gone' }] },
    ];
    const report = validationReport(doc);
    expect(report.valid).toBe(false);
    expect(report.problems[0]).toMatchObject({
      kind: 'semantic',
      pointer: expect.stringMatching(/^\/slides\/0\/triggers/),
    });
    expect(report.problems[0]!.hint).toBe(
      'Try: Remove or update interactions, sections, or menu entries that reference the deleted slide before deleting it, or use an existing slideId from get_outline.',
    );
    expect(report.fidelityBuckets).toEqual({
      needsAttention: 1,
      pleaseCheck: 1,
      goodToKnow: 1,
      unresolvedAnswerKeys: 0,
      totalOmissions: 3,
      byReason: { unsupported: 0, unmapped: 1, ambiguous: 1, unverified: 0, invalidSource: 0, lossy: 1 },
    });
    doc.canvas.width = 'wide';
    const both = validationReport(doc);
    expect(both.problems[0]!.kind).toBe('schema');
  });

  it('answers for 10,000 slides', () => {
    const report = validationReport(course(10_000, { startSlideId: 's9999' }));
    expect(report.warnings).toHaveLength(9999);
  }, 120_000);
});

describe('list_assets', () => {
  const doc = () => ({
    id: 'c',
    assets: [
      { id: 'a10', type: 'image', uri: 'assets/Img10.png', sizeBytes: 10, width: 100, height: 50 },
      { id: 'a2', type: 'image', uri: 'assets/img2.png', width: 100, height: 98 },
      { id: 'a3', type: 'image', uri: 'assets/IMG2.png', sizeBytes: -5, altText: 'x', width: 50, height: 100 },
      { id: 'a4', type: 'audio', uri: 'assets/sound.mp3', sizeBytes: 3 },
      { id: 'font', type: 'font', uri: 'assets/f.woff2', sizeBytes: 3 },
    ],
    metadata: { coverImageAssetId: 'a10', authors: [{ name: 'A', avatarAssetId: 'a10' }] },
    theme: { fontFamilies: [{ family: 'F', assetId: 'font' }] },
    player: { logo: { assetId: 'a10' }, resources: [{ title: 'r', assetId: 'a10' }] },
    questions: [{ id: 'q', type: 'true_false', mediaAssetId: 'a10' }],
    slides: [
      {
        id: 's1',
        title: 'First',
        background: { fill: { type: 'image', assetId: 'a10' } },
        audio: [{ id: 'n', assetId: 'a4' }],
        objects: [{ id: 'o1', type: 'image', image: { assetId: 'a10' } }],
        blocks: [{ id: 'b1', type: 'image', assetId: 'a10' }],
        layers: [{ id: 'L', objects: [{ id: 'o2', type: 'image', image: { assetId: 'a10' } }] }],
      },
    ],
  });

  it('counts an asset used in every listed place', () => {
    const a10 = assetList(doc() as any).assets.find((a) => a.id === 'a10')!;
    expect(a10).toMatchObject({
      usageCount: 9,
      unused: false,
      usesByKind: { objects: 2, blocks: 1, backgrounds: 1, narration: 0, theme: 0 },
      userIds: ['s1', 'o1', 'b1', 'o2', 'q'],
      userIdsTruncated: true,
      usedOn: ['First', 'q', 'player.logo', 'player.resources', 'metadata.coverImage'],
      dimensions: { width: 100, height: 50, aspectRatio: 2, orientation: 'landscape' },
      altTextStatus: 'missing',
    });
    const list = assetList(doc() as any).assets;
    expect(list.find((a) => a.id === 'a4')).toMatchObject({ usesByKind: { narration: 1 }, altTextStatus: 'n/a' });
    expect(list.find((a) => a.id === 'font')).toMatchObject({
      usesByKind: { theme: 1 },
      userIds: ['theme.fontFamilies'],
    });
    expect(list.find((a) => a.id === 'a2')).toMatchObject({ unused: true, dimensions: { orientation: 'square' } });
  });

  it.each<[string, object, string[]]>([
    ['name, naturally and ignoring case, ties by id', { sortBy: 'name' }, ['font', 'a2', 'a3', 'a10', 'a4']],
    ['size with unknown and negative sizes last', { sortBy: 'size' }, ['font', 'a4', 'a10', 'a2', 'a3']],
    ['uses', { sortBy: 'uses' }, ['a2', 'a3', 'font', 'a4', 'a10']],
    ['document order without sortBy', {}, ['a10', 'a2', 'a3', 'a4', 'font']],
    ['unused images only', { unusedOnly: true, imagesOnly: true }, ['a2', 'a3']],
  ])('sorts by %s', (_name, options, ids) => {
    expect(assetList(doc() as any, options).assets.map((a) => a.id)).toEqual(ids);
  });
});

describe('get_course_interface', () => {
  function interfaceCourse(slides: number, reads: number): any {
    const doc = course(slides, {
      variables: [{ id: 'v1', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 }],
      sections: [{ id: 'S', title: 'Later', slideIds: ['s3', 's4'] }],
      actionGroups: [{ id: 'g', name: 'Go', actions: [{ type: 'goToSection', sectionId: 'S' }] }],
    });
    for (let i = 0; i < reads; i++) {
      doc.slides[i % slides].objects.push({
        id: `r${i}`,
        type: 'text',
        bounds: { x: 0, y: 0, width: 1, height: 1 },
        text: { paragraphs: [{ runs: [{ variableId: 'v1' }] }] },
      });
    }
    doc.slides[0].triggers = [
      {
        id: 't',
        event: { type: 'click', objectId: 's0-b' },
        actions: [
          { type: 'runActionGroup', actionGroupId: 'g' },
          { type: 'runActionGroup', actionGroupId: 'g' },
          { type: 'nextSlide' },
        ],
      },
    ];
    return doc;
  }

  it('shows the first 100 of 150 slides with the paging notice, and caps 25 reads at 10', () => {
    const ci = courseInterface(interfaceCourse(150, 25), { maxChars: 500_000 });
    expect(ci.structure).toMatchObject({
      slideCount: 150,
      shownSlideCount: 100,
      slideOffset: 0,
      slidesTruncated: true,
    });
    expect(ci.variables[0]).toMatchObject({
      readCount: 25,
      readsTruncated: true,
      writeCount: 0,
      writesTruncated: false,
    });
    expect(ci.variables[0]!.reads).toHaveLength(10);
    expect((ci.variables[0]!.reads as any[])[0]).toEqual({ kind: 'objectText', slideId: 's0', objectId: 'r0' });
    expect(ci.truncationNotice).toBe(
      'Showing 100 of 150 slide(s) starting at slideOffset 0. Pass slideOffset (for example 100) and slideLimit to inspect additional slides. Variable read/write locations are capped at 10 entry(ies) per variable; inspect readCount/writeCount or pass a larger maxVariableUsages.',
    );
    expect(ci.totalChars).toBe(JSON.stringify(ci).length);
    expect(ci.estimatedTokens).toBe(Math.ceil(ci.totalChars / 4));
  });

  it('measures candidates exactly: a budget of the full size fits, one less does not', () => {
    const doc = interfaceCourse(5, 3);
    const full = courseInterface(doc, { maxChars: 500_000 });
    expect(courseInterface(doc, { maxChars: full.totalChars })).toEqual(full);
    const tighter = courseInterface(doc, { maxChars: full.totalChars - 1 });
    expect(tighter.totalChars).toBeLessThan(full.totalChars);
    expect(tighter.totalChars).toBe(JSON.stringify(tighter).length);
  });

  it('follows an action group to the first slide of its section once, and sets the next-slide flag', () => {
    const ci = courseInterface(interfaceCourse(6, 0));
    expect((ci.structure.slides as any[])[0]).toMatchObject({
      id: 's0',
      jumpTargetSlideIds: ['s3'],
      jumpsNextSlide: true,
      jumpsPreviousSlide: false,
      size: { width: 1000, height: 600 },
    });
  });

  it('raises maxChars 500 to 1,000 and returns one slide without usage locations when even that does not fit', () => {
    const doc = interfaceCourse(3, 6);
    doc.slides[0].title = 'T'.repeat(200);
    const ci = courseInterface(doc, { maxChars: 500 });
    expect(ci.totalChars).toBeGreaterThan(1000);
    expect(ci.structure.shownSlideCount).toBe(1);
    expect(ci.variables[0]).toMatchObject({ readCount: 6, reads: [], readsTruncated: true });
    expect((ci.structure.slides as any[])[0].title).toBe('T'.repeat(79) + '…');
  });

  it('answers an empty page and a zero cap without looping', () => {
    const doc = interfaceCourse(3, 6);
    const empty = courseInterface(doc, { slideOffset: 100_000, maxChars: 1000 });
    expect(empty.structure).toMatchObject({ shownSlideCount: 0, slidesTruncated: true, slides: [] });
    expect(empty.variables[0]!.reads).toEqual([]);
    expect(empty.truncationNotice).toMatch(
      /^Showing 0 of 3 slide\(s\) starting at slideOffset 100000\. Pass slideOffset \(for example 100000\)/,
    );
    const zero = courseInterface(doc, { maxVariableUsages: 0, maxChars: 1000 });
    expect(zero.structure.shownSlideCount).toBe(1);
    expect(zero.variables[0]!.reads).toEqual([]);
  });

  it('lists every action type but scripts and placeholders, with categories and id fields', () => {
    const ci = courseInterface(course(1));
    const types = ci.supportedActions.map((a: any) => a.type);
    expect(types).not.toContain('executeJavaScript');
    expect(types).not.toContain('unmapped');
    expect(ci.supportedActions.find((a: any) => a.type === 'showMediaOverlay')).toEqual({
      type: 'showMediaOverlay',
      category: 'media',
      description:
        'Show a choice overlay (slideId) over a video (objectId), with an explicit pauseMedia choice; overlay navigation branches the parent course.',
      requiredFields: ['objectId', 'slideId', 'pauseMedia'],
      optionalFields: [],
      requiredIds: ['objectId', 'slideId'],
      optionalIds: [],
    });
  });
});

describe('reading tools through the catalogue', () => {
  it('cleans course text in summaries and keeps it in data', async () => {
    const doc = course(1);
    doc.title = 'Evil\u001b[31m title\u2028x\u0085';
    const s = { doc, log: new OperationLog(doc), author: 'a' };
    const r: any = await registry.runTool('get_outline', s, {});
    expect(r.summary).toBe('Course outline for "Evil  title x " (1 slides, 0 sections).');
    expect(r.data.title).toBe('Evil\u001b[31m title\u2028x\u0085');
    const inter: any = await registry.runTool('get_course_interface', s, { slideOffset: 100_000 });
    expect(inter.ok).toBe(true);
    expect(await registry.runTool('get_outline', s, { depth: 5 })).toMatchObject({
      ok: false,
      error: 'Invalid field "depth" for get_outline: 5 is not an allowed value.',
    });
    expect(await registry.runTool('get_outline', s, { maxChars: 199 })).toMatchObject({
      ok: false,
      error: 'Invalid field "maxChars" for get_outline: 199 is less than the minimum 200.',
    });
  });
});
