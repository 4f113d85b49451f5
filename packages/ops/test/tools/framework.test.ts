import { describe, expect, it } from 'vitest';
import { BatchRejectedError, InvalidOperationError, OrphanedOmissionError, UnknownEntityError } from '../../src/errors';
import { OperationLog } from '../../src/log';
import { MemoryProjectStore } from '../../src/project/store';
import { cleanToolText, normaliseHint, splitHint } from '../../src/tools/clean';
import { errorToRefusal } from '../../src/tools/refusal';
import {
  registerTool,
  ToolRegistry,
  unchangedResult,
  type ToolDefinition,
  type ToolSession,
} from '../../src/tools/registry';
import { applyLimitRules, checkArguments, type InputSchema } from '../../src/tools/schema';
import { commitStagedFiles } from '../../src/tools/staging';
import { smallCourse } from '../fixtures';

const schema = (properties: InputSchema['properties'], extra: Partial<InputSchema> = {}): InputSchema => ({
  type: 'object',
  properties,
  additionalProperties: false,
  ...extra,
});

const probe: InputSchema = schema(
  {
    slideId: { type: 'string', minLength: 1, description: 'the slide' },
    depth: { type: 'integer', minimum: 1, maximum: 4 },
    mode: { type: ['string', 'null'], enum: ['a', 'b'] },
    ratio: { type: 'number', maximum: 2 },
    flag: { type: 'boolean' },
    tags: { type: 'array', minItems: 1, maxItems: 2, items: { type: 'string', pattern: '^[a-z]+$' } },
    box: {
      type: 'object',
      description: 'a box',
      properties: { w: { type: 'number', minimum: 0 }, h: { type: 'number' } },
      required: ['w'],
    },
    bytes: { acceptsByteArray: true },
  },
  { required: ['slideId'], anyOfRequired: [['flag', 'ratio']] },
);

const check = (input: unknown) => checkArguments('probe_tool', applyLimitRules('probe_tool', probe), input);

function nested(levels: number): Record<string, unknown> {
  let value: Record<string, unknown> = {};
  for (let i = 1; i < levels; i++) value = { a: value };
  return value;
}

