// The package checks over real builds of every kind and over hostile zips
// written by Python's zipfile.
import { beforeAll, describe, expect, it } from 'vitest';
import { checkLmsPackage } from '../src/check/lms-check';
import { checkWebPackage } from '../src/check/web-check';
import { RetainedPackage } from '../src/check/retained';
import { checkScorm2004Items } from '../src/check/manifest-checks';
import { CREDENTIAL_PATTERN, OWN_CODE_FILES } from '../src/check/credentials';
import { decodeXmlText, topLevelElements } from '../src/check/xml-text';
import type { PublishStandard } from '../src/types';
import { buildPackage, craftZip, edit, entriesOf, type Entry } from './helpers/packages';

const built: Partial<Record<PublishStandard, Entry[]>> = {};
const base = (standard: PublishStandard) => structuredClone(built[standard]!);
const without = (entries: Entry[], name: string) => entries.filter(([n]) => n !== name);
/** What the check keeps of a zip that streams past it, fed in uneven pieces that split headers. */
function streamed(zip: Uint8Array) {
  const kept = new RetainedPackage();
  for (let at = 0, n = 1; at < zip.length; at += n, n = (n * 7 + 3) % 9001) kept.take(zip.subarray(at, at + n));
  return kept.source();
}
// Every case is also checked as the desktop checks a package it streams to a file: same answer.
const lms = (entries: Entry[], standard?: string) => {
  const zip = craftZip(entries);
  const options = standard === undefined ? {} : { standard };
  const result = checkLmsPackage(zip, options);
  expect(checkLmsPackage(streamed(zip), options)).toEqual(result);
  return result;
};
const web = (zip: Uint8Array) => {
  const result = checkWebPackage(zip);
  expect(checkWebPackage(streamed(zip))).toEqual(result);
  return result;
};

beforeAll(async () => {
  for (const standard of ['scorm12', 'scorm2004', 'xapi', 'cmi5', 'web'] as const)
    built[standard] = entriesOf(await buildPackage(standard));
}, 120_000);

describe('real builds', () => {
  it.each(['scorm12', 'scorm2004', 'xapi', 'cmi5'] as const)(
    'a %s package passes, with and without the standard named',
    (standard) => {
      const zip = craftZip(base(standard));
      expect(checkLmsPackage(zip, { standard })).toEqual({ ok: true, problems: [] });
      expect(checkLmsPackage(zip)).toEqual({ ok: true, problems: [] });
      expect(checkLmsPackage(streamed(zip), { standard })).toEqual({ ok: true, problems: [] });
    },
  );

  it('a web package passes', () => {
    expect(web(craftZip(base('web')))).toEqual({ valid: true, errors: [] });
  });

  it("the publisher's own scripts hold none of the credential texts", () => {
    const own = [...base('xapi'), ...base('cmi5')].filter(([name]) => OWN_CODE_FILES.has(name));
    expect(own.map(([n]) => n).sort()).toEqual([
      'cmi5.js',
      'dunmarrow-fonts/fonts.css',
      'dunmarrow-fonts/fonts.css',
      'runtime.js',
      'runtime.js',
      'xapi.js',
    ]);
    for (const [name, bytes] of own)
      expect([name, CREDENTIAL_PATTERN.exec(new TextDecoder().decode(bytes as Uint8Array))?.[0]]).toEqual([
        name,
        undefined,
      ]);
  });
});

