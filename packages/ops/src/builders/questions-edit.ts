// Edits of existing questions (prompt, entries, answer keys, scoring, feedback) and quiz options.
import { BatchRejectedError, InvalidOperationError } from '../errors';
import { deepCopy, isObject, jsonEqual, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation, TargetRef } from '../types';
import { nextAuthoredId } from '../authored-ids';
import { UnknownEntityError } from '../errors';
import { omissionRemovals, plan, type EditPlan } from './frame';
import { buildAnswerKey, checkAttempts, LISTS } from './questions';
import { questionsOf, quizzesOf, poolsOf } from './question-place';
import { slidesOf } from './structure-common';
import { reconcileText, variablesOf } from './text-model';

const fail = (message: string): never => {
  throw new InvalidOperationError(message);
};

/** Add-question refusals become one sentence with its hint inline. */
function inline<T>(fn: () => T): T {
  try {
    return fn();
  } catch (error) {
    if (error instanceof BatchRejectedError) {
      const p = error.problems[0]!;
      throw new InvalidOperationError(`${p.message} ${p.hint}`);
    }
    throw error;
  }
}

const plainOf = (text: unknown) => (isObject(text) && typeof text.plain === 'string' ? text.plain : '');
const SURVEY = ['likert', 'essay'];
const TYPE_FIELDS: Record<string, string[]> = {
  multiple_choice: ['correctChoiceId', 'choices'],
  multiple_response: ['correctChoiceIds', 'choices'],
  true_false: ['correctValue', 'trueLabel', 'falseLabel'],
  fill_in_blank: ['acceptedAnswers', 'trimWhitespace'],
  numeric: ['numericAnswer'],
  matching: ['sources', 'targets', 'correctPairs', 'answeringMethod'],
  sequence: ['items', 'correctOrder'],
  hotspot: ['imageAssetId', 'regions', 'correctRegionIds'],
  drag_and_drop: [
    'draggables',
    'dropTargets',
    'correctPlacements',
    'snapToTarget',
    'returnInvalidDrops',
    'oneItemPerTarget',
  ],
  word_bank: ['segments', 'tokens', 'correctTokens'],
  categorize: ['items', 'categories', 'correctAssignments'],
  likert: ['statements', 'scale'],
  essay: ['maxLength'],
};
const ALL_TYPE_FIELDS = [...new Set(Object.values(TYPE_FIELDS).flat())];
const KEY_OF: Record<string, string> = { numericAnswer: 'answer' };

/** The records of one of a question's item lists. */
function entriesOf(question: JsonObject, list: string): JsonObject[] {
  const entries = question[list];
  return Array.isArray(entries) ? entries.filter(isObject) : [];
}

/** The question as an add-question request, so replaced fields are checked by the same rules. */
function asRequest(question: JsonObject): Record<string, unknown> {
  const request: Record<string, unknown> = {};
  for (const list of LISTS[String(question.type)] ?? []) {
    request[list] = entriesOf(question, list).map((e) => ({
      id: e.id,
      text: plainOf(e.content) || ' ',
    }));
  }
  for (const field of TYPE_FIELDS[String(question.type)] ?? []) {
    const key = KEY_OF[field] ?? field;
    if ((LISTS[String(question.type)] ?? []).includes(key)) continue;
    const v = question[key];
    if (v === undefined) continue;
    request[key] = field === 'trueLabel' || field === 'falseLabel' ? plainOf(v) : deepCopy(v);
  }
  if (question.type === 'word_bank' && Array.isArray(question.segments)) request.segments = deepCopy(question.segments);
  return request;
}

/** Ops turning one id'd list into another without ever moving an id under a set. */
function listOps(target: TargetRef, key: string, before: JsonObject[], after: JsonObject[]): DocumentOperation[] {
  const ops: DocumentOperation[] = [];
  const keep = new Set(after.map((e) => e.id));
  const current = before.map((e) => e);
  for (let i = current.length - 1; i >= 0; i--) {
    if (keep.has(current[i]!.id)) continue;
    ops.push({ kind: 'remove', target, prop: [key], index: i });
    current.splice(i, 1);
  }
  after.forEach((entry, j) => {
    const at = current.findIndex((e) => e.id === entry.id);
    if (at < 0) {
      ops.push({ kind: 'insert', target, prop: [key], index: j, value: entry });
      current.splice(j, 0, entry);
      return;
    }
    if (at !== j) {
      ops.push({ kind: 'move', target, prop: [key], fromIndex: at, toIndex: j });
      current.splice(j, 0, ...current.splice(at, 1));
    }
    if (!jsonEqual(current[j], entry))
      ops.push({ kind: 'set', target, prop: [key, j], before: current[j], after: entry });
  });
  return ops;
}

