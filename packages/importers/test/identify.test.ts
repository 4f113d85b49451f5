import { afterEach, describe, expect, it } from 'vitest';
import {
  COURSE_IMPORTERS,
  ExtractedArchiveReader,
  cancellableReader,
  identifyCourseFile,
  importCourseFile,
  inspectAuthoringProject,
  inspectCourseFile,
  openZipPackage,
  packageEntriesHash,
  parseObjectDatabase,
  planAssetCopies,
  titleFromFileName,
  UnsupportedCourseFileError,
} from '../src/index.js';
import { buildObjectDatabase, buildVersionFile } from './helpers/cpo.js';
import { memoryReader } from './helpers/memory-reader.js';
import { buildZip } from './helpers/zip.js';
import { generatedDeck } from './pptx/generated-deck.js';

const story = (extra: Record<string, string | Uint8Array> = {}) =>
  memoryReader({ 'story/story.xml': '<story id="x"/>', ...extra });
const captivate = (
  version: string,
  objects = [
    { type: 4, id: 1 },
    { type: 10, id: 2 },
  ],
  extra: Record<string, Uint8Array> = {},
) =>
  memoryReader({
    'objects/objects.cpo': buildObjectDatabase(objects),
    'info.cpi': buildVersionFile(version),
    ...extra,
  });
const scormZip = () =>
  memoryReader({
    'imsmanifest.xml':
      '<manifest><metadata><schema>ADL SCORM</schema><schemaversion>1.2</schemaversion></metadata><resources><resource identifier="r" href="index.html"/></resources></manifest>',
    'index.html': '<html></html>',
  });

async function refusal(
  promise: Promise<unknown>,
): Promise<{ code?: string; message: string; name: string; kind?: string }> {
  try {
    await promise;
  } catch (error) {
    return error as { code?: string; message: string; name: string };
  }
  throw new Error('no refusal');
}

const saved = { ...COURSE_IMPORTERS.cptx };
afterEach(() => {
  COURSE_IMPORTERS.cptx = { ...saved };
});

describe('identifyCourseFile', () => {
  it('refuses an archive with both project parts before parsing either', async () => {
    const reader = memoryReader({ 'story/story.xml': 'not xml at all', 'objects/objects.cpo': 'junk' });
    const error = await refusal(identifyCourseFile(reader));
    expect(error).toMatchObject({
      code: 'AMBIGUOUS_COURSE_FILE',
      message: 'Refusing to identify ambiguous course archive containing both story/story.xml and objects/objects.cpo.',
    });
    expect(reader.reads).toEqual([]);
  });

  it('identifies each project kind and records a mismatched extension', async () => {
    const id = await identifyCourseFile(story(), { fileName: 'course.pptx' });
    expect(id).toEqual({
      kind: 'story',
      detail: { source: 'authoring', format: 'story', fileNameMismatch: { extension: '.pptx', contents: 'story' } },
    });
    expect((await identifyCourseFile(captivate('11.5.0'))).kind).toBe('cptx');
    expect(
      (
        await identifyCourseFile(
          captivate('12.0.1', [
            { type: 4, id: 1 },
            { type: 1268, id: 7 },
          ]),
        )
      ).kind,
    ).toBe('cpt');
    expect(
      await identifyCourseFile(memoryReader({ 'ppt/presentation.xml': '<p/>' }), { fileName: 'deck.pptx' }),
    ).toEqual({
      kind: 'pptx',
      detail: { source: 'authoring', detectedToolLabel: 'Microsoft PowerPoint' },
    });
  });

  it('refuses broken bytes and remembers results per reader', async () => {
    expect(await refusal(identifyCourseFile(new Uint8Array([1, 2, 3])))).toMatchObject({
      code: 'INVALID_COURSE_ARCHIVE',
      message: 'We could not read this course file because the archive is missing or damaged.',
    });
    const reader = scormZip();
    const first = await identifyCourseFile(reader, { fileName: 'x.zip' });
    const reads = reader.reads.length;
    expect(await identifyCourseFile(reader, { fileName: 'x.zip' })).toBe(first);
    expect(reader.reads.length).toBe(reads);
    expect(first).toMatchObject({
      kind: 'unknown',
      detail: { detectedTool: 'generic_scorm', courseFormat: 'Generic SCORM package (SCORM 1.2)' },
    });
  });

  it('names an out-of-scope tool found by a marker file in a subfolder', async () => {
    const reader = memoryReader({ 'index.html': '<html/>', 'scripts/lib/Trivantis-PageTracking.js': '' });
    const id = await identifyCourseFile(reader);
    expect(id.detail).toMatchObject({
      detectedTool: 'lectora',
      detectedToolLabel: 'Lectora',
      courseFormat: 'Lectora (Unknown browser-based application)',
    });
    expect(await refusal(importCourseFile(reader))).toMatchObject({
      code: 'OUT_OF_SCOPE_COURSE_TOOL',
      message:
        'Refusing to import out-of-scope course package: detected tool "lectora" (Lectora) is out of scope for v1.',
    });
  });

  it('refuses a generic SCORM zip, naming the extension at import only', async () => {
    const atImport = await refusal(importCourseFile(scormZip(), { fileName: 'x.story' }));
    expect(atImport.code).toBe('UNKNOWN_COURSE_FILE');
    expect(atImport.message).toBe(
      'This file is named .story, but its contents are not a Storyline project (.story) or any other course format Pelmar can read (detected tool "generic_scorm", Generic SCORM package (SCORM 1.2)).',
    );
    const atInspect = await refusal(inspectCourseFile(scormZip(), { fileName: 'x.story' }));
    expect(atInspect.message).toBe(
      'Refusing to import unrecognized course package: detected tool "generic_scorm" (Generic SCORM package (SCORM 1.2)).',
    );
  });

  it('hands a Classic project to its importer, which refuses a root without a canvas, never a document', async () => {
    const error = await refusal(importCourseFile(captivate('11.0')));
    expect(error.name).toBe('CptxImportError');
    expect(error).toMatchObject({ code: 'canvas-unknown', missingFields: ['229', '230'] });
  });
});

