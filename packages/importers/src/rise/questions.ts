// Rise knowledge checks, quiz questions and sorting activities as course questions.
import type { Choice, Question } from '@dunmarrow/zoz';
import { riseHtmlText } from './html.js';
import type { Json, RiseContext } from './context.js';

export class QuestionUnreadable extends Error {}

function textOf(html: unknown): Choice['content'] {
  return riseHtmlText(typeof html === 'string' ? html : '').text ?? { plain: '' };
}

function kindOf(item: Json): string {
  for (const v of [item.type, item.family, item.variant]) {
    const k = typeof v === 'string' ? v.toLowerCase().replace(/[_-]/g, '') : '';
    if (k === 'multiplechoice') return 'multiple_choice';
    if (k === 'multipleresponse') return 'multiple_response';
    if (k === 'matching' || k === 'match') return 'matching';
    if (['fillintheblank', 'fillinblank', 'fillin', 'textentry'].includes(k)) return 'fill_in_blank';
  }
  if (Array.isArray(item.blanks) || Array.isArray(item.acceptedAnswers)) return 'fill_in_blank';
  return 'unknown';
}

const flagged = (a: Json) => a.correct === true || a.isCorrect === true;

export interface QuestionOptions {
  mode: 'knowledgeCheck' | 'graded';
  scope: string;
  index: number;
  path: string;
  shuffle?: boolean;
}

