// Questions, the course quiz and results views of Captivate Classic projects, carried over only where
// the records that hold them link to each other as expected.
import type { Question, Quiz, ResultsView, Text } from '@dunmarrow/zoz';
import { isObjectRef, ROOT_ID, type ObjectRecord } from '@dunmarrow/cpt-engine';
import type { ClassicImporter } from './context.js';
import { descendants, withVariables } from './stage.js';

const QUESTION_CLASSES: Record<number, string> = {
  10008: 'choice',
  10055: 'trueFalse',
  10109: 'matching',
  10012: 'sequence',
  10041: 'shortAnswer',
};
const UNLIMITED = new Set([-1, 4294967295]);

function ownedSingle(ctx: ClassicImporter, o: ObjectRecord | undefined, type: number): ObjectRecord | undefined {
  if (!o) return undefined;
  const list = ctx.owned(o, type);
  return list.length === 1 ? list[0] : undefined;
}

/** The attempts of a failure binding: 4294967295 or -1 unlimited, else a positive count. */
export function attemptsOf(value: number | undefined): number | 'unlimited' | undefined {
  if (value === undefined) return undefined;
  if (UNLIMITED.has(value)) return 'unlimited';
  return Number.isInteger(value) && value > 0 ? value : undefined;
}

export function readQuestion(ctx: ClassicImporter, slide: ObjectRecord, slideId: string): Question | undefined {
  const ref = slide.value(518, 2);
  const settings = isObjectRef(ref) ? ctx.get(ref) : undefined;
  if (!settings) {
    ctx.issue('manual', 'classic.question-missing', 'Question settings are missing.', { record: slide, slideId });
    return undefined;
  }
  const id = `classic-question-${settings.id}`;
  const prompt = ctx.text(settings, 10071)?.trim() || ctx.text(slide, 337)?.trim() || 'Question';
  const kind = QUESTION_CLASSES[settings.type];
  const base = {
    id,
    prompt: { plain: prompt },
    scoring: { mode: 'graded' as const },
    sourceRef: ctx.ref(settings),
  };
  const answerList = settings.value(10044, 2);
  const answers = isObjectRef(answerList) ? ctx.list(ctx.get(answerList)) : [];
  const choices = answers.map((a) => ({
    id: `classic-answer-${a.id}`,
    content: { plain: (ctx.text(a, a.type === 10020 ? 10077 : 10093) ?? '').trim() || `Answer ${a.id}` },
    sourceRef: ctx.ref(a),
  }));
  if (!kind) {
    ctx.issue('manual', 'classic.question-type', `Question settings class ${settings.type} is unsupported.`, {
      record: settings,
      slideId,
    });
    // A choice question needs two choices; with fewer the finding alone records the question.
    return choices.length >= 2
      ? ({ ...base, type: 'multiple_choice', choices, answerKeyStatus: 'unresolved' } as Question)
      : undefined;
  }
  const gaps: string[] = [];
  const correct = answers
    .map((a, i) => ({ i, set: (a.value(10074, 6) ?? a.value(10074, 3)) as unknown }))
    .filter((x) => x.set === true || (typeof x.set === 'number' && x.set !== 0))
    .map((x) => x.i);
  const extras: Record<string, unknown> = {};
  for (const list of ctx.owned(settings, 155))
    for (const binding of ctx.list(list)) {
      if (binding.type !== 156 || ctx.number(binding, 1071, 3) !== 5) continue;
      const attempts = attemptsOf(ctx.number(binding, 1074, 3));
      if (attempts !== undefined) extras.attempts = attempts;
      else
        gaps.push(
          'attempts: The uniquely owned failure trigger has no verified positive attempt count or unlimited sentinel.',
        );
    }
  const shuffle = ctx.flag(settings, 10223);
  if (shuffle !== undefined) extras.shuffle = shuffle;
  else gaps.push('shuffle: The typed answer-shuffle flag is unavailable.');
  const points = pointsOf(ctx, slide, settings);
  if (points !== undefined) extras.scoring = { mode: 'graded', correctPoints: points };
  else
    gaps.push(
      'points: A unique enabled, included, non-partial graded score without a negative penalty was not established.',
    );
  const feedback = feedbackOf(ctx, settings, gaps);
  if (feedback) extras.feedback = feedback;
  ctx.ledgerSource.push(ctx.text(settings, 10071) ?? '', ...choices.map((c) => c.content.plain));
  if (points !== undefined || feedback || shuffle !== undefined)
    ctx.issue('info', 'classic.quiz-settings-read', 'Verified source quiz settings were read.', {
      record: settings,
      slideId,
    });
  if (gaps.length)
    ctx.issue('manual', 'classic.quiz-settings', 'Some source quiz settings need separate reconstruction.', {
      record: settings,
      slideId,
      details: { gaps },
    });
  // Each gap is named beside the summary, so the author sees which setting to rebuild.
  for (const gap of gaps)
    ctx.omit('unsupported', `classic.quiz-settings: ${gap}`, { record: settings, aspect: 'assessment' });
  if (kind === 'choice') {
    if (correct.length === 1)
      return {
        ...base,
        ...extras,
        type: 'multiple_choice',
        choices,
        correctChoiceId: choices[correct[0]!]!.id,
        answerKeyStatus: 'declared',
      } as Question;
    if (correct.length > 1)
      return {
        ...base,
        ...extras,
        type: 'multiple_response',
        choices,
        correctChoiceIds: correct.map((c) => choices[c]!.id),
        answerKeyStatus: 'declared',
      } as Question;
    ctx.issue('manual', 'classic.question-semantics', 'Question choice answer key could not be verified.', {
      record: settings,
      slideId,
    });
    return choices.length >= 2
      ? ({ ...base, ...extras, type: 'multiple_choice', choices, answerKeyStatus: 'unresolved' } as Question)
      : undefined;
  }
  if (kind === 'trueFalse' && answers.length === 2 && correct.length === 1)
    return {
      ...base,
      ...extras,
      type: 'true_false',
      correctValue: correct[0] === 0,
      answerKeyStatus: 'declared',
    } as Question;
  ctx.issue(
    'manual',
    'classic.question-semantics',
    'This question’s answer text was read, but its accepted answers or matching/order links could not be verified. Rebuild its answer key in the converted course.',
    { record: settings, slideId, details: { reason: 'no-accepted-answer-key' } },
  );
  if (kind === 'trueFalse')
    return { ...base, ...extras, type: 'true_false', answerKeyStatus: 'unresolved' } as Question;
  if (kind === 'sequence' && choices.length >= 2)
    return { ...base, ...extras, type: 'sequence', items: choices, answerKeyStatus: 'unresolved' } as Question;
  if (kind === 'matching' || kind === 'sequence') return undefined;
  return { ...base, ...extras, type: 'fill_in_blank', answerKeyStatus: 'unresolved' } as Question;
}

