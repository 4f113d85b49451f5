// Trying a slide or section deletion on a scratch copy, so the dialog can say why it would be refused.
import { BatchRejectedError, OperationLog, type JsonObject, type Problem } from '@dunmarrow/ops';
import { builders } from '../stores/builders';

import { authorFacingRefusal, authorProblem } from '../stores/document-refusals';
import { interactionRefusal, referringTriggers, triggerSentence, type FoundTrigger } from './trigger-sentences';

export type StructureKind = 'slide' | 'section';

export type StructureDeletePreview = { ok: true } | { ok: false; message: string; problems: Problem[] };

export interface DeleteRequest {
  kind: StructureKind;
  slideId?: string;
  sectionId?: string;
}

const OTHER_FAILURE_HINT = 'Try: check that the target exists and is not referenced.';

export function previewStructureDelete(doc: JsonObject | undefined, request: DeleteRequest): StructureDeletePreview {
  if (!doc) {
    const message = 'No course is open.';
    return { ok: false, message, problems: [{ path: '', message, hint: 'Try: open a course first.' }] };
  }
  const copy = JSON.parse(JSON.stringify(doc)) as JsonObject;
  const session = { doc: copy, log: new OperationLog(copy), author: 'user' };
  try {
    if (request.kind === 'slide') builders().slides.deleteSlide(session, { slideId: request.slideId });
    else builders().slides.deleteSection(session, { sectionId: request.sectionId });
    return { ok: true };
  } catch (error) {
    // The dialog lists each problem as the author sees it: titles, not ids; no engine words.
    if (error instanceof BatchRejectedError) {
      return {
        ok: false,
        message: authorFacingRefusal(error, doc).message,
        problems: error.problems.map((p) => ({ path: p.path, ...authorProblem(p, doc) })),
      };
    }
    const message = error instanceof Error ? error.message : String(error);
    return { ok: false, message, problems: [{ path: '', message, hint: OTHER_FAILURE_HINT }] };
  }
}

/** The interactions that would be left pointing at what the deletion removes. */
export function blockingTriggers(doc: JsonObject, request: DeleteRequest): FoundTrigger[] {
  if (request.kind === 'section') return request.sectionId ? referringTriggers(doc, [request.sectionId]) : [];
  try {
    const { removedIds } = builders().slides.planDeleteSlide(doc, request.slideId);
    return referringTriggers(doc, removedIds, request.slideId);
  } catch {
    return [];
  }
}

export function deleteRefusalSentence(doc: JsonObject, title: string, triggers: FoundTrigger[]): string {
  return interactionRefusal(
    'delete',
    [title],
    triggers.map((t) => triggerSentence(doc, t.trigger)),
  );
}
