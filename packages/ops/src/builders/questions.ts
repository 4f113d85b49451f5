// New questions of every type with their slides, quiz passing scores, results layers and question banks.
import { QUESTION_TYPES, applyTextSize, findView, layerOf, slideOf, type Text } from '@dunmarrow/zoz';
import { InvalidOperationError, reject } from '../errors';
import { isObject, jsonEqual, type JsonObject } from '../json';
import type { DocumentOperation } from '../types';
import { checkTextField, clip, commitPlan, plan, type AppliedEdit, type EditPlan, type EditSession } from './frame';
import {
  appendOps,
  chooseQuiz,
  firstLine,
  insertSlidesOps,
  poolsOf,
  questionSlide,
  questionSlidePlace,
  questionsOf,
  quizJoinOps,
  quizzesOf,
} from './question-place';
import { slidesOf } from './structure-common';

export { QUESTION_TYPES };
const SURVEY_TYPES = ['likert', 'essay'];
/** The item lists each type owns, first list first. */
export const LISTS: Record<string, string[]> = {
  multiple_choice: ['choices'],
  multiple_response: ['choices'],
  matching: ['sources', 'targets'],
  sequence: ['items'],
  drag_and_drop: ['draggables', 'dropTargets'],
  word_bank: ['tokens'],
  categorize: ['items', 'categories'],
  likert: ['statements'],
};
const DOC = { type: 'document' } as const;

const asText = (plain: string, size?: number): JsonObject =>
  size === undefined ? { plain } : (applyTextSize({ plain } as Text, size) as unknown as JsonObject);

function checkSize(value: unknown, field: string): number | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0 || value > 400) {
    throw reject(
      `/${field}`,
      `${field} must be a size in points above 0 and at most 400.`,
      `pass ${field} in points, or omit it.`,
    );
  }
  return value;
}

function bool(input: Record<string, unknown>, key: string): boolean | undefined {
  const v = input[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== 'boolean') throw reject(`/${key}`, `${key} must be true or false.`, `pass ${key} as a boolean.`);
  return v;
}

export function checkAttempts(value: unknown, path = '/attempts'): number | 'unlimited' | undefined {
  if (value === undefined || value === null) return undefined;
  if (value === 'unlimited' || (typeof value === 'number' && Number.isInteger(value) && value >= 1)) return value;
  throw reject(
    path,
    'attempts must be a positive integer or "unlimited".',
    'pass a whole number of attempts of at least 1, or "unlimited".',
  );
}

interface ItemBuild {
  entries: JsonObject[];
  correctIds: string[];
}

/** An item list of the request: entries with text, unique ids and item feedback. */
function buildItems(
  raw: unknown,
  list: string,
  ids: Set<string>,
  nextId: (kind: string) => string,
  size: number | undefined,
  min: number,
): ItemBuild {
  if (!Array.isArray(raw))
    throw reject(
      `/${list}`,
      `${list} must be a list of at least ${min} item(s).`,
      `pass ${list} as a list of {text} records.`,
    );
  if (raw.length < min) throw reject(`/${list}`, `${list} needs at least ${min} item(s).`, `add items to ${list}.`);
  const entries: JsonObject[] = [];
  const correctIds: string[] = [];
  raw.forEach((item, i) => {
    if (!isObject(item) || typeof item.text !== 'string' || item.text.trim() === '')
      throw reject(`/${list}/${i}/text`, `${list}[${i}] needs non-blank text.`, `give each entry of ${list} a text.`);
    checkTextField(item.text, 'text', `/${list}/${i}/text`);
    let id: string;
    if (item.id !== undefined) {
      if (typeof item.id !== 'string' || item.id.trim() === '')
        throw reject(`/${list}/${i}/id`, `${list}[${i}].id must be non-blank text.`, 'omit the id to get a new one.');
      id = item.id.trim();
    } else id = nextId('choice');
    if (ids.has(id))
      throw reject(
        `/${list}/${i}/id`,
        `Duplicate id "${id}" in question.`,
        'give every entry of the question its own id.',
      );
    ids.add(id);
    const entry: JsonObject = { id, content: asText(item.text, size) };
    const feedback: JsonObject = {};
    if (typeof item.feedbackText === 'string' && item.feedbackText !== '') feedback.text = { plain: item.feedbackText };
    if (typeof item.feedbackLayerId === 'string' && item.feedbackLayerId !== '')
      feedback.layerId = item.feedbackLayerId;
    if (Object.keys(feedback).length > 0) entry.feedback = feedback;
    if (item.correct === true) correctIds.push(id);
    entries.push(entry);
  });
  return { entries, correctIds };
}

function idList(raw: unknown, field: string, valid: string[], what: string, min = 1): string[] {
  if (!Array.isArray(raw) || raw.length < min)
    throw reject(
      `/${field}`,
      `${field} must list at least ${min} ${what} id(s).`,
      `pass ${field} from: ${valid.join(', ')}.`,
    );
  const seen = new Set<string>();
  raw.forEach((id, i) => {
    if (typeof id !== 'string' || !valid.includes(id))
      throw reject(
        `/${field}/${i}`,
        `${field}[${i}] "${String(id)}" does not match any ${what}.`,
        `use one of: ${valid.join(', ')}.`,
      );
    if (seen.has(id)) throw reject(`/${field}/${i}`, `${field}[${i}] "${id}" is listed twice.`, 'list each id once.');
    seen.add(id);
  });
  return raw as string[];
}

