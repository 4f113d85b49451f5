// The catalogue's one history tool: undo of the most recent batch.
import { InvalidOperationError } from '../errors';
import { changedIds } from '../log';
import { cleanToolText } from './clean';
import type { ToolDefinition, WriteResult } from './registry';

export const NOTHING_TO_UNDO =
  'Nothing to undo: the operation history is at the beginning. Try: call history to check whether any batches are available to undo.';

export const undoTool: ToolDefinition = {
  name: 'undo',
  title: 'Undo last batch',
  kind: 'write',
  description:
    "Undoes the most recent batch of the operation log. Through the editor an assistant can only undo its own top batch; another author's batch on top is refused. Example: {}",
  inputSchema: {
    type: 'object',
    properties: {
      author: { type: 'string', maxLength: 40, description: 'only undo when the top batch is by this author' },
    },
    additionalProperties: false,
  },
  example: {
    setup: {
      tool: 'apply_ops',
      input: {
        label: 'Rename slide',
        ops: [{ kind: 'set', target: { type: 'slide', id: 'slide-1' }, prop: ['title'], after: 'Welcome' }],
      },
    },
    input: {},
    output: { ok: true, summary: 'Undid agent: Rename slide' },
  },
  execute(session, input) {
    const author = typeof input.author === 'string' ? input.author : undefined;
    const entry = session.log.undoLast(author === undefined ? {} : { author }, session.doc);
    if (!entry) throw new InvalidOperationError(NOTHING_TO_UNDO);
    const result: WriteResult = {
      ok: true,
      batch: {
        id: `batch-${Math.max(0, session.log.entries.indexOf(entry))}`,
        author: cleanToolText(entry.author ?? 'user'),
        label: cleanToolText(entry.label),
      },
      changed: changedIds(session.doc, entry.ops),
      warnings: [],
      summary: `Undid ${entry.label}`,
    };
    return result;
  },
};
