// Question slides through their verified native chain, and the course quiz from its preferences.
import type { Question, Quiz, Text } from '@dunmarrow/zoz';
import { ROOT_ID, type ObjectRecord } from '@dunmarrow/cpt-engine';
import { WALK_LIMIT, type CptImporter } from './context.js';
import { at, num, obj, readJson, str } from './json.js';
import { findBlocks, readRichText } from './rich-text.js';

const C = {
  MULTIPLE_CHOICE: 10008,
  TRUE_FALSE: 10055,
  MATCHING: 10016,
  SHORT_ANSWER: 10041,
  SEQUENCE: 10012,
  QUESTION_LIST: 10043,
  QUIZ: 10003,
  QUIZ_COLLECTION: 10042,
  QUIZ_MANAGER: 197,
  ANSWER_LIST: 10044,
  CHOICE_ANSWER: 10020,
  MATCH_ANSWER: 10023,
  VISUAL: 10090,
  INPUT_ANSWER: 10056,
  INPUT_CONTROL: 10094,
  SCORING: 55,
  FAILURE_HOST: 155,
  FAILURE_ACTION: 156,
};
const SETTINGS_CLASSES = new Set([C.MULTIPLE_CHOICE, C.TRUE_FALSE, C.MATCHING, C.SHORT_ANSWER, C.SEQUENCE]);
const P = {
  SETTINGS: 518,
  SLIDES: 1974,
  PROMPT: 10071,
  CONTROL: 900302,
  ANSWER: 900303,
  CORRECT: 10074,
  ROW_CONTROL: 10189,
  CORRECT_INDEX: 900104,
  METHOD: 900301,
  SCORE_TYPE: 10159,
  SHUFFLE: 10223,
  QUIZ_REF: 1916,
  POINTS: 226,
  ATTEMPTS: 1074,
  EVENT: 1071,
  PARTIAL: 10225,
  NEGATIVE: 10290,
};

export interface ReadQuestion {
  question: Question;
  settings: ObjectRecord;
  quiz: ObjectRecord;
}

class Unreadable extends Error {}
const fail = (why: string): never => {
  throw new Unreadable(why);
};

/** The owner chain settings -> question list -> quiz -> collection -> manager -> root, every link listed by its owner. */
function verifyChain(ctx: CptImporter, settings: ObjectRecord, chain: number[] = []): ObjectRecord | undefined {
  const expected = [C.QUESTION_LIST, C.QUIZ, C.QUIZ_COLLECTION, C.QUIZ_MANAGER, 4];
  let child = settings;
  let quiz: ObjectRecord | undefined;
  const seen = new Set<number>([settings.id]);
  for (const type of expected) {
    const owner = ctx.get(ctx.parentOf(child));
    if (!owner || owner.type !== type || seen.has(owner.id) || seen.size > WALK_LIMIT) return undefined;
    seen.add(owner.id);
    const ids = ctx.childIds(owner);
    if (ids.filter((id) => id === child.id).length !== 1 || new Set(ids).size !== ids.length) return undefined;
    if (type === C.QUIZ) quiz = owner;
    chain.push(owner.id);
    child = owner;
  }
  return child.id === ROOT_ID ? quiz : undefined;
}

function answersOf(ctx: CptImporter, settings: ObjectRecord): ObjectRecord[] {
  const lists = ctx.list(settings).filter((l) => l.type === C.ANSWER_LIST);
  if (lists.length !== 1) fail('answer-list');
  return ctx.list(lists[0]).filter((a) => ctx.parentOf(a) === lists[0]!.id);
}

function textOfLayout(ctx: CptImporter, o: ObjectRecord): Text | undefined {
  const blocks = findBlocks(ctx.layout(o));
  const text = blocks ? readRichText(ctx, blocks, { name: ctx.displayName(o), record: o }) : undefined;
  return text && text.plain.trim() !== '' ? text : undefined;
}

function promptOf(ctx: CptImporter, settings: ObjectRecord): Text | undefined {
  const raw = ctx.text(settings, P.PROMPT);
  if (raw === undefined || raw.trim() === '') return undefined;
  const parsed = readJson(raw);
  if (parsed.ok && findBlocks(parsed.value)) {
    const t = readRichText(ctx, raw, { name: ctx.displayName(settings), record: settings });
    return t && t.plain.trim() ? t : undefined;
  }
  return { plain: raw, paragraphs: raw.split(/\r\n|\r|\n/).map((line) => ({ runs: [{ text: line }] })) };
}

