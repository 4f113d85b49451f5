import { describe, expect, it } from 'vitest';
import { OperationLog } from '../../src/log';
import { createToolRegistry } from '../../src/tools/catalogue';
import { exampleCourse } from './example-course';

const registry = createToolRegistry();

describe('get_script_kit', () => {
  it('declares the course names and picks the asked files', async () => {
    const doc = exampleCourse();
    const s = { doc, log: new OperationLog(doc), author: 'assistant:Test' };
    await registry.runTool('set_object_script_name', s, { objectId: 'next-button', scriptName: 'NextButton' });
    const all: any = await registry.runTool('get_script_kit', s, {});
    expect(all.data.files.map((f: any) => f.path)).toEqual(['pelmar.d.ts', 'README.md', 'SKILL.md']);
    const d = all.data.files[0].text;
    expect(d).toContain('declare namespace Dunmarrow');
    expect(d).toContain('type SlideId = "slide-1" | "slide-2" | "slide-3";');
    expect(d).toContain('"slide-1": { "NextButton": "button"; };');
    expect(d).toContain('type ScriptName = "NextButton";');
    expect(d).toContain('"VisitorName": string;');
    expect(await registry.runTool('get_script_kit', s, { files: [] })).toMatchObject({
      data: { apiVersion: 1, files: [] },
      summary: 'Script kit for API version 1 (0 files).',
    });
    const older: any = await registry.runTool('get_script_kit', s, { files: ['dunmarrow.d.ts', 'SKILL.md'] });
    expect(older.data.files.map((f: any) => f.path)).toEqual(['dunmarrow.d.ts', 'SKILL.md']);
    expect(older.data.files[0].text).toBe(d);
  });
});