/** A list of pairs {a, b} over two id sets, each pair once and (optionally) each first id once. */
function pairList(
  raw: unknown,
  field: string,
  a: [string, string[], string],
  b: [string, string[], string],
  firstOnce: boolean,
): JsonObject[] {
  if (!Array.isArray(raw) || raw.length < 1)
    throw reject(`/${field}`, `${field} must list at least one pair.`, `pass ${field} as [{${a[0]}, ${b[0]}}].`);
  const seen = new Set<string>();
  const firsts = new Set<string>();
  return raw.map((pair, i) => {
    if (!isObject(pair))
      throw reject(`/${field}/${i}`, `${field}[${i}] must be a record {${a[0]}, ${b[0]}}.`, `pass {${a[0]}, ${b[0]}}.`);
    for (const [key, valid, what] of [a, b]) {
      if (typeof pair[key] !== 'string' || !valid.includes(pair[key] as string)) {
        throw reject(
          `/${field}/${i}/${key}`,
          `${field}[${i}].${key} "${String(pair[key])}" does not match any ${what}.`,
          `use one of: ${valid.join(', ')}.`,
        );
      }
    }
    const key = `${String(pair[a[0]])}\u0000${String(pair[b[0]])}`;
    if (seen.has(key) || (firstOnce && firsts.has(String(pair[a[0]]))))
      throw reject(
        `/${field}/${i}`,
        `${field}[${i}] repeats ${a[0]} "${String(pair[a[0]])}".`,
        `map each ${a[2]} once.`,
      );
    seen.add(key);
    firsts.add(String(pair[a[0]]));
    return { [a[0]]: pair[a[0]] as string, [b[0]]: pair[b[0]] as string };
  });
}

const TRUE_WORDS = ['true'];
const FALSE_WORDS = ['false'];