function linked(ctx: CptImporter, answer: ObjectRecord, prop: number): ObjectRecord | undefined {
  const control = ctx.get(answer.value(prop, 2) ?? answer.value(prop, 3));
  if (!control) return undefined;
  const back = control.value(P.ANSWER, 2) ?? control.value(P.ANSWER, 3);
  return back === answer.id ? control : undefined;
}

const FEEDBACK: Array<[string, string, number, number]> = [
  ['correct', 'correct', 101, 10108],
  ['incorrect', 'incorrect', 102, 10200],
  ['incomplete', 'incomplete', 104, 10182],
  ['retry', 'tryAgain', 105, 10110],
  ['timeout', 'timeout', 106, 10189],
];

function captionOf(ctx: CptImporter, slide: ObjectRecord): ObjectRecord | undefined {
  const found = ctx.db.objects.filter(
    (o) =>
      o.type === 612 &&
      ctx.role(o) === 'slide-item-question-caption' &&
      ctx.ancestors(o)?.some((a) => a.id === slide.id),
  );
  return found.length === 1 ? found[0] : undefined;
}

function captionText(ctx: CptImporter, caption: ObjectRecord | undefined, stateKind: number): string | undefined {
  if (!caption) return undefined;
  const states = ctx
    .owned(caption, 667)
    .flatMap((g) => ctx.list(g).filter((s) => s.type === 668 && ctx.number(s, 2618, 3) === stateKind));
  if (states.length !== 1) return undefined;
  const visuals = states[0]!.value(2615, 9);
  if (!Array.isArray(visuals) || visuals.length !== 1) return undefined;
  const visual = ctx.get(visuals[0]);
  if (!visual || (visual.value(2617, 2) ?? visual.value(2617, 3)) !== caption.id) return undefined;
  const read = readJson(visual.value(2418, 1));
  const blocks = read.ok ? findBlocks(read.value) : undefined;
  const text = blocks?.map((b) => String(b.text)).join('\n');
  return text && text.trim() ? text : undefined;
}

/** Feedback text with its variables as runs; undefined when a reference cannot be carried over. */
function feedbackText(ctx: CptImporter, text: string): Text | undefined {
  const paragraphs = [];
  for (const line of text.split('\n')) {
    const runs: Array<{ text: string } | { variableId: string }> = [];
    for (const piece of line.split(/(\$\$[^$\s]+\$\$)/)) {
      if (!piece) continue;
      const m = /^\$\$([^$\s]+)\$\$$/.exec(piece);
      if (m) {
        const v = ctx.variablesByName.get(m[1]!);
        if (!v || v.kind !== 'user') return undefined;
        runs.push({ variableId: v.id });
      } else {
        if (piece.includes('$$') || piece.includes('{{var') || /%[A-Za-z_][\w.]*%/.test(piece)) return undefined;
        runs.push({ text: piece });
      }
    }
    paragraphs.push({ runs: runs.length ? runs : [{ text: '' }] });
  }
  const plain = paragraphs
    .map((p) => p.runs.map((r) => ('text' in r ? r.text : `{{${r.variableId}}}`)).join(''))
    .join('\n');
  return { plain, paragraphs } as Text;
}

