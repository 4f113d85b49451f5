// Converted courses open in the real window: a deck written by pptxgenjs, a Storyline project and a
// Rise package, each imported, saved as a project folder and named on the command line. With
// PELMAR_CORPUS naming a folder of real published packages (<corpus>/storyline/<name>/,
// <corpus>/rise/<name>/), one of each is zipped, converted and opened the same way.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, sep } from 'node:path';

import { zipSync } from 'fflate';

import { afterAll, describe, expect, it } from 'vitest';

import { convertToProject } from '../../packages/importers/cli/convert';
import { importCourseFile, openZipPackage } from '../../packages/importers/src/index';
import { ensureCourseFile, FolderProjectStore, OperationLog, saveProject } from '../../packages/ops/src/index';
import { nodeFolderFileSystem } from '../../packages/ops/src/project/node-fs';
import { generatedDeck } from '../../packages/importers/test/pptx/generated-deck';
import { buildRise, course, lesson } from '../../packages/importers/test/rise/package';
import { richText, storyZip } from '../../packages/importers/test/storyline/story-writer';
import { ROOT, startSession, until } from '../support/webdriver';

const ARTIFACTS = join(ROOT, 'e2e', 'artifacts');
const STORE = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('document')";
const made: string[] = [];

async function projectOf(
  bytes: Uint8Array,
  fileName: string,
  name: string,
): Promise<{ file: string; doc: Record<string, any> }> {
  const { document } = await importCourseFile(bytes, { fileName });
  const root = join(mkdtempSync(join(tmpdir(), 'pelmar-e2e-imported-')), name);
  made.push(root);
  mkdirSync(root);
  const store = new FolderProjectStore(root, { fs: nodeFolderFileSystem });
  const doc = document as Record<string, any>;
  await saveProject(store, doc as never, new OperationLog(doc as never), 0, { savedRevision: -1 });
  await ensureCourseFile(store, name);
  return { file: join(root, `${name}.pelmar`), doc };
}

const storyline = () => {
  const loc = (l: number, t: number, r: number, b: number) => `<loc l="${l}" t="${t}" r="${r}" b="${b}"/>`;
  const body = `<shapeLst><textBox g="h1">${loc(40, 40, 680, 100)}${richText([[{ text: 'Welcome aboard', attrs: 'FontSize="28"' }]])}</textBox><rect g="r1">${loc(40, 160, 300, 300)}<solidFill><srgbClr val="2255AA"/></solidFill></rect></shapeLst>`;
  return storyZip({ slides: { rId1: { g: 'intro', name: 'Intro', body } } });
};

const rise = () =>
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

afterAll(() => {
  for (const root of made) rmSync(join(root, '..'), { recursive: true, force: true });
});

describe('converted courses in the real window', () => {
  const cases: Array<[string, () => Promise<Uint8Array> | Uint8Array, string]> = [
    ['Generated.pptx', async () => (await generatedDeck()).bytes, 'deck'],
    ['Fixture.story', storyline, 'storyline'],
    ['Fire safety.zip', rise, 'rise'],
  ];

  it.each(cases)(
    '%s opens on its first slide with every object on the stage',
    async (fileName, bytes, shot) => {
      const { file, doc } = await projectOf(await bytes(), fileName, shot);
      const app = await startSession([file]);
      try {
        await app.waitFor('[data-editor-root][data-status="ready"]');
        const title = await until(
          () => app.execute<string>('return document.querySelector(".dm-header__title")?.textContent ?? ""'),
          (t) => t === doc.title,
        );
        expect(title).toBe(doc.title);
        expect(await app.execute<number>(`return ${STORE}.doc.slides.length`)).toBe(doc.slides.length);
        const first = doc.slides[0];
        if (first.objects?.length) {
          // Fixed slides: each object of the first slide has its frame on the stage.
          const ids: string[] = first.objects.map((o: { id: string }) => o.id);
          const shown = await until(
            () =>
              app.execute<string[]>(
                'return [...document.querySelectorAll("[data-region=stage] [data-ccf-object]")].map((e) => e.getAttribute("data-ccf-object"))',
              ),
            (list) => ids.every((id) => list.includes(id)),
          );
          expect(ids.filter((id) => !shown.includes(id))).toEqual([]);
        } else {
          // Block pages: one block row per top-level block (the stage draws containers as rows until
          // the block renderer exists).
          const rows = await until(
            () => app.execute<number>('return document.querySelectorAll("[data-region=stage] .dm-edit-block").length'),
            (n) => n === first.blocks.length,
          );
          expect(rows).toBe(first.blocks.length);
        }
        mkdirSync(ARTIFACTS, { recursive: true });
        writeFileSync(join(ARTIFACTS, `imported-${shot}.png`), await app.screenshot());
      } finally {
        await app.close();
      }
    },
    120000,
  );
});

