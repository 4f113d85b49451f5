// Whole packages as an LMS imports them: the manifest validates against the
// official schema sets and against the schema files the package carries, the
// controlling documents sit at the root where xsi:schemaLocation points, and
// every reference resolves to an entry under its decoded name.
import { buildSampleCourse, instantiateTemplate, starterTemplate } from '@dunmarrow/ops';
import { DOMParser } from '@xmldom/xmldom';
import { unzipSync, zipSync } from 'fflate';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { collectCourseFontFiles } from '../src/fonts/bundle';
import { nodeFontSource } from '../src/node/font-files';
import { collectPackageAssets } from '../src/package/assets';
import { buildLmsPackage } from '../src/package/builder';
import { packageReferenceProblems } from '../src/package/references';
import { decodePackageHref, encodePackageHref } from '../src/package/uri';
import fixture from './fixtures/quiz-course.json';
import { SCHEMA_ROOT, xmllintProblems } from './helpers/xsd';

const require = createRequire(import.meta.url);
const plex = (weight: number) =>
  new Uint8Array(
    readFileSync(require.resolve(`@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-${weight}-normal.woff2`)),
  );
const SVG = new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>');

// File names an author can give assets: spaces, "%", "#", "?", non-ASCII letters and reserved
// characters. The document holds URI references to them; the reserved characters that a path
// may carry are written as they are, everything else percent-encoded.
const AWKWARD: Array<[string, string]> = [
  ['assets/exit sign.svg', 'assets/exit%20sign.svg'],
  ['assets/100% done.svg', 'assets/100%25%20done.svg'],
  ['assets/#1 tip.svg', 'assets/%231%20tip.svg'],
  ['assets/café Ünïcødé 日本.svg', 'assets/caf%C3%A9%20%C3%9Cn%C3%AFc%C3%B8d%C3%A9%20%E6%97%A5%E6%9C%AC.svg'],
  ["assets/a&b+c,d;e=f@g!$'()*.svg", "assets/a&b+c,d;e=f@g!$'()*.svg"],
  ['assets/[x] {y}.svg', 'assets/%5Bx%5D%20%7By%7D.svg'],
  ['assets/already%20encoded.svg', 'assets/already%2520encoded.svg'],
  ['assets/question?.svg', 'assets/question%3F.svg'],
];

function awkwardCourse(): { doc: any; files: Map<string, Uint8Array> } {
  const doc = structuredClone(fixture) as any;
  doc.id = 'awkward-names';
  // The first keeps the fixture's id: a slide fills a shape with it.
  doc.assets = AWKWARD.map(([, uri], i) => ({
    id: i === 0 ? 'exit-sign' : `awkward-${i}`,
    type: 'image',
    uri,
    mimeType: 'image/svg+xml',
    availability: 'present',
  }));
  return { doc, files: new Map(AWKWARD.map(([name]) => [name, SVG])) };
}

async function courses(): Promise<Array<[string, any, Map<string, Uint8Array>]>> {
  const sample = await buildSampleCourse({ regular: plex(400), bold: plex(700) });
  const starter = instantiateTemplate(starterTemplate().doc, { title: 'Starter' }).doc;
  const awkward = awkwardCourse();
  return [
    ['the sample course', sample.doc, sample.files],
    ['the starter template', starter, new Map()],
    ['a course with awkward asset names', awkward.doc, awkward.files],
  ];
}

const folders: string[] = [];
afterAll(() => {
  for (const f of folders) rmSync(f, { recursive: true, force: true });
});

function unpack(files: Record<string, Uint8Array>): string {
  const folder = mkdtempSync(join(tmpdir(), 'pelmar-unpacked-'));
  folders.push(folder);
  for (const [name, bytes] of Object.entries(files)) {
    if (name.endsWith('/')) continue;
    mkdirSync(dirname(join(folder, name)), { recursive: true });
    writeFileSync(join(folder, name), bytes);
  }
  return folder;
}

const EDITIONS = [
  {
    standard: 'scorm12',
    sets: ['scorm12'],
    folder: 'scorm12edition',
    roots: ['imscp_rootv1p1p2.xsd', 'imsmd_rootv1p2p1.xsd', 'adlcp_rootv1p2.xsd'],
  },
  {
    standard: 'scorm2004',
    sets: ['scorm2004', 'scorm2004-3rd'],
    folder: 'scorm20044thedition',
    roots: ['imscp_v1p1.xsd', 'adlcp_v1p3.xsd', 'adlseq_v1p3.xsd', 'adlnav_v1p3.xsd', 'imsss_v1p0.xsd'],
  },
] as const;

