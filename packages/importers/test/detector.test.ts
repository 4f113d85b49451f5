import { describe, expect, it } from 'vitest';
import {
  combineSupporting,
  detectPackageTool,
  rankCandidates,
  findPackageSubRoot,
  openPackageView,
  readPublishedSourceFacts,
} from '../src/index.js';
import { globToRegExp } from '../src/detect/markers.js';
import { memoryReader } from './helpers/memory-reader.js';

const scormManifest = (schema: string, version: string, extra = '') =>
  `<?xml version="1.0"?><manifest identifier="m"><metadata><schema>${schema}</schema><schemaversion>${version}</schemaversion></metadata>` +
  `<organizations default="o1"><organization identifier="o1"><title>Fire &amp; safety</title>` +
  `<item identifier="i1" identifierref="r1"><title>Lesson 1</title></item>${extra}</organization></organizations>` +
  `<resources><resource identifier="r1" type="webcontent" adlcp:scormtype="SCO" href="index_lms.html"/></resources></manifest>`;

describe('scoring', () => {
  it('combines supporting weights as a probabilistic or', () => {
    expect(combineSupporting(0.62, 0.8, [0.1])).toBeCloseTo(0.658, 10);
    expect(combineSupporting(0.9, 0.99, [])).toBe(0.9);
    expect(combineSupporting(0.9, 0.95, [1])).toBe(0.95);
    expect(combineSupporting(0.5, 0.99, [Number.NaN, -1, 2])).toBe(0.99);
  });

  it('decides a 0.90 and 0.85 tie by specificity', () => {
    const ranked = rankCandidates(
      [
        { id: 'a', confidence: 0.9, specificity: 80 },
        { id: 'b', confidence: 0.85, specificity: 100 },
        { id: 'c', confidence: 0.7, specificity: 200 },
      ],
      0.08,
    );
    expect(ranked.map((c) => c.id)).toEqual(['b', 'a', 'c']);
  });

  it('turns globs into anchored expressions', () => {
    const re = globToRegExp('**/scormdriver/*.js');
    expect(['scormdriver/a.js', 'x/y/scormdriver/a.js'].every((p) => re.test(p))).toBe(true);
    expect(re.test('scormdriver/sub/a.js')).toBe(false);
    expect(globToRegExp('a.b').test('axb')).toBe(false);
  });
});

describe('detectPackageTool', () => {
  it('lets generic SCORM win at 0.658 with its driver folder', async () => {
    const result = await detectPackageTool(
      memoryReader({
        'imsmanifest.xml': scormManifest('ADL SCORM', '1.2'),
        'index_lms.html': '<html/>',
        'lib/scormdriver/driver.js': '',
      }),
    );
    expect(result).toMatchObject({
      detectedTool: 'generic_scorm',
      winningSignatureId: 'generic.scorm',
      confidence: 0.66,
      packaging: 'scorm_1.2',
      runtimeType: 'scorm',
      launchFile: 'index_lms.html',
      courseFormat: 'Generic SCORM package (SCORM 1.2)',
      warnings: [],
    });
    expect(result.candidates[0]!.signals.map((s) => s.matchedIn)).toEqual([
      'imsmanifest.xml',
      'lib/scormdriver/driver.js',
    ]);
  });

  it('gives unknown without the ADL SCORM schema', async () => {
    const result = await detectPackageTool(
      memoryReader({ 'imsmanifest.xml': scormManifest('Other', 'CAM 1.3'), 'index.html': '' }),
    );
    expect(result.detectedTool).toBe('unknown');
    expect(result.packaging).toBe('unknown');
    expect(result.runtimeType).toBe('scorm');
    expect(result.warnings).toEqual(['No tool signature fired; tool=unknown.']);
    expect(result.courseFormat).toBe('Unknown browser-based application (unknown packaging)');
  });

  it('orders near confidences by specificity', async () => {
    // storyline.runtime_structure 0.8 + supports (specificity 80) against storyline.meta_xml 0.85 (specificity 100).
    const result = await detectPackageTool(
      memoryReader({
        'meta.xml': '<meta><application name="Articulate Storyline" version="3.80"/></meta>',
        'html5/data/js/data.js': "window.globalProvideData('data', '{}')",
        'story_content/user.js': '',
        'story.html': '',
      }),
    );
    const ranked = result.candidates.map((c) => [c.signatureId, c.confidence]);
    expect(ranked[0]).toEqual(['storyline.meta_xml', 0.85]);
    expect(ranked[1]![0]).toBe('storyline.runtime_structure');
    expect(result.courseFormat).toBe('Articulate Storyline');
  });

  it('reads the Storyline launch comment and the packaging from tincan.xml', async () => {
    const result = await detectPackageTool(
      memoryReader({
        'story.html':
          '<!-- Created using Storyline 360 - http://www.articulate.com  -->\n<script>version: 3.91.3.1</script>',
        'tincan.xml':
          '<tincan><activities><activity><launch lang="und"> story.html </launch></activity></activities></tincan>',
      }),
    );
    expect(result).toMatchObject({
      detectedTool: 'articulate_storyline',
      confidence: 0.91,
      packaging: 'xapi',
      launchFile: 'story.html',
    });
    expect(result.packagingDetection.manifestLaunchFile).toBe('story.html');
  });

  it('keeps a launchless Storyline package without warning and warns for a launchless unknown', async () => {
    const storyline = await detectPackageTool(
      memoryReader({ 'html5/data/js/data.js': 'window.globalProvideData("slide", x)' }),
    );
    expect(storyline).toMatchObject({ detectedTool: 'articulate_storyline', launchFile: null, warnings: [] });
    const nothing = await detectPackageTool(memoryReader({ 'notes.txt': 'x' }));
    expect(nothing.warnings).toEqual([
      'No tool signature fired; tool=unknown.',
      'No launchable HTML file found; not a runnable course (storyboard/source-only?).',
    ]);
    expect(nothing.packagingDetection).toMatchObject({ packaging: 'unknown', isPackaged: false });
  });

  it('survives a failing listing and unreadable files', async () => {
    const reader = memoryReader({ 'story.html': 'Created using Storyline - https://articulate.com' }, ['story.html']);
    const result = await detectPackageTool(reader);
    expect(result.detectedTool).toBe('unknown');
    const broken = { ...reader, listFiles: async () => Promise.reject(new Error('denied')) };
    expect((await detectPackageTool(broken)).warnings[0]).toBe('Failed to list files: denied');
  });

  it('scans manifests in linear time', { timeout: 60_000 }, async () => {
    const hostile = `<manifest>${'<item'.repeat(400_000)} identifier="${'x'.repeat(10)}${'<schema>'.repeat(100_000)}`;
    const result = await detectPackageTool(memoryReader({ 'imsmanifest.xml': hostile, 'index.html': '' }));
    expect(result.detectedTool).toBe('unknown');
  });
});

