// The page and the host together in a new user's plain session: an import into a parent that
// the page planned lands and enters Recent, a folder project's file reaches the preview through
// read_preview_asset, an archive handed over by a second launch waits for the page, and the
// page itself cannot be navigated away from the app.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { importCourseFile } from '../../packages/importers/src/index';
import {
  ensureCourseFile,
  FolderProjectStore,
  MemoryProjectStore,
  OperationLog,
  saveProject,
  writeInitialProject,
} from '../../packages/ops/src/index';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { buildRise, course, lesson } from '../../packages/importers/test/rise/package';
import { INVOKE_SCRIPT, ROOT, startSession, until, type Session } from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const PNG = Uint8Array.from(
  Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNg+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
    'base64',
  ),
);

const RAW_SCRIPT = `
const [command, base64, headers, done] = arguments;
const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
fetch('ipc://localhost/' + encodeURIComponent(command), {
  method: 'POST',
  headers: { ...headers, 'Content-Type': 'application/octet-stream', 'X-Pelmar-Token': window.__PELMAR__.token },
  body: bytes,
}).then(async (r) => done({ status: r.status, body: await r.text() }), (e) => done({ status: -1, body: String(e) }));
`;

const BYTES_SCRIPT = `
const [command, args, done] = arguments;
fetch('ipc://localhost/' + encodeURIComponent(command), {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', 'X-Pelmar-Token': window.__PELMAR__.token },
  body: JSON.stringify(args),
}).then(async (r) => {
  const body = new Uint8Array(await r.arrayBuffer());
  done({ status: r.status, bytes: [...body], text: r.ok ? '' : new TextDecoder().decode(body) });
}, (e) => done({ status: -1, bytes: [], text: String(e) }));
`;

interface Answer {
  status: number;
  value: any;
}

async function call(s: Session, command: string, args: Record<string, unknown> = {}): Promise<Answer> {
  const r = await s.executeAsync<{ status: number; body: string }>(INVOKE_SCRIPT, [command, args]);
  return { status: r.status, value: r.body ? JSON.parse(r.body) : null };
}

async function writeThroughPage(s: Session, path: string, bytes: Uint8Array): Promise<Answer> {
  const r = await s.executeAsync<{ status: number; body: string }>(RAW_SCRIPT, [
    'fs.write_file',
    Buffer.from(bytes).toString('base64'),
    { 'x-fs-path': encodeURIComponent(path) },
  ]);
  return { status: r.status, value: r.body ? JSON.parse(r.body) : null };
}

const riseCourse = () =>
  buildRise(
    course([
      lesson('l1', [
        {
          id: 'b1',
          type: 'text',
          variant: 'heading paragraph',
          items: [{ id: 'b1-i', heading: 'Fire safety', paragraph: '<p>Know your exits.</p>' }],
        },
      ]),
    ]),
  );

/** A saved project folder as the editor writes one, with a picture among its assets. */
async function savedProject(folder: string, title: string): Promise<string> {
  mkdirSync(join(folder, 'assets'), { recursive: true });
  writeFileSync(join(folder, 'assets', 'logo.png'), PNG);
  const doc = {
    schemaVersion: '0.1.0',
    id: 'fire-drill',
    title,
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 400, height: 300 },
    assets: [{ id: 'logo', type: 'image', uri: 'assets/logo.png', mimeType: 'image/png', availability: 'present' }],
    slides: [
      {
        id: 's1',
        title: 'Escape routes',
        kind: 'content',
        layout: 'fixed',
        objects: [
          { id: 'pic', type: 'image', bounds: { x: 20, y: 20, width: 100, height: 100 }, image: { assetId: 'logo' } },
        ],
        // A course script: the preview plays in the isolated frame, which reads files through the host.
        triggers: [
          { id: 'note', event: { type: 'timelineStart' }, actions: [{ type: 'executeJavaScript', code: 'void 0' }] },
        ],
      },
    ],
  };
  const store = new FolderProjectStore(folder, { fs: nodeFolderFileSystem });
  await saveProject(store, doc as never, new OperationLog(doc as never), 0, { savedRevision: -1 });
  const name = folder.split('/').pop()!;
  await ensureCourseFile(store, name);
  return join(folder, `${name}.pelmar`);
}

const headerTitle = (s: Session) =>
  s.execute<string>('return document.querySelector(".dm-header__title")?.textContent ?? ""');

