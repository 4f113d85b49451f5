import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../../src/log';
import { MemoryProjectStore } from '../../src/project/store';
import { COURSE_TOOL_DEFINITIONS, createToolRegistry } from '../../src/tools/catalogue';
import { COURSE_TOOL_KINDS, courseToolKind } from '../../src/tools/kinds';
import { CATALOGUE_ORDER, type ToolSession } from '../../src/tools/registry';
import type { FieldSchema } from '../../src/tools/schema';
import { exampleCourse } from './example-course';

const registry = createToolRegistry();

function session(doc = exampleCourse()): ToolSession {
  return { doc, log: new OperationLog(doc), author: 'assistant:Test', store: new MemoryProjectStore() };
}

describe('the catalogue', () => {
  it('registers its tools in catalogue order, with their kinds', () => {
    const names = registry.names();
    expect(names).toEqual(CATALOGUE_ORDER);
    const reading = [
      'get_outline',
      'get_slide',
      'get_object',
      'find',
      'validate',
      'check_text',
      'history',
      'list_assets',
      'list_styles',
      'get_course_interface',
      'get_script_kit',
      'check_triggers',
      'export_course_data',
      'export_variables_csv',
      'get_player',
    ];
    expect(registry.list()).toEqual(names.map((name) => ({ name, kind: reading.includes(name) ? 'read' : 'write' })));
    expect(names).toEqual(expect.arrayContaining([...reading, 'add_slide', 'create_course', 'apply_ops', 'undo']));
    expect(reading).toHaveLength(15);
    expect(registry.list().filter((t) => t.kind === 'write')).toHaveLength(110);
    expect(CATALOGUE_ORDER).toHaveLength(125);
    expect(new Set(CATALOGUE_ORDER).size).toBe(125);
  });

  it('has its kinds table agree with the definitions, name by name and in their order', () => {
    expect(COURSE_TOOL_KINDS).toEqual(COURSE_TOOL_DEFINITIONS.map((t) => ({ name: t.name, kind: t.kind })));
    for (const { name, kind } of registry.list()) expect(courseToolKind(name)).toBe(kind);
    expect(courseToolKind('save_project')).toBeUndefined();
    expect(courseToolKind('toString')).toBeUndefined();
  });

  it('caps every string field of every registered schema by its key', () => {
    const cap = (key: string, tool: string) =>
      key === 'text' && (tool === 'import_questions' || tool === 'import_variables_csv')
        ? 262_144
        : key === 'base64'
          ? 34_000_000
          : /(id|ids)$/i.test(key)
            ? 1024
            : /title|name|major|minor/i.test(key)
              ? 4096
              : 100_000;
    const seen: string[] = [];
    const walk = (key: string, field: FieldSchema, tool: string) => {
      const types = field.type === undefined ? [] : Array.isArray(field.type) ? field.type : [field.type];
      if (types.includes('string')) {
        seen.push(`${tool}.${key}`);
        expect(field.maxLength, `${tool}.${key}`).toBeLessThanOrEqual(cap(key, tool));
      }
      for (const [k, f] of Object.entries(field.properties ?? {})) walk(k, f, tool);
      if (field.items) walk(key, field.items, tool);
    };
    for (const tool of registry.tools)
      for (const [k, f] of Object.entries(tool.inputSchema.properties)) walk(k, f, tool.name);
    expect(seen).toEqual(
      expect.arrayContaining(['get_slide.slideId', 'get_object.objectId', 'find.text', 'undo.author']),
    );
    expect(registry.get('find')!.inputSchema.properties.text!.maxLength).toBe(100_000);
  });

  it('ends every description with an example argument object', () => {
    for (const tool of COURSE_TOOL_DEFINITIONS) {
      const example = /Example: (\{.*\})$/.exec(tool.description);
      expect(example, tool.name).not.toBeNull();
      expect(JSON.parse(example![1]!), tool.name).toEqual(tool.example.input);
    }
  });

  it('runs every tool example on the example course and gives the stated output', async () => {
    expect(validateDocument(exampleCourse())).toMatchObject({ valid: true });
    for (const tool of registry.tools) {
      const s = session();
      const setup = tool.example.setup;
      for (const call of Array.isArray(setup) ? setup : setup ? [setup] : [])
        expect((await registry.runTool(call.tool, s, call.input)).ok, tool.name).toBe(true);
      const result = await registry.runTool(tool.name, s, tool.example.input);
      expect(result, tool.name).toMatchObject(tool.example.output as object);
    }
  }, 30_000);

  it('leaves the course text unchanged for every reading tool', async () => {
    const s = session();
    const before = JSON.stringify(s.doc);
    for (const tool of registry.tools.filter((t) => t.kind === 'read')) {
      const r = await registry.runTool(tool.name, s, tool.example.input);
      // The editor gives tools no export destination, so that export is always refused there.
      expect(r.ok, tool.name).toBe(tool.name !== 'export_course_data');
      expect(JSON.stringify(s.doc), tool.name).toBe(before);
    }
    expect(s.log.entries).toHaveLength(0);
  });

  it('refuses an unknown id by reference type', async () => {
    expect(await registry.runTool('get_slide', session(), { slideId: 'nope' })).toEqual({
      ok: false,
      error: 'Unknown ZOZ entity {"type":"slide","id":"nope"}',
      hint: 'Try: call get_outline to list valid slideId values in this course.',
    });
    expect(await registry.runTool('get_object', session(), { objectId: 'nope' })).toMatchObject({
      ok: false,
      hint: 'Try: call get_slide or get_outline to find a valid objectId.',
    });
  });

  it('lists the registered names in catalogue order for an unknown tool', async () => {
    const r = await registry.runTool('add_widget', session());
    expect(r).toEqual({
      ok: false,
      error: 'Unknown tool "add_widget".',
      hint: `Try: choose one of the registered tools: ${registry.names().join(', ')}.`,
    });
  });
});

