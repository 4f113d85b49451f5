// The publish command as a user runs it: its built bundle in a child process,
// as an ordinary user who can write neither the program's folders nor
// node_modules (when the tests run as root, as the "nobody" user).
import { execFileSync, spawnSync } from 'node:child_process';
import {
  chmodSync,
  chownSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { unzipSync } from 'fflate';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { main } from '../src/node/cli';
import fixture from './fixtures/quiz-course.json';

const PACKAGE = resolve(import.meta.dirname, '..');
const BIN = join(PACKAGE, 'bin/publish.mjs');
const ROOT = process.getuid?.() === 0;
const NOBODY = 65534;
const SVG = '<svg xmlns="http://www.w3.org/2000/svg"/>';

let work: string;
beforeAll(() => {
  execFileSync('npx', ['vite', 'build', '--config', 'cli/vite.config.ts'], {
    cwd: PACKAGE,
    stdio: 'pipe',
    env: { ...process.env, VITE_CONFIG_NATIVE_IGNORE_WARNING: 'true' },
  });
  work = mkdtempSync(join(tmpdir(), 'pelmar-publish-'));
  chmodSync(work, 0o755);
});
afterAll(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

/** A project folder and an output folder the user running the command owns. */
function project(
  name: string,
  course: unknown = fixture,
  files: Record<string, string> = { 'assets/exit sign.svg': SVG },
) {
  const dir = join(work, name);
  mkdirSync(join(dir, 'out'), { recursive: true });
  if (course !== null)
    writeFileSync(join(dir, 'course.zoz.json'), typeof course === 'string' ? course : JSON.stringify(course));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(join(dir, path, '..'), { recursive: true });
    writeFileSync(join(dir, path), text);
  }
  if (ROOT) chownSync(join(dir, 'out'), NOBODY, NOBODY);
  return dir;
}

function publish(cwd: string, args: string[]) {
  const command = ROOT ? 'setpriv' : process.execPath;
  const argv = ROOT
    ? ['--reuid', String(NOBODY), '--regid', String(NOBODY), '--clear-groups', process.execPath, BIN, ...args]
    : [BIN, ...args];
  const run = spawnSync(command, argv, {
    cwd,
    encoding: 'utf8',
    env: { PATH: process.env.PATH, HOME: join(work, 'home') },
  });
  const lines = (text: string) => text.split('\n').filter((l) => l !== '');
  return { code: run.status, out: lines(run.stdout), err: lines(run.stderr) };
}

function invalidCourse() {
  const doc = structuredClone(fixture) as any;
  for (let i = 0; i < 7; i++)
    doc.assets.push({ id: `bad-${i}`, type: 'image', uri: `assets/b${i}.svg`, availability: 'sometimes' });
  return doc;
}

describe('publish command', () => {
  it.each(['scorm12', 'scorm2004'])('builds a %s package from a project folder, from its bundle', (standard) => {
    const dir = project(`ok-${standard}`);
    const { code, out, err } = publish(dir, ['course.zoz.json', '--standard', standard, '-o', 'out/course.zip']);
    expect(err).toEqual([]);
    expect(code).toBe(0);
    expect(out[0]).toMatch(/^Wrote out\/course\.zip \(\d+ files, \d+ bytes\)\.$/);
    expect(readdirSync(join(dir, 'out'))).toEqual(['course.zip']);
    const files = unzipSync(new Uint8Array(readFileSync(join(dir, 'out/course.zip'))));
    expect(Object.keys(files)).toContain('assets/exit sign.svg');
    expect(Object.keys(files)).toContain(standard === 'scorm12' ? 'imscp_rootv1p1p2.xsd' : 'imscp_v1p1.xsd');
    expect(new TextDecoder().decode(files['runtime.js']!)).toContain('var DunmarrowRuntime');
    expect(new TextDecoder().decode(files[`${standard}.js`]!)).toContain(
      `globalThis.${standard === 'scorm12' ? 'DunmarrowScorm12' : 'DunmarrowScorm2004'}`,
    );
  });

  // One sentence on stderr, exit 1, and nothing new in the output folder.
  it.each([
    [
      'invalid JSON',
      () => project('json', '{"id": '),
      'out/c.zip',
      /^The course file course\.zoz\.json could not be read as JSON: .+/,
    ],
    [
      'a course that fails validation',
      () => project('invalid', invalidCourse()),
      'out/c.zip',
      /^The course course\.zoz\.json cannot be published because it is not valid: \/assets\/1\/availability: must be equal to one of the allowed values .*; \/assets\/5\/availability: [^;]*; and 2 more problems\.$/,
    ],
    [
      'a missing course file',
      () => project('no-course', null),
      'out/c.zip',
      /^The course file course\.zoz\.json does not exist\.$/,
    ],
    [
      'a missing asset file',
      () => project('no-asset', fixture, {}),
      'out/c.zip',
      /^The package was not written because it would be incomplete: Missing package file: assets\/exit sign\.svg\.$/,
    ],
    [
      'an output path that is a folder',
      () => {
        const dir = project('folder-out');
        mkdirSync(join(dir, 'out/c.zip'));
        return dir;
      },
      'out/c.zip',
      /^The output path .*\/folder-out\/out\/c\.zip is a folder\. Name the package file with -o, for example -o .*\/out\/c\.zip\/course\.zip\.$/,
    ],
    [
      'a missing output folder',
      () => project('no-out'),
      'nowhere/c.zip',
      /^The output folder .*\/no-out\/nowhere does not exist\. Create it first or choose another -o path\.$/,
    ],
    [
      'a read-only output folder',
      () => {
        const dir = project('read-only');
        if (ROOT) chownSync(join(dir, 'out'), 0, 0);
        chmodSync(join(dir, 'out'), 0o555);
        return dir;
      },
      'out/c.zip',
      /^The package could not be written to .*\/read-only\/out \(permission denied\)\. Choose an output folder you can write to\.$/,
    ],
  ])('refuses %s with one sentence', (_n, make, output, message) => {
    const dir = make();
    const listing = () => (existsSync(join(dir, 'out')) ? readdirSync(join(dir, 'out')) : []);
    const before = listing();
    const { code, out, err } = publish(dir, ['course.zoz.json', '-o', output]);
    expect(err).toHaveLength(1);
    expect(err[0]).toMatch(message);
    expect(out).toEqual([]);
    expect(code).toBe(1);
    expect(listing()).toEqual(before);
  });

  it.skipIf(!ROOT)('runs for a user who cannot write node_modules or the program folder', () => {
    // Any write outside the output folder and the temporary folder would fail for this user.
    const dir = project('unwritable-modules');
    const { code, err } = publish(dir, ['course.zoz.json', '-o', 'out/c.zip']);
    expect(err).toEqual([]);
    expect(code).toBe(0);
    expect(readdirSync(join(dir, 'out'))).toEqual(['c.zip']);
  });

  it.each([
    [[], 2, /^Name the course file to publish\./],
    [['a.json', '--standard', 'aicc'], 2, /^Unsupported publish standard: aicc$/],
    [
      ['a.json', '--standard', 'xapi'],
      2,
      /^Publishing xapi packages is not available yet; use scorm12 or scorm2004\.$/,
    ],
    [['a.json', '--bogus'], 2, /^Unknown option --bogus\./],
  ])('answers %j with a sentence', async (argv, code, message) => {
    const err: string[] = [];
    const scripts = { runtime: () => '', adapter: () => '' };
    expect(await main(argv as string[], { out: () => {}, err: (l) => err.push(l) }, scripts)).toBe(code);
    expect(err).toHaveLength(1);
    expect(err[0]).toMatch(message);
  });
});
