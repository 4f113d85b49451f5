// Results slides: the quiz they score, its score variables, pass and fail layers with their buttons.
import { reject } from '../errors';
import { deepCopy, isObject, jsonEqual, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation } from '../types';
import { commitPlan, plan, type AppliedEdit, type EditSession } from './frame';
import { checkAttempts } from './questions';
import { appendOps, insertSlidesOps, poolsOf, questionsOf, quizzesOf, type SlidePlace } from './question-place';
import { sectionsHolding, sectionsOf, slideIdsOf, slidesOf } from './structure-common';
import { plainOfParagraphs, type Paragraph } from './text-model';

const DOC = { type: 'document' } as const;
const QUIZ_FLAGS = [
  'allowRetake',
  'allowReview',
  'requireAllQuestions',
  'submitAllAtOnce',
  'confirmBeforeSubmit',
  'retryOnlyIncorrect',
  'scoreOnlyViewed',
];
const SCORE_VARIABLES: [string, string][] = [
  ['scorePercent', 'ScorePercent'],
  ['scorePoints', 'ScorePoints'],
  ['maxScore', 'MaxScore'],
  ['passPercent', 'PassPercent'],
  ['passPoints', 'PassPoints'],
];

function idList(value: unknown, field: string, known: string[], what: string): string[] | undefined {
  if (value === undefined || value === null) return undefined;
  if (!Array.isArray(value))
    throw reject(`/${field}`, `${field} must be a list of ${what} ids.`, `pass existing ${what} ids.`);
  const seen = new Set<string>();
  value.forEach((id, i) => {
    if (typeof id !== 'string' || !known.includes(id))
      throw reject(
        `/${field}/${i}`,
        `${field}[${i}] "${String(id)}" does not match any ${what}.`,
        `use one of: ${known.join(', ') || 'none'}.`,
      );
    if (seen.has(id)) throw reject(`/${field}/${i}`, `${field}[${i}] "${id}" is listed twice.`, 'list each id once.');
    seen.add(id);
  });
  return value as string[];
}

function passingScore(value: unknown): JsonObject | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'number' && Number.isFinite(value) && value >= 0 && value <= 100) return { percent: value };
  if (isObject(value) && Object.keys(value).length === 1) {
    if (
      typeof value.percent === 'number' &&
      Number.isFinite(value.percent) &&
      value.percent >= 0 &&
      value.percent <= 100
    )
      return { percent: value.percent };
    if (typeof value.points === 'number' && Number.isFinite(value.points) && value.points >= 0)
      return { points: value.points };
  }
  throw reject(
    '/passingScore',
    'passingScore must be a percent from 0 to 100, {percent} or {points}.',
    'pass a percent such as 80.',
  );
}

export interface ResultsSlideInput {
  title?: unknown;
  quizTitle?: unknown;
  passingScore?: unknown;
  attempts?: unknown;
  timeLimitSeconds?: unknown;
  questionIds?: unknown;
  questionPoolIds?: unknown;
  buttons?: unknown;
  trackInLms?: unknown;
  sectionId?: unknown;
  afterSlideId?: unknown;
  quizId?: unknown;
  [flag: string]: unknown;
}