function settingsFields(
  ctx: CptImporter,
  settings: ObjectRecord,
  quiz: ObjectRecord,
  question: Record<string, unknown>,
  slide?: ObjectRecord,
): void {
  const unsupported = (field: string, reason: string) => {
    ctx.issue('warn', 'captivate.quiz-settings-omitted', 'Some source quiz options could not be read completely.', {
      record: settings,
    });
    ctx.omit('unverified', `Captivate question setting '${field}' could not be verified (${reason}).`, {
      record: settings,
      aspect: 'assessment',
    });
  };
  const scoring = ctx.owned(settings, C.SCORING)[0];
  const points = scoring ? (ctx.number(scoring, P.POINTS, 3) ?? ctx.number(scoring, P.POINTS, 5)) : undefined;
  const pointsOk =
    scoring &&
    points !== undefined &&
    points >= 0 &&
    (scoring.value(P.QUIZ_REF, 2) ?? scoring.value(P.QUIZ_REF, 3)) === quiz.id &&
    [67, 738, 659].every((p) => ctx.flag(scoring, p) === true) &&
    ctx.number(scoring, P.NEGATIVE, 3) === 0 &&
    ctx.flag(settings, P.PARTIAL) === false &&
    ctx.number(settings, P.SCORE_TYPE, 3) === 0;
  if (pointsOk) (question.scoring as Record<string, unknown>).correctPoints = points;
  else unsupported('points', 'unverified-or-partial-negative-scoring');
  const failure = ctx
    .owned(settings, C.FAILURE_HOST)
    .flatMap((h) => ctx.owned(h, C.FAILURE_ACTION))
    .find((a) => ctx.number(a, P.EVENT, 3) === 5);
  const attempts = failure ? ctx.number(failure, P.ATTEMPTS, 3) : undefined;
  if (attempts !== undefined && Number.isInteger(attempts) && attempts > 0 && attempts < 2147483647)
    question.attempts = attempts;
  else unsupported('attempts', 'unverified-attempt-count-or-unlimited-sentinel');
  const shuffle = ctx.flag(settings, P.SHUFFLE);
  if (shuffle !== undefined) question.shuffle = shuffle;
  const caption = slide ? captionOf(ctx, slide) : undefined;
  const feedback: Record<string, { text: Text }> = {};
  for (const [kind, key, stateKind, flag] of FEEDBACK) {
    let enabled: boolean | undefined;
    if (kind === 'incorrect') {
      const levels = ctx.number(settings, flag, 3);
      if (levels !== undefined && levels > 1) {
        unsupported(`feedback.${kind}`, 'multiple-failure-levels-unverified');
        continue;
      }
      enabled = levels === 1;
    } else enabled = ctx.flag(settings, flag);
    if (!enabled) continue;
    const raw = captionText(ctx, caption, stateKind);
    if (!raw) {
      unsupported(`feedback.${kind}`, 'missing-or-unverified-native-caption');
      continue;
    }
    const text = feedbackText(ctx, raw);
    if (!text) {
      ctx.issue(
        'warn',
        'captivate.quiz-settings-omitted',
        'A feedback message contains a variable that could not be carried over.',
        { record: settings },
      );
      ctx.omit('unverified', `Feedback '${kind}' contains an unresolved variable and was omitted.`, {
        record: settings,
        aspect: 'assessment',
      });
      continue;
    }
    feedback[key] = { text };
  }
  if (Object.keys(feedback).length) question.feedback = feedback;
  if (caption)
    (question.vendorExtensions as { captivateModern: Record<string, unknown> }).captivateModern.caption = String(
      caption.id,
    );
}

function rows(
  ctx: CptImporter,
  settings: ObjectRecord,
  answerClass: number,
  textRole: string,
): Array<{ answer: ObjectRecord; text: Text; options: string[]; index: number; n: string }> {
  const out = [];
  for (const answer of answersOf(ctx, settings)) {
    if (answer.type !== answerClass) continue;
    const control = linked(ctx, answer, P.ROW_CONTROL) ?? linked(ctx, answer, P.CONTROL);
    const role = control ? ctx.role(control) : undefined;
    const m = role ? /^slide-item-answer-dropdown(\d+)$/.exec(role) : null;
    if (!control || !m) fail('row-control');
    const options = (at(ctx.layout(control!), 'selected', 'container', 'options') as unknown[]) ?? [];
    if (
      !Array.isArray(options) ||
      options.length < 2 ||
      !options.every((o) => typeof o === 'string' && o.trim() !== '')
    )
      fail('row-options');
    const index = ctx.number(control!, P.CORRECT_INDEX, 3);
    const texts = ctx.db.objects.filter((o) => ctx.role(o) === `${textRole}${m![1]}` && o.type === 1250);
    if (texts.length !== 1) fail('row-text');
    const rich = texts[0]!.value(60001, 1);
    const text =
      typeof rich === 'string'
        ? readRichText(ctx, rich, { name: ctx.displayName(texts[0]!), record: texts[0]! })
        : undefined;
    if (!text) fail('row-text');
    out.push({ answer, text: text!, options: options as string[], index: index ?? -1, n: m![1]! });
  }
  return out;
}

