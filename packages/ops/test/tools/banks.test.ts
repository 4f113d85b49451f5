import { describe, expect, it } from 'vitest';
import { OperationLog } from '../../src/log';
import { createToolRegistry } from '../../src/tools/catalogue';
import type { ToolSession } from '../../src/tools/registry';
import { exampleCourse } from './example-course';

const registry = createToolRegistry();
const run = (s: ToolSession, name: string, input: unknown): Promise<any> => registry.runTool(name, s, input);
const session = (doc: any = exampleCourse()): ToolSession => ({
  doc,
  log: new OperationLog(doc),
  author: 'assistant:Test',
});

describe('question bank writes', () => {
  it('creates, renames and deletes a bank, each undone exactly', async () => {
    const s = session();
    const texts = [JSON.stringify(s.doc)];
    expect(await run(s, 'create_question_bank', { title: 'Bank' })).toMatchObject({
      ok: true,
      data: { poolId: 'new-pool-1' },
    });
    texts.push(JSON.stringify(s.doc));
    expect(await run(s, 'rename_question_bank', { poolId: 'new-pool-1', title: 'Renamed' })).toMatchObject({
      ok: true,
    });
    texts.push(JSON.stringify(s.doc));
    expect(await run(s, 'delete_question_bank', { poolId: 'new-pool-1' })).toMatchObject({
      ok: true,
      summary: 'Delete question bank Renamed',
    });
    for (let i = texts.length - 1; i >= 0; i--) {
      await run(s, 'undo', {});
      expect(JSON.stringify(s.doc)).toBe(texts[i]);
    }
  });

  it('refuses a rename with nothing to change and a delete while a random-draw slide uses the bank', async () => {
    const s = session();
    await run(s, 'create_question_bank', { title: 'Bank' });
    expect((await run(s, 'rename_question_bank', { poolId: 'new-pool-1' })).error).toContain(
      'at least one of (title, drawCount, randomize) must be provided',
    );
    (s.doc as any).slides[2].poolId = 'new-pool-1';
    const r = await run(s, 'delete_question_bank', { poolId: 'new-pool-1' });
    expect(r.ok).toBe(false);
    expect(r.error).toContain('Cannot delete question bank "Bank" (new-pool-1) because it is referenced by');
    expect(r.error).toContain('random-draw slide "Done"');
    expect(r.hint).toBe(
      'Try: remove or retarget those random-draw slides and quiz pool references before deleting this question bank.',
    );
  });
});
