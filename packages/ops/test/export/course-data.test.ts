import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Ajv2020 } from 'ajv/dist/2020.js';
import addFormats from 'ajv-formats';
import MarkdownIt from 'markdown-it';
import { afterEach, describe, expect, it } from 'vitest';
import { writeFidelityReportMarkdown } from '@dunmarrow/importers';
import { exportCourseData, buildCourseDataExport, SEPARATE_FOLDER } from '../../src/export';
import { OperationLog } from '../../src/log';
import { FolderProjectStore, type FolderFileSystem } from '../../src/project/folder-store';
import { nodeFolderFileSystem } from '../../src/project/node-fs';
import { MemoryProjectStore } from '../../src/project/store';
import { exportCourse, HASH } from './fixture';

const reportMarkdown = (summary: any, doc: any) => writeFidelityReportMarkdown(summary, doc);
const folders: string[] = [];
afterEach(() => {
  for (const f of folders.splice(0)) rmSync(f, { recursive: true, force: true });
});

function tempFolder(): string {
  const f = mkdtempSync(join(tmpdir(), 'pelmar-export-test-'));
  folders.push(f);
  return f;
}

/** A project folder on disk with the fixture's asset files, a link inside assets/ and a file outside. */
function sourceProject(doc: any, extra: Record<string, string> = {}): { root: string; store: FolderProjectStore } {
  const base = tempFolder();
  const root = join(base, 'project');
  mkdirSync(join(root, 'assets', '2'), { recursive: true });
  const files: Record<string, string> = {
    'course.zoz.json': JSON.stringify(doc) + '\n',
    'assets/photo.png': 'photo one',
    'assets/2/photo.png': 'photo two',
    'assets/PHOTO.png': 'photo three',
    [`assets/${HASH}.png`]: 'hash named',
    'assets/con.txt': 'device name',
    'assets/x-data': 'gif bytes',
    'assets/odd.bin': 'odd',
    ...extra,
  };
  for (const [p, t] of Object.entries(files)) writeFileSync(join(root, p), t);
  writeFileSync(join(base, 'outside.png'), 'outside');
  symlinkSync(join(base, 'outside.png'), join(root, 'assets', 'linked.png'));
  return { root, store: new FolderProjectStore(root, { fs: nodeFolderFileSystem }) };
}

async function exportInto(doc: any, extra: Record<string, string> = {}, log = new OperationLog(doc)) {
  const source = sourceProject(doc, extra);
  const dest = tempFolder();
  const result = await exportCourseData({
    doc,
    history: log,
    sourceStore: source.store,
    destinationStore: new FolderProjectStore(dest, { fs: nodeFolderFileSystem }),
    importReportMarkdown: reportMarkdown,
  });
  return { result, dest, source };
}

const read = (dest: string, path: string) => readFileSync(join(dest, path), 'utf8');