/**
 * The question's points: the settings' single scoring record, when the settings sit in a question
 * list of the quiz the slide names, the record names that quiz and is enabled, included, graded and
 * without a penalty.
 */
function pointsOf(ctx: ClassicImporter, slide: ObjectRecord, settings: ObjectRecord): number | undefined {
  const quiz = ctx.get(slide.value(10002, 2));
  const list = ctx.get(ctx.parentOf(settings));
  if (!quiz || quiz.type !== 10003 || list?.type !== 10043 || ctx.parentOf(list) !== quiz.id) return undefined;
  const scoring = ctx.owned(settings, 55);
  const record = scoring.length === 1 ? scoring[0]! : undefined;
  if (!record || record.value(1916, 2) !== quiz.id) return undefined;
  if (![67, 738, 659].every((p) => ctx.flag(record, p) === true)) return undefined;
  if (ctx.number(record, 10290, 3) !== 0 || ctx.flag(settings, 10225) !== false || ctx.number(settings, 10159, 3) !== 0)
    return undefined;
  const points = ctx.number(record, 226, 3);
  return points !== undefined && Number.isInteger(points) && points >= 0 && points <= 2147483647 ? points : undefined;
}

type FeedbackKey = 'correct' | 'incorrect' | 'tryAgain' | 'incomplete';

/** The enabled feedback messages of the settings; what does not verify is a gap. */
function feedbackOf(
  ctx: ClassicImporter,
  settings: ObjectRecord,
  gaps: string[],
): Partial<Record<FeedbackKey, { text: Text }>> | undefined {
  const out: Partial<Record<FeedbackKey, { text: Text }>> = {};
  const kinds: Array<[FeedbackKey, number, () => boolean | undefined]> = [
    ['correct', 10105, () => ctx.flag(settings, 10108)],
    [
      'incorrect',
      10106,
      () => {
        const levels = ctx.number(settings, 10200, 3);
        if (levels === undefined) return undefined;
        if (levels > 1)
          gaps.push('incorrect: Multiple failure-caption levels are not represented by the single incorrect message.');
        return levels > 0;
      },
    ],
    ['tryAgain', 10107, () => ctx.flag(settings, 10110)],
    ['incomplete', 10184, () => ctx.flag(settings, 10182)],
  ];
  for (const [key, textProp, enabled] of kinds) {
    const raw = ctx.text(settings, textProp);
    if (raw?.trim()) ctx.ledgerSource.push(raw);
    const on = enabled();
    const gap = (reason: string) => {
      gaps.push(`${key}: ${reason}`);
      if (raw) ctx.ledgerNamed.push(raw);
    };
    if (on === undefined) {
      gap('The typed feedback enable setting is unavailable.');
      continue;
    }
    if (!on) {
      if (raw) ctx.ledgerNamed.push(raw);
      continue;
    }
    if (!raw?.trim()) {
      gap('The source message is empty or unavailable.');
      continue;
    }
    const names = [...raw.matchAll(/\$\$([^$\s]+)\$\$/g)].map((m) => m[1]!);
    if (names.some((n) => ctx.variablesByName.get(n)?.kind !== 'user')) {
      gap('The message contains an unknown or unsupported runtime variable.');
      continue;
    }
    const lines = raw.split(/\r\n|\r|\n/);
    out[key] = {
      text: withVariables(
        ctx,
        { plain: lines.join('\n'), paragraphs: lines.map((l) => ({ runs: [{ text: l }] })) },
        '',
      ),
    };
  }
  if (ctx.flag(settings, 10189) === true)
    gaps.push(
      'timeout: Timeout text comes from separate quiz preferences and its timed behavior is not reconstructed.',
    );
  if (ctx.flag(settings, 10109) === true)
    gaps.push('feedback: Partial-credit feedback is outside the supported message roles.');
  if (ctx.flag(settings, 10100) === true) gaps.push('timeLimit: The source question has an active time limit.');
  return Object.keys(out).length ? out : undefined;
}