export function readQuestion(ctx: CptImporter, slide: ObjectRecord): ReadQuestion | undefined {
  const settings = ctx.get(slide.value(P.SETTINGS, 2));
  try {
    if (!settings || !SETTINGS_CLASSES.has(settings.type)) fail('settings');
    const chain: number[] = [];
    const quiz = verifyChain(ctx, settings!, chain);
    const slides = settings!.value(P.SLIDES, 9);
    if (!quiz || !Array.isArray(slides) || !slides.includes(slide.id)) fail('chain');
    const prompt = promptOf(ctx, settings!);
    if (!prompt) fail('prompt');
    const id = ctx.idOf(settings!);
    const answerLists = ctx
      .list(settings!)
      .filter((l) => l.type === C.ANSWER_LIST)
      .map((l) => String(l.id));
    const question: Record<string, unknown> = {
      id,
      prompt,
      scoring: { mode: 'graded' },
      sourceRef: ctx.ref(settings!),
      vendorExtensions: { captivateModern: { chain: chain.slice(0, -1).map(String), answerLists } },
    };
    const used: number[] = [];
    (question.vendorExtensions as { captivateModern: Record<string, unknown> }).captivateModern.records = used;
    if (settings!.type === C.MULTIPLE_CHOICE || settings!.type === C.TRUE_FALSE) {
      const choices = [];
      const correct: string[] = [];
      for (const answer of answersOf(ctx, settings!)) {
        if (answer.type !== C.CHOICE_ANSWER) continue;
        const visual = linked(ctx, answer, P.CONTROL);
        if (!visual || visual.type !== C.VISUAL) fail('answer-visual');
        const content = textOfLayout(ctx, visual!);
        const isCorrect = answer.value(P.CORRECT, 6);
        if (!content || typeof isCorrect !== 'boolean') fail('answer');
        used.push(answer.id);
        const choice = { id: ctx.idOf(answer), content: content!, sourceRef: ctx.ref(answer) };
        choices.push(choice);
        if (isCorrect) correct.push(choice.id);
      }
      if (choices.length < 2 || !correct.length) fail('choices');
      if (settings!.type === C.TRUE_FALSE) {
        const t = choices.find((c) => c.content.plain.trim().toLowerCase() === 'true') ?? choices[0]!;
        const f = choices.find((c) => c.content.plain.trim().toLowerCase() === 'false') ?? choices[1]!;
        if (correct.length !== 1) fail('true-false');
        Object.assign(question, {
          type: 'true_false',
          trueLabel: t.content,
          falseLabel: f.content,
          correctValue: correct[0] === t.id,
          answerKeyStatus: 'declared',
        });
      } else if (correct.length > 1)
        Object.assign(question, {
          type: 'multiple_response',
          choices,
          correctChoiceIds: correct,
          answerKeyStatus: 'declared',
        });
      else
        Object.assign(question, {
          type: 'multiple_choice',
          choices,
          correctChoiceId: correct[0],
          answerKeyStatus: 'declared',
        });
      ctx.issue(
        'warn',
        'quiz.native-question',
        'Question text and explicitly linked answer keys were read. Target question layout, attempts, feedback, scoring and reporting settings require review.',
        { record: settings! },
      );
    } else if (settings!.type === C.MATCHING || settings!.type === C.SEQUENCE) {
      const matching = settings!.type === C.MATCHING;
      const list = rows(
        ctx,
        settings!,
        matching ? C.MATCH_ANSWER : C.CHOICE_ANSWER,
        matching ? 'slide-item-question-text' : 'slide-item-answer-text',
      );
      if (list.length < 2 || new Set(list.map((r) => r.index)).size !== list.length) fail('rows');
      list.sort((a, b) => a.index - b.index);
      const items = list.map((r) => ({ id: ctx.idOf(r.answer), content: r.text, sourceRef: ctx.ref(r.answer) }));
      if (matching) {
        const targets = list[0]!.options.map((o, n) => ({
          id: `${id}-target-${n}`,
          content: { plain: o, paragraphs: [{ runs: [{ text: o }] }] },
        }));
        const valid = list.every((r) => Number.isInteger(r.index) && r.index >= 0 && r.index < targets.length);
        Object.assign(question, {
          type: 'matching',
          sources: items,
          targets,
          answerKeyStatus: valid ? 'declared' : 'unresolved',
          ...(valid
            ? { correctPairs: list.map((r, i) => ({ sourceId: items[i]!.id, targetId: targets[r.index]!.id })) }
            : {}),
        });
      } else {
        const verified =
          list.length >= 2 &&
          list.length <= 8 &&
          ctx.number(settings!, P.METHOD, 3) === 1 &&
          ctx.number(settings!, P.SCORE_TYPE, 3) === 0 &&
          sequenceTree(ctx, slide, list.length);
        Object.assign(question, {
          type: 'sequence',
          items,
          answerKeyStatus: verified ? 'declared' : 'unresolved',
          ...(verified ? { correctOrder: items.map((i) => i.id) } : {}),
        });
        if (!verified)
          ctx.omit(
            'unverified',
            'Modern Captivate sequence answer key could not be verified from the reciprocal drag-order object tree.',
            { record: settings!, aspect: 'assessment' },
          );
      }
    } else if (settings!.type === C.SHORT_ANSWER) {
      const inputs = answersOf(ctx, settings!).filter((a) => a.type === C.INPUT_ANSWER);
      if (inputs.length !== 1) fail('short-answer');
      const control = linked(ctx, inputs[0]!, P.CONTROL);
      if (!control || control.type !== C.INPUT_CONTROL) fail('short-answer-control');
      const props = at(ctx.layout(control!), 'inputFieldProps');
      const answers = at(props, 'answersList');
      const caseSensitive = at(props, 'enableCaseSensitive');
      if (
        !Array.isArray(answers) ||
        !answers.length ||
        !answers.every((a) => typeof a === 'string' && a.trim() !== '') ||
        typeof caseSensitive !== 'boolean'
      )
        fail('short-answer-list');
      const slots = control!.value(900012, 9) ?? control!.value(900012, 13);
      const variables = Array.isArray(slots) ? (slots as number[]).map((id) => ctx.get(id)) : [];
      const listsControl = (v: ObjectRecord | undefined) =>
        v?.type === 148 &&
        Array.isArray(v.value(P.SLIDES, 9)) &&
        (v.value(P.SLIDES, 9) as number[]).includes(control!.id);
      if (variables.length !== 2 || !variables.every(listsControl)) fail('short-answer-slots');
      used.push(inputs[0]!.id, control!.id);
      const selected = num(at(props, 'selectedInputFieldType'));
      const response = ctx.variablesByRecord.get(variables[selected === 1 ? 1 : 0]!.id);
      Object.assign(question, {
        type: 'fill_in_blank',
        acceptedAnswers: (answers as string[]).map((text) => ({ text, caseSensitive })),
        answerKeyStatus: 'declared',
        ...(response ? { responseVariableId: response.id } : {}),
      });
      ctx.issue(
        'warn',
        'quiz.native-question',
        'Question text and explicitly linked accepted answers were read. Attempts, feedback, scoring and reporting settings require review.',
        { record: settings! },
      );
    } else fail('kind');
    (question.vendorExtensions as { captivateModern: Record<string, unknown> }).captivateModern.records =
      used.map(String);
    settingsFields(ctx, settings!, quiz!, question, slide);
    return { question: question as unknown as Question, settings: settings!, quiz: quiz! };
  } catch (error) {
    if (!(error instanceof Unreadable)) throw error;
    ctx.issue(
      'manual',
      'quiz.native-semantics',
      'Native Captivate question/result content is read as slide objects; grading, answer keys, attempts and result behavior require reconstruction.',
      { record: slide, details: { reason: error.message } },
    );
    return undefined;
  }
}