const hasIds = (v: unknown): v is JsonObject[] =>
  Array.isArray(v) && v.length > 0 && v.every((e) => isObject(e) && typeof e.id === 'string');

function diffOps(target: TargetRef, before: JsonObject, after: JsonObject): DocumentOperation[] {
  const ops: DocumentOperation[] = [];
  for (const key of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (key === 'id' || jsonEqual(before[key], after[key])) continue;
    const was = before[key];
    const now = after[key];
    if (hasIds(was) && hasIds(now)) ops.push(...listOps(target, key, was, now));
    else if (key === 'feedback' && isObject(before.feedback) && isObject(after.feedback)) {
      for (const role of new Set([...Object.keys(before.feedback), ...Object.keys(after.feedback)])) {
        if (!jsonEqual(before.feedback[role], after.feedback[role]))
          ops.push({
            kind: 'set',
            target,
            prop: ['feedback', role],
            before: before.feedback[role],
            after: after.feedback[role],
          });
      }
    } else ops.push({ kind: 'set', target, prop: [key], before: before[key], after: after[key] });
  }
  return ops;
}

function findEntry(
  question: JsonObject,
  choiceId: unknown,
  list?: unknown,
): { list: string; index: number; entry: JsonObject } {
  const lists = LISTS[String(question.type)] ?? [];
  if (list !== undefined && (typeof list !== 'string' || !lists.includes(list)))
    fail(
      `Question "${String(question.id)}" has no list "${String(list)}". Try: use one of ${lists.join(', ') || 'no lists'}.`,
    );
  for (const name of list !== undefined ? [list as string] : lists) {
    const entries = Array.isArray(question[name]) ? question[name] : [];
    const index = entries.findIndex((e) => isObject(e) && e.id === choiceId);
    const entry = entries[index];
    if (isObject(entry)) return { list: name, index, entry };
  }
  return fail(
    `Question "${String(question.id)}" has no choice "${String(choiceId)}". Try: read the question to list its choice ids.`,
  );
}

export interface QuestionContentInput {
  questionId: unknown;
  [field: string]: unknown;
}