describe('argument checking', () => {
  const cycle: Record<string, unknown> = { slideId: 's1', flag: true };
  cycle.self = { back: cycle };
  const getter = { slideId: 's1', flag: true };
  Object.defineProperty(getter, 'ratio', { get: () => 1, enumerable: true });

  it.each<[string, unknown, string, string]>([
    [
      'null',
      null,
      'Invalid input for probe_tool: expected a JSON object of arguments.',
      'Try: pass a JSON object with required field(s): slideId.',
    ],
    [
      'a list',
      [],
      'Invalid input for probe_tool: expected a JSON object of arguments.',
      'Try: pass a JSON object with required field(s): slideId.',
    ],
    [
      'a byte array',
      new Uint8Array(2),
      'Invalid input for probe_tool: expected a JSON object of arguments.',
      'Try: pass a JSON object with required field(s): slideId.',
    ],
    [
      'NaN before the unknown field',
      { zzz: 1, slideId: NaN },
      'Invalid field "slideId": number must be finite.',
      'Try: provide a finite number for "slideId".',
    ],
    [
      'Infinity deep inside',
      { box: { w: [1, Infinity] } },
      'Invalid field "box.w[1]": number must be finite.',
      'Try: provide a finite number for "box.w[1]".',
    ],
    [
      'a getter',
      getter,
      'Invalid field "ratio": getter/setter accessors are not allowed.',
      'Try: pass a plain JSON value for "ratio".',
    ],
    [
      'a Date',
      { slideId: 's1', when: new Date(0) },
      'Invalid field "when": class instances are not allowed.',
      'Try: pass plain JSON objects or arrays for "when".',
    ],
    [
      'a function',
      { slideId: () => 1 },
      'Invalid field "slideId": value must be plain, acyclic JSON data.',
      'Try: pass plain JSON objects, arrays, strings, numbers, or booleans for "slideId".',
    ],
    [
      'a cycle',
      cycle,
      'Invalid field "self.back": value must be plain, acyclic JSON data.',
      'Try: pass plain JSON objects, arrays, strings, numbers, or booleans for "self.back".',
    ],
    [
      'nesting 121 deep',
      nested(121),
      expect.stringMatching(/^Invalid field "(a\.)+a": value must be plain, acyclic JSON data\.$/) as unknown as string,
      expect.stringMatching(/^Try: pass plain JSON/) as unknown as string,
    ],
    [
      'a key of 257 characters',
      { ['k'.repeat(257)]: 1 },
      'Input field name or nesting path is too long.',
      'Try: use known tool fields with names of at most 256 characters.',
    ],
    [
      'a path of 1,025 characters',
      { ['k'.repeat(256)]: { ['k'.repeat(256)]: { ['k'.repeat(256)]: { ['k'.repeat(254)]: 1 } } } },
      'Input field name or nesting path is too long.',
      'Try: use known tool fields with names of at most 256 characters.',
    ],
    [
      'an unknown field',
      { slideId: 's1', zzz: 1 },
      'Unknown field "zzz" for probe_tool.',
      'Try: remove "zzz". Allowed fields: slideId, depth, mode, ratio, flag, tags, box, bytes.',
    ],
    [
      '"__proto__" as a field',
      JSON.parse('{"slideId":"s1","__proto__":{"flag":true}}'),
      'Unknown field "__proto__" for probe_tool.',
      'Try: remove "__proto__". Allowed fields: slideId, depth, mode, ratio, flag, tags, box, bytes.',
    ],
    [
      '"constructor" as a field',
      { slideId: 's1', constructor: 1 },
      'Unknown field "constructor" for probe_tool.',
      'Try: remove "constructor". Allowed fields: slideId, depth, mode, ratio, flag, tags, box, bytes.',
    ],
    [
      'a missing required field',
      { flag: true },
      'Missing required field "slideId" for probe_tool.',
      'Try: provide "slideId" as non-empty text (the slide).',
    ],
    [
      'an undefined required field',
      { slideId: undefined, flag: true },
      'Missing required field "slideId" for probe_tool.',
      'Try: provide "slideId" as non-empty text (the slide).',
    ],
    [
      'a wrong type',
      { slideId: 3 },
      'Invalid field "slideId" for probe_tool: expected string.',
      'Try: provide "slideId" as non-empty text (the slide).',
    ],
    [
      'whitespace under minLength 1',
      { slideId: '   ' },
      'Invalid field "slideId" for probe_tool: string must not be empty.',
      'Try: provide "slideId" as non-empty text (the slide).',
    ],
    [
      'an id over 1,024',
      { slideId: 'x'.repeat(1025) },
      'Invalid field "slideId": exceeds maximum length of 1024 characters.',
      'Try: shorten "slideId" to at most 1024 characters.',
    ],
    [
      'depth 5',
      { slideId: 's', depth: 5 },
      'Invalid field "depth" for probe_tool: 5 exceeds the maximum 4.',
      'Try: provide "depth" as an integer (>= 1 and <= 4).',
    ],
    [
      'depth 1.5',
      { slideId: 's', depth: 1.5 },
      'Invalid field "depth" for probe_tool: expected integer.',
      'Try: provide "depth" as an integer (>= 1 and <= 4).',
    ],
    [
      'an enum miss where null is allowed',
      { slideId: 's', mode: 'c' },
      'Invalid field "mode" for probe_tool: "c" is not an allowed value.',
      'Try: set "mode" to one of: "a", "b", null.',
    ],
    [
      'too few items',
      { slideId: 's', tags: [] },
      'Invalid field "tags" for probe_tool: requires at least 1 item(s), got 0.',
      'Try: provide "tags" as an array with at least 1 item(s) and at most 2 item(s).',
    ],
    [
      'too many items',
      { slideId: 's', tags: ['a', 'b', 'c'] },
      'Invalid field "tags" for probe_tool: allows at most 2 item(s), got 3.',
      'Try: provide "tags" as an array with at least 1 item(s) and at most 2 item(s).',
    ],
    [
      'an item off pattern',
      { slideId: 's', tags: ['ok', 'No'] },
      'Invalid field "tags[1]" for probe_tool: "No" does not match expected format.',
      'Try: provide "tags[1]" as a string.',
    ],
    [
      'an unknown nested key',
      { slideId: 's', box: { w: 1, d: 2 } },
      'Unknown field "box.d" for probe_tool.',
      'Try: remove "box.d". Allowed fields in "box": w, h.',
    ],
    [
      'a missing nested key',
      { slideId: 's', box: { h: 2 } },
      'Missing required field "box.w" for probe_tool.',
      'Try: provide "box.w" as a finite number (>= 0).',
    ],
    [
      'a nested minimum',
      { slideId: 's', box: { w: -1 } },
      'Invalid field "box.w" for probe_tool: -1 is less than the minimum 0.',
      'Try: provide "box.w" as a finite number (>= 0).',
    ],
    [
      'byte 256',
      { slideId: 's', bytes: [1, 256] },
      'Invalid field "bytes[1]": expected a byte integer between 0 and 255.',
      'Try: pass "bytes" as a Uint8Array or array of byte values (0..255).',
    ],
    [
      'byte -1',
      { slideId: 's', bytes: [-1] },
      'Invalid field "bytes[0]": expected a byte integer between 0 and 255.',
      'Try: pass "bytes" as a Uint8Array or array of byte values (0..255).',
    ],
    [
      'byte 1.5',
      { slideId: 's', bytes: [1.5] },
      'Invalid field "bytes[0]": expected a byte integer between 0 and 255.',
      'Try: pass "bytes" as a Uint8Array or array of byte values (0..255).',
    ],
    [
      'bytes as text',
      { slideId: 's', bytes: 'abc' },
      'Invalid field "bytes" for probe_tool: expected a Uint8Array or byte array.',
      'Try: pass "bytes" as a Uint8Array or array of byte values (0..255).',
    ],
    [
      'no field of an anyOf group',
      { slideId: 's' },
      'Missing required field for probe_tool: at least one of (flag, ratio) must be provided.',
      'Try: supply at least one of: flag, ratio.',
    ],
  ])('refuses %s', (_name, input, error, hint) => {
    expect(check(input)).toEqual({ ok: false, error, hint });
  });

  it('passes plain input, byte arrays, nesting of 120 and an empty object for a tool without fields', () => {
    expect(check({ slideId: 's', flag: true, bytes: new Uint8Array([1, 2]), box: { w: 0 } })).toBeNull();
    expect(check({ slideId: 's', ratio: 2, bytes: [0, 255], when: nested(119) })).toEqual(
      expect.objectContaining({ error: 'Unknown field "when" for probe_tool.' }),
    );
    const none = schema({});
    expect(checkArguments('none_tool', none, {})).toBeNull();
    expect(checkArguments('none_tool', none, { a: 1 })).toEqual({
      ok: false,
      error: 'Unknown field "a" for none_tool.',
      hint: 'Try: remove "a". none_tool takes no fields (pass {}).',
    });
    expect(Object.prototype).not.toHaveProperty('flag');
  });
});