/** The drag-order tree of a sequence slide: one sequence container with one card showing the rows. */
function sequenceTree(ctx: CptImporter, slide: ObjectRecord, count: number): boolean {
  const lists = ctx.owned(slide, 69);
  if (lists.length !== 1) return false;
  const seq = ctx
    .list(lists[0])
    .filter((c) => c.type === 1268 && ctx.text(c, 11072) === 'sequence' && ctx.role(c) === 'container-sequence');
  if (seq.length !== 1 || ctx.layout(seq[0]!)?.shouldRender === false || ctx.flag(seq[0]!, 1184) === false)
    return false;
  const cards = ctx.db.objects.filter(
    (o) => o.type === 1268 && ctx.text(o, 11072) === 'sequence-card' && ctx.role(o) === 'container-sequence-card',
  );
  if (cards.length !== 1) return false;
  const grouped = obj(ctx.layout(cards[0]!)?.groupedItemsVisibility);
  return num(grouped?.['slide-item-answer-text']) === count && num(grouped?.['slide-item-answer-dropdown']) === count;
}

export function buildQuiz(
  ctx: CptImporter,
  questions: Question[],
  resultsSlideId: string | undefined,
): Quiz | undefined {
  if (!questions.length) return undefined;
  const gap = (field: string, reason: string) =>
    ctx.omit('unverified', `Captivate course quiz preference '${field}' could not be verified (${reason}).`, {
      path: '/quizzes/0',
      aspect: 'assessment',
    });
  const read = readJson(ctx.get(ROOT_ID)?.value(900701, 1));
  const prefs = read.ok ? obj(obj(read.value)?.preferences) : undefined;
  const quiz: Record<string, unknown> = {
    id: ctx.defaultQuizId,
    title: 'Quiz',
    questionIds: questions.map((q) => q.id),
  };
  if (!prefs) {
    ctx.omit('invalidSource', 'Captivate course quiz preferences are missing or invalid.', {
      path: '/quizzes',
      aspect: 'assessment',
    });
    quiz.passingScore = { percent: 0 };
    gap('pass_fail', 'unsupported-modern-passing-rule');
    return quiz as unknown as Quiz;
  }
  const scoring = obj(at(prefs, 'pass_fail', 'scoring'));
  const type = num(scoring?.type);
  const per = num(scoring?.per_value);
  const pts = num(scoring?.num_value);
  if (type === 0 && per !== undefined && Number.isInteger(per) && per >= 0 && per <= 100)
    quiz.passingScore = { percent: per };
  else if (type === 1 && pts !== undefined && Number.isInteger(pts) && pts >= 0) quiz.passingScore = { points: pts };
  else {
    // The schema needs a passing score; zero percent passes everyone, which the omission names.
    quiz.passingScore = { percent: 0 };
    gap('pass_fail', 'unsupported-modern-passing-rule');
  }
  const attempts = num(prefs.attempts_quiz);
  if (prefs.unlimited_attempts === true) quiz.attempts = 'unlimited';
  else if (prefs.unlimited_attempts === false && attempts !== undefined && Number.isInteger(attempts) && attempts > 0)
    quiz.attempts = attempts;
  else gap('attempts', 'unverified-native-quiz-attempts');
  if (typeof prefs.retake_button === 'boolean') quiz.allowRetake = prefs.retake_button;
  const review = at(prefs, 'quiz_general', 'settings', 'allow_users_review_quiz');
  if (typeof review === 'boolean') quiz.allowReview = review;
  if (resultsSlideId) quiz.resultsSlideId = resultsSlideId;
  void str;
  return quiz as unknown as Quiz;
}