describe('published SCORM packages', async () => {
  const cases = await courses();
  const rows = cases.flatMap(([name, doc, files]) =>
    EDITIONS.map((edition) => [name, edition.standard, doc, files, edition] as const),
  );

  it.each(rows)('%s as %s validates and resolves every reference', async (_name, standard, doc, files, edition) => {
    const assets = await collectPackageAssets(doc, { exists: (p) => files.has(p), readFile: (p) => files.get(p)! });
    const result = buildLmsPackage({
      document: doc,
      assets,
      fontFiles: collectCourseFontFiles(doc, nodeFontSource),
      runtimeScript: new TextEncoder().encode('var DunmarrowRuntime = {};\n'),
      adapterBundle: new TextEncoder().encode('/* adapter */\n'),
      standard,
    });
    const entries = unzipSync(result.zip);
    const manifest = new TextDecoder().decode(entries['imsmanifest.xml']);

    // Against the official sets (SCORM 2004 packages against the 3rd and the 4th edition's).
    for (const set of edition.sets) expect(xmllintProblems(set, manifest), set).toBeNull();
    // Against the schema files the package itself carries, resolved from its unpacked root.
    expect(xmllintProblems(edition.sets[0], manifest, unpack(entries))).toBeNull();

    // The controlling documents are at the root, byte for byte the official ones, and named by xsi:schemaLocation.
    const root = new DOMParser().parseFromString(manifest, 'application/xml').documentElement!;
    const location = root.getAttributeNS('http://www.w3.org/2001/XMLSchema-instance', 'schemaLocation')!.split(/\s+/);
    const pairs = location.flatMap((v, i) => (i % 2 === 0 ? [[v, location[i + 1]]] : []));
    expect(pairs.map(([, file]) => file)).toEqual(edition.roots);
    for (const [ns] of pairs)
      expect(Object.values(root.attributes).some((a: any) => a?.value === ns && a?.name?.startsWith('xmlns'))).toBe(
        true,
      );
    for (const file of edition.roots) {
      expect(new TextDecoder().decode(entries[file]), file).toBe(
        readFileSync(join(SCHEMA_ROOT, edition.folder, file), 'utf8'),
      );
    }

    // Every href names an entry once decoded, and every entry is listed.
    const hrefs = [...manifest.matchAll(/<file href="([^"]*)"\/>/g)].map((m) => m[1]!.replace(/&amp;/g, '&'));
    expect(hrefs.map((h) => decodePackageHref(h))).toEqual(result.files);
    expect(packageReferenceProblems(result.zip)).toEqual([]);
    for (const asset of doc.assets ?? []) {
      if (asset.availability === 'present')
        expect(Object.hasOwn(entries, decodeURIComponent(asset.uri)), asset.uri).toBe(true);
    }
    if (doc.id === 'awkward-names') for (const [name] of AWKWARD) expect(Object.hasOwn(entries, name), name).toBe(true);
  });

  it('gives the sample course a mastery score from its 60 % quiz', async () => {
    const [, doc, files] = cases[0]!;
    const assets = await collectPackageAssets(doc, { exists: (p) => files.has(p), readFile: (p) => files.get(p)! });
    const build = (standard: 'scorm12' | 'scorm2004') =>
      new TextDecoder().decode(
        unzipSync(
          buildLmsPackage({
            document: doc,
            assets,
            fontFiles: new Map(),
            runtimeScript: new Uint8Array(),
            adapterBundle: new Uint8Array(),
            standard,
          }).zip,
        )['imsmanifest.xml'],
      );
    expect(build('scorm12')).toContain('<adlcp:masteryscore>60</adlcp:masteryscore>');
    expect(build('scorm2004')).toContain('<imsss:minNormalizedMeasure>0.6</imsss:minNormalizedMeasure>');
  });
});

describe('package references', () => {
  it.each([
    ['a space', 'exit sign.svg', 'exit%20sign.svg'],
    ['a percent sign', '100%.svg', '100%25.svg'],
    ['an already encoded name', 'exit%20sign.svg', 'exit%2520sign.svg'],
    ['a hash and a question mark', '#1?.svg', '%231%3F.svg'],
    ['non-ASCII letters', 'café/日本.svg', 'caf%C3%A9/%E6%97%A5%E6%9C%AC.svg'],
    ['reserved characters', "a&b+c,d;e=f@g!$'()*.svg", 'a%26b%2Bc%2Cd%3Be%3Df%40g%21%24%27%28%29%2A.svg'],
  ])('encodes %s so that decoding gives the name back', (_n, name, href) => {
    expect(encodePackageHref(name)).toBe(href);
    expect(decodePackageHref(href)).toBe(name);
  });

  it('lists every manifest reference and packaged asset that has no entry', () => {
    const { doc } = awkwardCourse();
    const result = buildLmsPackage({
      document: doc,
      assets: new Map(AWKWARD.map(([, uri]) => [uri, SVG])),
      fontFiles: new Map(),
      runtimeScript: new Uint8Array(),
      adapterBundle: new Uint8Array(),
      standard: 'scorm2004',
    });
    const entries = unzipSync(result.zip);
    delete entries['assets/#1 tip.svg'];
    delete entries['imsss_v1p0.xsd'];
    const manifest = new TextDecoder().decode(entries['imsmanifest.xml']);
    entries['imsmanifest.xml'] = new TextEncoder().encode(
      manifest.replace('<file href="index.html"/>', '<file href="index.html"/>\n<file href="bad%zz"/>'),
    );
    expect(packageReferenceProblems(zipSync(entries))).toEqual([
      'Missing package file: assets/#1 tip.svg',
      'Missing package file: imsss_v1p0.xsd',
      'Unsafe manifest reference: bad%zz',
    ]);
  });
});