/** The quiz record of the root's quiz manager chain, each link single and owned. */
export function quizRecord(ctx: ClassicImporter): ObjectRecord | undefined {
  return ownedSingle(ctx, ownedSingle(ctx, ownedSingle(ctx, ctx.get(ROOT_ID), 197), 10042), 10003);
}

function follow400(ctx: ClassicImporter, o: ObjectRecord | undefined, type: number): ObjectRecord | undefined {
  if (!o) return undefined;
  const ref = o.value(400, 2);
  const found = isObjectRef(ref) ? ctx.get(ref) : ctx.list(o).find((c) => c.type === type);
  return found?.type === type ? found : undefined;
}

export function readQuiz(ctx: ClassicImporter, questionIds: string[]): Quiz | undefined {
  const quiz = quizRecord(ctx);
  if (!quiz) {
    ctx.issue('manual', 'classic.quiz-settings', 'Some source quiz settings need separate reconstruction.', {
      slideId: null,
      details: { gaps: ['quiz: The primary quiz ownership tree is missing or ambiguous.'] },
    });
    return undefined;
  }
  const review = ownedSingle(ctx, quiz, 10069);
  const passFail = follow400(ctx, review, 10072);
  const mode = passFail ? ctx.number(passFail, 10129, 3) : undefined;
  const threshold = passFail ? (ctx.number(passFail, 10130, 5) ?? ctx.number(passFail, 10130, 3)) : undefined;
  const valid = threshold !== undefined && threshold >= 0 && ((mode === 1 && threshold <= 100) || mode === 0);
  if (!valid) {
    ctx.issue('manual', 'classic.quiz-settings', 'Some source quiz settings need separate reconstruction.', {
      slideId: null,
      details: { gaps: ['passingScore: The primary pass/fail settings have no verified score mode and threshold.'] },
    });
    return undefined;
  }
  const failing = follow400(ctx, passFail, 10074);
  const attempts = attemptsOf(failing ? ctx.number(failing, 10014, 3) : undefined);
  const allowReview = review ? ctx.flag(review, 10234) : undefined;
  const allowRetake = failing ? ctx.flag(failing, 10267) : undefined;
  return {
    id: `classic-quiz-${quiz.id}`,
    title: `Quiz ${quiz.id}`,
    questionIds,
    passingScore: mode === 1 ? { percent: threshold! } : { points: threshold! },
    ...(attempts !== undefined ? { attempts } : {}),
    ...(allowReview !== undefined ? { allowReview } : {}),
    ...(allowRetake !== undefined ? { allowRetake } : {}),
    sourceRef: ctx.ref(quiz),
  };
}

/** A results view, only when the slide's result fields verify: one visible field and label per role. */
export function readResults(
  ctx: ClassicImporter,
  slide: ObjectRecord,
  quiz: Quiz | undefined,
): ResultsView | undefined {
  if (!quiz) return undefined;
  const tree = descendants(ctx, slide);
  const visible = (o: ObjectRecord) => ctx.flag(o, 758) !== true && ctx.flag(o, 1184) !== false;
  const headings = tree.filter((o) => o.type === 86 && visible(o));
  const ok =
    headings.length === 1 &&
    [0, 1, 2, 3, 4, 5].every(
      (role) =>
        tree.filter((o) => o.type === 111 && visible(o) && ctx.number(o, 893, 3) === role).length === 1 &&
        tree.filter((o) => o.type === 112 && visible(o) && ctx.number(o, 893, 3) === role).length === 1,
    );
  if (!ok) return undefined;
  const one = (type: number) => tree.filter((o) => o.type === type).length === 1;
  return {
    quizId: quiz.id,
    buttons: { review: one(103), retry: one(175), continue: one(10119) },
  };
}
