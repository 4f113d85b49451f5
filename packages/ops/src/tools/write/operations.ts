// apply_ops: a raw batch of document operations, applied atomically with full course validation.
import { checkVariableNameOps } from '../../builders/variables';
import { cleanBatchText } from '../../log';
import type { DocumentOperation } from '../../types';
import type { ToolDefinition } from '../registry';
import { objectSchema } from './common';

export const applyOpsTool: ToolDefinition = {
  name: 'apply_ops',
  title: 'Apply operations',
  kind: 'write',
  description:
    'Applies raw document operations (set, insert, remove, move) as one batch; any validation problem refuses the whole batch with JSON Pointer problems. Example: {"label": "Rename slide", "ops": [{"kind": "set", "target": {"type": "slide", "id": "slide-1"}, "prop": ["title"], "after": "Welcome aboard"}]}',
  inputSchema: objectSchema(
    {
      label: { type: 'string', minLength: 1, maxLength: 120, description: 'a short label for the history' },
      ops: { type: 'array', minItems: 1, items: { type: 'object' }, description: 'document operations' },
    },
    ['label', 'ops'],
  ),
  example: {
    input: {
      label: 'Rename slide',
      ops: [{ kind: 'set', target: { type: 'slide', id: 'slide-1' }, prop: ['title'], after: 'Welcome aboard' }],
    },
    output: { ok: true, batch: { id: 'batch-0' }, changed: ['slide-1'], summary: 'Rename slide' },
  },
  execute(session, input) {
    const ops = input.ops as DocumentOperation[];
    checkVariableNameOps(session.doc, ops);
    const label = cleanBatchText(input.label, 80);
    return { label, ops };
  },
};