describe('LMS package entries and files', () => {
  it.each<[string, (e: Entry[]) => Entry[], string[]]>([
    [
      'index.html three times',
      (e) => [...e, ['index.html', 'x'], ['index.html', 'y']],
      ['Duplicate package entry: index.html'],
    ],
    ['Index.html beside index.html', (e) => [...e, ['Index.html', 'x']], []],
    ['a folder entry', (e) => [['assets/', ''], ...e], []],
    ['__proto__', (e) => [...e, ['__proto__', '{}']], ['Unsupported package entry: __proto__']],
    ['../x', (e) => [...e, ['../x', 'x']], ['Unsafe package entry: ../x']],
    ['an absolute name', (e) => [...e, ['/etc/x', 'x']], ['Unsafe package entry: /etc/x']],
    ['a backslash name', (e) => [...e, ['assets\\x.js', 'x']], ['Unsafe package entry: assets\\x.js']],
    [
      'a player folder of another tool',
      (e) => [...e, ['story_content/user.js', 'x']],
      ['Forbidden package entry: story_content/user.js'],
    ],
    [
      'a Captivate project',
      (e) => [...e, ['source/Course.CPTX', 'x']],
      ['Forbidden package entry: source/Course.CPTX'],
    ],
    ['no manifest', (e) => without(e, 'imsmanifest.xml'), ['Missing package file: imsmanifest.xml']],
    ['no runtime', (e) => without(e, 'runtime.js'), ['Missing package file: runtime.js']],
    ['a missing asset', (e) => without(e, 'assets/exit sign.svg'), ['Missing package file: assets/exit sign.svg']],
    [
      'course data unlike the course',
      (e) => edit(e, 'course-data.js', (t) => t.replace('Welcome to workplace safety', 'Welcome')),
      ['Launch course data does not match course.zoz.json'],
    ],
    ['a course that is no JSON', (e) => edit(e, 'course.zoz.json', () => '{'), ['Invalid course JSON']],
    [
      'an invalid course',
      (e) => edit(e, 'course.zoz.json', (t) => JSON.stringify({ ...JSON.parse(t), slides: 3 })),
      ['Invalid ZOZ document'],
    ],
  ])('SCORM 1.2 with %s', (_name, change, problems) => {
    expect(lms(change(base('scorm12'))).problems).toEqual(problems);
  });

  it('answers an unreadable zip and an unknown standard alone', () => {
    expect(checkLmsPackage(new TextEncoder().encode('PK not a zip'))).toEqual({
      ok: false,
      problems: ['Invalid ZIP archive'],
    });
    expect(checkLmsPackage(craftZip(base('scorm12')), { standard: 'aicc' }).problems).toEqual([
      'Unsupported publish standard: aicc',
    ]);
  });
});

