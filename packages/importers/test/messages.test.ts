import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import {
  cleanupReason,
  cleanupWarning,
  FormattedImportError,
  importCleanupError,
  importErrorDetails,
  importErrorMessage,
  ImporterValidationBugError,
  InspectCourseError,
  PackageError,
  sizeText,
  UnsupportedCourseFileError,
} from '../src/index.js';
import { cancellationError } from '../src/course/import.js';

const OTHER_TOOL =
  'This is a SCORM package made by another tool; Pelmar imports Storyline, Captivate, Rise and PowerPoint courses.';
const FAULT =
  "The import failed because of a fault in Pelmar's importer, not in your file; the import report holds the details.";

const CLASS_OPENINGS: Record<string, RegExp> = {
  unsafePaths: /was not imported: it contains file names that are not safe to unpack/,
  damaged: / is damaged: one of the files inside it does not unpack correctly/,
  notZip: / is not a readable zip archive\. The file may be incomplete/,
  zip64: / uses the zip64 format/,
};

describe('importErrorMessage', () => {
  it.each([
    ['a cleanup code', { code: 'IMPORT_CLEANUP_FAILED', message: '  Files stayed.  ' }, undefined, 'Files stayed.'],
    [
      'an empty cleanup text',
      { code: 'IMPORT_CLEANUP_FAILED', message: '' },
      undefined,
      'Temporary import files could not be fully removed.',
    ],
    ['a cancellation', cancellationError(), undefined, 'Import cancelled.'],
    ['a host cancellation', { code: 'IMPORT_CANCELLED', message: 'x' }, undefined, 'Import cancelled.'],
    ['a formatted text', new FormattedImportError('Already said.'), undefined, 'Already said.'],
    [
      'an entry over the caller limit',
      new PackageError('entryTooLarge', '"a" is 300 bytes; the caller allows 268435456', 'a'),
      'x.zip',
      'This published package (.zip) cannot be read: one of the files inside it is larger than 256 MB, the most Pelmar reads for a single file.',
    ],
    [
      'a zip reader size error',
      new PackageError('archiveTooLarge', 'big'),
      'x.cpt',
      'This Captivate project (.cpt) is too large to import. Captivate .cpt files can be up to 512 MB. Choose a smaller file.',
    ],
    [
      'a not-zip text without a known extension',
      new Error('not a readable zip archive: too short'),
      'file.bin',
      'This is not a readable course file. Choose a Storyline .story, Captivate .cptx or .cpt, PowerPoint .pptx, or a published Storyline, Captivate 11/12 or Rise .zip package.',
    ],
    [
      'an encrypted entry',
      new PackageError('invalidArchive', 'entry "a" is encrypted'),
      'x.story',
      'This Storyline project (.story) is password-protected, so Pelmar cannot read it. Save a copy without a password and import that.',
    ],
    [
      'a compression method',
      new Error('entry "a" uses unsupported compression method 12'),
      'x.story',
      'This Storyline project (.story) uses a compression method Pelmar cannot read. Save it again in its authoring tool and import the new copy.',
    ],
    [
      'an inspection message in the chain',
      new Error('wrapper', {
        cause: new InspectCourseError('inspection-invalid-file', 'The Captivate project version is invalid.'),
      }),
      'a.cptx',
      'This Captivate project (.cptx) could not be read: the Captivate project version is invalid.',
    ],
    [
      'a missing file',
      new PackageError('missing', 'the package has no file "x"'),
      undefined,
      'We could not read this file as a valid course archive. Make sure it is an intact .story, .cptx, .cpt, .pptx, or published .zip package.',
    ],
    [
      'an ambiguous archive',
      new UnsupportedCourseFileError('AMBIGUOUS_COURSE_FILE', 'x'),
      undefined,
      'This archive contains both Storyline (story/story.xml) and Captivate (objects/objects.cpo) project files and cannot be imported safely.',
    ],
    [
      'an out-of-scope tool by name',
      new UnsupportedCourseFileError('OUT_OF_SCOPE_COURSE_TOOL', 'x', { detectedTool: 'ispring' }),
      undefined,
      'Courses created with iSpring are out of scope for Pelmar v1. Supported formats are Storyline (.story or published package), Captivate (.cptx, .cpt, or a published Captivate 11/12 package) and Rise (a published SCORM, xAPI or web package).',
    ],
    [
      'an unknown file named .pptx',
      new UnsupportedCourseFileError('UNKNOWN_COURSE_FILE', 'x'),
      'deck.PPTX',
      'This file is named .pptx, but what is inside is not a PowerPoint presentation or any other course Pelmar can read. Check that it is the right file, or export it again from its authoring tool.',
    ],
    [
      'an unknown file',
      new UnsupportedCourseFileError('UNKNOWN_COURSE_FILE', 'x'),
      'x.zip',
      'We could not recognize this course file. Choose a Storyline .story, Captivate .cptx or .cpt, PowerPoint .pptx, or a published Storyline, Captivate 11/12 or Rise .zip package.',
    ],
    [
      "another tool's SCORM package",
      new UnsupportedCourseFileError('UNKNOWN_COURSE_FILE', 'x', {
        detectedTool: 'generic_scorm',
        courseFormat: 'Generic SCORM package (SCORM 1.2)',
      }),
      'course.zip',
      OTHER_TOOL,
    ],
    [
      'a SCORM package no signature names',
      new UnsupportedCourseFileError('UNKNOWN_COURSE_FILE', 'x', {
        detectedTool: 'unknown',
        courseFormat: 'Unknown browser-based application (SCORM 2004)',
      }),
      'course.zip',
      OTHER_TOOL,
    ],
    [
      'an invalid result from the pipeline',
      new ImporterValidationBugError([{ path: '/metadata/publishedAt', message: 'must match format "date-time"' }], []),
      'x.zip',
      FAULT,
    ],
    [
      'an invalid result inside an importer',
      new Error(
        'importPublishedStoryline produced an invalid ZOZ document: schema /metadata/publishedAt: must match format "date-time"',
      ),
      'x.zip',
      FAULT,
    ],
    ['a helper refusing its input', new Error('makeSourceRef: a native id is required'), 'x.zip', FAULT],
    ['a program error', new TypeError("Cannot read properties of undefined (reading 'x')"), 'x.zip', FAULT],
    [
      'a program error wrapped by a step',
      new Error('Import step failed.', { cause: new RangeError('Invalid array length') }),
      'x.zip',
      FAULT,
    ],
    [
      'a title code',
      { code: 'title-unknown' },
      undefined,
      'This course does not contain a readable title. Please enter a course title before importing.',
    ],
    [
      'a slide structure code',
      { code: 'slide-order-unknown', message: 'm' },
      undefined,
      'This Storyline file has incomplete or ambiguous slide structure (slide-order-unknown).',
    ],
    ['an error instance', new Error('Something specific broke.'), undefined, 'Something specific broke.'],
    [
      'an unmatched host error',
      { code: 'IMPORT_EXTRACTION_FAILED', message: 'Failed to open   archive /x: Permission denied' },
      undefined,
      'The course file could not be read: Failed to open archive /x: Permission denied',
    ],
    ['a bare long string', 'x'.repeat(400), undefined, `The course file could not be read: ${'x'.repeat(300)}…`],
    ['null', null, undefined, 'An unexpected error occurred while reading the course file.'],
    [
      'a record with an unknown code',
      { code: 'WHAT', message: '' },
      undefined,
      'An unexpected error occurred while reading the course file.',
    ],
  ])('%s', (_label, error, fileName, sentence) => {
    expect(importErrorMessage(error, fileName ? { fileName } : {})).toBe(sentence);
  });

  it('keeps pointers and function names out of the sentence and in the details', () => {
    const error = new Error(
      'importRise produced an invalid ZOZ document: schema /slides/2/blocks/1/widget/spots: must NOT have fewer than 1 items',
    );
    expect(importErrorMessage(error)).toBe(FAULT);
    expect(importErrorDetails(error)).toBe(
      'Error: importRise produced an invalid ZOZ document: schema /slides/2/blocks/1/widget/spots: must NOT have fewer than 1 items',
    );
    expect(importErrorDetails(new Error('outer', { cause: new TypeError('x is not a function') }))).toBe(
      'Error: outer\ncaused by TypeError: x is not a function',
    );
  });

  it('never throws on hostile records and cause chains', () => {
    const looped: Record<string, unknown> = { message: '' };
    looped.cause = looped;
    expect(importErrorMessage(looped)).toBe('An unexpected error occurred while reading the course file.');
    let deep: unknown = new Error('not a readable zip archive: too short');
    for (let i = 0; i < 9; i++) deep = { message: '', cause: deep };
    // The ninth link is beyond the chain's eight members, so the zip class is not seen.
    expect(importErrorMessage(deep)).toBe('An unexpected error occurred while reading the course file.');
    const throwing = Object.defineProperty({}, 'message', {
      get: () => {
        throw new Error('boom');
      },
    });
    expect(typeof importErrorMessage(throwing)).toBe('string');
  });

  it('shows the clean-up text when a cancellation was replaced by a clean-up error', () => {
    const error = importCleanupError(cancellationError(), ['  busy \n file ', {}], 'a.story');
    expect(importErrorMessage(error)).toBe(
      'Import cancelled. Temporary import files could not be fully removed: busy file The operating system did not allow cleanup.',
    );
    expect(cleanupReason('x'.repeat(400))).toHaveLength(300);
    expect(cleanupWarning([new Error('locked')])).toBe(
      'The project was created, but temporary import files could not be fully removed: locked',
    );
  });

  it('matches the host extraction refusal texts', () => {
    const { cases } = JSON.parse(readFileSync(new URL('./fixtures/host-refusals.json', import.meta.url), 'utf8')) as {
      cases: Array<{ text: string; file: string; expect?: string; class?: string }>;
    };
    for (const c of cases) {
      const sentence = importErrorMessage({ code: 'IMPORT_EXTRACTION_FAILED', message: c.text }, { fileName: c.file });
      if (c.expect) expect(sentence, c.text).toBe(c.expect);
      else expect(sentence, c.text).toMatch(CLASS_OPENINGS[c.class!]!);
    }
  });

  it('writes sizes and validation bugs', () => {
    expect(sizeText(536_870_912)).toBe('512 MB');
    expect(sizeText(4_294_967_296)).toBe('4 GB');
    expect(sizeText(1_610_612_736)).toBe('1.5 GB');
    expect(sizeText(1000)).toBe('1000 bytes');
    expect(new ImporterValidationBugError([{ path: '', message: 'a' }], [{ path: '/x', message: 'b' }]).message).toBe(
      'Importer bug: the imported course failed validation (2 errors): /: a; /x: b',
    );
    expect(new ImporterValidationBugError([], []).message).toBe(
      'Importer bug: the imported course failed validation (0 errors): unknown validation error',
    );
  });
});
