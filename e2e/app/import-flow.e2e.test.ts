// Importing in the real window: a course file chosen with the picker or handed over as a drop
// goes through the import dialog into a new project folder that opens; cancelling or a taken name
// leaves no temporary or staging folder behind. PELMAR_CORPUS, or ~/corpus, supplies a real Rise
// package for the end-to-end run.
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join, relative, sep } from 'node:path';
import { execFileSync } from 'node:child_process';

import { unzipSync, zipSync } from 'fflate';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { generatedDeck } from '../../packages/importers/test/pptx/generated-deck';
import { buildRise, course, lesson } from '../../packages/importers/test/rise/package';
import { finish } from '../support/app-process';
import { buildDialogKeys, keysFor, type DialogKeys } from '../support/dialog-keys';
import { dragFileOnto, dragFilesOnto, dragWithin } from '../support/drag-source';
import {
  BINARY,
  clickWhenEnabled,
  ROOT,
  plainSessionEnv,
  startSession,
  until,
  type Session,
} from '../support/webdriver';
import { removeHome } from '../support/program';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const PICKER = 'Import Course File';
const HOVER_ONE = 'Drop to import. A course file is imported; a .pelmar file opens.';
const DROP_GUIDE =
  'Drop a Storyline .story, a Captivate .cptx or .cpt, a PowerPoint .pptx, a published Storyline, Captivate or Rise .zip package, or a Pelmar .pelmar course file.';
const CORPUS = process.env.PELMAR_CORPUS ?? join(homedir(), 'corpus');
const RISE = join(CORPUS, 'rise', 'Meta_SPK102_Rise01.2');

const click = (s: Session, css: string) =>
  s.execute<boolean>(
    'const el = document.querySelector(arguments[0]); if (!el || el.disabled) return false; el.click(); return true',
    [css],
  );
const text = (s: Session, css: string) =>
  s.execute<string>('return document.querySelector(arguments[0])?.textContent?.trim() ?? ""', [css]);
const headerTitle = (s: Session) => text(s, '.dm-header__title');
const dialogStage = (s: Session) =>
  s.execute<string>('return document.querySelector(".dm-import-dialog[open]")?.dataset.stage ?? ""');

/** A Rise package whose videos are large enough that writing the project takes a while. */
function heavyRise(videos: number, bytes: number): Uint8Array {
  const items = Array.from({ length: videos }, (_, i) => ({
    id: `v${i}`,
    type: 'multimedia',
    variant: 'video',
    items: [{ media: { video: { key: `movie${i}.mp4`, duration: 12 } } }],
  }));
  const files: Record<string, Uint8Array> = {};
  for (let i = 0; i < videos; i++) files[`scormcontent/assets/movie${i}.mp4`] = new Uint8Array(bytes).fill(i + 1);
  return buildRise(course([lesson('l1', items)]), { files });
}
/** One small picture, so the dropped package has media to copy. */
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);
const statusText = (s: Session) => text(s, '.dm-status-toast__text');
/** Waits in the page until the dialog writes the project, then clicks Cancel at once; false after 120 s. */
const CANCEL_WHILE_WRITING = `
const done = arguments[arguments.length - 1];
const end = Date.now() + 120000;
(function poll() {
  const dialog = document.querySelector('.dm-import-dialog[open]');
  const cancel = dialog?.querySelector('[data-import-cancel]');
  if (dialog?.dataset.stage === 'writing' && cancel && !cancel.disabled) {
    cancel.click();
    done(true);
  } else if (Date.now() > end) done(false);
  else setTimeout(poll, 2);
})();`;

function zipFolder(root: string): Uint8Array {
  const files: Record<string, Uint8Array> = {};
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) files[relative(root, full).split(sep).join('/')] = readFileSync(full);
    }
  };
  walk(root);
  return zipSync(files, { level: 0 });
}