describe('sub-roots', () => {
  it.each([
    [['Course/imsmanifest.xml', 'Course/scormcontent/index.html'], 'Course'],
    [['a/b/c/d/e/f/index.html'], ''],
    [['a/b/c/d/index.html'], 'a/b/c/d'],
    [['x/a.txt', 'y/b.txt'], ''],
    [['index.html', 'x/a.txt'], ''],
    [[], ''],
  ])('%j → %j', (paths, root) => {
    expect(findPackageSubRoot(paths)).toBe(root);
  });

  it('maps every path through the sub-root', async () => {
    const { subRoot, view } = await openPackageView(
      memoryReader({ 'Course/imsmanifest.xml': 'm', 'Course/a/b.js': 'js', 'other.txt': '' }),
    );
    expect(subRoot).toBe('Course');
    expect(await view.listFiles()).toEqual(['a/b.js', 'imsmanifest.xml']);
    expect(await view.readText('/a/b.js')).toBe('js');
    expect(await view.stat('a/b.js')).toEqual({ path: 'a/b.js', sizeBytes: 2 });
  });
});

describe('readPublishedSourceFacts', () => {
  it('reads SCORM 2004 editions, organisation and items', async () => {
    const reader = memoryReader({
      'imsmanifest.xml': scormManifest(
        'ADL SCORM',
        '2004 3rd Edition',
        '<item identifier="i2"><title>B</title><item identifier="i3"/></item><item><title>Nameless</title></item>',
      ),
      'index_lms.html': '',
      'meta.xml': '<meta><application name="Articulate Storyline" version="3.80.1"/></meta>',
    });
    const detection = await detectPackageTool(reader);
    expect(detection.detectedTool).toBe('articulate_storyline');
    const facts = await readPublishedSourceFacts(detection, reader);
    expect(facts.source).toEqual({
      format: 'storyline',
      artifact: 'publishedPackage',
      generator: 'Articulate Storyline',
      applicationVersion: '3.80.1',
    });
    expect(facts.tracking).toEqual({
      packaging: 'scorm2004_3',
      manifest: {
        schemaVersion: '2004 3rd Edition',
        organizationId: 'o1',
        organizationTitle: 'Fire & safety',
        items: [
          { identifier: 'i1', identifierRef: 'r1', title: 'Lesson 1', launchHref: 'index_lms.html', scormType: 'sco' },
          { identifier: 'i2', title: 'B' },
          { identifier: 'i3' },
        ],
      },
    });
    expect(facts.omissions.map((o) => o.message)).toEqual([
      'imsmanifest.xml item "Nameless" has no identifier, so it is not recorded as a manifest item.',
      'imsmanifest.xml: 1 nested <item> element lose their nesting (recorded as siblings when identified).',
    ]);
  });

  it('falls to the generic rule for CAM 1.3 and explains the unset packaging', async () => {
    const reader = memoryReader({ 'imsmanifest.xml': scormManifest('ADL SCORM', 'CAM 1.3'), 'index_lms.html': '' });
    const detection = await detectPackageTool(reader);
    expect(detection.packagingDetection.packaging).toBe('unknown');
    const facts = await readPublishedSourceFacts(detection, reader);
    expect(facts.source.format).toBe('scormPackage');
    expect(facts.tracking?.packaging).toBeUndefined();
    expect(facts.omissions.map((o) => o.message)).toContain(
      'imsmanifest.xml is present but its schemaversion "CAM 1.3" was not recognised; tracking.packaging is left unset.',
    );
  });

  it('reads the Captivate edition and notes oversized files', async () => {
    const reader = memoryReader({
      'project.txt': JSON.stringify({
        metadata: { generator: 'Captivate', generatorVersion: '12.1' },
        slides: 'x'.repeat(200),
      }),
      'assets/js/project.js': 'cp.model.data = {}',
      'index.html': '',
    });
    const detection = await detectPackageTool(reader);
    expect(detection.detectedTool).toBe('adobe_captivate');
    const facts = await readPublishedSourceFacts(detection, reader, { maxScanBytes: 80 });
    expect(facts.source).toMatchObject({
      format: 'captivateModern',
      generator: 'Captivate',
      applicationVersion: '12.1',
    });
    expect(facts.omissions[0]).toMatchObject({
      reason: 'unverified',
      message: expect.stringMatching(/^project\.txt is \d+ bytes, larger than the 80-byte read cap/),
    });
  });
});