describe('limit rules', () => {
  it.each<[string, string, number]>([
    ['base64', 'base64', 34_000_000],
    ['objectId', 'objectId', 1024],
    ['slideIDs items', 'slideIDs', 1024],
    ['title', 'title', 4096],
    ['fontNameMajor', 'fontNameMajor', 4096],
    ['minor', 'minor', 4096],
    ['text', 'text', 100_000],
  ])('caps %s', (_name, key, max) => {
    const field = key.endsWith('IDs')
      ? { type: 'array' as const, items: { type: 'string' as const } }
      : { type: 'string' as const, maxLength: 50_000_000 };
    const limited = applyLimitRules('any_tool', schema({ [key]: field })).properties[key]!;
    expect((limited.items ?? limited).maxLength).toBe(max);
  });

  it('keeps a smaller own maximum and applies numeric and per-tool rules', () => {
    const s = applyLimitRules(
      'add_question',
      schema({
        title: { type: 'string', maxLength: 10 },
        points: { type: 'number' },
        attempts: { type: 'integer' },
        score: { type: 'number', maximum: 5 },
      }),
    );
    expect(s.properties.title!.maxLength).toBe(10);
    expect(s.properties.points).toMatchObject({ minimum: 0, maximum: 1_000_000 });
    expect(s.properties.attempts).toMatchObject({ minimum: 1, maximum: 2 ** 53 - 1 });
    expect(s.properties.score!.maximum).toBe(5);
    const g = applyLimitRules('move_object', schema({ x: { type: 'number' }, width: { type: 'number' } }));
    expect(g.properties.x).toMatchObject({ minimum: -1_000_000, maximum: 1_000_000 });
    expect(g.properties.width).toMatchObject({ minimum: 0.01, maximum: 1_000_000 });
    expect(applyLimitRules('import_questions', schema({ text: { type: 'string' } })).properties.text!.maxLength).toBe(
      262_144,
    );
    const limited = applyLimitRules('x_tool', schema({ base64: { type: 'string' }, title: { type: 'string' } }));
    expect(checkArguments('x_tool', limited, { base64: 'A'.repeat(34_000_000) })).toBeNull();
    expect(checkArguments('x_tool', limited, { base64: 'A'.repeat(34_000_001) })?.error).toBe(
      'Invalid field "base64": exceeds maximum length of 34000000 characters.',
    );
    expect(checkArguments('x_tool', limited, { title: 't'.repeat(4097) })?.error).toBe(
      'Invalid field "title": exceeds maximum length of 4096 characters.',
    );
  });
});