export function setQuestionContent(doc: JsonObject, input: QuestionContentInput, issued: string[] = []): EditPlan {
  // The position in the course's own list is the one omission paths name.
  const questions = Array.isArray(doc.questions) ? doc.questions : [];
  const index = questions.findIndex((q) => isObject(q) && q.id === input?.questionId);
  const question = questions[index];
  if (!isObject(question)) throw new UnknownEntityError({ type: 'question', id: String(input?.questionId) });
  const id = String(question.id);
  const type = String(question.type);
  const next = deepCopy(question);
  const labels: string[] = [];
  const variables = variablesOf(doc);
  const nextId = (kind: string) => {
    const made = nextAuthoredId(doc, kind, issued);
    issued.push(made);
    return made;
  };

  // Type-specific fields first: they may replace the lists the entry edits below work on.
  const given = ALL_TYPE_FIELDS.filter((f) => input[f] !== undefined);
  for (const field of given) {
    if (!(TYPE_FIELDS[type] ?? []).includes(field)) {
      const users = Object.keys(TYPE_FIELDS).filter((t) => TYPE_FIELDS[t]!.includes(field));
      fail(
        `Question "${id}" is "${type}" and does not use ${field}. Try: use ${field} only on ${users.join(' or ')} questions.`,
      );
    }
  }
  if (given.length > 0) {
    const request = asRequest(question);
    for (const field of given) {
      const key = KEY_OF[field] ?? field;
      if (
        input[field] === null &&
        [
          'answeringMethod',
          'trueLabel',
          'falseLabel',
          'imageAssetId',
          'maxLength',
          'trimWhitespace',
          'snapToTarget',
          'returnInvalidDrops',
          'oneItemPerTarget',
        ].includes(field)
      )
        delete request[key];
      else request[key] = input[field];
    }
    const built: JsonObject = {};
    inline(() => buildAnswerKey(doc, type, request, built, new Set(), nextId, undefined));
    for (const list of LISTS[type] ?? []) {
      const old = entriesOf(question, list);
      built[list] = (built[list] as JsonObject[]).map((entry) => {
        const before = old.find((o) => o.id === entry.id);
        if (!before) return entry;
        const text = plainOf(entry.content);
        return {
          ...before,
          content:
            text === plainOf(before.content) || text === ' '
              ? before.content
              : reconcileText(before.content, text, variables).text,
        } as JsonObject;
      });
    }
    for (const key of ['trueLabel', 'falseLabel']) {
      if (isObject(built[key]) && isObject(question[key]) && plainOf(built[key]) === plainOf(question[key]))
        built[key] = question[key]!;
    }
    const owned = new Set([...(TYPE_FIELDS[type] ?? []).map((f) => KEY_OF[f] ?? f), ...(LISTS[type] ?? [])]);
    for (const key of owned) {
      if (built[key] === undefined) delete next[key];
      else next[key] = built[key]!;
    }
    labels.push(...given.map((f) => `Edit question ${f} (${id})`));
  }

  if (input.prompt !== undefined) {
    if (typeof input.prompt !== 'string' || input.prompt.trim() === '')
      fail('Question prompt cannot be empty. Try: pass the question text as prompt.');
    const r = reconcileText(question.prompt, input.prompt as string, variables);
    if (r.lost.length > 0 && input.flattenPrompt !== true)
      fail(
        `Question "${id}" prompt has multiple text run styles that would be flattened. Try: pass flattenPrompt: true to confirm.`,
      );
    next.prompt = r.text as unknown as JsonObject;
    labels.push(`Edit question prompt (${id})`);
  }
  if (input.choiceText !== undefined) {
    const c = input.choiceText;
    if (!isObject(c) || typeof c.text !== 'string' || c.text.trim() === '')
      fail('choiceText needs {choiceId, text} with non-blank text. Try: pass the choice id and its new text.');
    const { list, index: at, entry } = findEntry(next, (c as JsonObject).choiceId);
    const r = reconcileText(entry.content, (c as JsonObject).text as string, variables);
    if (r.lost.length > 0 && (c as JsonObject).flatten !== true)
      fail(
        `Choice "${String(entry.id)}" on question "${id}" has multiple text run styles that would be flattened. Try: pass flatten: true to confirm.`,
      );
    (next[list] as JsonObject[])[at] = { ...entry, content: r.text as unknown as JsonObject };
    labels.push(`Edit choice text (${id} · ${String(entry.id)})`);
  }
  if (input.choiceFeedbackText !== undefined) {
    const c = input.choiceFeedbackText;
    if (!isObject(c) || (c.text !== null && typeof c.text !== 'string'))
      fail('choiceFeedbackText needs {choiceId, text} with text or null. Try: pass the choice id and its feedback.');
    const { list, index: at, entry } = findEntry(next, (c as JsonObject).choiceId);
    const updated: JsonObject = { ...entry };
    const feedback: JsonObject = isObject(entry.feedback) ? { ...entry.feedback } : {};
    const clear = (c as JsonObject).text === null || (c as JsonObject).text === '';
    if (clear) delete feedback.text;
    else feedback.text = { plain: (c as JsonObject).text as string };
    if (Object.keys(feedback).length === 0) delete updated.feedback;
    else updated.feedback = feedback;
    (next[list] as JsonObject[])[at] = updated;
    labels.push(`${clear ? 'Clear' : 'Set'} choice feedback (${id} · ${String(entry.id)})`);
  }
  if (input.addChoice !== undefined) {
    const c = input.addChoice;
    const lists = LISTS[type] ?? [];
    if (lists.length === 0)
      fail(`Question "${id}" is "${type}" and has no choice lists. Try: add choices only to questions with lists.`);
    if (!isObject(c) || typeof c.text !== 'string' || c.text.trim() === '')
      fail('addChoice needs non-blank text. Try: pass {text}.');
    const list = (c as JsonObject).list ?? lists[0];
    if (typeof list !== 'string' || !lists.includes(list))
      fail(`Question "${id}" has no list "${String(list)}". Try: use one of ${lists.join(', ')}.`);
    const taken = new Set(
      lists.flatMap((l) => (Array.isArray(next[l]) ? (next[l] as JsonObject[]).map((e) => String(e.id)) : [])),
    );
    const newId =
      typeof (c as JsonObject).id === 'string' && ((c as JsonObject).id as string).trim() !== ''
        ? ((c as JsonObject).id as string).trim()
        : nextId('choice');
    if (taken.has(newId)) fail(`Duplicate id "${newId}" in question. Try: choose another id or omit it.`);
    next[list as string] = [
      ...(Array.isArray(next[list as string]) ? (next[list as string] as JsonObject[]) : []),
      { id: newId, content: { plain: (c as JsonObject).text as string } },
    ];
    if (type === 'sequence' && Array.isArray(next.correctOrder))
      next.correctOrder = [...(next.correctOrder as string[]), newId];
    labels.push(`Add choice (${id} · ${newId})`);
  }
  if (input.removeChoice !== undefined) {
    const c = input.removeChoice;
    if (!isObject(c)) fail('removeChoice needs {choiceId}. Try: pass the id of the choice to remove.');
    const { list, index: at, entry } = findEntry(next, (c as JsonObject).choiceId, (c as JsonObject).list);
    const entryId = String(entry.id);
    const entries = next[list] as JsonObject[];
    const min = list === 'choices' || list === 'categories' || (type === 'sequence' && list === 'items') ? 2 : 1;
    if (entries.length - 1 < min)
      fail(`Cannot remove choice "${entryId}": ${list} needs at least ${min} entries. Try: add another entry first.`);
    if (next.correctChoiceId === entryId)
      fail(
        `Cannot remove choice "${entryId}" while it is the declared correct answer on question "${id}". Try: select a different correct choice first.`,
      );
    if (
      Array.isArray(next.correctChoiceIds) &&
      next.correctChoiceIds.length === 1 &&
      next.correctChoiceIds[0] === entryId
    ) {
      fail(
        `Cannot remove choice "${entryId}" while it is the only correct answer on question "${id}". Try: mark another choice correct first.`,
      );
    }
    for (const [key, fields] of [
      ['correctPairs', ['sourceId', 'targetId']],
      ['correctPlacements', ['draggableId', 'dropTargetId']],
      ['correctAssignments', ['itemId', 'categoryId']],
      ['correctTokens', ['tokenId']],
    ] as const) {
      const pairs = next[key];
      if (!Array.isArray(pairs)) continue;
      const left = pairs.filter((p) => !fields.some((f) => isObject(p) && p[f] === entryId));
      if (key === 'correctTokens' && left.length !== pairs.length)
        fail(
          `Cannot remove token "${entryId}" while a blank uses it on question "${id}". Try: give that blank another token first.`,
        );
      if (left.length === 0 && pairs.length > 0)
        fail(
          `Cannot remove choice "${entryId}": no valid ${key} would remain on question "${id}". Try: add another answer first.`,
        );
      next[key] = left;
    }
    entries.splice(at, 1);
    if (Array.isArray(next.correctChoiceIds))
      next.correctChoiceIds = (next.correctChoiceIds as string[]).filter((x) => x !== entryId);
    if (Array.isArray(next.correctOrder))
      next.correctOrder = (next.correctOrder as string[]).filter((x) => x !== entryId);
    labels.push(`Remove choice (${id} · ${entryId})`);
  }
  if (input.correctPoints !== undefined) {
    if (SURVEY.includes(type))
      fail(
        `A ${type} question uses survey scoring and cannot have graded points. Try: omit correctPoints for survey questions.`,
      );
    const p = input.correctPoints;
    const scoring: JsonObject = isObject(next.scoring) ? { ...next.scoring } : { mode: 'graded' };
    if (p === null) delete scoring.correctPoints;
    else if (typeof p !== 'number' || !Number.isFinite(p) || p < 0)
      fail('correctPoints must be a finite number of at least 0. Try: pass points of 0 or more, or null to clear.');
    else scoring.correctPoints = p;
    next.scoring = scoring;
    labels.push(`Edit question points (${id})`);
  }
  if (input.attempts !== undefined) {
    const a = input.attempts === null ? undefined : inline(() => checkAttempts(input.attempts));
    if (a === undefined) delete next.attempts;
    else next.attempts = a;
    labels.push(`Edit question attempts (${id})`);
  }
  if (input.shuffle !== undefined) {
    if (input.shuffle === null) delete next.shuffle;
    else if (typeof input.shuffle !== 'boolean') fail('shuffle must be true, false or null. Try: pass a boolean.');
    else next.shuffle = input.shuffle;
    labels.push(`Edit question shuffle (${id})`);
  }
  for (const key of ['feedbackLayer', 'feedbackText'] as const) {
    const f = input[key];
    if (f === undefined) continue;
    if (!isObject(f) || !['correct', 'incorrect', 'tryAgain'].includes(f.role as string))
      fail(
        `Invalid feedback role "${isObject(f) ? String(f.role) : ''}": must be "correct", "incorrect", or "tryAgain".`,
      );
    const role = (f as JsonObject).role as string;
    const feedback: JsonObject = isObject(next.feedback) ? deepCopy(next.feedback) : {};
    const item: JsonObject = isObject(feedback[role]) ? (feedback[role] as JsonObject) : {};
    const value = key === 'feedbackLayer' ? (f as JsonObject).layerId : (f as JsonObject).text;
    const field = key === 'feedbackLayer' ? 'layerId' : 'text';
    if (value === null || value === '') delete item[field];
    else if (typeof value !== 'string') fail(`${key} needs text or null. Try: pass a ${field} or null to clear it.`);
    else item[field] = key === 'feedbackText' ? { plain: value } : value;
    if (Object.keys(item).length === 0) delete feedback[role];
    else feedback[role] = item;
    if (Object.keys(feedback).length === 0) delete next.feedback;
    else next.feedback = feedback;
    labels.push(`Edit question feedback (${id})`);
  }
  if (labels.length === 0)
    fail(
      `No question fields were supplied for "${id}". Try: pass prompt, choiceText, an answer key field or a scoring field.`,
    );

  const target: TargetRef = { type: 'question', id };
  const ops: DocumentOperation[] = [];
  let label = labels.length === 1 ? labels[0]! : `Edit question (${id})`;
  const content = diffOps(target, question, next);
  if (content.length > 0 && question.answerKeyStatus === 'unresolved') {
    // The first edit of an imported question settles its answer key and its import notes.
    ops.push(...omissionRemovals(doc, ['questions', index]));
    delete next.answerKeyStatus;
    content.push({ kind: 'set', target, prop: ['answerKeyStatus'], before: 'unresolved', after: undefined });
    label = `Resolve question answer key (${id})`;
  }
  ops.push(...content);
  return plan(label, ops, [id]);
}

