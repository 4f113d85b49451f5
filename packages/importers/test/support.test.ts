import { describe, expect, it } from 'vitest';
import {
  buildOmissions,
  checkLink,
  collectMediaBytes,
  extensionFor,
  findPlayerInternals,
  imageSize,
  InvalidImportedDocumentError,
  mediaKind,
  normalizeColor,
  OmissionCollector,
  pointerTo,
  pxToPt,
  sniffMime,
  uniqueMediaUri,
} from '../src/index.js';

const b = (...values: Array<number | string>) =>
  Uint8Array.from(values.flatMap((v) => (typeof v === 'string' ? [...v].map((c) => c.charCodeAt(0)) : [v])));
const pad = (bytes: Uint8Array, n = 32) => {
  const out = new Uint8Array(Math.max(n, bytes.length));
  out.set(bytes);
  return out;
};

describe('checkLink', () => {
  it.each([
    ['', { ok: false, reason: 'empty' }],
    [
      'JaVaScRiPt:x',
      { ok: false, reason: 'script', message: 'The link runs a "javascript:" address instead of opening a page.' },
    ],
    [' vbscript:x', { ok: false, reason: 'script' }],
    ['data:text/html,<b>', { ok: false, reason: 'script' }],
    ['\\\\server\\share', { ok: false, reason: 'localFile' }],
    [
      'C:\\x',
      {
        ok: false,
        reason: 'localFile',
        message: "The link points to a file on the author's computer (C:\\x), which learners cannot open.",
      },
    ],
    ['C:', { ok: false, reason: 'localFile' }],
    ['file:///etc/passwd', { ok: false, reason: 'localFile' }],
    ['https://x.test/a\ud800b', { ok: false, reason: 'malformed' }],
    ['https://x.test/a b', { ok: true, url: 'https://x.test/a%20b', encoded: true }],
    ['https://x.test/p#a#b', { ok: true, url: 'https://x.test/p#a%23b', encoded: true }],
    ['https://x.test/%zz%41', { ok: true, url: 'https://x.test/%25zz%41', encoded: true }],
    ['https://x.test/é😀', { ok: true, url: 'https://x.test/%C3%A9%F0%9F%98%80', encoded: true }],
    ['mailto:a@b.test', { ok: true, url: 'mailto:a@b.test', encoded: false }],
  ])('%j', (link, expected) => {
    expect(checkLink(link)).toMatchObject(expected);
  });

  it('normalises colours and units', () => {
    expect(normalizeColor('#a1b2c3')).toBe('#A1B2C3');
    expect(normalizeColor('a1b2c3ff')).toBe('#A1B2C3');
    expect(normalizeColor('#abc')).toBeUndefined();
    expect(pxToPt(13)).toBe(9.75);
    expect(pxToPt(1)).toBe(0.75);
  });
});