describe('project inspection', () => {
  const cpoBytes = buildObjectDatabase([{ type: 4, id: 1, texts: { 900801: 'x' } }]);
  it.each([
    [
      'a story part in UTF-16',
      story({ 'story/story.xml': Uint8Array.from([0xff, 0xfe, 0x3c, 0, 0x73, 0]) }),
      'The Storyline project part is invalid.',
    ],
    [
      'a story part with a DTD',
      story({ 'story/story.xml': '<!DOCTYPE story><story/>' }),
      'The Storyline project part is invalid.',
    ],
    ['another root', story({ 'story/story.xml': '<project/>' }), 'The Storyline project part is invalid.'],
    ['no version file', memoryReader({ 'objects/objects.cpo': cpoBytes }), 'The Captivate project version is missing.'],
    [
      'a 3-byte version file',
      memoryReader({ 'objects/objects.cpo': cpoBytes, 'info.cpi': new Uint8Array(3) }),
      'The Captivate project version is invalid.',
    ],
    [
      'a wrong mark',
      memoryReader({ 'objects/objects.cpo': cpoBytes, 'info.cpi': buildVersionFile('12.0', { mark: 0xfffe }) }),
      'The Captivate project version is invalid.',
    ],
    [
      'an odd string length',
      memoryReader({ 'objects/objects.cpo': cpoBytes, 'info.cpi': buildVersionFile('12.0', { oddLength: true }) }),
      'The Captivate project version is invalid.',
    ],
    [
      'version 11 with type 1268',
      captivate('11.0', [
        { type: 4, id: 1 },
        { type: 1268, id: 2 },
      ]),
      'The Captivate version and object family do not agree.',
    ],
    ['version 12 of the older family', captivate('12.1'), 'The Captivate version and object family do not agree.'],
    [
      'object 1 of another type',
      captivate('11.0', [{ type: 5, id: 1 }]),
      'The Captivate project structure is unrecognized.',
    ],
  ])('refuses %s', async (_label, reader, message) => {
    expect(await refusal(inspectAuthoringProject(reader))).toMatchObject({
      name: 'InspectCourseError',
      code: 'inspection-invalid-file',
      message,
    });
    expect(await refusal(identifyCourseFile(reader))).toMatchObject({ code: 'INVALID_COURSE_ARCHIVE', message });
  });

  it('refuses an object database cut at any byte', async () => {
    const full = buildObjectDatabase([
      { type: 4, id: 1, texts: { 5: 'title' }, numbers: { 7: 3 } },
      { type: 10, id: 2 },
    ]);
    expect(parseObjectDatabase(full).objects).toHaveLength(2);
    for (let cut = 0; cut < full.length; cut++) {
      const reader = memoryReader({
        'objects/objects.cpo': full.subarray(0, cut),
        'info.cpi': buildVersionFile('11.0'),
      });
      const error = await refusal(inspectAuthoringProject(reader));
      expect(error.message, `cut at ${cut}`).toBe('The Captivate project structure is unrecognized.');
    }
  });

  it('reports a format mismatch against the chosen source format', async () => {
    expect(await refusal(inspectAuthoringProject(story(), { sourceFormat: ' .CPTX ' }))).toMatchObject({
      code: 'inspection-format-mismatch',
      message: 'The filename or selected source format does not match the course contents.',
    });
    expect(await inspectAuthoringProject(story(), { sourceFormat: '.story' })).toBe('story');
  });
});