describe('course data export', () => {
  it('writes a folder that standard readers accept: schema, digests and the course bytes unchanged', async () => {
    const doc = exportCourse();
    const { result, dest, source } = await exportInto(doc);
    expect(readFileSync(join(dest, 'course.zoz.json'))).toEqual(readFileSync(join(source.root, 'course.zoz.json')));

    const ajv = new Ajv2020({ allErrors: true, discriminator: true, strict: false });
    (addFormats as any)(ajv);
    const validate = ajv.compile(JSON.parse(read(dest, 'zoz.schema.json')));
    expect(validate(JSON.parse(read(dest, 'course.zoz.json'))), JSON.stringify(validate.errors)).toBe(true);

    const manifest = JSON.parse(read(dest, 'manifest.json'));
    expect(manifest.files.map((f: any) => f.path)).not.toContain('manifest.json');
    expect(manifest.format).toMatchObject({ schemaFile: 'zoz.schema.json', licences: { schema: { spdx: 'MIT' } } });
    const checkList = manifest.files.map((f: any) => `${f.sha256}  ${f.path}`).join('\n') + '\n';
    const out = execFileSync('sha256sum', ['-c', '-'], { cwd: dest, input: checkList }).toString();
    expect(out.trim().split('\n')).toHaveLength(manifest.files.length);
    for (const f of manifest.files) expect(readFileSync(join(dest, f.path)).length).toBe(f.sizeBytes);
    // Every written file is in the manifest, and nothing else is in the folder.
    const onDisk = (readdirSync(dest, { recursive: true, withFileTypes: true }) as any[])
      .filter((e) => e.isFile())
      .map((e) => join(e.parentPath ?? e.path, e.name).slice(dest.length + 1))
      .sort();
    expect(onDisk).toEqual([...manifest.files.map((f: any) => f.path), 'manifest.json'].sort());
    expect(result.files.map((f) => f.path)).toEqual(
      [...result.files.map((f) => f.path)].sort(new Intl.Collator('en').compare),
    );
  });

  it('writes the open course itself when it has edits the project file does not hold yet', async () => {
    const doc = exportCourse();
    const source = sourceProject({ ...doc, title: 'Older saved title' });
    const dest = tempFolder();
    await exportCourseData({
      doc,
      history: [],
      sourceStore: source.store,
      destinationStore: new FolderProjectStore(dest, { fs: nodeFolderFileSystem }),
      importReportMarkdown: reportMarkdown,
      unsavedChanges: true,
    });
    expect(read(dest, 'course.zoz.json')).toBe(JSON.stringify(doc, null, 2) + '\n');
  });

  it('names assets readably, escapes device names and counts unsafe or linked files as not exported', async () => {
    const { result, dest } = await exportInto(exportCourse());
    const index = JSON.parse(read(dest, 'assets-index.json')).assets;
    expect(index).toEqual(result.assetsIndex);
    const paths = Object.fromEntries(index.map((e: any) => [e.id, e.exportedPath]));
    expect(paths).toEqual({
      'a-photo-1': 'assets/photo.png',
      'a-photo-2': 'assets/photo-2.png',
      'a-photo-3': 'assets/PHOTO-3.png',
      'a-hash': expect.stringMatching(/^assets\/[0-9a-f]{16}\.png$/),
      'a-con': 'assets/_con.txt',
      'a-parent': 'assets/x.gif',
      'a-odd': 'assets/a-b-c-.png',
      'a-url': null,
      'a-up': null,
      'a-link': null,
      'a-missing': null,
    });
    const hashed = index.find((e: any) => e.id === 'a-hash');
    expect(hashed.exportedPath).toBe(`assets/${hashed.sha256.slice(0, 16)}.png`);
    expect(hashed.sha256).not.toBe(HASH);
    expect(index.find((e: any) => e.id === 'a-missing')).toEqual({
      id: 'a-missing',
      type: 'image',
      projectUri: 'assets/missing.png',
      exportedPath: null,
      originalName: 'missing.png',
      sha256: HASH,
      sizeBytes: 9,
      availability: 'missing',
      presentInExport: false,
    });
    expect(read(dest, 'assets/PHOTO-3.png')).toBe('photo three');
    expect(readdirSync(join(dest, 'assets'))).not.toContain('linked.png');
  });

  it('writes Markdown a CommonMark reader shows as the course wrote it: no extra lists, links, headings or HTML', async () => {
    const doc = exportCourse();
    const log = new OperationLog(doc, { clock: () => '2026-12-16T12:00:00.000Z' });
    log.applyBatch(
      {
        author: 'user',
        label: 'Rename *course*',
        ops: [{ kind: 'set', target: { type: 'slide', id: 'slide-3' }, prop: ['title'], after: 'Finish' }],
      },
      doc,
    );
    const { dest } = await exportInto(doc, {}, log);
    const md = new MarkdownIt();
    for (const file of ['outline.md', 'triggers.md', 'history.md']) {
      const tokens = md.parse(read(dest, file), {});
      const kinds = new Set(tokens.flatMap((t: any) => [t.type, ...(t.children ?? []).map((c: any) => c.type)]));
      for (const forbidden of [
        'link_open',
        'image',
        'html_block',
        'html_inline',
        'ordered_list_open',
        'code_block',
        'fence',
        'hr',
      ])
        expect(kinds.has(forbidden), `${file} has ${forbidden}`).toBe(false);
      const headings = tokens
        .filter((t: any) => t.type === 'heading_open')
        .map((t: any, i: number, all: any[]) => all[i]);
      expect(headings.every((h: any) => /^h[1-4]$/.test(h.tag))).toBe(true);
    }
    const outline = read(dest, 'outline.md');
    expect(outline).toContain('### Section 1: Getting started (`section-1`)');
    expect(outline).toContain('#### Slide 1: 1\\. Welcome \\# \\[link\\](javascript:alert(1)) (`slide-1`)');
    expect(outline).toContain('- Description: 1\\. Read \\| a \\| b \\| &amp;amp;  evil');
    expect(outline).not.toContain('\u202E');
    expect(outline).toContain('    - Text: Hello %Score%');
    expect(outline).toContain('- Speaker notes:\n  First line\n  \\- not a list\n  \\---\n  \\<b\\>bold\\</b\\>');
    expect(outline).toContain('  - Right (`c2`) [correct]');
    expect(outline).toContain('- Answer key: `c2` (declared)');
    expect(outline).toContain('- Answer key: `true` (declared)');
    expect(outline).toContain('- Answer key: 4 ± 1 (declared)');
    expect(outline).toContain('- Answer key: unresolved');
    expect(outline).toContain('- Answer key: open response (no graded answer key)');
    expect(outline).toContain('- Feedback (correct): Yes!');
    expect(outline).toContain('## Question Bank / Unassigned Questions');
    expect(outline).toContain('- **Final** (`quiz-1`) — Passing score: 80%');
    const rendered = md.render(outline);
    expect(rendered).toContain('&lt;script&gt;alert(1)&lt;/script&gt;');
    expect(read(dest, 'triggers.md')).toContain('### Base Layer\n\n- **');
    expect(read(dest, 'history.md')).toContain('| 1 | 2026-12-16T12:00:00.000Z | user | Rename \\*course\\* |');
  });

  it('writes the variables as CSV that a standard reader reads back as the course has them', async () => {
    const doc = exportCourse();
    const { dest } = await exportInto(doc);
    const rows = JSON.parse(
      execFileSync('python3', [
        '-c',
        'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline="")))))',
        join(dest, 'variables.csv'),
      ]).toString(),
    );
    expect(rows).toEqual([
      ['name', 'type', 'initialValue'],
      ...doc.variables.map((v: any) => [v.name, v.type, String(v.defaultValue)]),
    ]);
  });

  it('exports import reports for imported courses, copied when saved and generated when not', async () => {
    const native = exportCourse();
    expect((await exportInto(native)).result.files.map((f) => f.path)).not.toContain('fidelity-report.md');
    const imported = { ...exportCourse(), source: { format: 'storyline', artifact: 'story' } };
    const generated = await buildCourseDataExport({ doc: imported, history: [], importReportMarkdown: reportMarkdown });
    const md = new TextDecoder().decode(generated.files.find((f) => f.path === 'fidelity-report.md')!.bytes);
    expect(md.startsWith('# Import report: ')).toBe(true);
    const summary = JSON.parse(
      new TextDecoder().decode(generated.files.find((f) => f.path === 'fidelity-report.json')!.bytes),
    );
    expect(summary).toMatchObject({ documentId: 'course-safety', evidence: 'implemented' });
    const saved = await exportInto(native, { 'fidelity-report.md': '# Saved report\n' });
    expect(read(saved.dest, 'fidelity-report.md')).toBe('# Saved report\n');
    expect(read(saved.dest, 'fidelity-report.json')).toContain('"documentId": "course-safety"');
  });
});

