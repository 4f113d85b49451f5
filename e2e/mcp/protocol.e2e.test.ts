// pelmar-mcp over MCP with the pinned SDK client: the version table, the tool list and its
// schemas, the guide resource, and messages no well-behaved client sends.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import Ajv from 'ajv';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SUPPORTED_PROTOCOL_VERSIONS, LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';
import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { courseTools } from '../../packages/ops/src/tools/catalogue';
import { SERVER_TOOLS } from '../../packages/ops/src/tools/server-tools';
import { RawClient, sandbox, sdkClient, type Sandbox } from './mcp-process';

const GUIDE = readFileSync(resolve('packages/ops/src/tools/agent-guide.md'), 'utf8');
const kindOf = new Map<string, string>([...SERVER_TOOLS, ...courseTools().tools].map((t) => [t.name, t.kind]));

let box: Sandbox;
let client: Client;

beforeAll(async () => {
  box = sandbox();
  client = await sdkClient(box);
});

afterAll(async () => {
  await client?.close();
  box?.remove();
});

describe('with the SDK client', () => {
  it('names the server and its build, and points at the guide', () => {
    expect(client.getServerVersion()).toMatchObject({ name: 'pelmar', title: 'Pelmar' });
    expect(client.getServerVersion()?.version).toMatch(/^\d+\.\d+\.\d+\+\S+$/);
    expect(client.getServerCapabilities()).toMatchObject({ tools: {}, resources: {} });
    expect(client.getInstructions()).toContain('pelmar://guide');
  });

  it('lists the server tools, then the whole catalogue, with strict schemas and honest hints', async () => {
    const { tools, nextCursor } = await client.listTools();
    expect(nextCursor).toBeUndefined();
    expect(tools.map((t) => t.name)).toEqual([
      ...SERVER_TOOLS.map((t) => t.name),
      ...courseTools().tools.map((t) => t.name),
    ]);
    expect(tools).toHaveLength(133);
    for (const tool of tools) {
      expect(() => new Ajv({ strict: true }).compile(tool.inputSchema), tool.name).not.toThrow();
      expect(tool.annotations?.readOnlyHint, tool.name).toBe(kindOf.get(tool.name) === 'read');
      const destructive = tool.name.startsWith('delete_') || ['apply_ops', 'create_course'].includes(tool.name);
      expect(tool.annotations?.destructiveHint, tool.name).toBe(destructive);
      expect(tool.annotations?.openWorldHint, tool.name).toBe(false);
    }
  });

  it('checks arguments the way the catalogue does: groups, byte arrays and filePath', async () => {
    const { tools } = await client.listTools();
    const validator = (name: string) =>
      new Ajv({ strict: true }).compile(tools.find((t) => t.name === name)!.inputSchema);
    const insertSchema = tools.find((t) => t.name === 'insert_image')!.inputSchema as any;
    const placement = insertSchema.properties.placement.enum?.[0] ?? 'below-text';
    const check = validator('insert_image');
    const insert = (args: Record<string, unknown>) => check({ placement, ...args });
    expect(insert({ slideId: 's', bytes: [0, 255], decorative: true })).toBe(true);
    expect(insert({ slideId: 's', bytes: [256], decorative: true })).toBe(false);
    expect(insert({ slideId: 's', filePath: '/p/a.png', altText: 'A cat' })).toBe(true);
    expect(insert({ slideId: 's', altText: 'A cat' })).toBe(false); // no image at all
    expect(insert({ slideId: 's', assetId: 'a' })).toBe(false); // neither alt text nor decorative
    const csv = validator('import_variables_csv');
    expect(csv({ filePath: 'vars.csv' })).toBe(true);
    expect(csv({})).toBe(false);
  });

  it('serves the guide as it was built', async () => {
    const { resources } = await client.listResources();
    expect(resources).toEqual([expect.objectContaining({ uri: 'pelmar://guide', mimeType: 'text/markdown' })]);
    const { contents } = await client.readResource({ uri: 'pelmar://guide' });
    expect(contents).toEqual([{ uri: 'pelmar://guide', mimeType: 'text/markdown', text: GUIDE }]);
    await expect(client.readResource({ uri: 'pelmar://other' })).rejects.toThrow();
  });

  it('answers calls it cannot relay with a connection code and its next step', async () => {
    const r = await client.callTool({ name: 'get_outline', arguments: {} });
    expect(r.isError).toBe(true);
    expect(r.structuredContent).toMatchObject({ ok: false, code: 'not-connected' });
    expect((r.content as Array<{ text: string }>)[0]!.text).toContain('Allow assistants to connect');
    const unknown = await client.callTool({ name: 'no_such_tool', arguments: {} });
    expect(unknown.isError).toBe(true);
    expect((unknown.content as Array<{ text: string }>)[0]!.text).toContain('tools/list');
    const big = await client.callTool({
      name: 'insert_image',
      arguments: { slideId: 's', base64: 'A'.repeat(17 * 2 ** 20) },
    });
    expect(big.structuredContent).toMatchObject({ code: 'too-large' });
    const listed = await client.callTool({ name: 'list_projects', arguments: {} });
    expect(listed.isError).toBeFalsy();
    expect(listed.structuredContent).toMatchObject({ ok: true, data: { projects: [], pelmar: 'not-connected' } });
  });
});