describe('import step', () => {
  it('adds sorted stale-checksum findings and the extension mismatch', async () => {
    const inner = buildZip([{ name: 'x.txt', data: 'x' }]);
    const zip = buildZip([
      { name: 'objects/objects.cpo', data: buildObjectDatabase([{ type: 4, id: 1 }]), method: 0 },
      { name: 'info.cpi', data: buildVersionFile('11.0') },
      { name: 'media/b.zip', data: inner, method: 0, crc: 1 },
      { name: 'media/a.zip', data: inner, method: 0, crc: 2 },
    ]);
    const reader = openZipPackage(zip);
    COURSE_IMPORTERS.cptx = {
      importer: 'test importer',
      run: async ({ reader: r }) => {
        await r.readBytes('media/b.zip');
        await r.readBytes('media/a.zip');
        return { document: { id: 'c', title: 'T', schemaVersion: '0.1.0', slides: [] } };
      },
    };
    const result = await importCourseFile(reader, {
      fileName: 'course.story',
      acceptedCrcMismatches: ['media/a.zip', 'media/c.zip'],
    });
    expect((result.document.omissions as Array<{ message: string }>).map((o) => o.message)).toEqual([
      'package.stale-checksum: media/a.zip',
      'package.stale-checksum: media/b.zip',
      'package.stale-checksum: media/c.zip',
      'package.extension-mismatch: named .story, imported as a Captivate Classic project (.cptx)',
    ]);
    expect((result.fidelity as { counts: { omissions: number } }).counts.omissions).toBe(4);
  });

  it.each([
    ['Course.STORY', 'Course'],
    ['dir/My deck .pptx', 'My deck'],
    ['archive.tar.gz', 'archive.tar'],
    ['.hidden', '.hidden'],
    ['noext', 'noext'],
    ['', ''],
  ])('takes the default title of %j as %j', (name, title) => {
    expect(titleFromFileName(name)).toBe(title);
  });

  it('inspects a project kind with the file-name title', async () => {
    const inspection = await inspectCourseFile(captivate('11.0'), { fileName: ' My course.cptx ' });
    expect(inspection).toMatchObject({
      kind: 'cptx',
      formatLabel: 'Adobe Captivate Classic (.cptx source project)',
      fileName: 'My course.cptx',
      requiresTitle: false,
      defaultTitle: 'My course',
      titleSource: 'fileName',
    });
  });
});