export function addResultsSlide(
  session: EditSession,
  input: ResultsSlideInput,
): AppliedEdit & { slideId: string; quizId: string } {
  const doc = session.doc;
  const raw = isObject(input) ? (input as ResultsSlideInput) : ({} as ResultsSlideInput);
  const title = typeof raw.title === 'string' && raw.title.trim() !== '' ? raw.title.trim() : 'Quiz Results';
  const quizzes = quizzesOf(doc);
  const questions = questionsOf(doc);
  const questionIds = idList(
    raw.questionIds,
    'questionIds',
    questions.map((q) => String(q.id)),
    'question',
  );
  const poolIds = idList(
    raw.questionPoolIds,
    'questionPoolIds',
    poolsOf(doc).map((p) => String(p.id)),
    'question pool',
  );
  const score = passingScore(raw.passingScore);
  const attempts = raw.attempts === undefined || raw.attempts === null ? undefined : checkAttempts(raw.attempts);
  const limit = raw.timeLimitSeconds;
  if (limit !== undefined && limit !== null && (typeof limit !== 'number' || !Number.isFinite(limit) || limit <= 0))
    throw reject('/timeLimitSeconds', 'timeLimitSeconds must be a number above 0.', 'pass seconds, or omit it.');
  const flags: JsonObject = {};
  for (const flag of QUIZ_FLAGS) {
    const v = raw[flag];
    if (v === undefined || v === null) continue;
    if (typeof v !== 'boolean') throw reject(`/${flag}`, `${flag} must be true or false.`, 'pass a boolean.');
    flags[flag] = v;
  }
  const buttons: JsonObject = {};
  if (raw.buttons !== undefined && raw.buttons !== null) {
    if (!isObject(raw.buttons))
      throw reject(
        '/buttons',
        'buttons must be {review, retry, continue, print} with true or false.',
        'pass { retry: true }.',
      );
    for (const [k, v] of Object.entries(raw.buttons)) {
      if (!['review', 'retry', 'continue', 'print'].includes(k) || typeof v !== 'boolean')
        throw reject(
          `/buttons/${k}`,
          'buttons must be {review, retry, continue, print} with true or false.',
          'pass { retry: true }.',
        );
      buttons[k] = v;
    }
  }

  // The quiz this slide scores.
  const owner = (id: string) => quizzes.find((q) => Array.isArray(q.questionIds) && q.questionIds.includes(id));
  let quiz: JsonObject | undefined;
  if (typeof raw.quizId === 'string') quiz = quizzes.find((q) => q.id === raw.quizId);
  let lists = { questionIds, poolIds };
  if (!quiz && questionIds === undefined && poolIds === undefined) {
    const free = questions
      .filter((q) => isObject(q.scoring) && q.scoring.mode === 'graded' && !owner(String(q.id)))
      .map((q) => String(q.id));
    if (free.length > 0) lists = { questionIds: free, poolIds: undefined };
    else if (quizzes.length === 1) quiz = quizzes[0];
  }
  for (const [i, id] of (lists.questionIds ?? []).entries()) {
    const other = owner(id);
    if (other && other !== quiz)
      throw reject(
        `/questionIds/${i}`,
        `Question "${id}" already belongs to quiz "${String(other.id)}".`,
        'leave it out, or pass that quizId.',
      );
  }
  if (!quiz && (lists.questionIds ?? []).length === 0 && (lists.poolIds ?? []).length === 0) {
    throw reject(
      '/questionIds',
      'Cannot create a results slide when there are no unassigned graded questions or question pools to score.',
      'add graded questions or a question bank first, or pass quizId.',
    );
  }

  const issued: string[] = [];
  const nextId = (kind: string) => {
    const id = session.log.nextAuthoredId(doc, kind, issued);
    issued.push(id);
    return id;
  };
  const slideId = nextId('slide');
  const ops: DocumentOperation[] = [];
  const changed: string[] = [slideId];
  let quizId: string;
  if (quiz) {
    quizId = String(quiz.id);
    const next = deepCopy(quiz);
    if (typeof raw.quizTitle === 'string' && raw.quizTitle.trim() !== '') next.title = raw.quizTitle.trim();
    if (score) next.passingScore = score;
    if (lists.questionIds) next.questionIds = [...lists.questionIds];
    if (lists.poolIds) next.poolIds = [...lists.poolIds];
    if (attempts !== undefined) next.attempts = attempts;
    if (typeof limit === 'number') next.timeLimitSeconds = limit;
    Object.assign(next, flags);
    next.resultsSlideId = slideId;
    for (const key of Object.keys(next)) {
      if (!jsonEqual(quiz[key], next[key]))
        ops.push({
          kind: 'set',
          target: { type: 'quiz', id: quizId },
          prop: [key],
          before: quiz[key],
          after: next[key] as JsonValue,
        });
    }
  } else {
    quizId = typeof raw.quizId === 'string' && raw.quizId.trim() !== '' ? raw.quizId.trim() : nextId('quiz');
    quiz = {
      id: quizId,
      title: typeof raw.quizTitle === 'string' && raw.quizTitle.trim() !== '' ? raw.quizTitle.trim() : title,
    };
    if (lists.questionIds && lists.questionIds.length > 0) quiz.questionIds = [...lists.questionIds];
    if (lists.poolIds && lists.poolIds.length > 0) quiz.poolIds = [...lists.poolIds];
    quiz.passingScore = score ?? { percent: 80 };
    if (attempts !== undefined) quiz.attempts = attempts;
    if (typeof limit === 'number') quiz.timeLimitSeconds = limit;
    Object.assign(quiz, flags);
    quiz.onLeaveUnsubmitted = 'remind';
    quiz.resultsSlideId = slideId;
    ops.push(...appendOps(doc, 'quizzes', [quiz]));
  }
  changed.push(quizId);

  // Score variables: reuse the quiz's own, else add them under a free name.
  const variables = Array.isArray(doc.variables) ? doc.variables.filter(isObject) : [];
  const names = new Set(variables.map((v) => String(v.name)));
  const scoreVar: Record<string, string> = {};
  const added: JsonObject[] = [];
  for (const [property, suffix] of SCORE_VARIABLES) {
    const existing = variables.find(
      (v) => v.kind === 'quizProperty' && v.quizId === quizId && v.quizProperty === property,
    );
    if (existing) {
      scoreVar[property] = String(existing.id);
      continue;
    }
    let name = `${quizId}.${suffix}`;
    for (let n = 2; names.has(name); n++) name = `${quizId}_${n}.${suffix}`;
    names.add(name);
    const id = nextId('variable');
    added.push({ id, name, type: 'number', kind: 'quizProperty', quizId, quizProperty: property });
    scoreVar[property] = id;
    changed.push(id);
  }
  ops.push(...appendOps(doc, 'variables', added));

  // Layout on the reference size.
  const canvas = isObject(doc.canvas) ? doc.canvas : {};
  const fixedCourse =
    canvas.layout === 'fixed' && typeof canvas.width === 'number' && typeof canvas.height === 'number';
  const W = fixedCourse ? (canvas.width as number) : 600;
  const H = fixedCourse ? (canvas.height as number) : 560;
  const s = Math.min(W / 600, H / 540);
  const x0 = Math.round((W - Math.round(540 * s)) / 2);
  const y0 = Math.round((H - Math.round(400 * s)) / 2);
  const box = (dx: number, dy: number, w: number, h: number) => ({
    x: x0 + Math.round(dx * s),
    y: y0 + Math.round(dy * s),
    width: Math.round(w * s),
    height: Math.round(h * s),
  });
  const pt = (size: number) => Math.max(8, Math.round(size * s * 2) / 2);
  const textOf = (paragraphs: Paragraph[]): JsonObject => ({
    plain: plainOfParagraphs(paragraphs),
    paragraphs: paragraphs as unknown as JsonValue[],
  });
  const line = (runs: Paragraph['runs'], align?: 'center'): Paragraph =>
    align ? ({ runs, align } as Paragraph) : { runs };
  const bold = (text: string, size: number) => ({ text, style: { fontSizePt: pt(size), bold: true } });
  const v = (property: string) => ({ variableId: scoreVar[property]!, style: { fontSizePt: pt(20) } });
  const t = (text: string) => ({ text, style: { fontSizePt: pt(20) } });
  const textObject = (name: string, bounds: JsonObject, text: JsonObject): JsonObject => ({
    id: nextId('object'),
    name,
    type: 'text',
    bounds,
    text,
  });
  const look =
    isObject(doc.defaultFormatting) && isObject(doc.defaultFormatting.button)
      ? deepCopy(doc.defaultFormatting.button)
      : {};
  const triggers = { base: [] as JsonObject[], pass: [] as JsonObject[], fail: [] as JsonObject[] };
  const button = (
    label: string,
    order: number,
    action: 'reviewQuiz' | 'retryQuiz',
    layer: 'pass' | 'fail',
  ): JsonObject => {
    const id = nextId('object');
    triggers[layer].push({
      id: nextId('trigger'),
      event: { type: 'click', objectId: id },
      actions: [{ type: action, quizId }],
    });
    return {
      id,
      name: label,
      type: 'button',
      bounds: box(order * 290, 330, 250, 58),
      shape: { ...look, kind: 'roundedRectangle' },
      textBox: { verticalAlign: 'middle' },
      text: textOf([line([bold(label, 18)], 'center')]),
    };
  };
  const baseObjects = [
    textObject('Results Heading', box(0, 0, 540, 64), textOf([line([bold(title, 30)])])),
    textObject(
      'Quiz Score Summary',
      box(0, 90, 540, 110),
      textOf([
        line([t('Your Score: '), v('scorePercent'), t('% ('), v('scorePoints'), t(' / '), v('maxScore'), t(' pts)')]),
        line([t('Passing Score: '), v('passPercent'), t('% ('), v('passPoints'), t(' pts)')]),
      ]),
    ),
  ];
  const passObjects: JsonObject[] = [
    textObject('Pass Banner', box(0, 230, 540, 64), textOf([line([bold('Congratulations, you passed!', 22)])])),
  ];
  let order = 0;
  if (buttons.review !== false) passObjects.push(button('Review Quiz', order++, 'reviewQuiz', 'pass'));
  if (buttons.retry === true) passObjects.push(button('Retry Quiz', order, 'retryQuiz', 'pass'));
  const failObjects: JsonObject[] = [
    textObject('Fail Banner', box(0, 230, 540, 64), textOf([line([bold('You did not pass this attempt.', 22)])])),
  ];
  order = 0;
  if (buttons.retry !== false) failObjects.push(button('Retry Quiz', order++, 'retryQuiz', 'fail'));
  if (buttons.review !== false) failObjects.push(button('Review Quiz', order, 'reviewQuiz', 'fail'));
  const passLayerId = nextId('layer');
  const failLayerId = nextId('layer');
  triggers.base.push({
    id: nextId('trigger'),
    event: { type: 'timelineStart' },
    actions: [{ type: 'submitQuiz', quizId }],
  });
  const results: JsonObject = { quizId, passLayerId, failLayerId };
  if (Object.keys(buttons).length > 0) results.buttons = buttons;
  const passLayer: JsonObject = {
    id: passLayerId,
    name: 'Success',
    kind: 'feedback',
    feedbackRole: 'pass',
    objects: passObjects,
  };
  if (triggers.pass.length > 0) passLayer.triggers = triggers.pass;
  const failLayer: JsonObject = {
    id: failLayerId,
    name: 'Failure',
    kind: 'feedback',
    feedbackRole: 'fail',
    objects: failObjects,
  };
  if (triggers.fail.length > 0) failLayer.triggers = triggers.fail;
  const slide: JsonObject = { id: slideId, title, kind: 'results', layout: 'fixed' };
  if (!fixedCourse) slide.canvas = { width: W, height: H };
  Object.assign(slide, { objects: baseObjects, layers: [passLayer, failLayer], triggers: triggers.base, results });

  const place = resultsPlace(doc, quiz, lists.questionIds, raw.sectionId, raw.afterSlideId);
  ops.push(...insertSlidesOps(doc, place, [slide]));
  if (place.section) changed.push(String(place.section.id));

  if (raw.trackInLms === true) {
    const tracking: JsonObject = isObject(doc.tracking) ? deepCopy(doc.tracking) : {};
    tracking.reportedQuizId = quizId;
    tracking.completion = {
      ...(isObject(tracking.completion) ? tracking.completion : {}),
      criterion: 'quizPassed',
      quizId,
    };
    tracking.success = { quizId, requirePass: true };
    ops.push({ kind: 'set', target: DOC, prop: ['tracking'], before: doc.tracking, after: tracking });
    changed.push(String(doc.id));
  }
  return { ...commitPlan(session, plan(`Add results slide "${title}" (${quizId})`, ops, changed)), slideId, quizId };
}