const CORPUS = process.env.PELMAR_CORPUS;

/** The package folder zipped, as a published course is handed to the importer. */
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

function plainOf(text: any): string {
  if (typeof text === 'string') return text;
  if (typeof text?.plain === 'string') return text.plain;
  return (text?.paragraphs ?? []).map((p: any) => (p.runs ?? []).map((r: any) => r.text ?? '').join('')).join('\n');
}

/** Every line of text the slide holds on its base: objects with their group members, blocks with nested blocks. */
function linesOf(slide: any): string[] {
  const lines: string[] = [];
  const visit = (node: any) => {
    for (const line of plainOf(node.text).split('\n')) {
      const words = line.replace(/\s+/g, ' ').trim();
      if (words) lines.push(words);
    }
    for (const child of [...(node.children ?? []), ...(node.blocks ?? []), ...(node.objects ?? [])]) visit(child);
  };
  for (const item of [...(slide.objects ?? []), ...(slide.blocks ?? [])]) visit(item);
  return lines;
}

/** A package folder of the corpus: <name>, or <owner>+<name> as a fetched repository is laid out. */
function corpusFolder(kind: string, name: string): string {
  const dir = join(CORPUS!, kind);
  const owned = existsSync(dir) ? readdirSync(dir).find((entry) => entry.endsWith(`+${name}`)) : undefined;
  return join(dir, existsSync(join(dir, name)) || !owned ? name : owned);
}

describe.skipIf(!CORPUS)('real published packages in the real window (PELMAR_CORPUS)', () => {
  const cases: Array<[string, string]> = [
    ['storyline', 'Saepul-Fahmi'],
    ['storyline', 'Intro-to-Grammar-for-Kids2'],
    ['rise', 'HORIZONT3000'],
    ['rise', 'ARTTEST2'],
  ];

  it.each(cases)(
    '%s package %s opens with its first slide text on the stage',
    async (kind, name) => {
      const folder = corpusFolder(kind, name);
      expect(existsSync(folder), `${folder} is missing from the corpus`).toBe(true);
      // The command line's convert: the project folder gets the package's media and the fidelity report.
      const target = join(mkdtempSync(join(tmpdir(), 'pelmar-e2e-real-')), `real-${kind}`);
      made.push(target);
      const { result } = await convertToProject(
        { reader: openZipPackage(zipFolder(folder)), fileName: `${name}.zip` },
        target,
      );
      const doc = result.document as Record<string, any>;
      const file = join(target, `real-${kind}.pelmar`);
      const lines = linesOf(doc.slides[0]);
      expect(lines.length).toBeGreaterThan(0);
      const app = await startSession([file]);
      try {
        await app.waitFor('[data-editor-root][data-status="ready"]');
        const title = await until(
          () => app.execute<string>('return document.querySelector(".dm-header__title")?.textContent ?? ""'),
          (t) => t === doc.title,
        );
        expect(title).toBe(doc.title);
        const stageText = () =>
          app.execute<string>(
            'return (document.querySelector("[data-region=stage]")?.textContent ?? "").replace(/\\s+/g, " ")',
          );
        const shown = await until(stageText, (text) => lines.every((line) => text.includes(line)));
        mkdirSync(ARTIFACTS, { recursive: true });
        writeFileSync(join(ARTIFACTS, `real-${kind}-${name}.png`), await app.screenshot());
        expect(lines.filter((line) => !shown.includes(line))).toEqual([]);
      } finally {
        await app.close();
      }
    },
    180000,
  );
});