/** The type-specific body of a new question; mutates `question`. */
export function buildAnswerKey(
  doc: JsonObject,
  type: string,
  input: Record<string, unknown>,
  question: JsonObject,
  ids: Set<string>,
  nextId: (kind: string) => string,
  size: number | undefined,
): void {
  const lists: Record<string, ItemBuild> = {};
  for (const list of LISTS[type] ?? []) {
    const min = list === 'choices' || list === 'categories' || (type === 'sequence' && list === 'items') ? 2 : 1;
    lists[list] = buildItems(input[list], list, ids, nextId, size, min);
    question[list] = lists[list]!.entries;
  }
  const idsOf = (list: string) => lists[list]!.entries.map((e) => String(e.id));
  switch (type) {
    case 'multiple_choice': {
      const marked = lists.choices!.correctIds;
      if (marked.length > 1)
        throw reject(
          '/choices',
          'A multiple_choice question allows only 1 correct choice.',
          'mark one choice correct.',
        );
      const answer = input.correctChoiceId ?? marked[0];
      if (typeof answer !== 'string' || !idsOf('choices').includes(answer)) {
        throw reject(
          '/correctChoiceId',
          'A multiple_choice question requires a declared correctChoiceId matching one of its choices.',
          `pass correctChoiceId from: ${idsOf('choices').join(', ')}, or mark one choice correct.`,
        );
      }
      question.correctChoiceId = answer;
      break;
    }
    case 'multiple_response': {
      const raw = input.correctChoiceIds ?? lists.choices!.correctIds;
      question.correctChoiceIds = idList(raw, 'correctChoiceIds', idsOf('choices'), 'choice');
      break;
    }
    case 'true_false': {
      const labels: Partial<Record<'true' | 'false', string>> = {};
      let fromChoice: boolean | undefined;
      if (input.choices !== undefined) {
        if (!Array.isArray(input.choices) || input.choices.length !== 2)
          throw reject(
            '/choices',
            'A true_false question takes exactly 2 choices.',
            'pass two choices, or omit choices.',
          );
        input.choices.forEach((c, i) => {
          if (!isObject(c) || typeof c.text !== 'string' || c.text.trim() === '')
            throw reject(`/choices/${i}/text`, `choices[${i}] needs non-blank text.`, 'give each choice a text.');
          const id = typeof c.id === 'string' ? c.id.trim().toLowerCase() : undefined;
          const text = c.text.trim().toLowerCase();
          const byId = id === 'true' ? 'true' : id === 'false' ? 'false' : undefined;
          const byText = TRUE_WORDS.includes(text) ? 'true' : FALSE_WORDS.includes(text) ? 'false' : undefined;
          const label = String(c.id ?? c.text);
          if (byId && byText && byId !== byText)
            throw reject(
              `/choices/${i}`,
              `Choice "${label}" has conflicting true/false roles in its id and text.`,
              'give the choice id "true" or "false" that matches its text.',
            );
          const role = byId ?? byText;
          if (!role)
            throw reject(
              `/choices/${i}`,
              `Choice "${label}" does not identify its true/false role.`,
              'give the choice the id "true" or "false".',
            );
          if (labels[role] !== undefined)
            throw reject(
              `/choices/${i}`,
              `More than one choice identifies the ${role} role.`,
              'give one choice the true role and the other the false role.',
            );
          labels[role] = c.text;
          if (c.correct === true) fromChoice = role === 'true';
        });
      }
      for (const key of ['trueLabel', 'falseLabel'] as const) {
        const v = input[key];
        if (v !== undefined && v !== null) {
          if (typeof v !== 'string' || v.trim() === '')
            throw reject(`/${key}`, `${key} must be non-blank text.`, `pass ${key} as text, or omit it.`);
          labels[key === 'trueLabel' ? 'true' : 'false'] = v;
        }
      }
      let fromId: boolean | undefined;
      if (typeof input.correctChoiceId === 'string') {
        const id = input.correctChoiceId.trim().toLowerCase();
        if (id !== 'true' && id !== 'false')
          throw reject(
            '/correctChoiceId',
            'A true_false correctChoiceId must be "true" or "false".',
            'pass correctChoiceId "true" or "false".',
          );
        fromId = id === 'true';
      }
      const value = input.correctValue;
      if (value !== undefined && typeof value !== 'boolean')
        throw reject('/correctValue', 'correctValue must be true or false.', 'pass correctValue as a boolean.');
      const answers = [value as boolean | undefined, fromId, fromChoice].filter((v) => v !== undefined);
      if (answers.some((v) => v !== answers[0]))
        throw reject(
          '/correctValue',
          'Conflicting correctValue and correctChoiceId for true_false question.',
          'declare one correct answer.',
        );
      if (answers.length === 0)
        throw reject(
          '/correctValue',
          'A true_false question requires a declared correct answer.',
          'pass correctValue true or false.',
        );
      question.correctValue = answers[0]!;
      if (labels.true !== undefined) question.trueLabel = asText(labels.true, size);
      if (labels.false !== undefined) question.falseLabel = asText(labels.false, size);
      break;
    }
    case 'fill_in_blank': {
      const raw = input.acceptedAnswers;
      if (!Array.isArray(raw) || raw.length === 0)
        throw reject(
          '/acceptedAnswers',
          'A fill_in_blank question needs at least one accepted answer.',
          'pass acceptedAnswers such as ["Paris"].',
        );
      question.acceptedAnswers = raw.map((a, i) => {
        const text = typeof a === 'string' ? a : isObject(a) ? a.text : undefined;
        if (typeof text !== 'string' || text.trim() === '')
          throw reject(
            `/acceptedAnswers/${i}`,
            `acceptedAnswers[${i}] must be non-blank text.`,
            'give every accepted answer a text.',
          );
        const out: JsonObject = { text };
        if (isObject(a) && a.caseSensitive !== undefined) {
          if (typeof a.caseSensitive !== 'boolean')
            throw reject(
              `/acceptedAnswers/${i}/caseSensitive`,
              'caseSensitive must be true or false.',
              'pass a boolean.',
            );
          out.caseSensitive = a.caseSensitive;
        }
        return out;
      });
      const trim = bool(input, 'trimWhitespace');
      if (trim !== undefined) question.trimWhitespace = trim;
      break;
    }
    case 'numeric':
      question.answer = numericAnswer(input.answer ?? input.numericAnswer);
      break;
    case 'matching': {
      question.correctPairs = pairList(
        input.correctPairs,
        'correctPairs',
        ['sourceId', idsOf('sources'), 'source'],
        ['targetId', idsOf('targets'), 'target'],
        true,
      );
      const method = input.answeringMethod;
      if (method !== undefined && method !== null) {
        if (method !== 'dragAndDrop' && method !== 'dropdown')
          throw reject(
            '/answeringMethod',
            'answeringMethod must be "dragAndDrop" or "dropdown".',
            'choose dragAndDrop or dropdown.',
          );
        question.answeringMethod = method;
      }
      break;
    }
    case 'sequence': {
      const order = idList(input.correctOrder ?? idsOf('items'), 'correctOrder', idsOf('items'), 'item');
      if (order.length !== idsOf('items').length)
        throw reject(
          '/correctOrder',
          'correctOrder must list every item id once.',
          `list all of: ${idsOf('items').join(', ')}.`,
        );
      question.correctOrder = order;
      break;
    }
    case 'hotspot': {
      if (input.imageAssetId !== undefined && input.imageAssetId !== null) {
        const assets = Array.isArray(doc.assets) ? doc.assets : [];
        if (!assets.some((a) => isObject(a) && a.id === input.imageAssetId && a.type === 'image'))
          throw reject(
            '/imageAssetId',
            `Image asset "${String(input.imageAssetId)}" does not exist.`,
            'choose an existing image asset.',
          );
        question.imageAssetId = input.imageAssetId as string;
      }
      const raw = input.regions;
      if (!Array.isArray(raw) || raw.length === 0)
        throw reject('/regions', 'A hotspot question needs at least one region.', 'pass regions [{shape, points}].');
      const regionIds: string[] = [];
      question.regions = raw.map((r, i) => {
        if (!isObject(r) || !['rectangle', 'ellipse', 'polygon'].includes(r.shape as string))
          throw reject(
            `/regions/${i}/shape`,
            `regions[${i}].shape must be rectangle, ellipse or polygon.`,
            'choose a region shape.',
          );
        const need = r.shape === 'polygon' ? 3 : 2;
        const points = r.points;
        const finite =
          Array.isArray(points) && points.every((p) => isObject(p) && Number.isFinite(p.x) && Number.isFinite(p.y));
        if (!finite || (r.shape === 'polygon' ? points.length < need : points.length !== need)) {
          throw reject(
            `/regions/${i}/points`,
            `regions[${i}] (${String(r.shape)}) needs ${r.shape === 'polygon' ? 'at least 3' : '2'} finite points.`,
            'pass points [{x, y}] in image pixels.',
          );
        }
        const id = typeof r.id === 'string' && r.id.trim() !== '' ? r.id.trim() : nextId('region');
        if (ids.has(id))
          throw reject(`/regions/${i}/id`, `Duplicate id "${id}" in question.`, 'give every region its own id.');
        ids.add(id);
        regionIds.push(id);
        return {
          id,
          shape: r.shape as string,
          points: (points as JsonObject[]).map((p) => ({ x: p.x as number, y: p.y as number })),
        };
      });
      question.correctRegionIds = idList(input.correctRegionIds, 'correctRegionIds', regionIds, 'region');
      break;
    }
    case 'drag_and_drop': {
      question.correctPlacements = pairList(
        input.correctPlacements,
        'correctPlacements',
        ['draggableId', idsOf('draggables'), 'draggable'],
        ['dropTargetId', idsOf('dropTargets'), 'drop target'],
        false,
      );
      for (const flag of ['snapToTarget', 'returnInvalidDrops', 'oneItemPerTarget']) {
        const v = bool(input, flag);
        if (v !== undefined) question[flag] = v;
      }
      break;
    }
    case 'word_bank': {
      const raw = input.segments;
      if (!Array.isArray(raw) || raw.length === 0)
        throw reject(
          '/segments',
          'A word_bank question needs segments with at least one blank.',
          'pass segments [{text}, {blankId}].',
        );
      const blanks: string[] = [];
      question.segments = raw.map((s, i) => {
        const hasText = isObject(s) && typeof s.text === 'string' && s.text !== '';
        // A segment without text is a blank; an empty blankId gets a new id.
        const hasBlank = isObject(s) && ('blankId' in s || !('text' in s));
        if (!isObject(s) || hasText === hasBlank)
          throw reject(
            `/segments/${i}`,
            `segments[${i}] must hold exactly one of non-empty text or blankId.`,
            'pass {text} or {blankId} for each segment.',
          );
        if (hasText) return { text: s.text as string };
        const id = typeof s.blankId === 'string' && s.blankId.trim() !== '' ? s.blankId.trim() : nextId('blank');
        if (blanks.includes(id) || ids.has(id))
          throw reject(`/segments/${i}`, `Duplicate id "${id}" in question.`, 'give every blank its own id.');
        blanks.push(id);
        ids.add(id);
        return { blankId: id };
      });
      if (blanks.length === 0)
        throw reject('/segments', 'A word_bank question needs at least one blank.', 'add a {blankId} segment.');
      const tokens = pairList(
        input.correctTokens,
        'correctTokens',
        ['blankId', blanks, 'blank'],
        ['tokenId', idsOf('tokens'), 'token'],
        true,
      );
      if (tokens.length !== blanks.length)
        throw reject(
          '/correctTokens',
          'correctTokens must map every blank exactly once.',
          `map each of: ${blanks.join(', ')}.`,
        );
      question.correctTokens = tokens;
      break;
    }
    case 'categorize': {
      const assignments = pairList(
        input.correctAssignments,
        'correctAssignments',
        ['itemId', idsOf('items'), 'item'],
        ['categoryId', idsOf('categories'), 'category'],
        true,
      );
      question.correctAssignments = assignments;
      break;
    }
    case 'likert': {
      const raw = input.scale;
      if (!Array.isArray(raw) || raw.length < 2)
        throw reject('/scale', 'A likert scale needs at least 2 points.', 'pass scale [{value, label}, ...].');
      const values = new Set<number>();
      question.scale = raw.map((p, i) => {
        if (!isObject(p) || typeof p.value !== 'number' || !Number.isFinite(p.value) || values.has(p.value))
          throw reject(
            `/scale/${i}/value`,
            `scale[${i}].value must be a finite number used once.`,
            'give each scale point its own value.',
          );
        if (typeof p.label !== 'string' || p.label.trim() === '')
          throw reject(
            `/scale/${i}/label`,
            `scale[${i}].label must be non-blank text.`,
            'give each scale point a label.',
          );
        values.add(p.value);
        return { value: p.value, label: p.label };
      });
      break;
    }
    case 'essay': {
      const max = input.maxLength;
      if (max !== undefined && max !== null) {
        if (typeof max !== 'number' || !Number.isInteger(max) || max < 1)
          throw reject('/maxLength', 'maxLength must be a positive integer.', 'pass a whole number of characters.');
        question.maxLength = max;
      }
      break;
    }
  }
}