describe('hints and texts', () => {
  it.each([
    ['', 'Try: check the tool arguments and run validate to inspect course problems.'],
    ['   ', 'Try: check the tool arguments and run validate to inspect course problems.'],
    ['Try: keep', 'Try: keep'],
    ['try:   lower', 'Try: lower'],
    ['TRY: upper', 'Try: upper'],
    ['  call get_outline ', 'Try: call get_outline'],
  ])('normalises %j', (hint, expected) => {
    expect(normaliseHint(hint)).toBe(expected);
  });

  it.each([
    ['\u001b[31mred\u001b[0m', ' red '],
    ['a\u001b]0;title\u0007b', 'a b'],
    ['a\u001b]8;;http://x\u001b\\b', 'a b'],
    ['a\u001bcb', 'a b'],
    ['a\u0085b\u009bc', 'a b c'],
    ['line\u2028para\u2029end', 'line para end'],
    ['keep\ttab\nand\r\nreturns', 'keep\ttab\nand\r\nreturns'],
    ['nul\u0000bell\u0007del\u007f', 'nul bell del '],
  ])('cleans %j', (text, expected) => {
    expect(cleanToolText(text)).toBe(expected);
  });

  it('splits at the last " Try: " so quoted course text stays in the error', () => {
    expect(splitHint('Slide "Try: this" is locked. Try: unlock it.')).toEqual({
      error: 'Slide "Try: this" is locked.',
      hint: 'Try: unlock it.',
    });
    expect(splitHint('No advice here.')).toEqual({ error: 'No advice here.' });
  });
});