describe('media sniffing and sizes', () => {
  const png = pad(b(137, 'PNG', 13, 10, 26, 10, 0, 0, 0, 13, 'IHDR', 0, 0, 1, 0, 0, 0, 0, 200));
  it.each([
    [png, 'image/png'],
    [pad(b(0xff, 0xd8, 0xff, 0xe0)), 'image/jpeg'],
    [pad(b('GIF89a')), 'image/gif'],
    [pad(b('RIFF', 0, 0, 0, 0, 'WEBP')), 'image/webp'],
    [pad(b('RIFF', 0, 0, 0, 0, 'WAVE')), 'audio/wav'],
    [pad(b(0, 0, 0, 0, 'ftypM4A ')), 'audio/mp4'],
    [pad(b(0, 0, 0, 0, 'ftypisom')), 'video/mp4'],
    [pad(b('ID3')), 'audio/mpeg'],
    [pad(b(255, 0xfb)), 'audio/mpeg'],
    [pad(b('OggS')), 'audio/ogg'],
    [pad(b('PK', 3, 4)), 'application/zip'],
    [b('<?xml version="1.0"?><!-- c --><svg width="1"/>'), 'image/svg+xml'],
    [b('  <!-- a --><!DOCTYPE svg PUBLIC "x"><svg>'), 'image/svg+xml'],
    [b('<svgx>not really</svgx>'), 'application/octet-stream'],
    [b(137, 'PNG', 0, 0, 0, 0, 0, 0, 0), 'application/octet-stream'],
  ])('sniffs %#', (bytes, mime) => {
    expect(sniffMime(bytes)).toBe(mime);
  });

  it('maps types to extensions and kinds', () => {
    expect(extensionFor('image/jpeg')).toBe('.jpg');
    expect(extensionFor('toString')).toBeUndefined();
    expect(mediaKind('video/mp4')).toBe('video');
    expect(mediaKind('application/zip')).toBeUndefined();
  });

  it.each([
    ['a PNG', png, 'image/png', { width: 256, height: 200 }],
    ['a 20-byte PNG', png.subarray(0, 20), 'image/png', undefined],
    ['a GIF', pad(b('GIF89a', 10, 0, 20, 0)), 'image/gif', { width: 10, height: 20 }],
    [
      'a JPEG',
      pad(b(0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc0, 0, 17, 8, 0, 50, 0, 100), 40),
      'image/jpeg',
      { width: 100, height: 50 },
    ],
    ['a JPEG with segment length 0', pad(b(0xff, 0xd8, 0xff, 0xe0, 0, 0), 40), 'image/jpeg', undefined],
    ['a JPEG with segment length 1', pad(b(0xff, 0xd8, 0xff, 0xe0, 0, 1), 40), 'image/jpeg', undefined],
    ['a JPEG cut mid-segment', b(0xff, 0xd8, 0xff, 0xe0, 0, 200, 1, 2, 3, 4, 5, 6, 7), 'image/jpeg', undefined],
    ['a JPEG whose first marker is not FF', pad(b(0xff, 0xd8, 0x00, 0xc0), 40), 'image/jpeg', undefined],
    ['an SVG with px sizes', b('<svg width="10px" height="20">'), 'image/svg+xml', { width: 10, height: 20 }],
    ['an SVG with a view box', b('<svg viewBox="0 0 30 40">'), 'image/svg+xml', { width: 30, height: 40 }],
    ['an SVG with width 1e400', b('<svg width="1e400" height="5">'), 'image/svg+xml', undefined],
  ])('reads the size of %s', (_label, bytes, mime, size) => {
    expect(imageSize(bytes, mime)).toEqual(size);
  });
});

describe('media identity', () => {
  const one = b('one');
  const two = b('two');
  it('keeps one URI per file', () => {
    expect(uniqueMediaUri('media/a.png', 'x', one, [])).toBe('media/a.png');
    expect(uniqueMediaUri('media/a.png', 'x', one, [{ uri: 'MEDIA/A.png', bytes: one }])).toBe('MEDIA/A.png');
    expect(uniqueMediaUri('media/a.png', 'img 1', two, [{ uri: 'media/a.png', bytes: one }])).toBe(
      'assets/img%201/a.png',
    );
    expect(() =>
      uniqueMediaUri('media/a.png', 'i', two, [
        { uri: 'media/a.png', bytes: one },
        { uri: 'assets/i/a.png', bytes: one },
      ]),
    ).toThrow('Conflicting native source media identity.');
    expect(() =>
      collectMediaBytes([
        { uri: 'a', bytes: one },
        { uri: 'a', bytes: two },
      ]),
    ).toThrow('Native media has conflicting bytes for the same ZOZ URI.');
    expect(
      collectMediaBytes([
        { uri: 'a', bytes: one },
        { uri: 'a', bytes: b('one') },
      ]).size,
    ).toBe(1);
  });
});

describe('findPlayerInternals', () => {
  it('lists each internal once and leaves the variable calls alone', () => {
    const script = `var p = GetPlayer(); DS.appState; _player.x; cp.vm.getVariableValue('a'); cp.vm.setVariableValue('a',1);
      cp.movie.play(); cp.movie.play(); cpAPIInterface.getVariableValue('x'); cpAPIInterface.next();
      document.querySelector("#slide .slide-object"); var story_content = 1;`;
    expect(findPlayerInternals(script)).toEqual([
      'DS.',
      '_player.',
      'cp.movie.play',
      'cpAPIInterface.next',
      '#slide',
      '.slide-object',
      'story_content',
    ]);
    expect(findPlayerInternals('player.GetVar("x")')).toEqual([]);
  });
});

