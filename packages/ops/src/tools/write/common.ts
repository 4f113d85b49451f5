// What every write tool shares: the builder session and the answer of a plan.
import type { EditPlan, EditSession } from '../../builders/frame';
import { sessionAuthor, unchangedResult, type ExecuteResult, type ToolSession } from '../registry';
import type { FieldSchema, InputSchema } from '../schema';

/** The builders' session: the same document and log, with the tool's author rule. */
export function editSession(session: ToolSession): EditSession {
  return { doc: session.doc, log: session.log, author: sessionAuthor(session) };
}

/** A plan with operations becomes one batch; one without answers "batch-none". */
export function planAnswer(session: ToolSession, plan: EditPlan, data?: unknown): ExecuteResult {
  if (plan.ops.length === 0) return unchangedResult(session, plan.label, plan.warnings, data);
  return { label: plan.label, ops: plan.ops, changed: plan.changed, warnings: plan.warnings, data };
}

export function objectSchema(
  properties: Record<string, FieldSchema>,
  required: string[] = [],
  anyOfRequired?: string[][],
): InputSchema {
  const schema: InputSchema = { type: 'object', properties, additionalProperties: false };
  if (required.length > 0) schema.required = required;
  if (anyOfRequired) schema.anyOfRequired = anyOfRequired;
  return schema;
}

export const id = (description: string): FieldSchema => ({ type: 'string', minLength: 1, description });
export const optionalId = (description: string): FieldSchema => ({
  type: ['string', 'null'],
  minLength: 1,
  description,
});
export const text = (description: string): FieldSchema => ({ type: 'string', description });

/** "3 object(s)" as the tools write counts: "1 object", "3 objects". */
export function countWords(label: string): string {
  return label.replace(/\b(\d+) (\w+)\(s\)/g, (_m, n: string, word: string) => `${n} ${word}${n === '1' ? '' : 's'}`);
}

/** The plan with its label's counts in words. */
export function withCountWords<T extends EditPlan>(plan: T): T {
  return { ...plan, label: countWords(plan.label) };
}