describe('errors to refusals', () => {
  it.each<[string, unknown, Record<string, unknown>]>([
    [
      'a validation rejection',
      new BatchRejectedError([
        { path: '/slides/0/title', message: 'must be string', hint: 'try: pass text' },
        { path: '', message: 'course broke', hint: '' },
      ]),
      {
        error: 'That change was not applied: /slides/0/title: must be string; course broke',
        hint: 'Try: pass text',
        problems: [
          { path: '/slides/0/title', message: 'must be string', hint: 'Try: pass text' },
          {
            path: '',
            message: 'course broke',
            hint: 'Try: check the tool arguments and run validate to inspect course problems.',
          },
        ],
      },
    ],
    [
      'an unknown slide',
      new UnknownEntityError({ type: 'slide', id: 'x' }),
      {
        error: 'Unknown ZOZ entity {"type":"slide","id":"x"}',
        hint: 'Try: call get_outline to list valid slideId values in this course.',
      },
    ],
    [
      'an unknown object',
      new UnknownEntityError({ type: 'object', id: 'x' }),
      { hint: 'Try: call get_slide or get_outline to find a valid objectId.' },
    ],
    [
      'an unknown layer',
      new UnknownEntityError({ type: 'layer', id: 'x' }),
      { hint: 'Try: call get_slide on the owning slide to list its layerId values.' },
    ],
    [
      'an unknown section',
      new UnknownEntityError({ type: 'section', id: 'x' }),
      { hint: 'Try: call get_outline to list valid sectionId values in this course.' },
    ],
    [
      'an unknown question',
      new UnknownEntityError({ type: 'question', id: 'x' }),
      { hint: 'Try: call get_slide on the question slide to inspect its questionId.' },
    ],
    [
      'an unknown quiz',
      new UnknownEntityError({ type: 'quiz', id: 'x' }),
      { hint: 'Try: inspect the course quizzes or use an existing quizId.' },
    ],
    [
      'an unknown asset',
      new UnknownEntityError({ type: 'asset', id: 'x' }),
      { hint: 'Try: pass image bytes to insert_image or choose an existing assetId.' },
    ],
    [
      'an unknown variable',
      new UnknownEntityError({ type: 'variable', id: 'x' }),
      { hint: 'Try: call get_outline or get_slide to verify the entity id before retrying.' },
    ],
    [
      'a "constructor" reference type',
      new UnknownEntityError({ type: 'constructor', id: 'x' }),
      { hint: 'Try: call get_outline or get_slide to verify the entity id before retrying.' },
    ],
    [
      'an unknown entity with its own advice',
      new UnknownEntityError({ type: 'slide', id: 'x' }, 'gone. Try: reload'),
      { error: 'Unknown ZOZ entity {"type":"slide","id":"x"}: gone.', hint: 'Try: reload' },
    ],
    [
      'an orphaned omission',
      new OrphanedOmissionError(0, '/slides/0', '/slides/0'),
      { hint: 'Try: remove the attached omission in the same batch as its construct, or keep both.' },
    ],
    [
      'another author on top',
      new InvalidOperationError('A later change by user sits on top; undo that first'),
      {
        error: 'A later change by user sits on top; undo that first',
        hint: 'Try: undo the top batch by that author first, or call undo without an author filter.',
      },
    ],
    [
      'a refusal with advice',
      new InvalidOperationError('That is locked. Try: unlock it.'),
      { error: 'That is locked.', hint: 'Try: unlock it.' },
    ],
    [
      'a refusal without advice',
      new InvalidOperationError('Slide x does not exist'),
      {
        error: 'Slide x does not exist',
        hint: 'Try: use an existing ZOZ id or update/remove all referencing fields in the same batch.',
      },
    ],
    [
      'a plain error',
      new Error('duplicate id "a"'),
      { hint: 'Try: choose a document-wide unique id and update its references together.' },
    ],
    ['a thrown text', 'boom', { error: 'boom' }],
    ['a thrown object', { odd: true }, { error: 'Tool execution failed' }],
    [
      'control characters in the message',
      new Error('Title "\u001b[2Jx\u2028y" is bad'),
      { error: 'Title " x y" is bad' },
    ],
  ])('converts %s', (_name, error, expected) => {
    const refusal = errorToRefusal(error);
    expect(refusal.ok).toBe(false);
    expect(refusal).toMatchObject(expected);
    expect(refusal.hint.startsWith('Try: ')).toBe(true);
  });
});

function session(): ToolSession {
  const doc = smallCourse();
  return { doc, log: new OperationLog(doc), author: 'assistant:T', store: new MemoryProjectStore() };
}

const renameTool: ToolDefinition = {
  name: 'set_course_title',
  title: 'Rename',
  kind: 'write',
  description: 'x',
  example: { input: {}, output: {} },
  inputSchema: schema({ title: { type: 'string', minLength: 1 } }, { required: ['title'] }),
  execute: (s, input) => ({
    label: `Set course title to ${String(input.title)}`,
    ops: [{ kind: 'set', target: { type: 'document' }, prop: ['title'], after: input.title as string }],
  }),
};

