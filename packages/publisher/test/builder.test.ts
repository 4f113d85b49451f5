import { unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { collectCourseFontFiles } from '../src/fonts/bundle';
import { nodeFontSource } from '../src/node/font-files';
import { buildLmsPackage, collectPackageEntries, type PackageBuildInput } from '../src/package/builder';
import { readCourseDataScript } from '../src/package/launch';
import { collectPackageAssets } from '../src/package/assets';
import fixture from './fixtures/quiz-course.json';
import { xmllintProblems } from './helpers/xsd';

const text = (s: string) => new TextEncoder().encode(s);
const course = () => structuredClone(fixture) as Record<string, any>;
const SVG = text('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>');

function input(over: Partial<PackageBuildInput> = {}): PackageBuildInput {
  const document = over.document ?? course();
  return {
    document,
    assets: new Map([['assets/exit%20sign.svg', SVG]]),
    fontFiles: collectCourseFontFiles(document, nodeFontSource),
    runtimeScript: text('var DunmarrowRuntime = (function () { return {}; })();\n'),
    adapterBundle: text('(function () { "use strict"; globalThis.DunmarrowScorm12 = {}; })();\n'),
    ...over,
  };
}

function withAsset(uri: string) {
  const doc = course();
  doc.assets[0].uri = uri;
  return doc;
}

describe('LMS package', () => {
  it('carries launch page, scripts, course data, assets, fonts and a valid manifest', () => {
    const result = buildLmsPackage(input());
    const files = unzipSync(result.zip);
    expect(Object.keys(files)).toEqual(result.files);
    expect(result.files.slice(0, 6)).toEqual([
      'adlcp_rootv1p2.xsd',
      'assets/exit sign.svg',
      'course-data.js',
      'course.zoz.json',
      'dunmarrow-fonts/OFL-inter.txt',
      'dunmarrow-fonts/OFL-literata.txt',
    ]);
    expect(result.files.slice(-7)).toEqual([
      'ims_xml.xsd',
      'imscp_rootv1p1p2.xsd',
      'imsmanifest.xml',
      'imsmd_rootv1p2p1.xsd',
      'index.html',
      'runtime.js',
      'scorm12.js',
    ]);
    expect(result.files.filter((f) => f.endsWith('.woff2'))).toHaveLength(16);
    expect(result.warnings).toEqual([]);

    const manifest = new TextDecoder().decode(files['imsmanifest.xml']);
    expect(manifest).toContain('<adlcp:masteryscore>80</adlcp:masteryscore>');
    for (const f of result.files) expect(manifest).toContain(`<file href="${f.replace(' ', '%20')}"/>`);
    expect(xmllintProblems('scorm12', manifest)).toBeNull();

    const doc = course();
    expect(JSON.parse(readCourseDataScript(new TextDecoder().decode(files['course-data.js']))!)).toEqual(doc);
    expect(new TextDecoder().decode(files['course.zoz.json'])).toBe(JSON.stringify(doc, null, 2) + '\n');
    const css = new TextDecoder().decode(files['dunmarrow-fonts/fonts.css']);
    expect(css.split('\n')[0]).toBe(
      '@font-face{font-family:"Inter";font-style:normal;font-weight:400;font-display:swap;src:url("inter-latin-400-normal.woff2") format("woff2");' +
        'unicode-range:U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD}',
    );
    expect(css.trimEnd().split('\n')).toHaveLength(16);
    const page = new TextDecoder().decode(files['index.html']);
    expect(page).toContain('<html lang="en">');
    expect(page).toContain('href="dunmarrow-fonts/fonts.css"');
  });

  it('writes a schema-valid SCORM 2004 package', () => {
    const result = buildLmsPackage(input({ standard: 'scorm2004', adapterBundle: text('/* 2004 */') }));
    const files = unzipSync(result.zip);
    expect(result.files).toContain('scorm2004.js');
    expect(result.files).not.toContain('scorm12.js');
    expect(xmllintProblems('scorm2004', new TextDecoder().decode(files['imsmanifest.xml']))).toBeNull();
  });

  it('is the same bytes for the same input', () => {
    expect(buildLmsPackage(input()).zip).toEqual(buildLmsPackage(input()).zip);
  });

  it.each([
    [
      'a module runtime',
      { runtimeScript: text('const a = 1;\nexport { a as createPlayer };\n') },
      'The runtime must be the classic-script build (runtime.classic.js), not the ES module build.',
    ],
    ['an unknown standard', { standard: 'aicc' as never }, 'Unsupported publish standard: aicc'],
    ['an invalid course', { document: { ...course(), slides: [] } }, 'Cannot publish invalid ZOZ'],
    ['a clock in 2100', { zipDate: new Date(2100, 5, 1) }, 'The package date must be a valid date from 1980 to 2099.'],
    [
      'xAPI without an activity id',
      { standard: 'xapi' },
      'An explicit xAPI activityId is required to generate tincan.xml.',
    ],
    [
      'cmi5 without an activity id',
      { standard: 'cmi5' },
      'An explicit xAPI activityId is required to generate tincan.xml.',
    ],
    [
      'an asset named like a schema file',
      { standard: 'scorm2004', document: withAsset('XML.xsd'), assets: new Map([['XML.xsd', SVG]]) },
      'Package file collision: XML.xsd',
    ],
  ])('refuses %s', (_n, over, message) => {
    expect(() => buildLmsPackage(input(over as Partial<PackageBuildInput>))).toThrow(message);
  });
});

describe('package entries', () => {
  function withAssets(assets: unknown[]) {
    const doc = course();
    doc.assets = assets;
    doc.slides[0].objects = doc.slides[0].objects.slice(0, 1);
    return doc;
  }

  it.each([
    ['index.html', 'Package file collision: index.html'],
    ['Course-Data.js', 'Package file collision: Course-Data.js'],
    ['dunmarrow-fonts/x.woff2', 'Package file collision: dunmarrow-fonts/x.woff2'],
    ['media/a.png/', 'Unsafe package URI: media/a.png/'],
    ['/abs.png', 'Unsafe package URI: /abs.png'],
  ])('refuses the asset URI %s', (uri, message) => {
    const doc = withAssets([{ id: 'a', type: 'image', uri, availability: 'present' }]);
    expect(() => collectPackageEntries(doc, new Map(), new Map())).toThrow(message);
  });

  it('publishes a missing asset whatever address the source recorded, and still checks the others', () => {
    const doc = withAssets([
      { id: 'inline', type: 'image', uri: 'data:image/svg+xml;base64,%20PHN2Zz4=', availability: 'missing' },
      { id: 'web', type: 'image', uri: 'https://x.org/a.png', availability: 'missing' },
    ]);
    const out = collectPackageEntries(doc, new Map(), new Map());
    expect(out.warnings.filter((w) => w.code === 'asset-missing').map((w) => w.path)).toEqual([
      '/assets/0/uri',
      '/assets/1/uri',
    ]);
    expect(out.entries.size).toBe(0);
    const unknown = withAssets([{ id: 'what', type: 'image', uri: 'data:image/png;base64,AA==' }]);
    expect(() => collectPackageEntries(unknown, new Map(), new Map())).toThrow(
      'Unsafe package URI: data:image/png;base64,AA==',
    );
  });

  it('refuses a case-only clash and packages a shared URI once', () => {
    const clash = withAssets([
      { id: 'a', type: 'image', uri: 'media/a.png', availability: 'present' },
      { id: 'b', type: 'image', uri: 'media/A.png', availability: 'present' },
    ]);
    expect(() => collectPackageEntries(clash, new Map(), new Map())).toThrow('Package file collision: media/A.png');
    const shared = withAssets([
      { id: 'a', type: 'image', uri: 'media/a.png', availability: 'present' },
      { id: 'b', type: 'image', uri: 'media/a.png', availability: 'present' },
    ]);
    const out = collectPackageEntries(shared, new Map([['media/a.png', SVG]]), new Map());
    expect([...out.entries.keys()]).toEqual(['media/a.png']);
  });

  it('warns for each availability it cannot package', () => {
    const doc = withAssets([
      { id: 'ext', type: 'image', uri: 'https://example.org/a.png', availability: 'external' },
      {
        id: 'gone',
        type: 'image',
        uri: 'media/gone.png',
        availability: 'present',
        variants: [{ role: 'hiDpi', uri: 'media/gone@2x.png' }],
      },
      { id: 'zip', type: 'image', uri: 'media/in.png', containerUri: 'media/pack.zip', availability: 'bundled' },
      { id: 'miss', type: 'image', uri: 'media/missing.png', availability: 'missing' },
      { id: 'what', type: 'image', uri: 'media/what.png' },
    ]);
    const out = collectPackageEntries(doc, new Map([['media/pack.zip', SVG]]), new Map());
    expect(out.warnings.map((w) => [w.code, w.path])).toEqual([
      ['asset-external', '/assets/0/uri'],
      ['asset-missing', '/assets/1/uri'],
      ['asset-missing', '/assets/1/variants/0/uri'],
      ['asset-bundled-unresolved', '/assets/2'],
      ['asset-missing', '/assets/3/uri'],
      ['asset-availability-unknown', '/assets/4'],
      ['bundled-font-unavailable', '/theme/fonts'],
      ['bundled-font-unavailable', '/theme/fonts'],
    ]);
    expect([...out.entries.keys()]).toEqual(['media/pack.zip']);
    expect(out.fontStylesheet).toBe(false);
  });

  it('leaves out a font whose licence is missing, and the style sheet with it', () => {
    const doc = course();
    doc.theme = { fonts: { major: 'Inter', minor: 'Inter' } };
    const fonts = collectCourseFontFiles(doc, nodeFontSource);
    fonts.delete('OFL-inter.txt');
    const out = collectPackageEntries(doc, new Map([['assets/exit%20sign.svg', SVG]]), fonts);
    expect(out.warnings).toEqual([
      {
        code: 'bundled-font-unavailable',
        path: '/theme/fonts',
        message:
          'The font Inter is included with every course, but its files were not supplied to the publisher, so this package does not carry it. Learners without Inter installed see a similar standard font instead.',
      },
    ]);
    expect([...out.entries.keys()].some((k) => k.startsWith('dunmarrow-fonts/'))).toBe(false);
    expect(out.fontStylesheet).toBe(false);
  });
});

describe('course scripts naming objects', () => {
  function withScripts() {
    const doc = course();
    doc.slides[0].objects[0].scriptName = 'Heading';
    doc.slides[1].objects.push({
      id: 'later',
      type: 'text',
      name: 'Later',
      bounds: { x: 0, y: 0, width: 10, height: 10 },
      text: { plain: 'Later' },
      scriptName: 'OnLesson',
    });
    const run = (code: string) => ({ type: 'executeJavaScript', code });
    doc.slides[0].triggers = [
      {
        id: 't1',
        event: { type: 'timelineStart' },
        actions: [run("course.object('Heading').hide(); course.object(\"Ghost\").show(); course.object('Ghost');")],
      },
      {
        id: 't2',
        event: { type: 'timelineEnd' },
        actions: [{ type: 'delay', durationSeconds: 1 }, run("course.object('OnLesson')")],
      },
      { id: 't3', event: { type: 'timelineEnd' }, actions: [run('course.object(name); course.objectBySourceId("x")')] },
    ];
    doc.actionGroups = [
      { id: 'g1', name: 'Group', actions: [run("course.object('OnLesson'); course.object('Nowhere')")] },
    ];
    return doc;
  }

  it('warns once per missing name, where the script can run', () => {
    const doc = withScripts();
    const out = collectPackageEntries(doc, new Map([['assets/exit%20sign.svg', SVG]]), new Map());
    const found = out.warnings
      .filter((w) => w.code === 'script-unknown-object')
      .map((w) => [w.path, /"([^"]+)"/.exec(w.message)![1]]);
    expect(found).toEqual([
      ['/slides/0/triggers/0/actions/0/code', 'Ghost'],
      ['/slides/0/triggers/1/actions/1/code', 'OnLesson'],
      ['/actionGroups/0/actions/0/code', 'Nowhere'],
    ]);
    expect(out.warnings.find((w) => w.code === 'script-unknown-object')!.message).toBe(
      'The course script asks for the object "Ghost" with course.object, but slide 1 has no object with that script name, so the script stops with an error there. Set the Script name in Design › Advanced, or correct the script.',
    );
  });
});

describe('reading project assets', () => {
  it('tries the URI as written and then percent-decoded', async () => {
    const files = new Map([
      ['assets/exit sign.svg', SVG],
      ['media/b.png', text('b')],
    ]);
    const doc = {
      assets: [
        { uri: 'assets/exit%20sign.svg', availability: 'present' },
        { uri: 'media/b.png', availability: 'present', variants: [{ uri: 'media/none.png' }] },
        { uri: 'media/x.png', containerUri: 'media/b.png', availability: 'bundled' },
        { uri: 'media/skip.png', availability: 'missing' },
      ],
    };
    const store = { exists: (p: string) => files.has(p), readFile: (p: string) => files.get(p)! };
    const out = await collectPackageAssets(doc, store);
    expect([...out.keys()]).toEqual(['assets/exit%20sign.svg', 'media/b.png']);
    const failing = {
      exists: () => true,
      readFile: (): Uint8Array => {
        throw new Error('EIO');
      },
    };
    expect((await collectPackageAssets(doc, failing)).size).toBe(0);
  });

  it('reads course fonts from data addresses and refuses a malformed one', () => {
    const doc = course();
    doc.theme = { fonts: { major: 'Caveat' } };
    const good = collectCourseFontFiles(doc, { face: () => 'data:font/woff2;base64,AAEC', licence: () => 'OFL' });
    expect([...good.keys()]).toEqual([
      'caveat-latin-400-normal.woff2',
      'caveat-latin-700-normal.woff2',
      'caveat-latin-ext-400-normal.woff2',
      'caveat-latin-ext-700-normal.woff2',
      'OFL-caveat.txt',
    ]);
    expect(good.get('caveat-latin-400-normal.woff2')).toEqual(new Uint8Array([0, 1, 2]));
    expect(() => collectCourseFontFiles(doc, { face: () => 'data:font/woff2,AAEC', licence: () => 'OFL' })).toThrow(
      'A bundled font file could not be read.',
    );
  });
});