function numericAnswer(raw: unknown): JsonObject {
  if (!isObject(raw))
    throw reject(
      '/answer',
      'A numeric question needs an answer {equals, tolerance?} or {min, max}.',
      'pass answer {equals} or {min, max}.',
    );
  const exact = raw.equals !== undefined;
  const range = raw.min !== undefined || raw.max !== undefined;
  if (exact === range)
    throw reject(
      '/answer',
      'A numeric answer is either {equals, tolerance?} or {min, max}, not both.',
      'pass answer {equals} or {min, max}.',
    );
  if (exact) {
    if (typeof raw.equals !== 'number' || !Number.isFinite(raw.equals))
      throw reject('/answer/equals', 'answer.equals must be a finite number.', 'pass a number.');
    const out: JsonObject = { equals: raw.equals };
    if (raw.tolerance !== undefined) {
      if (typeof raw.tolerance !== 'number' || !Number.isFinite(raw.tolerance) || raw.tolerance < 0)
        throw reject(
          '/answer/tolerance',
          'answer.tolerance must be a number of at least 0.',
          'pass a tolerance of 0 or more.',
        );
      out.tolerance = raw.tolerance;
    }
    return out;
  }
  if (
    typeof raw.min !== 'number' ||
    typeof raw.max !== 'number' ||
    !Number.isFinite(raw.min) ||
    !Number.isFinite(raw.max) ||
    raw.min > raw.max
  ) {
    throw reject(
      '/answer',
      'answer.min and answer.max must be finite numbers with min <= max.',
      'pass answer {min, max} with min at most max.',
    );
  }
  return { min: raw.min, max: raw.max };
}