describe('running tools', () => {
  const registry = new ToolRegistry([
    registerTool(renameTool),
    registerTool({
      ...renameTool,
      name: 'get_outline',
      kind: 'read',
      inputSchema: schema({}),
      execute: () => ({ data: { a: '\u001b[1mx' }, summary: 'Read \u001b[1mx\u2028' }),
    }),
  ]);

  it('lists tools in catalogue order and refuses unknown names, also prototype names', async () => {
    expect(registry.list()).toEqual([
      { name: 'get_outline', kind: 'read' },
      { name: 'set_course_title', kind: 'write' },
    ]);
    for (const name of ['nope', '__proto__', 'constructor']) {
      expect(await registry.runTool(name, session())).toEqual({
        ok: false,
        error: `Unknown tool "${name}".`,
        hint: 'Try: choose one of the registered tools: get_outline, set_course_title.',
      });
    }
  });

  it('answers reads with cleaned summaries and data as stored', async () => {
    expect(await registry.runTool('get_outline', session())).toEqual({
      ok: true,
      data: { a: '\u001b[1mx' },
      summary: 'Read  x ',
    });
  });

  it('commits a write as one batch, with the batch-label override cut to 80 and refused when blank', async () => {
    const s = session();
    const first = await registry.runTool('set_course_title', s, { title: 'New' });
    expect(first).toEqual({
      ok: true,
      batch: { id: 'batch-0', author: 'assistant:T', label: 'assistant:T: Set course title to New' },
      changed: ['course-1'],
      warnings: [],
      summary: 'Set course title to New',
    });
    const labelled = await registry.runTool(
      'set_course_title',
      { ...s, batchLabel: `Rename\u0007 ${'x'.repeat(100)}` },
      { title: 'Newer' },
    );
    const label = `assistant:T: Rename ${'x'.repeat(73)}`;
    expect(labelled).toMatchObject({ ok: true, batch: { id: 'batch-1', label } });
    expect(s.log.entries[1]!.label).toBe(label);
    const blank = await registry.runTool('set_course_title', { ...s, batchLabel: ' \u0001 ' }, { title: 'Newest' });
    expect(blank).toEqual({
      ok: false,
      error: 'Batch label must be non-empty text.',
      hint: 'Try: provide a short label.',
    });
    expect(s.log.entries).toHaveLength(2);
  });

  it.each<[string, (plan: unknown) => unknown, (error: Error) => unknown]>([
    [
      'at once',
      (plan) => plan,
      (error) => {
        throw error;
      },
    ],
    ['later', (plan) => Promise.resolve(plan), (error) => Promise.reject(error)],
  ])('gives the same answers for a write that answers %s', async (_when, answer, fail) => {
    const tool = registerTool({ ...renameTool, execute: (x, input) => answer(renameTool.execute(x, input)) as never });
    const failing = registerTool({
      ...renameTool,
      execute: () => fail(new Error('Title is locked. Try: unlock it.')) as never,
    });
    const s = session();
    expect(await tool.run(s, { title: 'New' })).toMatchObject({
      ok: true,
      batch: { id: 'batch-0', label: 'assistant:T: Set course title to New' },
      changed: ['course-1'],
    });
    expect(await tool.run({ ...s, batchLabel: 'Retitle' }, { title: 'Newer' })).toMatchObject({
      batch: { id: 'batch-1', label: 'assistant:T: Retitle' },
    });
    expect(s.log.entries.map((e) => e.label)).toEqual(['assistant:T: Set course title to New', 'assistant:T: Retitle']);
    expect(await failing.run(s, { title: 'x' })).toEqual({
      ok: false,
      error: 'Title is locked.',
      hint: 'Try: unlock it.',
    });
  });

  it('answers a write that changes nothing with batch-none and records nothing', async () => {
    const s = session();
    const none = registerTool({
      ...renameTool,
      execute: (x) => unchangedResult(x, 'No spacing or punctuation slips to fix.\u001b[0m'),
    });
    expect(await none.run(s, { title: 'x' })).toEqual({
      ok: true,
      batch: { id: 'batch-none', author: 'assistant:T', label: '' },
      changed: [],
      warnings: [],
      summary: 'No spacing or punctuation slips to fix. ',
    });
    expect(s.log.entries).toHaveLength(0);
  });

  it('turns a rejected batch into problems and leaves the log as it was', async () => {
    const s = session();
    const r = await registry.runTool('set_course_title', s, { title: 'x' });
    expect(r.ok).toBe(true);
    const bad = registerTool({
      ...renameTool,
      execute: () => ({
        label: 'Break',
        ops: [{ kind: 'set', target: { type: 'document' }, prop: ['canvas', 'width'], after: 'wide' }],
      }),
    });
    const refused = await bad.run(s, { title: 'y' });
    expect(refused).toMatchObject({
      ok: false,
      error: expect.stringMatching(/^That change was not applied: \/canvas\/width/),
      problems: [expect.objectContaining({ path: '/canvas/width' })],
    });
    expect(s.log.history()).toHaveLength(1);
    expect((s.doc as any).canvas.width).toBe(1000);
  });
});