describe('manifests', () => {
  const manifest = (standard: PublishStandard, name: string, change: (t: string) => string, named = standard) =>
    lms(edit(base(standard), name, change), named).problems;

  it.each<[PublishStandard, string, (t: string) => string, string[]]>([
    [
      'cmi5',
      'cmi5.xml',
      (t) => t.replace('<courseStructure', '<!DOCTYPE x [<!ENTITY a "b">]><courseStructure'),
      ['cmi5 DTD/entity declarations are forbidden'],
    ],
    ['cmi5', 'cmi5.xml', (t) => t.replace('CourseStructure.xsd', 'Other.xsd'), ['Invalid cmi5.xml root']],
    [
      'cmi5',
      'cmi5.xml',
      (t) => t.replace(/<au [\s\S]*<\/au>/, (au) => au + au),
      ['cmi5.xml must declare exactly one assignable unit (au)'],
    ],
    [
      'cmi5',
      'cmi5.xml',
      (t) => t.replace(/<course [\s\S]*?<\/course>/, (c) => c + c),
      ['cmi5.xml must declare exactly one course'],
    ],
    [
      'cmi5',
      'cmi5.xml',
      (t) => t.replace(/moveOn="[^"]*"/, 'moveOn="Whenever"'),
      ['cmi5.xml au must declare a valid moveOn attribute'],
    ],
    [
      'cmi5',
      'cmi5.xml',
      (t) => t.replace(/moveOn="[^"]*"/, 'moveOn="Passed" moveOn="Passed"'),
      ['cmi5.xml au must declare a valid moveOn attribute'],
    ],
    [
      'cmi5',
      'cmi5.xml',
      (t) => t.replace('<url>index.html</url>', '<url>start.html</url>'),
      ['Missing package file: start.html'],
    ],
    [
      'cmi5',
      'cmi5.xml',
      (t) => t.replace('<url>index.html</url>', '<url>../index.html</url>'),
      ['Unsafe cmi5.xml url reference'],
    ],
    ['cmi5', 'cmi5.xml', (t) => t.replace(/(<au id=")/, '$1&foo;'), ['Invalid cmi5.xml au attributes']],
    [
      'cmi5',
      'cmi5.xml',
      (t) => t.replace(/(<au[^>]*>)\s*<title>[\s\S]*?<\/title>/, '$1'),
      ['cmi5.xml au must contain title, description, then url (required by the cmi5 CourseStructure.xsd)'],
    ],
    [
      'xapi',
      'tincan.xml',
      (t) => t.replace('<tincan', '<!ENTITY x "y"><tincan'),
      ['Tincan DTD/entity declarations are forbidden'],
    ],
    ['xapi', 'tincan.xml', (t) => t.replace('tincan.xsd', 'other.xsd'), ['Invalid tincan.xml root']],
    [
      'xapi',
      'tincan.xml',
      (t) => t.replace(/type="[^"]*"/, 'type="http://adlnet.gov/expapi/activities/module"'),
      ['tincan.xml activity must have course type http://adlnet.gov/expapi/activities/course'],
    ],
    [
      'xapi',
      'tincan.xml',
      (t) => t.replace(/<launch[^>]*>index.html<\/launch>/, '<launch>index.html&#0;</launch>'),
      ['Unsafe tincan.xml launch reference'],
    ],
    [
      'xapi',
      'tincan.xml',
      (t) => t.replace(/<launch[^>]*>index.html<\/launch>/, ''),
      ['tincan.xml activity must declare one launch element'],
    ],
    [
      'scorm12',
      'imsmanifest.xml',
      (t) => t.replace('<manifest', '<!DOCTYPE manifest><manifest'),
      ['Manifest DTD/entity declarations are forbidden'],
    ],
    [
      'scorm12',
      'imsmanifest.xml',
      (t) => t.replace(/<manifest\b/, '<other').replace('</manifest>', '</other>'),
      ['Invalid manifest root'],
    ],
    [
      'scorm12',
      'imsmanifest.xml',
      (t) => t.replace('href="index.html"', 'href="../index.html"'),
      ['Unsafe manifest reference'],
    ],
    [
      'scorm12',
      'imsmanifest.xml',
      (t) => t.replace('<file href="course.zoz.json"/>', '<file href="gone.json"/>'),
      ['Missing package file: gone.json'],
    ],
    [
      'scorm2004',
      'imsmanifest.xml',
      (t) => t.replace('2004 4th Edition', '2004 3rd Edition'),
      ['Invalid SCORM 2004 schemaversion (expected 2004 4th Edition)'],
    ],
    [
      'scorm2004',
      'imsmanifest.xml',
      (t) => t.replace(/ xmlns:imsss="[^"]*"/, ''),
      ['Missing SCORM 2004 4th Edition namespace: imsss'],
    ],
    [
      'scorm2004',
      'imsmanifest.xml',
      (t) => t.replace('completionSetByContent="true"', 'completionSetByContent="1"'),
      [],
    ],
  ])('%s: %s changed', (standard, name, change, problems) => {
    expect(manifest(standard, name, change)).toEqual(problems);
  });

  it('cmi5 without its manifest still has its files searched', () => {
    const entries = without(
      edit(
        edit(base('cmi5'), 'course.zoz.json', (t) =>
          t.replace('Know your nearest exit.', 'endpoint=https://lrs.example/x'),
        ),
        'course-data.js',
        (t) => t.replace('Know your nearest exit.', 'endpoint=https://lrs.example/x'),
      ),
      'cmi5.xml',
    );
    expect(lms(entries).problems).toEqual([
      'Missing package file: cmi5.xml',
      'Forbidden credential or endpoint string in package file: course-data.js',
      'Forbidden credential or endpoint string in package file: course.zoz.json',
    ]);
  });

  it('checks the delivery controls of every SCO item', () => {
    const item = (seq: string) =>
      `<item identifier="i" identifierref="r"><title>T</title><imsss:sequencing>${seq}</imsss:sequencing></item>`;
    const good =
      '<imsss:controlMode flow="true"/><imsss:deliveryControls completionSetByContent="true" objectiveSetByContent="1"/>';
    const problem =
      'SCORM 2004 SCO item must declare <imsss:deliveryControls completionSetByContent="true" objectiveSetByContent="true"/> as the last IMS SS element of its imsss:sequencing';
    expect(checkScorm2004Items(item(good))).toEqual([]);
    expect(
      checkScorm2004Items(
        item('<imsss:deliveryControls completionSetByContent="true" objectiveSetByContent="true"/><imsss:objectives/>'),
      ),
    ).toEqual([problem]);
    expect(
      checkScorm2004Items(
        item('<imsss:deliveryControls completionSetByContent="false" objectiveSetByContent="true"/>'),
      ),
    ).toEqual([problem]);
    expect(checkScorm2004Items(item(good + good))).toEqual([problem]);
    expect(checkScorm2004Items('<item identifier="a"><title>x</title></item>')).toEqual([
      'Missing SCORM 2004 SCO item (an item with identifierref)',
    ]);
  });

  it('reads XML text by the strict rules', () => {
    expect(decodeXmlText('a &amp; &lt;b&gt; &#65;&#x42; &quot;&apos;')).toBe('a & <b> AB "\'');
    for (const bad of ['&foo;', '& x', '&#0;', '&#xD800;', '&#x110000;'])
      expect(() => decodeXmlText(bad)).toThrow(/Invalid XML/);
    expect(topLevelElements('<a><b/></a><x:c/>text<d></d>')).toEqual(['a', 'c', 'd']);
  });
});

describe('credentials in xAPI packages', () => {
  const withSlideText = (standard: PublishStandard, text: string) => {
    const replace = (t: string) => t.split('Know your nearest exit.').join(text);
    return edit(edit(base(standard), 'course.zoz.json', replace), 'course-data.js', (t) =>
      t.split('Know your nearest exit.').join(JSON.stringify(JSON.stringify(text)).slice(3, -3)),
    );
  };
  const refused = (name: string) => `Forbidden credential or endpoint string in package file: ${name}`;
  const both = [refused('course-data.js'), refused('course.zoz.json')];

  it.each([
    ['endpoint=https://lrs.example/xapi', both],
    ['see fetch=https%3A%2F%2Flms.example%2Ftoken', both],
    ['auth=Basic%20dXNlcjpwYXNz', both],
    ['Authorization: Bearer abc', both],
    ['token Basic dXNlcjpwYXNzd29yZA==', both],
    ['Bearer 9f8e7d6c5b4a3f2e1d0c', both],
    ['Basic rules apply to every exit.', []],
    ['Bearer bonds are not allowed.', []],
    ['Prior Authorization is needed.', []],
    ['Set auth= in your notes.', []],
    ['Bearer abcdefghijklmnopqrstu has no digits.', []],
  ])('slide text %j', (text, problems) => {
    expect(lms(withSlideText('xapi', text)).problems).toEqual(problems);
    expect(lms(withSlideText('cmi5', text)).problems).toEqual(problems);
  });

  it('searches HTML interactions and captions, never binary media', () => {
    const entries: Entry[] = [
      ...base('xapi'),
      ['assets/widget.html', '<script>fetch(u, { headers: { "Authorization": "Basic dXNlcjpwYXNz" } })</script>'],
      ['assets/captions.vtt', 'WEBVTT\n\n00:00.000 --> 00:01.000\nendpoint=https://lrs.example/xapi\n'],
      ['assets/photo.png', 'endpoint=https://lrs.example/xapi auth=Basic abc'],
    ];
    expect(lms(entries).problems).toEqual([refused('assets/widget.html'), refused('assets/captions.vtt')]);
    expect(lms(withSlideText('scorm12', 'endpoint=https://lrs.example/xapi')).problems).toEqual([]);
  });
});

describe('web packages', () => {
  it.each<[string, (e: Entry[]) => Entry[], string[]]>([
    ['Index.html beside index.html', (e) => [...e, ['Index.html', 'x']], ['Duplicate package entry: Index.html']],
    ['a folder entry', (e) => [['assets/', ''], ...e], ['Unsafe package entry: assets/']],
    ['__proto__', (e) => [...e, ['__proto__', '{}']], ['Unsupported package entry: __proto__']],
    ['cmi5.js', (e) => [...e, ['cmi5.js', '']], ['A plain web package must not include LMS adapters or manifests.']],
    [
      'CMI5.XML',
      (e) => [...e, ['CMI5.XML', '<x/>']],
      ['A plain web package must not include LMS adapters or manifests.'],
    ],
    ['an empty runtime', (e) => edit(e, 'runtime.js', () => ''), ['Missing web package file: runtime.js']],
    ['a missing asset', (e) => without(e, 'assets/exit sign.svg'), ['Missing package file: assets/exit sign.svg']],
    [
      'launch data unlike the course',
      (e) => edit(e, 'index.html', (t) => t.replace('Welcome to workplace safety', 'Welcome')),
      ['Embedded launch ZOZ does not match course.zoz.json.'],
    ],
    [
      'no launch data',
      (e) => edit(e, 'index.html', (t) => t.replace(/<script id="course-data"[\s\S]*?<\/script>/, '')),
      ['Web launch data is missing.'],
    ],
    ['an invalid course', (e) => edit(e, 'course.zoz.json', () => '[]'), ['Invalid packaged ZOZ document.']],
  ])('%s', (_name, change, errors) => {
    expect(web(craftZip(change(base('web'))))).toEqual({ valid: errors.length === 0, errors });
  });

  it('answers an unreadable zip with one sentence', () => {
    expect(checkWebPackage(new Uint8Array([1, 2, 3]))).toEqual({
      valid: false,
      errors: ['The web package could not be read safely.'],
    });
  });
});