export interface AddQuestionResult extends AppliedEdit {
  questionId: string;
  slideId: string;
}

export function addQuestion(session: EditSession, input: Record<string, unknown>): AddQuestionResult {
  const doc = session.doc;
  const raw = isObject(input) ? (input as Record<string, unknown>) : {};
  const type = raw.type;
  if (typeof type !== 'string' || !(QUESTION_TYPES as readonly string[]).includes(type))
    throw reject('/type', `Unsupported question type "${String(type)}".`, `use one of: ${QUESTION_TYPES.join(', ')}.`);
  if (typeof raw.prompt !== 'string' || raw.prompt.trim() === '')
    throw reject('/prompt', 'Question prompt cannot be empty.', 'pass the question text as prompt.');
  checkTextField(raw.prompt, 'prompt');
  const survey = SURVEY_TYPES.includes(type);
  const points = raw.points ?? raw.correctPoints;
  if (points !== undefined && points !== null) {
    if (survey)
      throw reject(
        '/points',
        `A ${type} question uses survey scoring and cannot have graded points.`,
        'omit points for survey questions.',
      );
    if (typeof points !== 'number' || !Number.isFinite(points) || points < 0)
      throw reject('/points', 'points must be a finite number of at least 0.', 'pass points of 0 or more.');
  }
  const attempts = checkAttempts(raw.attempts);
  const shuffle = bool(raw, 'shuffle');
  const promptSize = checkSize(raw.promptFontSizePt, 'promptFontSizePt');
  const choiceSize = checkSize(raw.choiceFontSizePt, 'choiceFontSizePt');
  const quiz = chooseQuiz(doc, raw.quizId);

  const issued: string[] = [];
  const nextId = (kind: string) => {
    const id = session.log.nextAuthoredId(doc, kind, issued);
    issued.push(id);
    return id;
  };
  const questionId = nextId('question');
  const question: JsonObject = { id: questionId, type, prompt: asText(raw.prompt, promptSize) };
  if (typeof raw.title === 'string' && raw.title.trim() !== '') question.title = raw.title.trim();
  const inner = new Set<string>();
  buildAnswerKey(doc, type, raw, question, inner, nextId, choiceSize);
  question.scoring = survey
    ? { mode: 'survey' }
    : points !== undefined && points !== null
      ? { mode: 'graded', correctPoints: points as number }
      : { mode: 'graded' };
  // Survey questions have no answer key to declare.
  if (!survey) question.answerKeyStatus = 'declared';
  if (attempts !== undefined) question.attempts = attempts;
  if (shuffle !== undefined) question.shuffle = shuffle;

  const ops: DocumentOperation[] = appendOps(doc, 'questions', [question]);
  const changed = [questionId];
  let slideId: string;
  if (raw.slideId !== undefined && raw.slideId !== null) {
    const slides = slidesOf(doc);
    const slide = slides.find((s) => s.id === raw.slideId);
    if (!slide)
      throw reject(
        '/slideId',
        `Slide "${String(raw.slideId)}" does not exist.`,
        'choose an existing slideId from get_outline.',
      );
    const hosts =
      slide.questionId !== undefined ||
      slide.poolId !== undefined ||
      slide.kind === 'results' ||
      slide.results !== undefined ||
      quizzesOf(doc).some((q) => q.resultsSlideId === slide.id);
    if (hosts)
      throw reject(
        '/slideId',
        `Slide "${String(slide.id)}" already hosts a question or results view.`,
        'choose a content slide, or omit slideId to get a new question slide.',
      );
    slideId = String(slide.id);
    ops.push({
      kind: 'set',
      target: { type: 'slide', id: slideId },
      prop: ['kind'],
      before: slide.kind,
      after: 'question',
    });
    ops.push({ kind: 'set', target: { type: 'slide', id: slideId }, prop: ['questionId'], after: questionId });
    changed.push(slideId);
  } else {
    const place = questionSlidePlace(doc, quiz, raw.sectionId, raw.afterSlideId);
    slideId = nextId('slide');
    const title =
      typeof raw.title === 'string' && raw.title.trim() !== ''
        ? Array.from(raw.title.trim()).slice(0, 60).join('')
        : firstLine(raw.prompt) || 'Question';
    ops.push(...insertSlidesOps(doc, place, [questionSlide(doc, slideId, title, questionId)]));
    changed.push(slideId);
    if (place.section) changed.push(String(place.section.id));
  }
  if (quiz) {
    ops.push(...quizJoinOps(quiz, [questionId]));
    changed.push(String(quiz.id));
  }
  return { ...commitPlan(session, plan(`Add ${type} question ${questionId}`, ops, changed)), questionId, slideId };
}

// ---- quizzes ----

function findQuiz(doc: JsonObject, quizId: unknown): JsonObject & { id: string } {
  const quiz = quizzesOf(doc).find(
    (q): q is JsonObject & { id: string } => typeof q.id === 'string' && q.id === quizId,
  );
  if (typeof quizId !== 'string' || !quiz)
    throw new InvalidOperationError(
      `Quiz "${String(quizId)}" does not exist. Try: inspect the course quizzes or use an existing quizId.`,
    );
  return quiz;
}