describe('with raw messages', () => {
  it('answers the client version when it knows it, else its newest', async () => {
    for (const version of [...SUPPORTED_PROTOCOL_VERSIONS, '1999-01-01']) {
      const raw = new RawClient(box);
      const r = await raw.initialize(version);
      const expected = SUPPORTED_PROTOCOL_VERSIONS.includes(version) ? version : LATEST_PROTOCOL_VERSION;
      expect(r.result.protocolVersion, version).toBe(expected);
      raw.end();
      expect(await raw.exited).toBe(0);
    }
  });

  it('answers every bad message and keeps serving', async () => {
    const raw = new RawClient(box);
    expect((await raw.request(1, 'tools/list')).error?.code).toBe(-32600); // before initialize
    expect((await raw.request(2, 'ping')).result).toEqual({});
    await raw.initialize();
    const cases: Array<[string | Buffer, number, unknown]> = [
      ['{"jsonrpc":"2.0","id":3,', -32700, null],
      [Buffer.from([0x7b, 0xff, 0xfe, 0x7d, 0x0a]), -32700, null],
      ['[{"jsonrpc":"2.0","id":4,"method":"ping"}]', -32600, null],
      ['{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}', -32600, null],
      ['{"jsonrpc":"2.0","id":[1],"method":"ping"}', -32600, null],
      ['{"jsonrpc":"2.0","id":true,"method":"ping"}', -32600, null],
      ['{"jsonrpc":"1.0","id":5,"method":"ping"}', -32600, 5],
      ['{"jsonrpc":"2.0","id":6,"method":"no/such"}', -32601, 6],
      ['{"jsonrpc":"2.0","id":7,"method":"tools/list","params":[1]}', -32602, 7],
      ['{"jsonrpc":"2.0","id":8,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}', -32600, 8],
    ];
    for (const [line, code, id] of cases) {
      raw.write(typeof line === 'string' ? line + '\n' : line);
      const m = await raw.next();
      expect(m.error?.code, String(line)).toBe(code);
      expect(m.id, String(line)).toEqual(id);
    }
    // Ids of the allowed types come back as they were sent.
    for (const id of ['x', 0, -1.5, 2 ** 53]) expect((await raw.request(id, 'ping')).id).toEqual(id);
    // A line over 32 MiB is discarded up to its line feed; the next message is served.
    raw.write('{"jsonrpc":"2.0","id":9,"method":"ping","params":{"pad":"' + 'x'.repeat(33 * 2 ** 20) + '"}}\n');
    expect((await raw.next()).error?.code).toBe(-32600);
    expect((await raw.request(10, 'ping')).result).toEqual({});
    // Calls with arguments that are not an object, and a notification needs no answer.
    raw.send({ jsonrpc: '2.0', method: 'notifications/whatever' });
    const r = await raw.request(11, 'tools/call', { name: 'get_outline', arguments: [1] });
    expect(r.result.isError).toBe(true);
    raw.end();
    expect(await raw.exited).toBe(0);
  });

  it('prints nothing but protocol messages, and exits 0 at end of input', async () => {
    const raw = new RawClient(box);
    const out: string[] = [];
    raw.child.stdout.on('data', (c: string) => out.push(c));
    await raw.initialize();
    raw.end();
    expect(await raw.exited).toBe(0);
    for (const line of out.join('').split('\n').filter(Boolean)) expect(JSON.parse(line).jsonrpc).toBe('2.0');
  });
});