describe('omission collector', () => {
  it('refuses programming faults', () => {
    const c = new OmissionCollector();
    expect(() => c.add('odd' as 'lossy', { message: 'm' })).toThrow('unknown omission reason "odd"');
    expect(() => c.lossy({ message: 'm', aspect: 'colour' as 'content' })).toThrow('unknown omission aspect "colour"');
    expect(() => c.lossy({ message: '' })).toThrow('an omission needs a message');
    expect(() => c.lossy({ message: 'm', path: 'slides/0' })).toThrow(
      'omission path "slides/0" is not a JSON Pointer; build it with pointerTo',
    );
    c.lossy({ message: 'ok', path: pointerTo('slides', 5) });
    expect(() => c.finalize({ slides: [] } as { omissions?: never[]; slides: unknown[] })).toThrow(
      'omission paths do not resolve in the document: /slides/5',
    );
  });

  it('converts legacy issues and appends after existing omissions', () => {
    const c = new OmissionCollector();
    c.legacy('info', 'classic.playback', 'just so');
    c.legacy('manual', 'classic.zero-size', 'Zero size', { path: '' });
    c.legacy('warning', 'media.something', 'Media odd');
    const doc = c.finalize({ omissions: [{ reason: 'lossy', message: 'first' }] } as never) as { omissions: unknown[] };
    expect(c.notes).toEqual([{ code: 'classic.playback', message: 'just so' }]);
    expect(doc.omissions).toEqual([
      { reason: 'lossy', message: 'first' },
      { path: '', reason: 'unsupported', aspect: 'layout', message: 'Zero size [classic.zero-size]' },
      { reason: 'lossy', aspect: 'media', message: 'Media odd [media.something]' },
    ]);
  });

  it('merges issues with collected omissions by slide, aspect, source and message', () => {
    const document = {
      slides: [{ id: 's-a', objects: [{ id: 'o1' }] }, { id: 's-b' }],
      questions: [{ answerKeyStatus: 'unresolved' }, { answerKeyStatus: 'unresolved' }],
    };
    const result = buildOmissions(
      document,
      [
        { path: '/slides/s-a/objects/0', reason: 'lossy', aspect: 'layout', message: 'Box split' } as never,
        { path: '/questions/1', reason: 'ambiguous', aspect: 'assessment', message: 'Key?' } as never,
      ],
      [
        { severity: 'warn', code: 'layout.split', message: 'Box split', source: { id: '9', type: '30' } },
        { severity: 'warn', code: 'layout.split', message: 'Box split' },
        { severity: 'info', code: 'classic.playback', message: 'ignored' },
        { severity: 'manual', code: 'classic.mouse-pointer', message: 'Pointer' },
      ],
      (issue) => (issue.code === 'classic.mouse-pointer' ? '/slides/s-b/objects/3' : '/slides/s-a/objects/0'),
    );
    expect(result).toEqual([
      { path: '/slides/0/objects/0', reason: 'lossy', aspect: 'layout', message: 'Box split [layout.split]' },
      { path: '/questions/1', reason: 'ambiguous', aspect: 'assessment', message: 'Key?' },
      {
        path: '/slides/0/objects/0',
        sourceRef: { id: '9', kind: 'class-30', part: 'objects/objects.cpo' },
        reason: 'lossy',
        aspect: 'layout',
        message: 'Box split [layout.split]',
      },
      { path: '/slides/1', reason: 'unsupported', aspect: 'content', message: 'Pointer [classic.mouse-pointer]' },
      {
        path: '/questions/0',
        reason: 'unverified',
        aspect: 'assessment',
        message: 'Question answer key could not be verified.',
      },
    ]);
  });
});

describe('InvalidImportedDocumentError', () => {
  const doc = { slides: [{ objects: [{ name: 'Logo', states: [{}] }] }] };
  it.each([
    [
      [{ path: '/slides/0/objects/0/linkUrl', message: 'must match format "uri"' }],
      [],
      'it has a link address that is not a valid web address on slide 1 ("Logo")',
    ],
    [
      [
        { path: '/slides/0', message: 'must match exactly one schema in oneOf' },
        { path: '/slides/0/objects/0/states/0/opacity', message: 'must be <= 1' },
      ],
      [],
      'it has a "opacity" value the course format does not accept on slide 1 ("Logo")',
    ],
    [
      [{ path: '/theme/createdAt', message: 'must match format "date-time"' }],
      [],
      'it has a "createdAt" value in the wrong format in the course settings',
    ],
    [
      [],
      [{ path: '', message: 'ids must be unique' }],
      'it has data the course format does not accept in the course settings',
    ],
  ])('summarises %#', (schema, semantic, middle) => {
    const error = new InvalidImportedDocumentError('importCpt', schema, semantic, doc);
    expect(error.summary).toBe(
      `The course could not be imported because ${middle}. This is a bug in the importer; the details list what was wrong.`,
    );
    expect(error.details).toHaveLength(schema.length + semantic.length);
  });
  it('falls back when nothing can be singled out', () => {
    expect(new InvalidImportedDocumentError('x', [], []).summary).toBe(
      'The course could not be imported because the imported document is not valid. This is a bug in the importer.',
    );
  });
});