/** Question order for the progress display, when the slide manager and every question chain verify. */
export function questionProgress(
  ctx: CptImporter,
  records: ObjectRecord[],
  slides: Array<{ id: string }>,
): Record<string, unknown> | undefined {
  const managers = ctx.list(ctx.get(ROOT_ID)).filter((o) => o.type === 195);
  if (managers.length !== 1) return undefined;
  const ordered = ctx
    .list(managers[0])
    .filter((o) => ctx.isSlide(o))
    .map((o) => o.id);
  if (ordered.length !== records.length || ordered.some((id, i) => id !== records[i]!.id)) return undefined;
  const entries: Array<{ slideId: string; counted: boolean }> = [];
  for (let i = 0; i < records.length; i++) {
    const record = records[i]!;
    if (record.type !== 77) continue;
    const settings = ctx.get(record.value(P.SETTINGS, 2));
    const scoreType = settings ? ctx.number(settings, P.SCORE_TYPE, 3) : undefined;
    if (!settings || !verifyChain(ctx, settings) || scoreType === undefined || scoreType < 0 || scoreType > 3)
      return undefined;
    entries.push({ slideId: slides[i]!.id, counted: scoreType !== 3 });
  }
  return entries.length ? { slides: entries } : undefined;
}

const RESULT_FIELDS: Array<[string, string, string, string]> = [
  ['user-score-label', 'user-score-variable', 'Quiz.Score', 'scorePoints'],
  ['max-score-label', 'max-score-variable', 'Quiz.MaxScore', 'maxScore'],
  ['correct-questions-count-label', 'correct-questions-count-variable', 'Quiz.CorrectAnswerCount', 'correctCount'],
  ['total-questions-count-label', 'total-questions-count-variable', 'Quiz.QuestionCount', 'questionCount'],
  ['accuracy-label', 'accuracy-variable', 'Quiz.PercentageScore', 'scorePercent'],
  ['attempt-count-label', 'attempt-count-variable', 'Quiz.AttemptCount', 'attemptCount'],
];