// ---- quiz options ----

const QUIZ_FLAGS = [
  'allowRetake',
  'allowReview',
  'requireAllQuestions',
  'submitAllAtOnce',
  'confirmBeforeSubmit',
  'retryOnlyIncorrect',
  'scoreOnlyViewed',
];

export function setQuizOptions(doc: JsonObject, input: Record<string, unknown>): EditPlan {
  const quiz = quizzesOf(doc).find((q) => q.id === input?.quizId);
  if (typeof input?.quizId !== 'string' || !quiz)
    return fail(
      `Quiz "${String(input?.quizId)}" does not exist. Try: inspect the course quizzes or use an existing quizId.`,
    );
  const id = String(quiz.id);
  const next = deepCopy(quiz);
  const labels: string[] = [];
  const setOrClear = (key: string, value: unknown) => {
    if (value === null) delete next[key];
    else next[key] = value as JsonValue;
  };
  if (input.title !== undefined) {
    if (typeof input.title !== 'string' || input.title.trim() === '')
      fail('Quiz title must be a non-empty string. Try: pass a title with visible characters.');
    next.title = (input.title as string).trim();
    labels.push(`Edit quiz title (${id})`);
  }
  if (input.passingScore !== undefined) {
    const p = input.passingScore;
    const ok =
      isObject(p) &&
      Object.keys(p).length === 1 &&
      ((typeof p.percent === 'number' && Number.isFinite(p.percent) && p.percent >= 0 && p.percent <= 100) ||
        (typeof p.points === 'number' && Number.isFinite(p.points) && p.points >= 0));
    if (!ok)
      fail(
        'passingScore must be exactly one of {percent} from 0 to 100 or {points} of at least 0. Try: pass { percent: 80 }.',
      );
    next.passingScore = deepCopy(p as JsonObject);
    labels.push(`Edit quiz passing score (${id})`);
  }
  if (input.attempts !== undefined) {
    setOrClear('attempts', input.attempts === null ? null : inline(() => checkAttempts(input.attempts)));
    labels.push(`Edit quiz attempts (${id})`);
  }
  if (input.timeLimitSeconds !== undefined) {
    const t = input.timeLimitSeconds;
    if (t !== null && (typeof t !== 'number' || !Number.isFinite(t) || t <= 0))
      fail('timeLimitSeconds must be a number above 0, or null. Try: pass seconds, or null to remove the limit.');
    setOrClear('timeLimitSeconds', t);
    labels.push(`Edit quiz time limit (${id})`);
  }
  for (const flag of QUIZ_FLAGS) {
    const v = input[flag];
    if (v === undefined) continue;
    if (v !== null && typeof v !== 'boolean') fail(`${flag} must be true, false or null. Try: pass a boolean.`);
    setOrClear(flag, v);
    labels.push(`Edit quiz ${flag} (${id})`);
  }
  if (input.onLeaveUnsubmitted !== undefined) {
    const v = input.onLeaveUnsubmitted;
    if (v !== null && !['ignore', 'remind', 'submit'].includes(v as string))
      fail('onLeaveUnsubmitted must be "ignore", "remind", "submit" or null. Try: choose one of them.');
    setOrClear('onLeaveUnsubmitted', v);
    labels.push(`Edit quiz unsubmitted answers (${id})`);
  }
  for (const [field, key, known, label] of [
    ['questionIds', 'questionIds', questionsOf(doc).map((q) => String(q.id)), 'questions'],
    ['questionPoolIds', 'poolIds', poolsOf(doc).map((p) => String(p.id)), 'question pools'],
  ] as const) {
    const v = input[field];
    if (v === undefined) continue;
    if (
      v !== null &&
      (!Array.isArray(v) || !v.every((x) => typeof x === 'string' && known.includes(x)) || new Set(v).size !== v.length)
    ) {
      fail(`${field} must list existing ids once each. Try: use ids from: ${known.join(', ') || 'none'}.`);
    }
    if (v === null || (v as unknown[]).length === 0) delete next[key];
    else next[key] = [...(v as string[])];
    labels.push(`Edit quiz ${label} (${id})`);
  }
  const count = (k: string) => (Array.isArray(next[k]) ? (next[k] as unknown[]).length : 0);
  if (
    (input.questionIds !== undefined || input.questionPoolIds !== undefined) &&
    count('questionIds') + count('poolIds') === 0
  ) {
    fail(`Quiz "${id}" must reference at least one question in questionIds or one pool in questionPoolIds.`);
  }
  if (input.resultsSlideId !== undefined) {
    const v = input.resultsSlideId;
    if (v !== null && (typeof v !== 'string' || !slidesOf(doc).some((s) => s.id === v)))
      fail(`Slide "${String(v)}" does not exist. Try: choose an existing slideId from get_outline.`);
    setOrClear('resultsSlideId', v);
    labels.push(`Edit quiz results slide (${id})`);
  }
  const target: TargetRef = { type: 'quiz', id };
  const ops = diffOps(target, quiz, next);
  const changed = [id];
  if (input.buttons !== undefined) {
    const b = input.buttons;
    if (
      !isObject(b) ||
      !Object.entries(b).every(
        ([k, v]) => ['review', 'retry', 'continue', 'print'].includes(k) && (v === null || typeof v === 'boolean'),
      )
    ) {
      fail('buttons must be {review, retry, continue, print} with true, false or null. Try: pass { review: false }.');
    }
    const slideId =
      (input.slideId as string | undefined) ??
      (next.resultsSlideId as string | undefined) ??
      slidesOf(doc).find((s) => isObject(s.results) && s.results.quizId === id)?.id;
    if (slideId === undefined) fail(`Quiz "${id}" has no results slide to update results.buttons on.`);
    const slide = slidesOf(doc).find((s) => s.id === slideId);
    if (!slide || !isObject(slide.results)) fail(`Slide "${String(slideId)}" is not configured as a results slide.`);
    const results = slide!.results as JsonObject;
    const buttons: JsonObject = isObject(results.buttons) ? { ...results.buttons } : {};
    for (const [k, v] of Object.entries(b as JsonObject)) {
      if (v === null) delete buttons[k];
      else buttons[k] = v;
    }
    const before = (slide!.results as JsonObject).buttons;
    const after = Object.keys(buttons).length === 0 ? undefined : buttons;
    if (!jsonEqual(before, after)) {
      ops.push({
        kind: 'set',
        target: { type: 'slide', id: String(slideId) },
        prop: ['results', 'buttons'],
        before: before,
        after,
      });
      changed.push(String(slideId));
    }
    labels.push(`Edit results buttons (${String(slideId)})`);
  }
  if (labels.length === 0) fail(`No quiz options were supplied for "${id}". Try: pass at least one quiz option.`);
  return plan(labels.length === 1 ? labels[0]! : `Edit quiz options (${id})`, ops, changed);
}
