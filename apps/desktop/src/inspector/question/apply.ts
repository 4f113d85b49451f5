// Sends one question patch or quiz change through its builder as one batch; a change without
// operations adds none. Refusals come back as the sentence to show.
import {
  OperationLog,
  applyOperation,
  deepCopy,
  set_question_content,
  variables as variableBuilders,
  type DocumentOperation,
  type EditPlan,
  type JsonObject,
  type OperationLogEntry,
} from '@dunmarrow/ops';

import { EditRefusedError, useDocumentStore } from '../../stores/document';

type Documents = ReturnType<typeof useDocumentStore>;

export function messageOf(error: unknown, fallback = 'That change could not be applied.'): string {
  if (error instanceof EditRefusedError) return error.message;
  return error instanceof Error && error.message ? error.message : fallback;
}

/** Applies a builder's plan; `undefined` when it went through (or changed nothing), else the refusal. */
export function applyPlan(documents: Documents, build: (doc: JsonObject) => EditPlan): string | undefined {
  const doc = documents.doc;
  if (!doc) return 'Open a course first.';
  try {
    const plan = build(doc);
    if (plan.ops.length > 0) documents.edit(plan.label, plan.ops);
    return undefined;
  } catch (error) {
    return messageOf(error);
  }
}

export function applyQuestionPatch(
  documents: Documents,
  questionId: string,
  patch: Record<string, unknown>,
): string | undefined {
  return applyPlan(documents, (doc) => set_question_content(doc, { questionId, ...patch }));
}

/** A new variable and the prompt that names it, in one batch. */
export function addVariableWithPrompt(
  documents: Documents,
  questionId: string,
  variable: JsonObject,
  prompt: string,
): string | undefined {
  const doc = documents.doc;
  if (!doc) return 'Open a course first.';
  try {
    const scratch = deepCopy(doc);
    let added: DocumentOperation[] = [];
    // The variable builder records its own batch: its operations are taken instead.
    const log = Object.create(documents.log) as OperationLog;
    log.applyBatch = (batch: { ops: unknown }) => {
      added = batch.ops as DocumentOperation[];
      return { t: '', label: '', ops: added, inverses: [] } as unknown as OperationLogEntry;
    };
    variableBuilders.addVariable({ doc: scratch, log, author: 'user' }, variable as never);
    for (const op of added) applyOperation(scratch, deepCopy(op));
    const edit = set_question_content(scratch, { questionId, prompt, flattenPrompt: true });
    const label = `Add variable ${String(variable.name)} and ${edit.label.charAt(0).toLowerCase()}${edit.label.slice(1)}`;
    documents.edit(label, [...added, ...edit.ops]);
    return undefined;
  } catch (error) {
    return messageOf(error, 'That variable could not be added.');
  }
}