export function setQuizPassingScore(
  doc: JsonObject,
  input: { quizId: unknown; score?: unknown; title?: unknown },
): EditPlan {
  const quiz = findQuiz(doc, input?.quizId);
  const id = quiz.id;
  const target = { type: 'quiz' as const, id };
  const ops: DocumentOperation[] = [];
  const labels: string[] = [];
  if (input.title !== undefined) {
    if (typeof input.title !== 'string' || input.title.trim() === '')
      throw new InvalidOperationError(
        'Quiz title must be a non-empty string. Try: pass a title with visible characters.',
      );
    const title = input.title.trim();
    labels.push(`Edit quiz title (${id})`);
    if (title !== quiz.title) ops.push({ kind: 'set', target, prop: ['title'], before: quiz.title, after: title });
  }
  if (input.score !== undefined) {
    const score = input.score;
    if (typeof score !== 'number' || !Number.isFinite(score) || score < 0)
      throw new InvalidOperationError(
        'Invalid passing score: must be a non-negative finite number. Try: pass a score of 0 or more.',
      );
    const current = isObject(quiz.passingScore) ? quiz.passingScore : {};
    const unit = typeof current.points === 'number' ? 'points' : 'percent';
    if (unit === 'percent' && score > 100)
      throw new InvalidOperationError(
        'Invalid passing score percent: must be between 0 and 100. Try: pass a percent from 0 to 100.',
      );
    labels.push(`Edit quiz passing score (${id})`);
    const after = { [unit]: score };
    if (!jsonEqual(after, quiz.passingScore))
      ops.push({ kind: 'set', target, prop: ['passingScore'], before: quiz.passingScore, after });
  }
  const label = labels.length === 1 ? labels[0]! : `Edit quiz (${id})`;
  return plan(label, ops, [id]);
}

/** Sets the pass or fail layer of a results slide, creating its results record when missing. */
export function setResultsLayer(
  doc: JsonObject,
  input: { slideId: unknown; key: unknown; layerId?: unknown; quizId?: unknown },
): EditPlan {
  const slides = Array.isArray(doc.slides) ? doc.slides : [];
  const slide = findView(slides, slideOf, (s) => s.id === input?.slideId)?.value;
  if (typeof input?.slideId !== 'string' || !slide)
    throw new InvalidOperationError(
      `Slide "${String(input?.slideId)}" does not exist. Try: choose an existing slideId from get_outline.`,
    );
  const key = input.key;
  if (key !== 'passLayerId' && key !== 'failLayerId')
    throw new InvalidOperationError('Choose passLayerId or failLayerId. Try: pass key "passLayerId" or "failLayerId".');
  const id = slide.id;
  const layerId = typeof input.layerId === 'string' && input.layerId !== '' ? input.layerId : undefined;
  if (layerId !== undefined) {
    const layers = Array.isArray(slide.layers) ? slide.layers : [];
    if (!findView(layers, layerOf, (l) => l.id === layerId))
      throw new InvalidOperationError(
        `Layer "${layerId}" does not exist on slide "${id}". Try: choose a layer of this slide.`,
      );
  }
  const label = `Edit results ${key} (${id})`;
  const target = { type: 'slide' as const, id };
  if (!isObject(slide.results)) {
    if (layerId === undefined) return plan(label, [], []);
    const quizzes = quizzesOf(doc);
    if (quizzes.length === 0)
      throw new InvalidOperationError(
        `Cannot set results ${key} on slide "${id}" when the course has no quizzes. Try: add a quiz first.`,
      );
    const quizId = typeof input.quizId === 'string' ? findQuiz(doc, input.quizId).id : quizzes[0]!.id;
    return plan(label, [{ kind: 'set', target, prop: ['results'], after: { quizId, [key]: layerId } }], [id]);
  }
  if (slide.results[key] === layerId) return plan(label, [], []);
  return plan(
    label,
    [{ kind: 'set', target, prop: ['results', key], before: slide.results[key], after: layerId }],
    [id],
  );
}

// ---- question banks ----

const BANK_TITLE_LIMIT = 4096;

function bankSession(session: EditSession): EditSession {
  return { ...session, author: session.author || 'user' };
}

function findPool(doc: JsonObject, poolId: unknown): { pool: JsonObject; index: number } {
  if (typeof poolId !== 'string' || poolId.trim() === '')
    throw reject('/poolId', 'poolId is required.', 'pass the id of an existing question bank.');
  const pools = poolsOf(doc);
  const index = pools.findIndex((p) => p.id === poolId);
  if (index < 0) {
    const ids = pools.map((p) => String(p.id));
    throw reject(
      '/poolId',
      `Question bank "${poolId}" does not exist ${ids.length > 0 ? `(existing banks: ${ids.join(', ')})` : '(the course has no question banks)'}.`,
      'choose an existing question bank.',
    );
  }
  return { pool: pools[index]!, index };
}

function checkDrawCount(value: unknown, size: number, bankTitle?: string): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 1)
    throw reject('/drawCount', 'drawCount must be a positive integer.', 'pass a whole number of questions to draw.');
  if (value > size)
    throw reject(
      '/drawCount',
      bankTitle === undefined
        ? `drawCount (${value}) cannot exceed the number of questions in the bank (${size}).`
        : `drawCount (${value}) cannot exceed the number of questions in bank "${bankTitle}" (${size}).`,
      `pass at most ${size}.`,
    );
  return value;
}