export function readQuestion(ctx: RiseContext, item: Json, opts: QuestionOptions): Question {
  const answers: Json[] = Array.isArray(item.answers)
    ? item.answers.filter((a: unknown) => a && typeof a === 'object')
    : [];
  let kind = kindOf(item);
  if (kind === 'unknown') {
    // The answer key: the question-level list, else its single id, else the flagged answers.
    const listed = Array.isArray(item.corrects)
      ? item.corrects
      : item.correct !== undefined && item.correct !== null && typeof item.correct !== 'boolean' && item.correct !== ''
        ? [item.correct]
        : undefined;
    const ids = new Set(answers.map((a) => String(a.id)));
    const correct = listed
      ? new Set(listed.map(String).filter((v: string) => ids.has(v))).size
      : answers.filter(flagged).length;
    if (answers.length >= 2 && correct === 1) kind = 'multiple_choice';
    else if (answers.length >= 2 && correct > 1) kind = 'multiple_response';
    else
      throw new QuestionUnreadable(`question type "${String(item.type ?? item.family ?? '')}" is not one Pelmar reads`);
  }
  if ((kind === 'multiple_choice' || kind === 'multiple_response') && answers.length < 2)
    throw new QuestionUnreadable('it has fewer than two choices');
  const { id, sourceRef } = ctx.claim(item.id, 'rise-question', opts.scope, opts.index);
  const prompt = textOf(item.title ?? item.question);
  const q: Json = { id, type: kind, prompt, scoring: { mode: opts.mode }, sourceRef };
  const fbType = typeof item.feedbackType === 'string' ? item.feedbackType.toUpperCase() : undefined;
  const fbText = (v: unknown) => riseHtmlText(typeof v === 'string' ? v : '').text;
  if (fbType === 'CORRECT_INCORRECT' || (fbType === undefined && (item.feedbackCorrect || item.feedbackIncorrect))) {
    const c = fbText(item.feedbackCorrect);
    const i = fbText(item.feedbackIncorrect);
    if (c || i) q.feedback = { ...(c ? { correct: { text: c } } : {}), ...(i ? { incorrect: { text: i } } : {}) };
  } else if (fbType === 'ANY' || fbType === 'CHOICE' || fbType === undefined) {
    const f = fbText(item.feedback);
    if (f) q.feedback = { correct: { text: f }, incorrect: { text: f } };
  }
  const perChoice =
    fbType === 'CHOICE' || fbType === undefined || answers.some((a) => typeof a.feedback === 'string' && a.feedback);
  const keyPath = opts.path;

  if (kind === 'multiple_choice' || kind === 'multiple_response') {
    const choices: Choice[] = answers.map((a, n) => {
      const claimed = ctx.claim(a.id, 'rise-answer', `${id}.answer`, n);
      const choice: Choice = { id: claimed.id, content: textOf(a.title ?? a.text), sourceRef: claimed.sourceRef };
      const fb = perChoice ? fbText(a.feedback) : undefined;
      if (fb) choice.feedback = { text: fb };
      return choice;
    });
    const nativeToChoice = new Map<string, string>();
    answers.forEach((a, n) => {
      if (a.id !== undefined) nativeToChoice.set(String(a.id), choices[n]!.id);
    });
    const declared: unknown = Array.isArray(item.corrects)
      ? item.corrects
      : item.correct !== undefined && typeof item.correct !== 'boolean'
        ? [item.correct]
        : undefined;
    const flaggedIds = answers.map((a, n) => (flagged(a) ? choices[n]!.id : undefined)).filter((v): v is string => !!v);
    let correctIds = flaggedIds;
    let status: 'declared' | 'inferred' | 'unresolved' = 'declared';
    if (Array.isArray(declared)) {
      const listed = declared.map((v) => nativeToChoice.get(String(v))).filter((v): v is string => !!v);
      const differs = listed.length !== flaggedIds.length || listed.some((v) => !flaggedIds.includes(v));
      correctIds = listed;
      if (differs && flaggedIds.length) {
        status = 'inferred';
        ctx.add(
          'unverified',
          keyPath,
          'The question lists its correct answers in two places that disagree; the question-level list was used. Check the answer before publishing. [rise.answer-key-conflict]',
          'assessment',
        );
      }
    }
    q.choices = choices;
    if (item.shuffleAnswerChoices !== undefined || opts.shuffle !== undefined)
      q.shuffle = Boolean(item.shuffleAnswerChoices ?? opts.shuffle);
    let reason: string | undefined;
    if (kind === 'multiple_choice') {
      if (correctIds.length === 1) q.correctChoiceId = correctIds[0];
      else
        reason =
          correctIds.length === 0
            ? 'no choice is marked correct'
            : 'more than one choice is marked correct on a single-answer question';
    } else if (correctIds.length) q.correctChoiceIds = correctIds;
    else reason = 'no choice is marked correct';
    if (reason) {
      status = 'unresolved';
      ctx.add(
        'unverified',
        keyPath,
        `The correct answer for this question could not be read (${reason}), so it is not scored until someone sets it. [rise.answer-key-unresolved]`,
        'assessment',
      );
    }
    q.answerKeyStatus = status;
  } else if (kind === 'fill_in_blank') {
    const texts: string[] = [];
    for (const a of answers)
      if (a.correct !== false && a.isCorrect !== false)
        texts.push(riseHtmlText(String(a.title ?? a.text ?? '')).text?.plain.trim() ?? '');
    if (Array.isArray(item.acceptedAnswers))
      for (const t of item.acceptedAnswers) if (typeof t === 'string') texts.push(t.trim());
    const unique = [...new Set(texts.filter(Boolean))];
    if (unique.length) {
      q.acceptedAnswers = unique.map((text) => ({ text }));
      q.answerKeyStatus = 'declared';
    } else {
      q.answerKeyStatus = 'unresolved';
      ctx.add(
        'unverified',
        keyPath,
        'The correct answer for this question could not be read (no accepted answer is listed), so it is not scored until someone sets it. [rise.answer-key-unresolved]',
        'assessment',
      );
    }
  } else if (kind === 'matching') {
    const pairs = answers.filter((a) => a.matchTitle !== undefined || a.match !== undefined);
    if (!pairs.length) throw new QuestionUnreadable('its matching pairs could not be read');
    const unpaired = answers.length - pairs.length;
    if (unpaired)
      ctx.add(
        'lossy',
        keyPath,
        `${unpaired} matching item(s) had no match and were left out. [rise.matching-unpaired]`,
        'assessment',
      );
    const sources: Choice[] = [];
    const targets: Choice[] = [];
    const correctPairs: Array<{ sourceId: string; targetId: string }> = [];
    pairs.forEach((a, n) => {
      const s = ctx.claim(a.id, 'rise-answer', `${id}.answer`, n);
      const t = ctx.claim(a.id, 'rise-match', `${id}.match`, n);
      const m = a.match && typeof a.match === 'object' ? (a.match.title ?? a.match.text) : (a.matchTitle ?? a.match);
      sources.push({ id: s.id, content: textOf(a.title ?? a.text), sourceRef: s.sourceRef });
      targets.push({ id: t.id, content: textOf(m), sourceRef: t.sourceRef });
      correctPairs.push({ sourceId: s.id, targetId: t.id });
    });
    Object.assign(q, { sources, targets, correctPairs, answerKeyStatus: 'declared' });
  }
  return q as unknown as Question;
}

