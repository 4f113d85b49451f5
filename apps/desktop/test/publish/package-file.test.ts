// Desktop builds stream their package into the host's prepared file: the file holds exactly the
// bytes the in-memory build makes, goes in a few large writes, is hashed by the host, and is
// removed again whenever the build does not end in a package the dialog offers.
import { createHash, randomBytes } from 'node:crypto';
import { unzipSync } from 'fflate';
import { beforeAll, describe, expect, it } from 'vitest';

import { buildAdapterScript, buildClassicRuntime } from '../../../../packages/publisher/src/node/build-scripts';
import { buildModuleRuntime } from '../../../../packages/publisher/src/web/node-runtime';
import fixture from '../../../../packages/publisher/test/fixtures/quiz-course.json';
import { runBuild, type PackageScripts } from '../../src/publish/build';
import { NOT_WRITTEN_WHOLE, packageFileOutput, type PackageFileHost } from '../../src/publish/package-file';

const enc = new TextEncoder();
let scripts: PackageScripts;
const SVG = enc.encode('<svg xmlns="http://www.w3.org/2000/svg"/>');
const FILM = new Uint8Array(randomBytes(20 * 1024 * 1024));
const noFonts = { face: () => null, licence: () => null };
const NOW = new Date(2026, 2, 4, 9, 30, 0);

beforeAll(async () => {
  const classic = enc.encode(await buildClassicRuntime());
  const module = enc.encode(await buildModuleRuntime());
  const adapters = new Map<string, Uint8Array>();
  for (const s of ['scorm12', 'scorm2004', 'xapi', 'cmi5'] as const)
    adapters.set(s, enc.encode(await buildAdapterScript(s)));
  scripts = {
    classicRuntime: async () => classic,
    moduleRuntime: async () => module,
    adapter: async (s) => adapters.get(s)!,
  };
}, 120_000);

/** A course with a large film beside the fixture's picture. */
function filmCourse(): any {
  const doc = structuredClone(fixture) as any;
  doc.assets.push({
    id: 'film',
    type: 'video',
    uri: 'assets/film.mp4',
    mimeType: 'video/mp4',
    availability: 'present',
  });
  return doc;
}

function projectStore(files: Record<string, Uint8Array>) {
  const reads: string[] = [];
  return {
    reads,
    exists: async (p: string) => p in files,
    readFile: async (p: string) => (reads.push(p), files[p]!),
  };
}

/** The host's prepared files kept in memory, with every call it answered. */
function memoryHost(options: { lose?: number } = {}) {
  const files = new Map<string, Uint8Array[]>();
  const writes: number[] = [];
  let next = 0;
  const bytesOf = (path: string) => Buffer.concat(files.get(path) ?? []);
  const host: PackageFileHost = {
    stage: async () => {
      const path = `/cache/pelmar/tmp/dunmarrow-publish-${++next}.zip`;
      files.set(path, []);
      return path;
    },
    open: async () => 7,
    write: async (_rid, bytes) => {
      writes.push(bytes.length);
      files.get([...files.keys()].at(-1)!)!.push(bytes.slice(0, bytes.length - (options.lose ?? 0)));
    },
    close: async () => null,
    digest: async (path) => {
      const bytes = bytesOf(path);
      return { size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') };
    },
    read: async (path) => new Uint8Array(bytesOf(path)),
    remove: async (path) => files.delete(path),
  };
  return { host, files, writes, bytesOf };
}

const build = (document: unknown, store: ReturnType<typeof projectStore>, standard: any, output?: any) =>
  runBuild({
    document,
    store,
    standard,
    activityId: 'https://example.com/courses/safety',
    fonts: noFonts,
    scripts,
    now: NOW,
    output,
    current: () => true,
  });

describe('a package streamed to the prepared file', () => {
  it.each(['scorm12', 'xapi', 'web'] as const)(
    '%s: the file holds the in-memory build byte for byte, hashed by the host, in few large writes',
    async (standard) => {
      const assets = { 'assets/exit sign.svg': SVG, 'assets/film.mp4': FILM };
      const memory = await build(filmCourse(), projectStore(assets), standard);
      const m = memoryHost();
      const store = projectStore(assets);
      const streamed = await build(filmCourse(), store, standard, packageFileOutput(m.host));
      expect(streamed!.check).toEqual({ ok: true, problems: [] });
      const expected = await memory!.zip!.bytes();
      const [path] = [...m.files.keys()];
      expect(m.bytesOf(path!).equals(Buffer.from(expected))).toBe(true);
      expect(streamed!.zip!.size).toBe(expected.length);
      expect(streamed!.sha256).toBe(memory!.sha256);
      expect(streamed!.zip).toMatchObject({ path });
      // Each asset is read once, as the zip writer reaches it.
      expect(store.reads.sort()).toEqual(['assets/exit sign.svg', 'assets/film.mp4']);
      expect(m.writes.length).toBeGreaterThan(1);
      expect(m.writes.length).toBeLessThan(10);
      expect(Object.keys(unzipSync(await streamed!.zip!.bytes()))).toContain('assets/film.mp4');
    },
    120_000,
  );

  it('removes the prepared file when the check refuses the package, the build fails or bytes go missing', async () => {
    // The course names a file the project does not have: the package would be incomplete.
    const refused = memoryHost();
    const missing = await build(
      filmCourse(),
      projectStore({ 'assets/exit sign.svg': SVG }),
      'scorm12',
      packageFileOutput(refused.host),
    );
    expect(missing!.check!.ok).toBe(false);
    expect(missing!.check!.problems).toContain('Missing package file: assets/film.mp4');
    expect(missing!.zip).toBeNull();
    expect(refused.files.size).toBe(0);

    const failing = memoryHost();
    const unreadable = {
      ...projectStore({}),
      exists: async () => true,
      readFile: async () => Promise.reject(new Error('EIO')),
    };
    await expect(build(filmCourse(), unreadable, 'scorm12', packageFileOutput(failing.host))).rejects.toThrow(
      /could not be read: EIO/,
    );
    expect(failing.files.size).toBe(0);

    const short = memoryHost({ lose: 1 });
    const assets = { 'assets/exit sign.svg': SVG, 'assets/film.mp4': FILM };
    await expect(build(filmCourse(), projectStore(assets), 'scorm12', packageFileOutput(short.host))).rejects.toThrow(
      NOT_WRITTEN_WHOLE,
    );
    expect(short.files.size).toBe(0);
  }, 120_000);
});