describe('asset placement and package hash', () => {
  it('keeps targets unique without regard to case', async () => {
    const doc = {
      assets: [
        { id: 'a', uri: 'img/a.png' },
        { id: 'b', uri: 'IMG/A.png' },
        { id: 'c', uri: 'https://x.test/c.png' },
        { id: 'd', uri: 'gone.png', availability: 'missing' },
      ],
    };
    const assets = new Map([['img/a.png', new Uint8Array([1])]]);
    const { document, assetCopies } = await planAssetCopies(doc, memoryReader({ 'IMG/A.png': 'b' }), 'story', assets);
    expect(document.assets.map((a) => a.uri)).toEqual([
      'assets/img/a.png',
      'assets/IMG/A-2.png',
      'https://x.test/c.png',
      'gone.png',
    ]);
    expect(doc.assets[0]!.uri).toBe('img/a.png');
    expect(assetCopies.map((c) => c.targetPath)).toEqual(['assets/img/a.png', 'assets/IMG/A-2.png']);
    expect(assetCopies[0]!.bytes).toEqual(new Uint8Array([1]));
    expect(await assetCopies[1]!.read!()).toEqual(new TextEncoder().encode('b'));
  });

  it('flattens published media into assets/media', async () => {
    const reader = memoryReader({ 'index.html': '', 'x/a.png': '1', 'y/a.png': '2', 'y/b%20c.png': '3' });
    const doc = {
      assets: [
        { id: '1', uri: 'x/a.png' },
        { id: '2', uri: 'y/a.png' },
        { id: '3', uri: 'y/b%20c.png' },
        { id: '4', uri: 'x/a.png' },
      ],
    };
    const { document, assetCopies } = await planAssetCopies(doc, reader, 'storyline-published');
    expect(document.assets.map((a) => a.uri)).toEqual([
      'assets/media/a.png',
      'assets/media/a-2.png',
      'assets/media/b%20c.png',
      'assets/media/a.png',
    ]);
    expect(assetCopies).toHaveLength(3);
  });

  it("names the extracted file behind each package copy, below a published package's sub-root", async () => {
    const root = '/home/a/.cache/pelmar/tmp/dunmarrow-import-x';
    const extractedOver = (files: Record<string, string>) => {
      const manifest = {
        entries: Object.entries(files).map(([path, text]) => ({ path, size: text.length })),
        totalBytes: 0,
      };
      const read = async (full: string) => new TextEncoder().encode(files[full.slice(root.length + 1)]!);
      return new ExtractedArchiveReader(root, manifest, read);
    };
    const published = extractedOver({ 'course/index.html': '<html></html>', 'course/assets/a.png': 'a' });
    const deck = { 'ppt/presentation.xml': '<p/>', 'ppt/media/image1.png': 'p' };
    const cases = [
      {
        reader: published,
        kind: 'storyline-published' as const,
        uri: 'assets/a.png',
        listed: undefined,
        file: { folder: root, path: 'course/assets/a.png' },
        bytes: 'a',
      },
      {
        reader: cancellableReader(extractedOver(deck), new AbortController().signal),
        kind: 'pptx' as const,
        uri: 'ppt/media/image1.png',
        listed: ['ppt/media/image1.png'],
        file: { folder: root, path: 'ppt/media/image1.png' },
        bytes: 'p',
      },
      // A reader that is not over an extracted folder names no file; the writer reads the bytes.
      {
        reader: memoryReader(deck),
        kind: 'pptx' as const,
        uri: 'ppt/media/image1.png',
        listed: ['ppt/media/image1.png'],
        file: undefined,
        bytes: 'p',
      },
    ];
    for (const c of cases) {
      const doc = { assets: [{ id: 'a', uri: c.uri }] };
      const { assetCopies } = await planAssetCopies(doc, c.reader, c.kind, new Map(), undefined, c.listed);
      expect(assetCopies).toHaveLength(1);
      expect(assetCopies[0]!.file).toEqual(c.file);
      expect(new TextDecoder().decode(await assetCopies[0]!.read!())).toBe(c.bytes);
    }
  });

  it('leaves the pictures of a deck unread when asked to name them instead', async () => {
    const { bytes } = await generatedDeck();
    const read = await importCourseFile(bytes, { fileName: 'deck.pptx' });
    const named = await importCourseFile(bytes, { fileName: 'deck.pptx', packageAssetsByPath: true });
    const parts = [...read.assets.keys()];
    expect(parts.length).toBeGreaterThan(0);
    expect(named.packageAssets).toEqual(parts);
    expect(named.assets.size).toBe(0);
    expect(read.packageAssets).toBeUndefined();
    expect(named.document).toEqual(read.document);
  });

  it('hashes package entries by the documented lines', async () => {
    const reader = memoryReader({ 'b.txt': 'b', 'a.txt': '' });
    // Lines: header, then each sorted path, size and SHA-256 of its bytes.
    const text =
      'dunmarrow package entries sha256 v1\n' +
      '"a.txt" 0 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n' +
      '"b.txt" 1 3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d\n';
    const { createHash } = await import('node:crypto');
    expect(await packageEntriesHash(reader)).toBe(createHash('sha256').update(text).digest('hex'));
    expect(createHash('sha256').update('b').digest('hex')).toBe(
      '3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d',
    );
  });

  it('keeps UnsupportedCourseFileError fields', () => {
    const error = new UnsupportedCourseFileError('UNKNOWN_COURSE_FILE', 'm', { detectedTool: 't' });
    expect(error).toMatchObject({ name: 'UnsupportedCourseFileError', kind: 'unknown', detectedTool: 't' });
  });
});
