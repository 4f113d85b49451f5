// The write-tool tables' shared set-up: a session on a course and a run through the catalogue.
import { expect } from 'vitest';
import { OperationLog } from '../../src/log';
import { createToolRegistry } from '../../src/tools/catalogue';
import type { ToolSession } from '../../src/tools/registry';
import { exampleCourse } from './example-course';

const registry = createToolRegistry();

export const session = (doc: any = exampleCourse()): ToolSession => ({
  doc,
  log: new OperationLog(doc),
  author: 'assistant:Test',
});

export const run = (s: ToolSession, name: string, input: unknown): Promise<any> => registry.runTool(name, s, input);

/** The tool applies one batch named by its summary, and undo gives back the exact previous text. */
export async function expectOneUndoableBatch(s: ToolSession, name: string, input: unknown): Promise<void> {
  const before = JSON.stringify(s.doc);
  const r = await run(s, name, input);
  expect(r, JSON.stringify(r)).toMatchObject({ ok: true, batch: { id: 'batch-0', author: 'assistant:Test' } });
  expect(r.batch.label).toBe(`assistant:Test: ${r.summary}`);
  expect(await run(s, 'undo', {})).toMatchObject({ ok: true });
  expect(JSON.stringify(s.doc)).toBe(before);
}