export function createQuestionBank(
  session: EditSession,
  input: { title: unknown; questionIds?: unknown; drawCount?: unknown; randomize?: unknown },
): AppliedEdit & { poolId: string } {
  const doc = session.doc;
  if (typeof input?.title !== 'string' || input.title.trim() === '')
    throw reject('/title', 'Question bank title must be non-empty text.', 'pass a title for the bank.');
  const title = clip(input.title.trim(), BANK_TITLE_LIMIT);
  const known = questionsOf(doc).map((q) => String(q.id));
  let questionIds: string[] = [];
  if (input.questionIds !== undefined && input.questionIds !== null) {
    if (!Array.isArray(input.questionIds))
      throw reject('/questionIds', 'questionIds must be a list of question ids.', 'pass existing question ids.');
    questionIds = input.questionIds.length === 0 ? [] : idList(input.questionIds, 'questionIds', known, 'question');
  }
  const pool: JsonObject = { id: session.log.nextAuthoredId(doc, 'pool'), title, questionIds };
  if (input.drawCount !== undefined && input.drawCount !== null)
    pool.drawCount = checkDrawCount(input.drawCount, questionIds.length);
  if (input.randomize !== undefined && input.randomize !== null) {
    if (typeof input.randomize !== 'boolean')
      throw reject('/randomize', 'randomize must be true or false.', 'pass a boolean.');
    pool.randomize = input.randomize;
  }
  const poolId = String(pool.id);
  return {
    ...commitPlan(
      bankSession(session),
      plan(`Create question bank ${title}`, appendOps(doc, 'questionPools', [pool]), [poolId]),
    ),
    poolId,
  };
}

export function renameQuestionBank(
  session: EditSession,
  input: { poolId: unknown; title?: unknown; drawCount?: unknown; randomize?: unknown },
): AppliedEdit & { poolId: string } {
  const doc = session.doc;
  const { pool } = findPool(doc, input?.poolId);
  if (input.title === undefined && input.drawCount === undefined && input.randomize === undefined) {
    throw reject(
      '',
      'At least one of title, drawCount, or randomize must be provided.',
      'pass title, drawCount or randomize.',
    );
  }
  const poolId = String(pool.id);
  const target = { type: 'questionPool' as const, id: poolId };
  const ops: DocumentOperation[] = [];
  let title = String(pool.title);
  if (input.title !== undefined) {
    if (typeof input.title !== 'string' || input.title.trim() === '')
      throw reject('/title', 'Question bank title must be non-empty text.', 'pass a title for the bank.');
    title = clip(input.title.trim(), BANK_TITLE_LIMIT);
    if (title !== pool.title) ops.push({ kind: 'set', target, prop: ['title'], before: pool.title, after: title });
  }
  if (input.drawCount !== undefined) {
    const size = Array.isArray(pool.questionIds) ? pool.questionIds.length : 0;
    const after = input.drawCount === null ? undefined : checkDrawCount(input.drawCount, size);
    if (after !== pool.drawCount) ops.push({ kind: 'set', target, prop: ['drawCount'], before: pool.drawCount, after });
  }
  if (input.randomize !== undefined) {
    if (input.randomize !== null && typeof input.randomize !== 'boolean')
      throw reject('/randomize', 'randomize must be true, false or null.', 'pass a boolean or null.');
    const after = input.randomize === null ? undefined : input.randomize;
    if (after !== pool.randomize) ops.push({ kind: 'set', target, prop: ['randomize'], before: pool.randomize, after });
  }
  if (ops.length === 0) ops.push({ kind: 'set', target, prop: ['title'], before: pool.title, after: pool.title });
  return {
    ...commitPlan(bankSession(session), plan(`Update question bank ${clip(title, 80)}`, ops, [poolId])),
    poolId,
  };
}

export function moveQuestionToBank(
  session: EditSession,
  input: { questionId: unknown; targetPoolId?: unknown },
): AppliedEdit {
  const doc = session.doc;
  const questionId = input?.questionId;
  if (typeof questionId !== 'string' || !questionsOf(doc).some((q) => q.id === questionId))
    throw reject('/questionId', `Question "${String(questionId)}" does not exist.`, 'choose an existing questionId.');
  const target =
    input.targetPoolId === undefined || input.targetPoolId === null
      ? undefined
      : findPool(doc, input.targetPoolId).pool;
  const ops: DocumentOperation[] = [];
  const changed: string[] = [questionId];
  for (const pool of poolsOf(doc)) {
    if (pool === target) continue;
    const ids = Array.isArray(pool.questionIds) ? pool.questionIds : [];
    const at = ids.indexOf(questionId);
    if (at < 0) continue;
    const ref = { type: 'questionPool' as const, id: String(pool.id) };
    ops.push({ kind: 'remove', target: ref, prop: ['questionIds'], index: at });
    changed.push(String(pool.id));
    const size = ids.length - 1;
    const lower = (count: number) =>
      typeof count === 'number' && count > size ? (size < 1 ? undefined : size) : count;
    if (typeof pool.drawCount === 'number' && pool.drawCount > size)
      ops.push({
        kind: 'set',
        target: ref,
        prop: ['drawCount'],
        before: pool.drawCount,
        after: lower(pool.drawCount),
      });
    for (const slide of slidesOf(doc)) {
      if (slide.poolId !== pool.id || typeof slide.drawCount !== 'number' || slide.drawCount <= size) continue;
      ops.push({
        kind: 'set',
        target: { type: 'slide', id: String(slide.id) },
        prop: ['drawCount'],
        before: slide.drawCount,
        after: lower(slide.drawCount),
      });
      changed.push(String(slide.id));
    }
  }
  if (target) {
    const ref = { type: 'questionPool' as const, id: String(target.id) };
    const ids = Array.isArray(target.questionIds) ? target.questionIds : [];
    if (!ids.includes(questionId))
      ops.push({ kind: 'insert', target: ref, prop: ['questionIds'], index: ids.length, value: questionId });
    else if (ops.length === 0) {
      throw reject(
        '/targetPoolId',
        `Question "${questionId}" is already in bank "${clip(String(target.title), 80)}" and in no other bank.`,
        'choose another bank, or leave out targetPoolId to take the question out of every bank.',
      );
    }
    changed.push(String(target.id));
  } else if (ops.length === 0) {
    throw reject(
      '/questionId',
      `Question "${questionId}" is already in no question bank.`,
      'pass a targetPoolId to add it to a bank.',
    );
  }
  const label = target
    ? `Move question ${questionId} to bank ${clip(String(target.title), 80)}`
    : `Remove question ${questionId} from question bank`;
  return commitPlan(bankSession(session), plan(label, ops, changed));
}