describe('importing a course in the real window', () => {
  // Lower-case letters and digits only, so the dialog stand-in can type the paths.
  const home = join(tmpdir(), `pelmar-e2e-import-${process.pid}`);
  const documents = () => join(home, 'Documents');
  const projects = () => join(documents(), 'Pelmar');
  const temp = () => join(home, '.cache', 'pelmar', 'tmp');
  const extractions = () =>
    existsSync(temp()) ? readdirSync(temp()).filter((n) => n.startsWith('dunmarrow-import-')) : [];
  const stagings = () =>
    existsSync(projects()) ? readdirSync(projects()).filter((n) => n.startsWith('.dunmarrow-import-')) : [];
  const env = { GTK_USE_PORTAL: '0' };
  let keys: DialogKeys;
  let s: Session | undefined;

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    rmSync(home, { recursive: true, force: true });
    mkdirSync(documents(), { recursive: true });
    writeFileSync(join(home, 'deck.pptx'), (await generatedDeck()).bytes);
    keys = buildDialogKeys();
  });
  afterAll(async () => {
    if (s) await finish(s);
    await removeHome(home);
    keys?.dispose();
  });

  async function app(): Promise<Session> {
    if (s) return s;
    s = await startSession([], env, { home });
    await s.waitFor('[data-editor-root][data-status="ready"]');
    return s;
  }
  async function pickInDialog(a: Session, path: string) {
    expect(await click(a, '.dm-empty-state [data-command="import"]')).toBe(true);
    keys.press(PICKER, ...keysFor(path), 'Return');
    await a.waitFor('.dm-import-dialog[open] [data-import-confirm]', 120000);
  }
  async function confirmAndWait(a: Session, before: string) {
    expect(await click(a, '.dm-import-dialog [data-import-confirm]')).toBe(true);
    await until(
      () => a.execute<boolean>('return !document.querySelector(".dm-import-dialog[open]")'),
      (closed) => closed,
      180000,
    );
    return until(
      () => headerTitle(a),
      (t) => t !== before && t !== 'No course open',
      60000,
    );
  }

  it('imports a deck chosen with the picker into the default location and opens it', async () => {
    const a = await app();
    await pickInDialog(a, join(home, 'deck.pptx'));
    expect(await text(a, '[data-import-format]')).not.toBe('');
    expect(await a.execute<string>('return document.querySelector("#dm-import-folder-name").value')).toBe('deck');
    expect(
      await until(
        () => text(a, '[data-import-location]'),
        (t) => t === projects(),
      ),
    ).toBe(projects());
    writeFileSync(join(ARTIFACTS, 'import-dialog-detected.png'), await a.screenshot());
    const title = await confirmAndWait(a, 'No course open');
    expect(title).not.toBe('');
    const folder = join(projects(), 'deck');
    for (const file of ['course.zoz.json', 'project.json', 'fidelity-report.md', 'fidelity-report.json', 'deck.pelmar'])
      expect(existsSync(join(folder, file)), file).toBe(true);
    // The deck's pictures land byte for byte, with the mode of the files the page writes.
    const media = Object.entries(unzipSync(readFileSync(join(home, 'deck.pptx')))).filter(
      ([p]) => p.startsWith('ppt/media/') && !p.endsWith('/'),
    );
    expect(media.length).toBeGreaterThan(0);
    const mode = (path: string) => statSync(path).mode & 0o7777;
    for (const [part, bytes] of media) {
      expect(readFileSync(join(folder, 'assets', part)).equals(Buffer.from(bytes)), part).toBe(true);
      expect(mode(join(folder, 'assets', part)), part).toBe(mode(join(folder, 'course.zoz.json')));
    }
    const metadata = JSON.parse(readFileSync(join(folder, 'project.json'), 'utf8'));
    expect(metadata.appVersion).toBe(
      await a.execute<string>('return document.querySelector(".dm-product-version")?.dataset.version ?? ""'),
    );
    expect(extractions()).toEqual([]);
    expect(stagings()).toEqual([]);
    writeFileSync(join(ARTIFACTS, 'import-opened.png'), await a.screenshot());
  }, 300000);

  it('imports the same deck again as "deck (2)" and says so', async () => {
    const a = await app();
    const before = await headerTitle(a);
    expect(await click(a, '[data-command="file"]')).toBe(true);
    await a.waitFor('[data-file-panel] [data-item-id="import"]');
    expect(await click(a, '[data-file-panel] [data-item-id="import"]')).toBe(true);
    keys.press(PICKER, ...keysFor(join(home, 'deck.pptx')), 'Return');
    await a.waitFor('.dm-import-dialog[open] [data-import-confirm]', 120000);
    expect(await click(a, '.dm-import-dialog [data-import-confirm]')).toBe(true);
    const status = await until(
      () => statusText(a),
      (t) => t.includes('already exists there'),
      180000,
    );
    expect(status).toBe('"deck" already exists there, so this course is named "deck (2)".');
    expect(existsSync(join(projects(), 'deck (2)', 'deck (2).pelmar'))).toBe(true);
    expect(await headerTitle(a)).toBe(before);
    expect(extractions()).toEqual([]);
  }, 300000);

  it('shows the overlay while a file is dragged over the window', async () => {
    const a = await app();
    await a.execute(`
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array([1])], 'deck.pptx'));
      window.dispatchEvent(new DragEvent('dragenter', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    `);
    await a.waitFor('[data-drop-overlay]');
    expect(await text(a, '.dm-drop-import-overlay__title')).toBe('Drop to import');
    expect(await text(a, '[data-drop-announcement]')).toBe(
      'Drop to import. A course file is imported; a .pelmar file opens.',
    );
    writeFileSync(join(ARTIFACTS, 'import-drop-overlay.png'), await a.screenshot());
    await a.execute(`
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array([1])], 'deck.pptx'));
      window.dispatchEvent(new DragEvent('dragleave', { dataTransfer: transfer, bubbles: true }));
    `);
    await until(
      () => a.execute<boolean>('return !document.querySelector("[data-drop-overlay]")'),
      (gone) => gone,
    );
  }, 60000);

  it('imports a Rise package dragged from outside and dropped on the window', async () => {
    const a = await app();
    const before = await headerTitle(a);
    const file = join(home, 'dropped.zip');
    const items = [
      { id: 'b1', type: 'image', variant: 'full', items: [{ id: 'i1', media: { image: { key: 'dot.png' } } }] },
    ];
    writeFileSync(file, buildRise(course([lesson('l1', items)]), { files: { 'scormcontent/assets/dot.png': PNG } }));
    const drag = dragFileOnto(file);
    await drag.over;
    await a.waitFor('[data-drop-overlay]');
    expect(await text(a, '.dm-drop-import-overlay__title')).toBe('Drop to import');
    writeFileSync(join(ARTIFACTS, 'import-drop-overlay-dragged.png'), await a.screenshot());
    drag.release();
    expect(await drag.done).toBe(0);
    await a.waitFor('.dm-import-dialog[open] [data-import-confirm]', 120000);
    expect(await a.execute<boolean>('return !document.querySelector("[data-drop-overlay]")')).toBe(true);
    expect(await text(a, '[data-import-format]')).toMatch(/Rise/);
    expect(await a.execute<string>('return document.querySelector("#dm-import-folder-name").value')).toBe('dropped');
    const title = await confirmAndWait(a, before);
    expect(title).not.toBe(before);
    const folder = join(projects(), 'dropped');
    expect(existsSync(join(folder, 'dropped.pelmar'))).toBe(true);
    const copied = readdirSync(join(folder, 'assets'), { recursive: true, withFileTypes: true })
      .filter((e) => e.isFile())
      .map((e) => readFileSync(join(e.parentPath, e.name)));
    expect(copied.some((bytes) => bytes.equals(PNG))).toBe(true);
    expect(extractions()).toEqual([]);
    expect(stagings()).toEqual([]);

    // Its report opens from the header with the focus on its close button.
    expect(await click(a, '[data-findings]')).toBe(true);
    await a.waitFor('.dm-import-report-dialog[open] [data-report-heading]');
    expect(await text(a, '[data-report-heading]')).toMatch(/^Import report \(\d+\)$/);
    expect(await a.execute<string>('return document.activeElement?.textContent?.trim() ?? ""')).toBe('Close report');
    await until(
      () => text(a, '.dm-import-report-dialog [data-report-section="text-fit"]'),
      (t) => !t.includes('Checking text fit'),
      60000,
    );
    writeFileSync(join(ARTIFACTS, 'import-report-dialog-dropped.png'), await a.screenshot());
    // Its one finding names the lesson; choosing it closes the report and finds the slide.
    expect(await text(a, '.dm-import-report-dialog [data-report-target]')).toBe('Lesson l1');
    expect(await click(a, '.dm-import-report-dialog [data-report-target]')).toBe(true);
    await until(
      () => a.execute<boolean>('return !document.querySelector(".dm-import-report-dialog[open]")'),
      (closed) => closed,
    );
    expect(await statusText(a)).not.toBe('This item is no longer present in the open course.');
  }, 300000);

  it('a file dropped while an import is open is refused and the open import is kept', async () => {
    const a = await app();
    expect(await click(a, '[data-command="file"]')).toBe(true);
    await a.waitFor('[data-file-panel] [data-item-id="import"]');
    expect(await click(a, '[data-file-panel] [data-item-id="import"]')).toBe(true);
    keys.press(PICKER, ...keysFor(join(home, 'deck.pptx')), 'Return');
    await a.waitFor('.dm-import-dialog[open] [data-import-confirm]', 120000);
    const drag = dragFileOnto(join(home, 'dropped.zip'));
    await drag.over;
    drag.release();
    expect(await drag.done).toBe(0);
    expect(
      await until(
        () => statusText(a),
        (t) => t.startsWith('Finish or cancel'),
      ),
    ).toBe('Finish or cancel the current import, then drop the file again.');
    expect(await text(a, '.dm-import-dialog[open] [data-import-file]')).toBe('deck.pptx');
    expect(await click(a, '.dm-import-dialog [data-import-cancel]')).toBe(true);
    expect(
      await until(
        async () => extractions().length,
        (n) => n === 0,
      ),
    ).toBe(0);
  }, 300000);

  it('a course file dragged onto the window opens its project', async () => {
    const a = await app();
    const folder = join(projects(), 'deck');
    const { title } = JSON.parse(readFileSync(join(folder, 'course.zoz.json'), 'utf8')) as { title: string };
    expect(await headerTitle(a)).not.toBe(title);
    const drag = dragFileOnto(join(folder, 'deck.pelmar'));
    await drag.over;
    drag.release();
    expect(await drag.done).toBe(0);
    expect(
      await until(
        () => headerTitle(a),
        (t) => t === title,
        60000,
      ),
    ).toBe(title);
  }, 120000);

  it('a slide dragged inside the window shows no drop overlay and is moved, not imported', async () => {
    const a = await app();
    const order = () =>
      a.execute<string[]>(
        'return [...document.querySelectorAll(".dm-slides-panel__entry")].map((e) => e.dataset.slideId)',
      );
    const before = await order();
    expect(before.length).toBeGreaterThan(1);
    const [from, to] = await a.execute<Array<{ x: number; y: number }>>(`
      const [a, b] = [...document.querySelectorAll(".dm-slides-panel__entry")];
      const ra = a.getBoundingClientRect(), rb = b.getBoundingClientRect();
      return [{ x: ra.left + ra.width / 2, y: ra.top + ra.height / 2 }, { x: rb.left + rb.width / 2, y: rb.bottom - 4 }];
    `);
    const drag = dragWithin(from!, to!);
    try {
      await drag.over;
      await new Promise((r) => setTimeout(r, 500));
      expect(await a.execute<boolean>('return !!document.querySelector("[data-drop-overlay]")')).toBe(false);
    } finally {
      drag.release();
    }
    expect(await drag.done).toBe(0);
    expect(await until(order, (now) => now.join() !== before.join())).toEqual([
      before[1],
      before[0],
      ...before.slice(2),
    ]);
    await new Promise((r) => setTimeout(r, 500));
    expect(await statusText(a)).not.toMatch(/not a file|cannot be imported/);
    expect(await a.execute<boolean>('return !document.querySelector(".dm-import-dialog[open]")')).toBe(true);
    // Saved, so the later imports meet no unsaved work.
    expect(await clickWhenEnabled(a, '.dm-header [data-command="save"]')).toBe(true);
    await until(
      () => a.execute<boolean>('return !document.querySelector(".dm-header__unsaved")'),
      (saved) => saved,
      60000,
    );
  }, 120000);

  it.each([
    [
      'two files',
      ['deck.pptx', 'dropped.zip'],
      'Drop one file at a time.',
      'Drop one file at a time. Nothing was imported.',
    ],
    ['a folder', ['Documents'], HOVER_ONE, `Documents cannot be imported. ${DROP_GUIDE}`],
    ['a file named only ".story"', ['.story'], HOVER_ONE, `.story cannot be imported. ${DROP_GUIDE}`],
    [
      'a course archive',
      ['lesson.pelmarzip'],
      HOVER_ONE,
      `lesson.pelmarzip is a course archive. Open it with File > Open course archive. ${DROP_GUIDE}`,
    ],
  ])(
    '%s dragged onto the window is refused and nothing changes',
    async (_, names, hovering, refusal) => {
      const a = await app();
      writeFileSync(join(home, 'lesson.pelmarzip'), 'not opened');
      writeFileSync(join(home, '.story'), 'not read');
      const before = await headerTitle(a);
      const drag = dragFilesOnto(names.map((n) => (n === 'Documents' ? documents() : join(home, n))));
      try {
        await drag.over;
        await a.waitFor('[data-drop-overlay]');
        expect(
          await until(
            () => text(a, '[data-drop-announcement]'),
            (t) => t === hovering,
          ),
        ).toBe(hovering);
      } finally {
        drag.release();
      }
      expect(await drag.done).toBe(0);
      expect(
        await until(
          () => statusText(a),
          (t) => t === refusal,
        ),
      ).toBe(refusal);
      expect(await a.execute<boolean>('return !document.querySelector(".dm-import-dialog[open]")')).toBe(true);
      expect(await headerTitle(a)).toBe(before);
      expect(extractions()).toEqual([]);
    },
    120000,
  );

  it('a file dropped while the report dialog is open is refused and nothing starts', async () => {
    const a = await app();
    expect(await click(a, '[data-findings]')).toBe(true);
    await a.waitFor('.dm-import-report-dialog[open] [data-report-heading]');
    const drag = dragFileOnto(join(home, 'dropped.zip'));
    await drag.over;
    drag.release();
    expect(await drag.done).toBe(0);
    expect(
      await until(
        () => statusText(a),
        (t) => t.startsWith('Close the open dialog'),
      ),
    ).toBe('Close the open dialog, then drop the file again.');
    expect(await a.execute<boolean>('return !document.querySelector(".dm-import-dialog[open]")')).toBe(true);
    expect(await click(a, '.dm-import-report-dialog .dm-dialog__header button:last-child')).toBe(true);
    await until(
      () => a.execute<boolean>('return !document.querySelector(".dm-import-report-dialog[open]")'),
      (closed) => closed,
    );
  }, 120000);

  it('a file dragged onto the window while the preview plays is not taken', async () => {
    const a = await app();
    const before = await headerTitle(a);
    expect(await click(a, '.dm-header [data-command="toggle-preview"]')).toBe(true);
    await a.waitFor('.dm-preview');
    const status = await statusText(a);
    const drag = dragFileOnto(join(home, 'dropped.zip'));
    await drag.over;
    drag.release();
    await drag.done;
    // A drop the page took would have said so or opened the import dialog by now.
    await new Promise((r) => setTimeout(r, 1500));
    expect(await statusText(a)).toBe(status);
    expect(await a.execute<boolean>('return !document.querySelector(".dm-import-dialog[open]")')).toBe(true);
    expect(await click(a, '.dm-header [data-command="toggle-preview"]')).toBe(true);
    await until(
      () => a.execute<boolean>('return !document.querySelector(".dm-preview")'),
      (closed) => closed,
    );
    expect(await headerTitle(a)).toBe(before);
  }, 120000);

  it('cancelling during a large extraction leaves no folder and keeps the open course', async () => {
    const a = await app();
    const before = await headerTitle(a);
    const big = join(home, 'big.zip');
    execFileSync('bash', [
      '-c',
      `cd "${home}" && head -c 1500M /dev/zero > filler.bin && zip -q -0 big.zip filler.bin && rm filler.bin`,
    ]);
    expect(await click(a, '[data-command="file"]')).toBe(true);
    await a.waitFor('[data-file-panel] [data-item-id="import"]');
    expect(await click(a, '[data-file-panel] [data-item-id="import"]')).toBe(true);
    keys.press(PICKER, ...keysFor(big), 'Return');
    await until(
      () => dialogStage(a),
      (stage) => stage === 'extracting',
      60000,
    );
    await until(
      () =>
        a.execute<boolean>(
          'return document.querySelector(".dm-import-dialog progress")?.hasAttribute("value") ?? false',
        ),
      (v) => v,
      60000,
    );
    writeFileSync(join(ARTIFACTS, 'import-dialog-extracting.png'), await a.screenshot());
    expect(await click(a, '.dm-import-dialog [data-import-cancel]')).toBe(true);
    expect(
      await until(
        () => statusText(a),
        (t) => t.startsWith('Import cancelled'),
        60000,
      ),
    ).toBe('Import cancelled. The open course is unchanged.');
    expect(await headerTitle(a)).toBe(before);
    expect(
      await until(
        async () => extractions().length,
        (n) => n === 0,
      ),
    ).toBe(0);
    rmSync(big, { force: true });
  }, 300000);

  it('cancelling while the project is written discards the reservation and leaves nothing', async () => {
    const a = await app();
    const heavy = join(home, 'heavy.zip');
    writeFileSync(heavy, heavyRise(8, 60 * 1024 * 1024));
    expect(await click(a, '[data-command="file"]')).toBe(true);
    await a.waitFor('[data-file-panel] [data-item-id="import"]');
    expect(await click(a, '[data-file-panel] [data-item-id="import"]')).toBe(true);
    keys.press(PICKER, ...keysFor(heavy), 'Return');
    await a.waitFor('.dm-import-dialog[open] [data-import-confirm]', 120000);
    expect(await click(a, '.dm-import-dialog [data-import-confirm]')).toBe(true);
    // A fast disk writes the project in well under a second: the page itself clicks Cancel in the
    // same task that sees the writing under way, so no round trip lets the writing end first.
    await a.request('POST', `/session/${a.id}/timeouts`, { script: 130000 });
    expect(await a.executeAsync<boolean>(CANCEL_WHILE_WRITING)).toBe(true);
    writeFileSync(join(ARTIFACTS, 'import-dialog-cancelling.png'), await a.screenshot());
    expect(
      await until(
        () => statusText(a),
        (t) => t.startsWith('Import cancelled'),
        120000,
      ),
    ).toBe('Import cancelled. The open course is unchanged.');
    expect(existsSync(join(projects(), 'heavy'))).toBe(false);
    expect(
      await until(
        async () => stagings().length + extractions().length,
        (n) => n === 0,
      ),
    ).toBe(0);
  }, 300000);

  it("a name taken between reservation and commit fails with the commit's message and leaves no folder", async () => {
    const a = await app();
    const heavy = join(home, 'taken.zip');
    writeFileSync(heavy, heavyRise(4, 40 * 1024 * 1024));
    expect(await click(a, '[data-command="file"]')).toBe(true);
    await a.waitFor('[data-file-panel] [data-item-id="import"]');
    expect(await click(a, '[data-file-panel] [data-item-id="import"]')).toBe(true);
    keys.press(PICKER, ...keysFor(heavy), 'Return');
    await a.waitFor('.dm-import-dialog[open] [data-import-confirm]', 120000);
    expect(await click(a, '.dm-import-dialog [data-import-confirm]')).toBe(true);
    const end = Date.now() + 120000;
    while (stagings().length === 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 2));
    expect(stagings()).toHaveLength(1);
    const taken = join(projects(), 'taken');
    mkdirSync(taken);
    writeFileSync(join(taken, 'someone-else.txt'), 'mine');
    const error = await until(
      () => text(a, '.dm-import-dialog[open] [data-import-error]'),
      (t) => t !== '',
      120000,
    );
    expect(error).toBe(
      'A file or folder already uses this project name. Choose a different name; nothing will be replaced.',
    );
    expect(await a.execute<boolean>('return !!document.querySelector(".dm-import-dialog [data-import-confirm]")')).toBe(
      false,
    );
    writeFileSync(join(ARTIFACTS, 'import-dialog-error.png'), await a.screenshot());
    expect(readdirSync(taken)).toEqual(['someone-else.txt']);
    expect(
      await until(
        async () => stagings().length + extractions().length,
        (n) => n === 0,
      ),
    ).toBe(0);
    expect(await click(a, '.dm-import-dialog [data-import-cancel]')).toBe(true);
  }, 300000);

  it.skipIf(!existsSync(RISE))(
    'imports a real Rise package handed over as a drop and opens it',
    async () => {
      const a = await app();
      const zip = join(home, 'rise.zip');
      writeFileSync(zip, zipFolder(RISE));
      // A second launch with a course file hands it over the way a drop does.
      execFileSync(BINARY, [zip], { env: plainSessionEnv(home, env), timeout: 60000 });
      await a.waitFor('.dm-import-dialog[open] [data-import-confirm]', 120000);
      expect(await text(a, '[data-import-format]')).toMatch(/Rise/);
      const before = await headerTitle(a);
      const title = await confirmAndWait(a, before);
      expect(title).not.toBe(before);
      expect(existsSync(join(projects(), 'rise', 'rise.pelmar'))).toBe(true);
      const assets = readdirSync(join(projects(), 'rise', 'assets'), { recursive: true });
      expect(assets.length).toBeGreaterThan(0);
      expect(extractions()).toEqual([]);
      expect(stagings()).toEqual([]);
      writeFileSync(join(ARTIFACTS, 'import-rise-opened.png'), await a.screenshot());
    },
    300000,
  );
  it.skipIf(!existsSync(RISE))(
    'opens the report of the imported course, and a chosen item closes it and selects the item',
    async () => {
      const a = await app();
      await a.waitFor('[data-findings]');
      expect(await click(a, '[data-findings]')).toBe(true);
      await a.waitFor('.dm-import-report-dialog[open] [data-report-heading]');
      expect(await a.execute<string>('return document.activeElement?.textContent?.trim() ?? ""')).toBe('Close report');
      expect(await text(a, '[data-report-heading]')).toMatch(/^Import report \(\d+\)$/);
      writeFileSync(join(ARTIFACTS, 'import-report-dialog.png'), await a.screenshot());
      const targets = await a.execute<number>(
        'return document.querySelectorAll(".dm-import-report-dialog [data-report-target]").length',
      );
      expect(targets).toBeGreaterThan(0);
      expect(await click(a, '.dm-import-report-dialog [data-report-target]')).toBe(true);
      await until(
        () => a.execute<boolean>('return !document.querySelector(".dm-import-report-dialog[open]")'),
        (closed) => closed,
      );
      expect(await statusText(a)).not.toBe('This item is no longer present in the open course.');
    },
    120000,
  );
});

