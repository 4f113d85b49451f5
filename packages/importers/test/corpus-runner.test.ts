import { afterAll, describe, expect, it } from 'vitest';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { findPackages, runCorpus } from '../cli/corpus.js';
import { buildDeck, run, sp, txBody } from './pptx/deck.js';
import { riseFiles, course, lesson } from './rise/package.js';

const root = mkdtempSync(join(tmpdir(), 'pelmar-corpus-test-'));
afterAll(() => rmSync(root, { recursive: true, force: true }));

function write(files: Record<string, string | Uint8Array>, under: string): void {
  for (const [name, data] of Object.entries(files)) {
    const full = join(root, under, name);
    mkdirSync(dirname(full), { recursive: true });
    writeFileSync(full, data);
  }
}

describe('the corpus runner', () => {
  const rise = riseFiles(
    course([lesson('l1', [{ id: 'b', type: 'text', variant: 'paragraph', items: [{ paragraph: '<p>Hello</p>' }] }])]),
  );
  write(rise, 'good/published/course');
  write({ 'README.md': 'notes' }, 'good');
  write({ 'assets/a.jpg': 'x', 'adlcp_rootv1p2.xsd': '<x/>' }, 'damaged');
  write({ 'deck.pptx': buildDeck({ slides: [{ shapes: sp(2, txBody(`<a:p>${run('Hi')}</a:p>`)) }] }) }, '');
  write(
    {
      'index.html': '<html>plain page</html>',
      'imsmanifest.xml':
        '<manifest><metadata><schema>ADL SCORM</schema><schemaversion>1.2</schemaversion></metadata><resources><resource href="index.html"/></resources></manifest>',
    },
    'other-tool',
  );

  it('lists course files, package folders in subfolders, and top-level folders without a course', async () => {
    expect((await findPackages(root)).map((p) => p.slice(root.length + 1))).toEqual([
      'damaged',
      'deck.pptx',
      'good/published/course',
      'other-tool',
    ]);
  });

  it('prints one row per package and passes when nothing is an importer defect or lost', async () => {
    const lines: string[] = [];
    const code = await runCorpus(root, (l) => lines.push(...l.split('\n')));
    const row = (name: string) =>
      lines
        .find((l) => l.startsWith(`| ${name} `))!
        .split('|')
        .map((c) => c.trim());
    expect(row('good/published/course').slice(2, 4)).toEqual(['rise-published', 'ok']);
    expect(row('good/published/course')[8]).toBe('yes');
    expect(row('good/published/course')[9]).toBe('2/0/0');
    expect(row('deck.pptx').slice(2, 4)).toEqual(['pptx', 'ok']);
    expect(row('damaged')[3]).toBe('refused');
    expect(row('other-tool')[3]).toBe('refused');
    expect(lines).toContain(
      'other-tool (refused): This is a SCORM package made by another tool; Pelmar imports Storyline, Captivate, Rise and PowerPoint courses.',
    );
    expect(code).toBe(0);
  });
});