describe('page and host in a plain session', () => {
  let home = '';
  let s: Session | undefined;
  const projects = () => join(home, 'Documents', 'Pelmar');
  const folder = () => join(projects(), 'Fire drill');

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    home = mkdtempSync(join(tmpdir(), 'pelmar-e2e-host-'));
    const file = await savedProject(folder(), 'Fire drill');
    writeFileSync(join(folder(), 'Fire safety.zip'), await riseCourse());
    s = await startSession([file], {}, { home });
    await s.waitFor('[data-editor-root][data-status="ready"]');
    expect(
      await until(
        () => headerTitle(s!),
        (t) => t === 'Fire drill',
      ),
    ).toBe('Fire drill');
  }, 120000);
  afterAll(async () => {
    await s?.close();
    await removeHome(home);
  });

  it('reads a file of the open folder project for the preview through read_preview_asset', async () => {
    // The editor context as the host holds it for the open folder (choosing it again renews it).
    const context = await call(s!, 'agent_set_project', { project: folder() });
    expect(context.status, JSON.stringify(context.value)).toBe(200);
    expect(context.value).toMatchObject({ project: folder(), locked: true, unsaved: false });
    const request = {
      project: folder(),
      generation: context.value.generation,
      locked: true,
      relative: 'assets/logo.png',
      maxBytes: 1000000,
    };
    const read = await s!.executeAsync<{ status: number; bytes: number[]; text: string }>(BYTES_SCRIPT, [
      'read_preview_asset',
      { request },
    ]);
    expect(read.status, read.text).toBe(200);
    expect(read.bytes).toEqual([...PNG]);
    // The same request sent flat is refused by name, as the contract test says.
    const flat = await call(s!, 'read_preview_asset', request);
    expect(flat.value).toBe('Invalid argument `request` for command read_preview_asset: it is missing.');
    const stale = await call(s!, 'read_preview_asset', { request: { ...request, generation: request.generation + 1 } });
    expect(stale.value).toBe('The Preview project context changed.');
  }, 60000);

  it('imports a course into a parent the page planned: it lands and enters Recent', async () => {
    // The page names its extraction folder inside the host's temporary folder.
    const temp = await call(s!, 'path.resolve_directory', { directory: 'temp' });
    expect(temp.status).toBe(200);
    expect(temp.value).toBe(join(home, '.cache', 'pelmar', 'tmp'));
    const dest = `${temp.value}/dunmarrow-import-e2e-${process.pid}`;
    const extracted = await call(s!, 'extract_archive', {
      requestId: `e2e-${process.pid}`,
      src: join(folder(), 'Fire safety.zip'),
      dest,
    });
    expect(extracted.status, JSON.stringify(extracted.value)).toBe(200);
    expect(extracted.value.entries.length).toBeGreaterThan(0);
    expect((await call(s!, 'remove_extracted_archive', { dest })).status).toBe(200);
    expect(existsSync(dest)).toBe(false);

    // A course file chosen inside the open course moves out beside it; that parent is planned.
    const plan = await call(s!, 'plan_course_import_location', { chosenPath: join(folder(), 'Fire safety.pelmar') });
    expect(plan.status, JSON.stringify(plan.value)).toBe(200);
    expect(plan.value).toMatchObject({ parentDir: projects(), name: 'Fire safety', movedOutOf: folder() });
    const begun = await call(s!, 'begin_import_destination', {
      projectName: plan.value.name,
      parentDir: plan.value.parentDir,
    });
    expect(begun.status, JSON.stringify(begun.value)).toBe(200);

    // The project files of the converted course, written into the staging folder by the page.
    const result = await importCourseFile(await riseCourse(), { fileName: 'Fire safety.zip' });
    const files = new MemoryProjectStore();
    await writeInitialProject(files, {
      document: result.document,
      assetCopies: [...result.assets].map(([targetPath, bytes]) => ({ targetPath, bytes })),
      createdAt: new Date().toISOString(),
      fidelityMarkdown: '# Import report\n',
      fidelityJson: JSON.stringify(result.fidelity),
    });
    for (const path of await files.list()) {
      const full = `${begun.value.stagingDir}/${path}`;
      const parent = full.slice(0, full.lastIndexOf('/'));
      expect((await call(s!, 'fs.mkdir', { path: parent, recursive: true })).status).toBe(200);
      if (path === 'course.zoz.json') {
        expect((await writeThroughPage(s!, `${full}.tmp-1`, await files.readFile(path))).status).toBe(200);
        const renamed = await call(s!, 'rename_import_staging_file', {
          token: begun.value.token,
          oldPath: `${path}.tmp-1`,
          newPath: path,
        });
        expect(renamed.status, JSON.stringify(renamed.value)).toBe(200);
      } else {
        expect((await writeThroughPage(s!, full, await files.readFile(path))).status).toBe(200);
      }
    }
    const committed = await call(s!, 'commit_import_destination', { token: begun.value.token });
    expect(committed.status, JSON.stringify(committed.value)).toBe(200);
    const destination = join(projects(), 'Fire safety');
    expect(committed.value).toEqual({ destinationDir: destination });
    expect(JSON.parse(readFileSync(join(destination, 'course.zoz.json'), 'utf8')).title).toBe(result.document.title);
    expect(readdirSync(projects()).filter((n) => n.startsWith('.dunmarrow-import-'))).toEqual([]);

    // Recent: the host's own list in the user's data folder, and one-click reopening.
    const recentFile = join(home, '.local', 'share', 'com.hathelwick.pelmar', 'recent-course-folders.json');
    expect(JSON.parse(readFileSync(recentFile, 'utf8')).folders[0]).toBe(destination);
    const reopened = await call(s!, 'reopen_recent_course', { path: destination });
    expect(reopened.value).toEqual({ kind: 'opened', projectDir: destination });
    // Forgetting it by its course file takes the folder off the list again.
    expect((await call(s!, 'forget_recent_course', { path: join(destination, 'Fire safety.pelmar') })).status).toBe(
      200,
    );
    expect(JSON.parse(readFileSync(recentFile, 'utf8')).folders).not.toContain(destination);
    writeFileSync(join(ARTIFACTS, 'host-commands-imported.png'), await s!.screenshot());
  }, 120000);

  it('has the host copy an extracted picture into a staging folder and refuses what lies outside', async () => {
    const temp = (await call(s!, 'path.resolve_directory', { directory: 'temp' })).value as string;
    const zip = join(folder(), 'Pictures.zip');
    writeFileSync(zip, buildRise(course([lesson('l1', [])]), { files: { 'scormcontent/assets/p.png': PNG } }));
    const dest = `${temp}/dunmarrow-import-copy-${process.pid}`;
    const extracted = await call(s!, 'extract_archive', { requestId: `copy-${process.pid}`, src: zip, dest });
    expect(extracted.status, JSON.stringify(extracted.value)).toBe(200);
    symlinkSync(join(folder(), 'Fire drill.pelmar'), join(dest, 'linked.png'));
    const begun = await call(s!, 'begin_import_destination', { projectName: 'Copied pictures' });
    expect(begun.status, JSON.stringify(begun.value)).toBe(200);
    const copy = (sourcePath: string, targetPath: string) =>
      call(s!, 'copy_import_staging_file', { token: begun.value.token, extractionDir: dest, sourcePath, targetPath });

    const copied = await copy('scormcontent/assets/p.png', 'assets/scormcontent/assets/p.png');
    expect(copied, JSON.stringify(copied.value)).toEqual({ status: 200, value: null });
    expect(readFileSync(join(begun.value.stagingDir, 'assets/scormcontent/assets/p.png'))).toEqual(Buffer.from(PNG));
    const refusals = [
      ['../Pictures.zip', 'assets/a.png', 'Import source files must be named by a path inside the extraction folder.'],
      [
        'linked.png',
        'assets/a.png',
        'Import source files must be regular files inside the extraction folder; links are not followed.',
      ],
      ['scormcontent/assets/p.png', '../a.png', 'Import file paths must stay inside the owned staging folder.'],
    ];
    for (const [source, target, sentence] of refusals) {
      expect(await copy(source!, target!)).toEqual({ status: 400, value: sentence });
    }
    expect(existsSync(join(projects(), 'a.png'))).toBe(false);

    expect((await call(s!, 'discard_import_destination', { token: begun.value.token })).status).toBe(200);
    expect((await call(s!, 'remove_extracted_archive', { dest })).status).toBe(200);
    expect(existsSync(begun.value.stagingDir)).toBe(false);
    expect(readFileSync(join(folder(), 'Fire drill.pelmar')).length).toBeGreaterThan(0);
  }, 120000);

  it('never lets the page itself navigate to the preview scheme', async () => {
    for (const target of ['dm-preview://localhost/frame.html']) {
      await s!.execute(`setTimeout(() => { location.href = arguments[0]; }, 0); return true;`, [target]);
      await new Promise((r) => setTimeout(r, 1500));
      const still = await s!.execute<{ url: string; app: boolean }>(
        'return { url: location.href, app: !!document.querySelector("[data-editor-root]") && !!window.__PELMAR__ };',
      );
      expect(still.app, target).toBe(true);
      expect(still.url.startsWith('pelmar://localhost/'), `${target} ${still.url}`).toBe(true);
    }
    expect(await headerTitle(s!)).toBe('Fire drill');
    writeFileSync(join(ARTIFACTS, 'host-commands-after-navigation.png'), await s!.screenshot());
  }, 60000);
});