export interface ResultsRead {
  view: { quizId: string; buttons: { review: boolean; retry: boolean; continue: boolean } };
  variables: Array<Record<string, unknown>>;
  /** The caption and its state records, kept as source data on the slide. */
  records: number[];
}

/** The results view of a results slide, only when its quiz chain and object tree verify. */
export function readResults(ctx: CptImporter, slide: ObjectRecord, quizId: string): ResultsRead | undefined {
  const quiz = ctx.get(slide.value(P.QUIZ_REF, 2) ?? slide.value(P.QUIZ_REF, 3));
  if (!quiz || quiz.type !== C.QUIZ) return undefined;
  const chain = [C.QUIZ_COLLECTION, C.QUIZ_MANAGER, 4];
  let child = quiz;
  for (const type of chain) {
    const owner = ctx.get(ctx.parentOf(child));
    if (!owner || owner.type !== type || !ctx.childIds(owner).includes(child.id)) return undefined;
    child = owner;
  }
  if (child.id !== ROOT_ID) return undefined;
  const items: ObjectRecord[] = [];
  const seen = new Set<number>([slide.id]);
  const queue = [slide];
  while (queue.length) {
    const o = queue.shift()!;
    for (const c of ctx.list(o)) {
      if (seen.has(c.id)) continue;
      if (ctx.parentOf(c) !== o.id || seen.size > 4096) return undefined;
      seen.add(c.id);
      items.push(c);
      queue.push(c);
    }
  }
  const visible = (o: ObjectRecord) => ctx.layout(o)?.shouldRender !== false && ctx.flag(o, 1184) !== false;
  const withRole = (role: string) =>
    items.filter((o) => (ctx.role(o) ?? '').replace(/^slide-item-/, '') === role.replace(/^slide-item-/, ''));
  if (withRole('slide-item-result-heading').filter((o) => o.type === 1250 && visible(o)).length !== 1) return undefined;
  const variables: Array<Record<string, unknown>> = [];
  for (const [label, field, system, property] of RESULT_FIELDS) {
    const labels = withRole(label).filter((o) => o.type === 1250 && visible(o));
    const fields = withRole(field).filter((o) => o.type === 1250);
    if (labels.length > 1 || fields.length > 1 || labels.length !== fields.length) return undefined;
    if (!fields.length) continue;
    const slots = fields[0]!.value(900012, 9) ?? fields[0]!.value(900012, 13);
    const bound = Array.isArray(slots) && slots.length ? ctx.get(slots[0]) : undefined;
    const shown = fields[0]!.value(60001, 1);
    if (!bound || ctx.name(bound) !== system || typeof shown !== 'string' || !shown.includes(`$$${system}$$`))
      return undefined;
    variables.push({
      id: `var-${bound.id}`,
      name: system,
      type: 'number',
      kind: 'quizProperty',
      quizId,
      quizProperty: property,
      sourceRef: ctx.ref(fields[0]!),
    });
  }
  const button = (code: number, role: string) => {
    const found = withRole(role).filter((o) => o.type === 29 && ctx.number(o, 900102, 3) === code);
    if (found.length > 1 || found.some((b) => ctx.owned(b, 634).length)) return undefined;
    return found.length === 1 && visible(found[0]!);
  };
  const review = button(7, 'slide-item-review-button');
  const next = button(8, 'slide-item-continue-button');
  const retry = button(9, 'slide-item-retake-button');
  if (review === undefined || next === undefined || retry === undefined) return undefined;
  const captions = withRole('slide-item-result-caption').filter((o) => o.type === 612);
  if (captions.length !== 1) return undefined;
  const caption = captions[0]!;
  const states = ctx.owned(caption, 667).flatMap((g) => ctx.list(g).filter((s) => s.type === 668));
  const records = [caption.id];
  for (const kind of [101, 102]) {
    const state = states.find((s) => ctx.number(s, 2618, 3) === kind);
    const visuals = state?.value(2615, 9);
    const linksBack =
      Array.isArray(visuals) &&
      visuals.length > 0 &&
      (visuals as number[]).every(
        (v) => ctx.get(v)?.value(2617, 2) === caption.id || ctx.get(v)?.value(2617, 3) === caption.id,
      );
    if (!linksBack) return undefined;
    records.push(state!.id, ...(visuals as number[]));
  }
  return { view: { quizId, buttons: { review, retry, continue: next } }, variables, records };
}
