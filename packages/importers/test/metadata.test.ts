import { describe, expect, it } from 'vitest';
import { createHash } from 'node:crypto';
import { fingerprint, readManifestMetadata, readMetaXml, vcardName } from '../src/index.js';
import { memoryReader } from './helpers/memory-reader.js';

describe('meta.xml', () => {
  it('reads the project, author, application and keywords', () => {
    const meta = readMetaXml(
      '\ufeff<meta><project title=" Fire safety " datepublished="2024-05-01T10:00:00" version="3" duration="00:12:00" id="p1" courseid="c1">' +
        '<author name="Ada"/><application name="Articulate Storyline" version="3.80.1"/><keywords>fire; safety,fire | drills</keywords></project></meta>',
    );
    expect(meta).toEqual({
      title: 'Fire safety',
      datePublished: '2024-05-01T10:00:00',
      version: '3',
      durationText: '00:12:00',
      id: 'p1',
      courseId: 'c1',
      author: 'Ada',
      applicationName: 'Articulate Storyline',
      applicationVersion: '3.80.1',
      generator: 'Articulate Storyline 3.80.1',
      keywords: ['fire', 'safety', 'drills'],
    });
  });

  it.each([
    ['<other/>'],
    ['<meta/>'],
    ['not xml <<<'],
    ['<!DOCTYPE meta [<!ENTITY x SYSTEM "file:///etc/passwd">]><meta><project title="&x;"/></meta>'],
  ])('gives the empty result for %j', (text) => {
    const meta = readMetaXml(text);
    expect(meta.title ?? '').not.toContain('root:');
    if (!text.includes('DOCTYPE')) expect(meta).toEqual({});
  });
});

describe('imsmanifest.xml and learning-object metadata', () => {
  const manifest = `<?xml version="1.0"?>
<manifest identifier="pkg-1" version="2" xmlns="http://www.imsglobal.org/xsd/imscp_v1p1">
  <metadata><schema>ADL SCORM</schema><schemaversion>2004 4th Edition</schemaversion><adlcp:location>meta/lom.xml</adlcp:location></metadata>
  <organizations default="org-b">
    <organization identifier="org-a"><title>First</title></organization>
    <organization identifier="org-b"><title>Second</title>
      <item identifier="i1" identifierref="r1"><title>One</title><item identifier="i1a"><title>Nested</title></item></item>
      <item><title>No id</title></item>
    </organization>
  </organizations>
  <resources><resource identifier="r1" adlcp:scormType="SCO" href="index_lms.html"/><resource href="x.html"/></resources>
</manifest>`;
  const lom = `<lom xmlns="http://ltsc.ieee.org/xsd/LOM"><general><title><string language="en">LOM title</string></title><language>en-GB</language>
    <identifier><catalog>URI</catalog><entry>urn:x</entry></identifier><keyword><string>fire</string></keyword><keyword><string>fire</string></keyword></general>
    <lifeCycle><version><string>1.0</string></version>
      <contribute><role><value>publisher</value></role><entity>BEGIN:VCARD
VERSION:3.0
FN;CHARSET=UTF-8:Pub House
END:VCARD</entity><date><dateTime>2024-01-02</dateTime></date></contribute>
      <contribute><role><value>Author</value></role><entity>BEGIN:VCARD
VERSION:3.0
N:Lovelace;Ada
FN:Ada Lovelace
END:VCARD</entity></contribute>
    </lifeCycle></lom>`;

  it('reads the default organisation, items depth-first and fills gaps from the named file', async () => {
    const result = await readManifestMetadata(memoryReader({ 'imsmanifest.xml': manifest, 'meta/lom.xml': lom }));
    expect(result).toMatchObject({
      identifier: 'pkg-1',
      version: '2',
      organizationId: 'org-b',
      organizationTitle: 'Second',
      title: 'Second',
      schema: 'ADL SCORM',
      schemaVersion: '2004 4th Edition',
      language: 'en-GB',
      author: 'Ada Lovelace',
      date: '2024-01-02',
      keywords: ['fire'],
      catalog: [{ catalog: 'URI', entry: 'urn:x' }],
    });
    expect(result.items).toEqual([
      { identifier: 'i1', identifierRef: 'r1', title: 'One', launchHref: 'index_lms.html', scormType: 'sco' },
      { identifier: 'i1a', title: 'Nested' },
    ]);
  });

  it.each([
    ['BEGIN:VCARD\nFN:Grace Hopper\nEND:VCARD', 'Grace Hopper'],
    ['BEGIN:VCARD\nVERSION:3.0\nJust A Name\nEND:VCARD', 'Just A Name'],
    ['', undefined],
  ])('takes the vCard name of %j', (card, name) => {
    expect(vcardName(card)).toBe(name);
  });

  it('gives the empty result for a broken manifest', async () => {
    expect(await readManifestMetadata(memoryReader({ 'imsmanifest.xml': '<notmanifest/>' }))).toEqual({});
    expect(await readManifestMetadata(memoryReader({}))).toEqual({});
  });
});

describe('package fingerprint', () => {
  it('hashes the launch file and generalised script paths', async () => {
    const paths = [
      'index_lms.html',
      'html5/data/js/data.js',
      'html5/data/js/5x7Yh3kP2.js',
      'html5/data/js/slide12.js',
      'html5/data/js/slide13.js',
      'story_content/frame.xml',
      'story_content/other.js',
      'mobile/x.js',
      'story_content/0123456789abcdef01.js',
      'lib/a1b2c3d4-e5f6-7890-abcd-ef1234567890.js',
      'media/a.mp4',
    ];
    const text =
      'launch:index_lms.html\n' +
      [
        'html#/data/js/#x#yh#kp#.js',
        'html#/data/js/data.js',
        'html#/data/js/slide#.js',
        'index_lms.html',
        'lib/*.js',
        'story_content/frame.xml',
      ]
        .sort()
        .map((p) => `${p}\n`)
        .join('');
    const expected = createHash('sha256').update(text).digest('hex').slice(0, 32);
    expect(await fingerprint(paths, 'index_lms.html')).toBe(expected);
    expect(await fingerprint(['media/a.mp4'], null)).toBeUndefined();
  });
});