/** A sorting activity: piles are categories, items name their pile. */
export function readSorting(ctx: RiseContext, block: Json, opts: QuestionOptions): Question {
  const items: Json[] = Array.isArray(block.items) ? block.items : [];
  // Two shapes: one item holding `piles` and `items`, or the cards as the block's own items
  // (each naming its `pileId`) with `piles` on the block.
  const flat = Array.isArray(block.piles) && !Array.isArray(items[0]?.piles);
  const first: Json = flat ? block : (items[0] ?? {});
  const objects = (list: unknown): Json[] =>
    Array.isArray(list) ? list.filter((v) => v && typeof v === 'object') : [];
  const pilesRaw = objects(flat ? block.piles : first.piles);
  const cardsRaw = objects(flat ? items : Array.isArray(first.items) ? first.items : first.cards);
  if (pilesRaw.length < 2) throw new QuestionUnreadable('it has fewer than two piles');
  if (!cardsRaw.length) throw new QuestionUnreadable('it has no items to sort');
  const { id, sourceRef } = ctx.claim(
    flat ? block.id : (first.id ?? block.id),
    'rise-question',
    opts.scope,
    opts.index,
  );
  const pileIds = new Map<string, string>();
  const categories: Choice[] = pilesRaw.map((p, n) => {
    const c = ctx.claim(p.id, 'rise-answer', `${id}.pile`, n);
    if (p.id !== undefined) pileIds.set(String(p.id), c.id);
    return { id: c.id, content: textOf(p.title ?? p.text), sourceRef: c.sourceRef };
  });
  const assignments: Array<{ itemId: string; categoryId: string }> = [];
  let unassigned = 0;
  const choices: Choice[] = cardsRaw.map((card, n) => {
    const c = ctx.claim(card.id, 'rise-answer', `${id}.item`, n);
    const pile = pileIds.get(String(card.pileId ?? card.pile ?? ''));
    if (pile) assignments.push({ itemId: c.id, categoryId: pile });
    else unassigned++;
    return { id: c.id, content: textOf(card.title ?? card.text), sourceRef: c.sourceRef };
  });
  const q: Json = {
    id,
    type: 'categorize',
    prompt: textOf(first.title ?? block.title),
    scoring: { mode: opts.mode },
    items: choices,
    categories,
    sourceRef,
  };
  if (assignments.length) {
    q.correctAssignments = assignments;
    q.answerKeyStatus = 'declared';
    if (unassigned)
      ctx.add(
        'lossy',
        opts.path,
        `${unassigned} sorting item(s) name no pile and were left out of the answer. [rise.sorting-unassigned]`,
        'assessment',
      );
  } else {
    q.answerKeyStatus = 'unresolved';
    ctx.add(
      'unverified',
      opts.path,
      'The correct answer for this question could not be read (no item names its pile), so it is not scored until someone sets it. [rise.answer-key-unresolved]',
      'assessment',
    );
  }
  return q as unknown as Question;
}