describe('undo', () => {
  const rename = (s: ToolSession, author: string, title: string) =>
    s.log.applyBatch(
      {
        author,
        label: `${author}: Rename`,
        ops: [{ kind: 'set', target: { type: 'slide', id: 'slide-1' }, prop: ['title'], after: title }],
      },
      s.doc,
    );

  it('counts active and undone batches in history', async () => {
    const s = session();
    rename(s, 'assistant:Test', 'A');
    rename(s, 'user', 'B');
    s.log.undo();
    expect(await registry.runTool('history', s)).toMatchObject({
      ok: true,
      summary: '2 batch(es) in history (1 active, 1 undone).',
      data: [
        { index: 0, author: 'assistant:Test', label: 'assistant:Test: Rename', entityIds: ['slide-1'], undone: false },
        { index: 1, author: 'user', undone: true },
      ],
    });
  });

  it('undoes the top batch, refuses another author on top and a fresh log', async () => {
    const s = session();
    expect(await registry.runTool('undo', s)).toEqual({
      ok: false,
      error: 'Nothing to undo: the operation history is at the beginning.',
      hint: 'Try: call history to check whether any batches are available to undo.',
    });
    rename(s, 'assistant:Test', 'Hello');
    rename(s, 'user', 'Hi');
    expect(await registry.runTool('undo', s, { author: 'assistant:Test' })).toEqual({
      ok: false,
      error: 'A later change by user sits on top; undo that first',
      hint: 'Try: undo the top batch by that author first, or call undo without an author filter.',
    });
    expect((s.doc as any).slides[0].title).toBe('Hi');
    expect(await registry.runTool('undo', s, { author: 'user' })).toEqual({
      ok: true,
      batch: { id: 'batch-1', author: 'user', label: 'user: Rename' },
      changed: ['slide-1'],
      warnings: [],
      summary: 'Undid user: Rename',
    });
    expect((s.doc as any).slides[0].title).toBe('Hello');
  });
});