// Mounting a small file system needs root with the right to mount (not every container has it);
// elsewhere this case is skipped.
function canMountTmpfs(): boolean {
  if (process.getuid?.() !== 0) return false;
  const probe = join(tmpdir(), `pelmar-e2e-mount-probe-${process.pid}`);
  try {
    mkdirSync(probe, { recursive: true });
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', probe], { stdio: 'ignore' });
    execFileSync('umount', [probe], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  } finally {
    rmSync(probe, { recursive: true, force: true });
  }
}

describe.skipIf(!canMountTmpfs())('importing into a parent folder that fills up', () => {
  const home = join(tmpdir(), `pelmar-e2e-import-full-${process.pid}`);
  const projects = join(home, 'Documents', 'Pelmar');
  const temp = join(home, '.cache', 'pelmar', 'tmp');
  let keys: DialogKeys;
  let s: Session | undefined;
  let mounted = false;

  beforeAll(() => {
    rmSync(home, { recursive: true, force: true });
    mkdirSync(projects, { recursive: true });
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=24m,mode=0755', 'tmpfs', projects]);
    mounted = true;
    keys = buildDialogKeys();
  });
  afterAll(async () => {
    if (s) await finish(s);
    if (mounted) execFileSync('umount', [projects]);
    await removeHome(home);
    keys?.dispose();
  });

  it('stops with the disk-space sentence and leaves nothing in the full folder or the temporary one', async () => {
    const package40 = join(home, 'full.zip');
    writeFileSync(package40, heavyRise(4, 10 * 1024 * 1024));
    s = await startSession([], { GTK_USE_PORTAL: '0' }, { home });
    const a = s;
    await a.waitFor('[data-editor-root][data-status="ready"]');
    expect(await click(a, '.dm-empty-state [data-command="import"]')).toBe(true);
    keys.press(PICKER, ...keysFor(package40), 'Return');
    await a.waitFor('.dm-import-dialog[open] [data-import-confirm]', 120000);
    expect(
      await until(
        () => text(a, '[data-import-location]'),
        (t) => t === projects,
      ),
    ).toBe(projects);
    expect(await click(a, '.dm-import-dialog [data-import-confirm]')).toBe(true);
    const error = await until(
      () => text(a, '.dm-import-dialog[open] [data-import-error]'),
      (t) => t !== '',
      120000,
    );
    expect(error).toBe(
      'There is not enough free disk space to unpack this published package (.zip). Free some space and try again.',
    );
    writeFileSync(join(ARTIFACTS, 'import-dialog-disk-full.png'), await a.screenshot());
    expect(await headerTitle(a)).toBe('No course open');
    expect(
      await until(
        async () => [
          ...readdirSync(projects),
          ...(existsSync(temp) ? readdirSync(temp).filter((n) => n.startsWith('dunmarrow-import-')) : []),
        ],
        (left) => left.length === 0,
      ),
    ).toEqual([]);
  }, 300000);
});
