import type { CourseDocument, QuestionDoc, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import { isObjectBoundToQuestion } from '../engine/stage-questions';

export const MAX_SUBMIT_SCAN = 4096;

/** Whether a question is answered with the slide's own objects rather than a generated panel. */
export function questionBuiltFromStage(slide: SlideDoc, question: QuestionDoc): boolean {
  const objects = slide.objects ?? [];
  const dd = (o: any) => o?.dragDrop ?? {};
  switch (question.type) {
    case 'drag_and_drop':
      if (objects.some((o) => dd(o).draggable === true || dd(o).dropTarget === true)) return true;
      break;
    case 'word_bank':
      if (
        objects.some((o) => dd(o).dropTarget === true && typeof dd(o).blankId === 'string') &&
        objects.some((o) => dd(o).draggable === true && typeof dd(o).tokenId === 'string')
      )
        return true;
      break;
    case 'sequence': {
      const items: any[] = question.items ?? [];
      if (
        items.length &&
        items.every((item) => objects.some((o) => dd(o).draggable === true && dd(o).sequenceItemId === item?.id))
      )
        return true;
      break;
    }
    default:
      break;
  }
  if (slide.simulation || objects.some((o) => ['clickBox', 'inputField'].includes(o.simulation?.role))) return true;
  const all: any[] = [];
  const walk = (list: any[] | undefined) => {
    for (const o of list ?? []) {
      all.push(o);
      walk(o.children);
    }
  };
  walk(objects);
  return all.some((o) => isObjectBoundToQuestion(o, question));
}

/**
 * Whether an enabled trigger of the slide submits the question; a scan cut short by the
 * inspection cap counts as not found and is reported.
 */
export function slideSubmitsQuestion(
  doc: CourseDocument,
  slide: SlideDoc,
  questionId: string,
  resolver: ProfileResolver,
  emit?: (event: { type: string; [k: string]: unknown }) => void,
): boolean {
  let inspected = 0;
  let cut = false;
  const groupsSeen = new Set<string>();
  const groups = new Map((doc.actionGroups ?? []).map((g) => [g.id, g]));
  const walk = (actions: unknown): boolean => {
    if (!Array.isArray(actions)) return false;
    for (const a of actions as any[]) {
      inspected += 1;
      if (inspected > MAX_SUBMIT_SCAN) {
        cut = true;
        return false;
      }
      if (a?.type === 'submitQuestion' && (a.questionId === undefined || a.questionId === questionId)) return true;
      if (a?.type === 'if' && (walk(a.then) || walk(a.else))) return true;
      if (cut) return false;
      if (a?.type === 'runActionGroup' && typeof a.actionGroupId === 'string' && !groupsSeen.has(a.actionGroupId)) {
        groupsSeen.add(a.actionGroupId);
        if (walk(groups.get(a.actionGroupId)?.actions)) return true;
      }
      if (cut) return false;
    }
    return false;
  };
  const triggers = [...(slide.triggers ?? []), ...(slide.layers ?? []).flatMap((l: any) => l.triggers ?? [])];
  for (const t of triggers) {
    inspected += 1;
    if (inspected > MAX_SUBMIT_SCAN) {
      cut = true;
      break;
    }
    if (resolver.resolve('trigger.enabled', t.enabled).value !== true) continue;
    if (walk(t.actions)) return true;
    if (cut) break;
  }
  if (cut) {
    emit?.({
      type: 'actionSkipped',
      action: 'question.submitScan',
      reason: 'invalid',
      triggerId: null,
      slideId: slide.id,
      detail: { problem: 'questionSubmitScanLimit', questionId },
    });
  }
  return false;
}

/** Whether a generated panel shows its own Submit button. */
export function panelShowsSubmit(options: {
  inline: boolean;
  submitAllAtOnceQuizPresented: boolean;
  barOffersSubmit: boolean;
  slideSubmits: boolean;
}): boolean {
  if (options.inline) return true;
  return !options.submitAllAtOnceQuizPresented && !options.barOffersSubmit && !options.slideSubmits;
}

/** The bar offers Submit when it is shown, not hidden on question slides, and has the control. */
export function barOffersSubmit(doc: CourseDocument, resolver: ProfileResolver): boolean {
  const controls = doc.player?.controls ?? {};
  const on = (flag: string) => resolver.resolve(`player.controls.${flag}`, controls[flag]).value === true;
  return on('playbar') && !on('hidePlaybarInQuiz') && on('submit');
}
