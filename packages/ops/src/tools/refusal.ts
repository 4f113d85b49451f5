// Every error a course tool throws becomes a refusal with a "Try:" hint.
import { BatchRejectedError, OrphanedOmissionError, UnknownEntityError, type Problem } from '../errors';
import { hintFor } from '../hints';
import { cleanToolText, normaliseHint, splitHint } from './clean';

export interface ToolRefusal {
  ok: false;
  error: string;
  hint: string;
  problems?: Problem[];
  code?: string;
}

const ENTITY_HINTS: Record<string, string> = {
  slide: 'Try: call get_outline to list valid slideId values in this course.',
  section: 'Try: call get_outline to list valid sectionId values in this course.',
  object: 'Try: call get_slide or get_outline to find a valid objectId.',
  layer: 'Try: call get_slide on the owning slide to list its layerId values.',
  question: 'Try: call get_slide on the question slide to inspect its questionId.',
  quiz: 'Try: inspect the course quizzes or use an existing quizId.',
  asset: 'Try: pass image bytes to insert_image or choose an existing assetId.',
};
const OTHER_ENTITY_HINT = 'Try: call get_outline or get_slide to verify the entity id before retrying.';
const ORPHAN_HINT = 'Try: remove the attached omission in the same batch as its construct, or keep both.';
const VALIDATION_HINT = 'Try: fix the reported validation problem and retry the tool call.';
export const SITS_ON_TOP = ' sits on top; undo that first';
const SITS_ON_TOP_HINT = 'Try: undo the top batch by that author first, or call undo without an author filter.';

/** A refusal whose texts are cleaned for the assistant. */
export function refusal(error: string, hint: string, extra: { problems?: Problem[]; code?: string } = {}): ToolRefusal {
  const out: ToolRefusal = { ok: false, error: cleanToolText(error), hint: cleanToolText(normaliseHint(hint)) };
  if (extra.problems) {
    out.problems = extra.problems.map((p) => ({
      path: cleanToolText(p.path),
      message: cleanToolText(p.message),
      hint: cleanToolText(normaliseHint(p.hint)),
    }));
  }
  if (extra.code !== undefined) out.code = extra.code;
  return out;
}

/** Refusals passed through from elsewhere keep their shape but leave cleaned. */
export function cleanRefusal(value: ToolRefusal): ToolRefusal {
  const extra: { problems?: Problem[]; code?: string } = {};
  if (Array.isArray(value.problems)) extra.problems = value.problems;
  if (value.code !== undefined) extra.code = value.code;
  return refusal(String(value.error ?? ''), String(value.hint ?? ''), extra);
}

export function errorToRefusal(error: unknown): ToolRefusal {
  if (error instanceof Error && error.message.includes(SITS_ON_TOP)) return refusal(error.message, SITS_ON_TOP_HINT);
  if (error instanceof BatchRejectedError) {
    const text =
      'That change was not applied: ' +
      error.problems.map((p) => (p.path === '' ? p.message : `${p.path}: ${p.message}`)).join('; ');
    const first = error.problems[0];
    return refusal(text, first ? normaliseHint(first.hint) : VALIDATION_HINT, { problems: error.problems });
  }
  if (error instanceof UnknownEntityError) {
    const { error: text, hint } = splitHint(error.message);
    const type = error.ref?.type;
    return refusal(
      text,
      hint ??
        (typeof type === 'string' && Object.prototype.hasOwnProperty.call(ENTITY_HINTS, type)
          ? ENTITY_HINTS[type]!
          : OTHER_ENTITY_HINT),
    );
  }
  if (error instanceof OrphanedOmissionError) return refusal(error.message, ORPHAN_HINT);
  const message =
    error instanceof Error
      ? error.message
      : typeof error === 'string' && error !== ''
        ? error
        : 'Tool execution failed';
  const { error: text, hint } = splitHint(message);
  return refusal(text, hint ?? hintFor(text));
}