describe('export destinations', () => {
  const attempt = (doc: any, source: FolderProjectStore, destination: FolderProjectStore) =>
    exportCourseData({
      doc,
      history: [],
      sourceStore: source,
      destinationStore: destination,
      importReportMarkdown: reportMarkdown,
    });

  it.each([
    [['a.txt'], 'Export destination must be an empty folder (found 1 existing file).'],
    [['a.txt', 'b.txt', 'sub/c.txt'], 'Export destination must be an empty folder (found 3 existing files).'],
  ])('refuses a folder holding %j and writes nothing', async (names, message) => {
    const doc = exportCourse();
    const { store } = sourceProject(doc);
    const dest = tempFolder();
    for (const n of names) {
      mkdirSync(join(dest, n, '..'), { recursive: true });
      writeFileSync(join(dest, n), 'x');
    }
    await expect(attempt(doc, store, new FolderProjectStore(dest, { fs: nodeFolderFileSystem }))).rejects.toThrow(
      message,
    );
    expect(readdirSync(dest).sort()).toEqual([...new Set(names.map((n) => n.split('/')[0]))].sort());
  });

  it('refuses the project folder, a folder inside it and a link to one, with links resolved or not', async () => {
    const doc = exportCourse();
    const { root, store } = sourceProject(doc);
    mkdirSync(join(root, 'exports', 'new'), { recursive: true });
    const linkParent = tempFolder();
    symlinkSync(join(root, 'exports'), join(linkParent, 'to-project'));
    // A file system that cannot resolve links: the check falls back to a marker in the empty destination.
    const { realPath: _unused, ...plain } = nodeFolderFileSystem;
    const unresolved: FolderFileSystem = plain;
    const cases: Array<[string, FolderProjectStore]> = [
      ['the project', store],
      ['the same folder, another store', new FolderProjectStore(root, { fs: nodeFolderFileSystem })],
      ['inside', new FolderProjectStore(join(root, 'exports', 'new'), { fs: nodeFolderFileSystem })],
      ['through a link', new FolderProjectStore(join(linkParent, 'to-project', 'new'), { fs: nodeFolderFileSystem })],
      ['through a link, unresolved', new FolderProjectStore(join(linkParent, 'to-project', 'new'), { fs: unresolved })],
    ];
    for (const [label, dest] of cases) {
      const expected = label.startsWith('the same') ? /Export destination must be an empty folder/ : SEPARATE_FOLDER;
      await expect(attempt(doc, store, dest), label).rejects.toThrow(expected);
    }
    expect(readdirSync(join(root, 'exports', 'new'))).toEqual([]);
    // Outside the project the unresolved check lets the export through and leaves no marker.
    const outside = tempFolder();
    await attempt(
      doc,
      new FolderProjectStore(root, { fs: unresolved }),
      new FolderProjectStore(outside, { fs: unresolved }),
    );
    expect(readdirSync(outside).filter((n) => n.startsWith('.'))).toEqual([]);
  });

  it('stops at a failed write and keeps the files already written', async () => {
    const doc = exportCourse();
    const dest = new MemoryProjectStore();
    let writes = 0;
    const failing = Object.assign(Object.create(dest), {
      writeFile: async (path: string, b: Uint8Array) => {
        if (++writes === 3) throw new Error('The disk is full.');
        return dest.writeFile(path, b);
      },
    });
    await expect(
      exportCourseData({ doc, history: [], destinationStore: failing, importReportMarkdown: reportMarkdown }),
    ).rejects.toThrow('The disk is full.');
    expect(await dest.list()).toHaveLength(2);
  });
});
