import type { ObjectDoc, QuestionDoc } from '../doc';
import { classicQuizBinding, stageMatchingResponse } from '../values';

const isRecord = (v: unknown): v is Record<string, any> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function isObjectBoundToQuestion(object: ObjectDoc, question: QuestionDoc): boolean {
  const input = object.input;
  if (input && typeof question.responseVariableId === 'string' && input.variableId === question.responseVariableId)
    return true;
  const sl = object.vendorExtensions?.storyline;
  if (
    isRecord(sl) &&
    sl.questionId === question.id &&
    (input || typeof sl.choiceId === 'string' || typeof sl.trueFalseValue === 'boolean')
  )
    return true;
  if (object.type === 'radioButton' && input?.groupName === question.id) return true;
  return classicQuizBinding(object)?.questionId === question.id;
}

export interface StageChoiceContext {
  getVariable(id: string): unknown;
  checkedValue(object: ObjectDoc): unknown;
  stateName(objectId: string): string | null;
}

export function resolveStageChoiceQuestionResponse(
  question: QuestionDoc,
  changed: ObjectDoc,
  checked: boolean,
  stage: ObjectDoc[],
  ctx: StageChoiceContext,
): unknown {
  const choices: any[] = question.choices ?? [];
  const sl = (o: ObjectDoc) => (isRecord(o.vendorExtensions?.storyline) ? o.vendorExtensions!.storyline : {});
  switch (question.type) {
    case 'multiple_choice': {
      if (!checked) return undefined;
      const cid = sl(changed).choiceId;
      if (typeof cid === 'string' && choices.some((c) => c.id === cid)) return { choiceId: cid };
      const checkedText = String(ctx.checkedValue(changed) ?? '');
      const text = changed.text?.plain;
      const hit = choices.find(
        (c) =>
          c.id === changed.id ||
          changed.id.endsWith(`-${c.id}`) ||
          c.id === checkedText ||
          (typeof text === 'string' && (c.content?.plain ?? c.content) === text),
      );
      return hit ? { choiceId: hit.id } : undefined;
    }
    case 'true_false': {
      if (!checked) return undefined;
      const tf = sl(changed).trueFalseValue;
      if (typeof tf === 'boolean') return tf;
      const label = String(changed.text?.plain ?? changed.name ?? '')
        .trim()
        .toLowerCase();
      const cv = String(ctx.checkedValue(changed) ?? '').toLowerCase();
      if (label === 'true' || cv === 'true') return true;
      if (label === 'false' || cv === 'false') return false;
      const cid = sl(changed).choiceId;
      if (cid !== undefined && cid === choices[0]?.id) return true;
      if (cid !== undefined && cid === choices[1]?.id) return false;
      return undefined;
    }
    case 'matching':
      return stageMatchingResponse(
        question,
        stage.map((object) => ({ object })),
        ctx.getVariable,
      );
    case 'multiple_response': {
      const ids: string[] = [];
      for (const o of stage) {
        const cid = sl(o).choiceId;
        if (sl(o).questionId !== question.id || typeof cid !== 'string' || !choices.some((c) => c.id === cid)) continue;
        const on =
          o.id === changed.id
            ? checked
            : (typeof o.input?.variableId === 'string' && ctx.getVariable(o.input.variableId) === true) ||
              ctx.stateName(o.id) === 'selected';
        if (on && !ids.includes(cid)) ids.push(cid);
      }
      return { choiceIds: ids };
    }
    default:
      return undefined;
  }
}
