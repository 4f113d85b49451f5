import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { main } from '../src/node/cli';
import fixture from './fixtures/quiz-course.json';

function run(argv: string[]) {
  const out: string[] = [];
  const err: string[] = [];
  return main(argv, { out: (l) => out.push(l), err: (l) => err.push(l) }).then((code) => ({ code, out, err }));
}

describe('publish command', () => {
  it('builds a package from a project folder', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'pelmar-cli-'));
    mkdirSync(join(dir, 'assets'));
    writeFileSync(join(dir, 'assets', 'exit sign.svg'), '<svg xmlns="http://www.w3.org/2000/svg"/>');
    writeFileSync(join(dir, 'course.zoz.json'), JSON.stringify(fixture));
    const output = join(dir, 'out.zip');
    const { code, out, err } = await run([join(dir, 'course.zoz.json'), '--standard', 'scorm12', '-o', output]);
    expect(err).toEqual([]);
    expect(code).toBe(0);
    expect(out[0]).toMatch(/^Wrote .*out\.zip \(\d+ files, \d+ bytes\)\.$/);
    const files = unzipSync(new Uint8Array(readFileSync(output)));
    expect(Object.keys(files)).toContain('assets/exit sign.svg');
    expect(new TextDecoder().decode(files['runtime.js']!)).toContain('var DunmarrowRuntime');
    expect(new TextDecoder().decode(files['scorm12.js']!)).toContain('globalThis.DunmarrowScorm12');
    rmSync(dir, { recursive: true, force: true });
  });

  it.each([
    [[], 2, /^Name the course file to publish\./],
    [['a.json', '--standard', 'aicc'], 2, /^Unsupported publish standard: aicc$/],
    [['a.json', '--standard', 'xapi'], 2, /not available yet/],
    [['a.json', '--bogus'], 2, /^Unknown option --bogus\./],
    [['/nonexistent/course.zoz.json'], 1, /could not be read as JSON/],
  ])('answers %j with a sentence', async (argv, code, message) => {
    const result = await run(argv as string[]);
    expect(result.code).toBe(code);
    expect(result.err[0]).toMatch(message);
  });
});