export function deleteQuestionBank(session: EditSession, input: { poolId: unknown }): AppliedEdit & { poolId: string } {
  const doc = session.doc;
  const { pool, index } = findPool(doc, input?.poolId);
  const poolId = String(pool.id);
  const quizzes = quizzesOf(doc).filter((q) => Array.isArray(q.poolIds) && q.poolIds.includes(poolId));
  const slides = slidesOf(doc).filter((s) => s.poolId === poolId);
  if (quizzes.length > 0 || slides.length > 0) {
    const parts: string[] = [];
    if (quizzes.length > 0) parts.push(`quiz ${quizzes.map((q) => `"${String(q.title ?? q.id)}"`).join(', ')}`);
    if (slides.length > 0)
      parts.push(`random-draw slide ${slides.map((s) => `"${String(s.title ?? s.id)}"`).join(', ')}`);
    throw reject(
      `/questionPools/${index}`,
      `Cannot delete question bank "${String(pool.title)}" (${poolId}) because it is referenced by ${parts.join(' and ')}.`,
      'remove or retarget those random-draw slides and quiz pool references before deleting this question bank.',
    );
  }
  const op: DocumentOperation = { kind: 'remove', target: DOC, prop: ['questionPools'], index };
  return {
    ...commitPlan(bankSession(session), plan(`Delete question bank ${clip(String(pool.title), 80)}`, [op], [poolId])),
    poolId,
  };
}

export function addRandomDrawSlide(
  session: EditSession,
  input: {
    poolId: unknown;
    drawCount?: unknown;
    title?: unknown;
    sectionId?: unknown;
    afterSlideId?: unknown;
    quizId?: unknown;
  },
): AppliedEdit & { poolId: string; slideId: string } {
  const doc = session.doc;
  const { pool } = findPool(doc, input?.poolId);
  const poolId = String(pool.id);
  const size = Array.isArray(pool.questionIds) ? pool.questionIds.length : 0;
  const drawCount =
    input.drawCount === undefined || input.drawCount === null
      ? undefined
      : checkDrawCount(input.drawCount, size, String(pool.title ?? poolId));
  let quiz: JsonObject | undefined;
  if (input.quizId !== undefined && input.quizId !== null) {
    quiz = quizzesOf(doc).find((q) => q.id === input.quizId);
    if (!quiz) throw reject('/quizId', `Quiz "${String(input.quizId)}" does not exist.`, 'choose an existing quizId.');
  }
  const title =
    typeof input.title === 'string' && input.title.trim() !== ''
      ? clip(input.title.trim(), BANK_TITLE_LIMIT)
      : `Random Draw: ${String(pool.title)}`;
  // After the anchor (in its section), else at the end of the given or first section, else at the end.
  const anchorOk = input.afterSlideId !== undefined && input.afterSlideId !== null;
  const firstSection = Array.isArray(doc.sections) ? doc.sections[0] : undefined;
  const sectionGiven =
    input.sectionId !== undefined && input.sectionId !== null
      ? input.sectionId
      : anchorOk
        ? undefined
        : isObject(firstSection)
          ? firstSection.id
          : undefined;
  const place = questionSlidePlace(doc, null, sectionGiven, input.afterSlideId);
  const slideId = session.log.nextAuthoredId(doc, 'slide');
  const slide: JsonObject = { id: slideId, title, kind: 'question', layout: 'fixed', poolId, objects: [] };
  if (drawCount !== undefined) slide.drawCount = drawCount;
  const ops = insertSlidesOps(doc, place, [slide]);
  const changed = [slideId, poolId];
  if (place.section) changed.push(String(place.section.id));
  if (quiz) {
    const list = Array.isArray(quiz.poolIds) ? quiz.poolIds : undefined;
    if (!list)
      ops.push({ kind: 'set', target: { type: 'quiz', id: String(quiz.id) }, prop: ['poolIds'], after: [poolId] });
    else if (!list.includes(poolId))
      ops.push({
        kind: 'insert',
        target: { type: 'quiz', id: String(quiz.id) },
        prop: ['poolIds'],
        index: list.length,
        value: poolId,
      });
    changed.push(String(quiz.id));
  }
  return {
    ...commitPlan(
      bankSession(session),
      plan(`Add random-draw slide from ${clip(String(pool.title), 80)}`, ops, changed),
    ),
    poolId,
    slideId,
  };
}
