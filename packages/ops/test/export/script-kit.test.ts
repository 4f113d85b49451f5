import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { SCRIPT_KIT_OUTSIDE_PROJECT, writeScriptKit } from '../../src/export';
import { FolderProjectStore } from '../../src/project/folder-store';
import { nodeFolderFileSystem } from '../../src/project/node-fs';
import { MemoryProjectStore } from '../../src/project/store';
import { buildScriptKit } from '../../src/queries/script-kit';
import { exampleCourse } from '../tools/example-course';

const tsc = createRequire(import.meta.url).resolve('typescript/bin/tsc');
const folder = mkdtempSync(join(tmpdir(), 'pelmar-kit-test-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

function scriptedCourse(): any {
  const doc = exampleCourse();
  const map = doc.slides[1].objects[0];
  map.scriptName = 'MapImage';
  map.states = [{ name: 'Normal', isDefault: true }, { name: 'Zoomed' }];
  doc.slides[0].objects[1].scriptName = 'NextButton';
  doc.slides[0].layers[0].objects = [
    { id: 'help-text', type: 'text', scriptName: 'HelpText', bounds: { x: 0, y: 0, width: 10, height: 10 } },
  ];
  doc.variables.push({ id: 'var-score', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 });
  return doc;
}

/** Type-checks scripts beside the declaration file in one run; gives the names of the files with errors. */
function failing(declaration: string, scripts: Record<string, string>): Set<string> {
  writeFileSync(join(folder, 'pelmar.d.ts'), declaration);
  const files = Object.entries(scripts).map(([name, script]) => {
    const file = join(folder, `${name}.js`);
    writeFileSync(file, `/// <reference path="./pelmar.d.ts" />\n// @ts-check\n${script}\n`);
    return file;
  });
  const args = [tsc, '--noEmit', '--allowJs', '--checkJs', '--strict', '--target', 'es2020', '--lib', 'es2020'];
  try {
    execFileSync(process.execPath, [...args, ...files], { stdio: 'pipe', cwd: folder });
    return new Set();
  } catch (error: any) {
    const out = String(error.stdout);
    return new Set(Object.keys(scripts).filter((name) => out.includes(`${name}.js(`)));
  }
}

describe('course script kit', () => {
  const kit = buildScriptKit(scriptedCourse());
  const declaration = kit.files[0]!.text;

  it('declares the course names so that good scripts pass and misspelt names or states fail the type check', () => {
    expect(kit.files.map((f) => f.path)).toEqual(['pelmar.d.ts', 'README.md', 'SKILL.md']);
    const bad = {
      misspeltName: 'course.object("MapImg");',
      misspeltState: 'course.object("MapImage").state = "Zoom";',
      unknownSlide: 'course.goToSlide("slide-9");',
      wrongType: 'course.variables.set("Score", "ten");',
      unknownVariable: 'GetPlayer().GetVar("Scor");',
      otherEvent: 'course.object("NextButton").on("hover", () => {});',
    };
    const good = [
      'const map = course.object("MapImage");',
      'map.state = "Zoomed";',
      'map.opacity = 0.5;',
      'course.object("NextButton").on("click", () => course.variables.set("Score", course.variables.get("Score") + 1));',
      'course.layer("Help")?.show();',
      'course.goToSlide("slide-3");',
      'GetPlayer().SetVar("VisitorName", "Ada");',
      'for (const o of course.objects({ type: "image", layer: "base" })) o.move(o.x + 1, o.y);',
    ].join('\n');
    expect(failing(declaration, { good, ...bad })).toEqual(new Set(Object.keys(bad)));
  }, 60000);

  it('lists every script object in both Markdown files, with layers and states', () => {
    for (const file of kit.files.slice(1)) {
      expect(file.text).toContain('| Slide | Script name | Type | Layer | States |');
      expect(file.text).toContain('| slide-2 | `MapImage` | image | base | Normal, Zoomed |');
      expect(file.text).toContain('| slide-1 | `HelpText` | text | Help | - |');
    }
    expect(kit.files[2]!.text.startsWith('---\nname: dunmarrow-script\n')).toBe(true);
  });

  it('writes a sentence in place of the table and ScriptName never when nothing has a script name', () => {
    const doc = exampleCourse();
    doc.title = 'Evil */ title\nwith a break';
    const bare = buildScriptKit(doc);
    expect(bare.files[0]!.text).toContain('  type ScriptName = never;');
    expect(bare.files[0]!.text).toContain('// Course: Evil * / title with a break (course-safety)');
    for (const file of bare.files.slice(1)) {
      expect(file.text).not.toContain('| Slide |');
      expect(file.text).toContain('Set **Script name** under **Object name & ID**');
    }
    const script = 'course.objects({ type: "image" }).forEach((o) => o.hide());';
    expect(failing(bare.files[0]!.text, { filter: script })).toEqual(new Set());
  }, 60000);

  it('writes the three files, and refuses a folder inside the open project', async () => {
    const dest = new MemoryProjectStore();
    expect(await writeScriptKit(scriptedCourse(), dest)).toEqual(['pelmar.d.ts', 'README.md', 'SKILL.md']);
    expect(new TextDecoder().decode(await dest.readFile('pelmar.d.ts'))).toBe(declaration);
    const project = mkdtempSync(join(folder, 'project-'));
    const source = new FolderProjectStore(project, { fs: nodeFolderFileSystem });
    const inside = new FolderProjectStore(join(project, 'kit'), { fs: nodeFolderFileSystem });
    await expect(writeScriptKit(scriptedCourse(), inside, source)).rejects.toThrow(SCRIPT_KIT_OUTSIDE_PROJECT);
  });
});