class FaultyStore extends MemoryProjectStore {
  removed: string[] = [];
  failRemove = new Set<string>();
  constructor() {
    super();
    const remove = this.removeFile;
    this.removeFile = async (path: string) => {
      if (this.failRemove.has(path)) throw new Error('locked');
      this.removed.push(path);
      await remove(path);
    };
  }
}

describe('asset staging', () => {
  const bytes = (t: string) => new TextEncoder().encode(t);
  const staged = () =>
    new Map([
      ['assets/a.png', bytes('a')],
      ['assets/b.png', bytes('b')],
      ['assets/c.png', bytes('c')],
    ]);

  it('writes staged files, reuses identical ones, and applies the batch once', async () => {
    const store = new FaultyStore();
    await store.writeFile('assets/b.png', bytes('b'));
    const result = await commitStagedFiles(
      store,
      staged(),
      () => 3,
      3,
      () => 'applied',
    );
    expect(result).toBe('applied');
    expect(await store.list('assets')).toEqual(['assets/a.png', 'assets/b.png', 'assets/c.png']);
  });

  it.each<[string, (store: FaultyStore, rev: { n: number }) => Promise<void> | void, string]>([
    [
      'a store that cannot remove files',
      (s) => void Object.defineProperty(s, 'removeFile', { value: undefined }),
      'This project store cannot roll back asset writes. Try: use a store with asset rollback support.',
    ],
    [
      'a different file at a staged path',
      (s) => s.writeFile('assets/c.png', bytes('other')),
      'Asset path changed while preparing the request: assets/c.png. Try: retry the request.',
    ],
    [
      'the revision moving before the commit',
      (_s, rev) => void (rev.n = 4),
      'The course changed while preparing this asset insertion. Try: inspect the current course and retry.',
    ],
  ])('refuses %s and leaves no file behind', async (_name, arrange, message) => {
    const store = new FaultyStore();
    const rev = { n: 3 };
    await arrange(store, rev);
    const before = await store.list('assets');
    let applied = false;
    await expect(
      commitStagedFiles(
        store,
        staged(),
        () => rev.n,
        3,
        () => (applied = true),
      ),
    ).rejects.toThrow(message);
    expect(applied).toBe(false);
    expect(await store.list('assets')).toEqual(before);
  });

  it('checks the revision again after the writes and removes them newest first', async () => {
    const store = new FaultyStore();
    let calls = 0;
    await expect(
      commitStagedFiles(
        store,
        staged(),
        () => (++calls === 1 ? 3 : 9),
        3,
        () => 'x',
      ),
    ).rejects.toThrow(/^The course changed/);
    expect(store.removed).toEqual(['assets/c.png', 'assets/b.png', 'assets/a.png']);
  });

  it('names files it could not take away, and allows one commit per store at a time', async () => {
    const store = new FaultyStore();
    store.failRemove.add('assets/b.png');
    await expect(
      commitStagedFiles(
        store,
        staged(),
        () => 3,
        3,
        () => {
          throw new Error('disk full.');
        },
      ),
    ).rejects.toThrow(
      'Asset cleanup failed for assets/b.png: locked. Course/history were not committed. Original request: disk full. Try: inspect these residual files before retrying.',
    );
    expect(store.removed).toEqual(['assets/c.png', 'assets/a.png']);

    const busy = new FaultyStore();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const write = busy.writeFile.bind(busy);
    busy.writeFile = async (p, b) => {
      await gate;
      return write(p, b);
    };
    const first = commitStagedFiles(
      busy,
      staged(),
      () => 3,
      3,
      () => 'first',
    );
    await new Promise((r) => setTimeout(r, 5));
    await expect(
      commitStagedFiles(
        busy,
        staged(),
        () => 3,
        3,
        () => 'second',
      ),
    ).rejects.toThrow('Another asset insertion is in progress. Try: wait for it to finish and retry.');
    release();
    await expect(first).resolves.toBe('first');
  });
});