/** After the anchor; else after the quiz's last question slide (within the section); else the section's end; else the end. */
function resultsPlace(
  doc: JsonObject,
  quiz: JsonObject,
  questionIds: string[] | undefined,
  sectionId: unknown,
  afterSlideId: unknown,
): SlidePlace {
  const slides = slidesOf(doc);
  let section: JsonObject | undefined;
  if (sectionId !== undefined && sectionId !== null) {
    section = sectionsOf(doc).find((s) => s.id === sectionId);
    if (!section)
      throw reject(
        '/sectionId',
        `Section "${String(sectionId)}" does not exist.`,
        'choose a section id from get_outline.',
      );
  }
  const holder = (id: string) => {
    const held = sectionsHolding(doc, id);
    return held.length > 0 ? sectionsOf(doc)[held[0]!] : undefined;
  };
  const withSection = (index: number, s: JsonObject | undefined): SlidePlace => (s ? { index, section: s } : { index });
  if (afterSlideId !== undefined && afterSlideId !== null) {
    const at = slides.findIndex((s) => s.id === afterSlideId);
    if (at < 0)
      throw reject(
        '/afterSlideId',
        `Slide "${String(afterSlideId)}" does not exist.`,
        'choose an existing slideId from get_outline.',
      );
    return withSection(at + 1, section ?? holder(String(afterSlideId)));
  }
  const ids = questionIds ?? (Array.isArray(quiz.questionIds) ? (quiz.questionIds as string[]) : []);
  const pools = Array.isArray(quiz.poolIds) ? (quiz.poolIds as string[]) : [];
  let last = -1;
  slides.forEach((s, i) => {
    const member =
      (typeof s.questionId === 'string' && ids.includes(s.questionId)) ||
      (typeof s.poolId === 'string' && pools.includes(s.poolId));
    if (member && (!section || slideIdsOf(section).includes(String(s.id)))) last = i;
  });
  if (last >= 0) return withSection(last + 1, section ?? holder(String(slides[last]!.id)));
  if (section) {
    let end = -1;
    for (const id of slideIdsOf(section))
      end = Math.max(
        end,
        slides.findIndex((s) => s.id === id),
      );
    return { index: end >= 0 ? end + 1 : slides.length, section };
  }
  return { index: slides.length };
}
