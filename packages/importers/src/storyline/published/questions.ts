// Questions: interactions, feedback layers, scorings, quiz actions and empty-submission prompts.
import type { SourceRef } from '@dunmarrow/zoz';
import { Ctx, DATA_JS, readPayload } from './context.js';
import { type Json, arr, cleanText, idOf, isObj, lastSeg, numOf, str, stripMarkup, targetOf } from './values.js';
import { altTextOf } from './text.js';
import { normalizeCondition } from './conditions.js';
import type { SlideScope } from './objects.js';
import { bindChoiceControls, bindTextEntry } from './response-binding.js';

/** A quiz action names the quiz by its scoring id or by one of the scoring's quiz references. */
export function resolveQuizActions(ctx: Ctx, data: Json, quizzes: Json[]): void {
  const names = new Map<string, string>();
  for (const q of quizzes) {
    const native = String((q.sourceRef as SourceRef).id);
    names.set(native, q.id);
    const scoring = arr(data.scorings).find((x) => isObj(x) && str(x.id) === native) as Json | undefined;
    for (const r of arr(scoring?.scoreRefs).filter(isObj))
      if (String(r.type ?? '').toLowerCase() === 'quiz' && str(r.id)) names.set(str(r.id)!, q.id);
  }
  for (const { variable, quizNative } of ctx.quizPropertyVars) {
    const quizId = names.get(quizNative);
    if (quizId) {
      variable.quizId = quizId;
      continue;
    }
    delete variable.quizId;
    delete variable.quizProperty;
    Object.assign(variable, {
      kind: 'user',
      defaultValue: 0,
      vendorExtensions: { storyline: { unresolvedQuizProperty: quizNative } },
    });
    const at = ctx.variables.length + ctx.implicitVariables.indexOf(variable);
    ctx.add(
      'unmapped',
      `/variables/${at}`,
      `Storyline quiz property "${variable.name}" names a quiz that was not imported; it became a plain number variable that stays 0 and never follows a score.`,
      'variables',
      variable.sourceRef,
    );
  }
  const words: Record<string, [string, string]> = {
    submitQuiz: ['exe_actiongroup', 'EvaluateQuiz'],
    reviewQuiz: ['nextviewedslide', 'Review Quiz'],
    retryQuiz: ['resetquiz', 'Retry Quiz'],
  };
  const slideOfQuestion = new Map<string, string>();
  for (const slide of ctx.slidesByNative.values())
    if (typeof slide.questionId === 'string') slideOfQuestion.set(slide.questionId, slide.id);
  for (const { action, quizNative, path, jump, review } of ctx.quizActions) {
    const quizId = names.get(quizNative);
    const quiz = quizzes.find((q) => q.id === quizId);
    const first = quiz ? slideOfQuestion.get((quiz.questionIds as string[])[0] ?? '') : undefined;
    if (review) {
      const onQuestion = quiz && (quiz.questionIds as string[]).some((q) => slideOfQuestion.get(q) === review.slideId);
      const message = !quiz
        ? `Storyline review action "${review.kind}" names no imported quiz ("${review.reference}").`
        : onQuestion
          ? `Storyline "${review.kind}" on a question slide moves an ongoing quiz review to its next slide; the quiz review moves between the quiz's slides itself, so this action is not needed.`
          : undefined;
      if (!message) {
        action.quizId = quizId;
        continue;
      }
      for (const k of Object.keys(action)) delete action[k];
      Object.assign(action, { type: 'unmapped', nativeKind: review.kind, description: message });
      ctx.add('unmapped', path, message, 'assessment');
      continue;
    }
    if (quizId && (!jump || (jump.slideId && jump.slideId === first))) {
      action.quizId = quizId;
      continue;
    }
    const [nativeKind, word] = words[action.type as string]!;
    const message = jump
      ? `Storyline "resetquiz" followed by a jump to "${jump.target}" ${quizId ? "does not go to the quiz's first question" : 'names no imported quiz'}, so it has no ZOZ equivalent (ZOZ retryQuiz resets and enters the first question).`
      : `Storyline ${word} names a quiz that was not imported.`;
    for (const k of Object.keys(action)) delete action[k];
    Object.assign(action, { type: 'unmapped', nativeKind, description: message });
    ctx.add('unmapped', path, message, 'assessment');
  }
}

/** The prompt of each message scene's "InvalidPromptSlide": its title, then the alternative text of its text shapes. */
export async function readMessagePrompts(ctx: Ctx, scenes: Json[]): Promise<void> {
  for (const scene of scenes) {
    const sceneId = idOf(scene.id);
    for (const entry of arr(scene.slides).filter(isObj)) {
      const native = idOf(entry.id);
      if (!sceneId || native !== 'InvalidPromptSlide') continue;
      const file =
        typeof entry.html5url === 'string' && entry.html5url.trim()
          ? entry.html5url.trim()
          : `html5/data/js/${native}.js`;
      if (file.startsWith('/') || file.split(/[\\/]/).includes('..') || /^[a-z][a-z0-9+.-]*:/i.test(file)) continue;
      const payload = await readPayload(ctx, file);
      const body: Json = isObj(payload.value) ? payload.value : {};
      const lines = [stripMarkup(String(entry.title ?? body.title ?? ''))];
      const visit = (objects: unknown) => {
        for (const o of arr(objects).filter(isObj)) {
          if (
            String(o.kind ?? '').toLowerCase() === 'vectorshape' &&
            String(o.accType ?? '').toLowerCase() === 'text' &&
            altTextOf(o)
          )
            lines.push(altTextOf(o));
          visit(o.objects);
        }
      };
      for (const layer of arr(body.slideLayers).filter(isObj)) visit(layer.objects);
      const kept = lines.filter(Boolean);
      if (kept.length) ctx.messagePrompts.set(`${sceneId}.${native}`, kept);
    }
  }
}

/** Jumps to the empty-submission prompt become submits when the prompt can be the questions' incomplete feedback. */
export function foldPromptJumps(ctx: Ctx, jumps: Ctx['promptJumps'], questions: Json[], path: string): void {
  if (!jumps.length || !questions.length) return;
  const prompt = jumps[0]!.prompt;
  if (jumps.some((j) => j.prompt.join('\n') !== prompt.join('\n'))) return;
  if (questions.some((q) => q.scoring?.mode === 'survey' || q.type === 'likert' || q.feedback?.incomplete)) return;
  const text = { plain: prompt.join('\n'), paragraphs: prompt.map((line) => ({ runs: [{ text: line }] })) };
  for (const q of questions) q.feedback = { ...(q.feedback ?? {}), incomplete: { text } };
  for (const j of jumps) {
    for (const k of Object.keys(j.action)) delete j.action[k];
    j.action.type = 'submitQuestion';
    const at = ctx.findings.findIndex((f) => f.path === j.path && f.message === j.message);
    if (at >= 0) ctx.findings.splice(at, 1);
  }
  ctx.add(
    'lossy',
    path,
    `Storyline shows "${prompt.join(': ')}" in its own prompt window with an OK button when the learner submits with nothing chosen; it is imported as the question's incomplete feedback text, which the player shows without a window.`,
    'assessment',
  );
}

const plainText = (text: string): Json => ({ plain: text });

const PATTERN_BROKEN =
  'Published answer feedback does not follow the one-layer-per-outcome attempt-count pattern; feedback layers are not linked to the question and the answer actions are kept in vendorExtensions.storyline.answerActions.';

/** Feedback layers from answer actions that show one layer per outcome by the attempt count. */
function feedbackLayers(
  ctx: Ctx,
  raw: Json,
  nativeId: string,
  question: Json,
  layers: Map<string, Json>,
  qpath: string,
  ref: SourceRef,
): unknown[] | undefined {
  const answers = arr(raw.answers).filter(isObj);
  if (!answers.some((a) => arr(a.actions).some(isObj))) return undefined;
  const roles: Record<string, Json | undefined> = {};
  const counts = new Set<number>();
  const shown = (list: unknown): Json[] | undefined => {
    const out: Json[] = [];
    for (const x of arr(list).filter(isObj)) {
      const k = String(x.kind ?? '').toLowerCase();
      if (k !== 'show_slidelayer' && k !== 'show') continue;
      const layer = layers.get(lastSeg(targetOf(x) ?? ''));
      if (!layer) return undefined;
      out.push(layer);
    }
    return out.length <= 1 ? out : undefined;
  };
  const fits = (() => {
    for (const a of answers) {
      const acts = arr(a.actions).filter(isObj);
      if (!acts.length) continue;
      const status = String(a.status ?? '').toLowerCase();
      if (status !== 'correct' && status !== 'incorrect') return false;
      for (const act of acts) {
        const kind = String(act.kind ?? '').toLowerCase();
        if (kind === 'show_slidelayer') return false;
        if (kind !== 'if_action') continue;
        const normal = normalizeCondition(act.condition);
        const c: Json = isObj(normal) ? normal : {};
        const left = String((isObj(c.left) ? c.left.value : c.left) ?? '');
        const n = numOf(isObj(c.right) ? c.right.value : c.right);
        const op = String(c.operator ?? '').toLowerCase();
        if (!left.endsWith(`${nativeId}.$AttemptCount`) || n === undefined || !Number.isInteger(n) || n < 1)
          return false;
        counts.add(n);
        const then = shown(act.thenActions);
        const other = shown(act.elseActions);
        const hasElse = arr(act.elseActions).length > 0;
        if (!then || !other) return false;
        if (status === 'correct' && (op === 'lte' || op === '<=') && !hasElse) roles.correct = then[0];
        else if (status === 'incorrect' && (op === 'gte' || op === '>=')) {
          roles.incorrect = then[0];
          roles.tryAgain = other[0];
        } else if (status === 'incorrect' && (op === 'lt' || op === '<') && !hasElse) roles.tryAgain = then[0];
        else return false;
      }
    }
    return counts.size === 1;
  })();
  if (!fits) {
    ctx.add('ambiguous', qpath, PATTERN_BROKEN, 'assessment', ref);
    return answers.map((a) => a.actions ?? null);
  }
  const feedback: Json = { ...(question.feedback ?? {}) };
  const uses = new Map<Json, string[]>();
  for (const role of ['correct', 'incorrect', 'tryAgain']) {
    const layer = roles[role];
    if (!layer) continue;
    feedback[role] = { layerId: layer.id };
    uses.set(layer, [...(uses.get(layer) ?? []), role]);
  }
  for (const [layer, list] of uses) {
    layer.kind = 'feedback';
    layer.feedbackRole = list.length > 1 ? 'other' : list[0];
  }
  if (Object.keys(feedback).length) question.feedback = feedback;
  question.attempts ??= [...counts][0];
  return undefined;
}

export function convertInteractions(
  ctx: Ctx,
  entry: Json,
  slide: string,
  part: string,
  path: string,
  questions: Json[],
  extras: Json,
  scope: SlideScope,
  body: Json,
): Json[] {
  const layers = scope.layersByNative;
  const out: Json[] = [];
  const omitted: Json[] = [];
  arr(entry.interactions).forEach((raw, i) => {
    if (!isObj(raw)) return;
    const type = String(raw.type ?? '').toLowerCase();
    const kindText = `${type} ${String(raw.kind ?? '').toLowerCase()}`;
    const promptText = stripMarkup(cleanText(String(raw.prompt ?? raw.title ?? raw.text ?? '')));
    const nativeId = idOf(raw.id) ?? `${slide}_interaction_${i}`;
    if (/shortcut|keypress|hotkey|key[-_]press/.test(kindText)) {
      omitted.push(raw);
      ctx.add(
        'unsupported',
        path,
        promptText
          ? `Storyline shortcut-key question "${promptText}" on slide "${slide}" has no ZOZ question type and was omitted; its prompt text is preserved in vendorExtensions.`
          : `Storyline shortcut-key question "${nativeId}" on slide "${slide}" has no ZOZ question type and was omitted.`,
        'interactions',
      );
      return;
    }
    const choices = arr(raw.choices).filter(isObj);
    const statements = arr(raw.statements).filter(isObj);
    if (!choices.length && !statements.length) {
      ctx.add(
        'invalidSource',
        path,
        `Interaction ${i} on slide "${slide}" has no choices or statements and was skipped.`,
        'assessment',
      );
      return;
    }
    const qpath = `/questions/${questions.length}`;
    const { id, ref } = ctx.claim(nativeId, type || 'interaction', part, `${nativeId}_${slide}`);
    const choiceText = (c: Json) => stripMarkup(cleanText(String(c.text ?? c.lmsId ?? c.id ?? '')));
    const correct = new Set<string>();
    let correctPoints: number | undefined;
    let incorrectPoints: number | undefined;
    for (const a of arr(raw.answers).filter(isObj)) {
      const status = String(a.status ?? '').toLowerCase();
      if (status === 'correct') {
        for (const st of arr(isObj(a.evaluate) ? a.evaluate.statements : undefined).filter(isObj))
          if (typeof st.choiceid === 'string') correct.add(st.choiceid);
        correctPoints ??= numOf(a.correctPoints ?? a.points);
      } else if (status === 'incorrect') incorrectPoints ??= numOf(a.incorrectPoints ?? a.points);
    }
    const choiceList = choices.map((c, k) => {
      const cnative = (idOf(c.id) ?? `choice_${k}`).replace(/^choices\./, '') || `choice_${k}`;
      const claimed = ctx.claim(`${nativeId}.${cnative}`, 'choice', part, `${nativeId}.${cnative}_${k}`);
      return {
        raw: c,
        id: claimed.id,
        ref: claimed.ref,
        text: choiceText(c),
        correct: correct.has(String(c.id)) || correct.has(cnative) || correct.has(`choices.${cnative}`),
      };
    });
    const twoTF =
      choiceList.length === 2 &&
      choiceList
        .map((c) => c.text.toLowerCase())
        .sort()
        .join() === 'false,true';
    let qtype: string;
    if (raw.issurvey === true) qtype = 'likert';
    else if (type.includes('truefalse')) qtype = 'true_false';
    else if (type.includes('fillin') || type.includes('textentry')) qtype = 'fill_in_blank';
    else if (type.includes('matching')) qtype = 'matching';
    else if (twoTF) qtype = 'true_false';
    else if (type.includes('multipleresponse')) qtype = 'multiple_response';
    else if (type.includes('multiplechoice'))
      qtype = choiceList.filter((c) => c.correct).length > 1 ? 'multiple_response' : 'multiple_choice';
    else qtype = 'unknown';
    const statementList = statements.map((st, k) => {
      const snative = (idOf(st.id) ?? `statement_${k}`).replace(/^statements\./, '') || `statement_${k}`;
      const claimed = ctx.claim(`${nativeId}.${snative}`, 'statement', part, `${nativeId}.${snative}_${k}`);
      return { raw: st, native: snative, id: claimed.id, ref: claimed.ref, text: choiceText(st) };
    });
    const finishQuestion = (question: Json) => {
      const answerActions =
        question.scoring?.mode === 'graded'
          ? feedbackLayers(ctx, raw, nativeId, question, layers, qpath, ref)
          : undefined;
      question.sourceRef = ref;
      const vendor: Json = {};
      for (const [k, v] of Object.entries(raw)) if (!['id', 'choices', 'answers'].includes(k)) vendor[k] = v;
      vendor.answers = raw.answers;
      if (answerActions) vendor.answerActions = answerActions;
      question.vendorExtensions = { storyline: vendor };
      questions.push(question);
      out.push(question);
    };
    if (qtype === 'likert') {
      if (choiceList.length < 2) {
        ctx.add(
          'invalidSource',
          path,
          `Survey interaction "${nativeId}" on slide "${slide}" has fewer than 2 scale choices and could not be represented as a Likert question.`,
          'assessment',
          ref,
        );
        return;
      }
      const rows = statementList.length
        ? statementList.map((st) => ({
            id: st.id,
            content: plainText(st.text || 'Survey statement'),
            sourceRef: st.ref,
          }))
        : [
            {
              id: ctx.claim(`${nativeId}.statement`, 'statement', part, `${nativeId}.statement_0`).id,
              content: plainText(promptText || 'Survey statement'),
            },
          ];
      finishQuestion({
        id,
        type: 'likert',
        prompt: plainText(promptText),
        scoring: { mode: 'survey' },
        statements: rows,
        scale: choiceList.map((c, k) => ({ value: k + 1, label: c.text || `Option ${k + 1}` })),
      });
      return;
    }
    if (qtype === 'matching') {
      // Sources are the statements, targets the choices; without statements the choices are split in half.
      const half = Math.floor(choiceList.length / 2);
      const sources = statementList.length
        ? statementList
        : choiceList.slice(0, half).map((c) => ({ ...c, native: '' }));
      const targets = statementList.length ? choiceList : choiceList.slice(half, half * 2);
      const nativeIds = (c: { raw: Json; native?: string }) => {
        const raw = String(c.raw.id ?? '');
        return new Set([raw, raw.replace(/^(choices|statements)\./, ''), c.native ?? ''].filter(Boolean));
      };
      const sourceIds = sources.map((c) => nativeIds(c));
      const targetIds = targets.map((c) => nativeIds(c));
      const pairs = new Map<number, number>();
      for (const a of arr(raw.answers).filter(isObj)) {
        if (String(a.status ?? '').toLowerCase() !== 'correct') continue;
        for (const st of arr(isObj(a.evaluate) ? a.evaluate.statements : undefined).filter(isObj)) {
          const values = Object.values(st).filter((v): v is string => typeof v === 'string');
          const si = sourceIds.map((ids, k) => (values.some((v) => ids.has(v)) ? k : -1)).filter((k) => k >= 0);
          const ti = targetIds.map((ids, k) => (values.some((v) => ids.has(v)) ? k : -1)).filter((k) => k >= 0);
          if (si.length === 1 && ti.length === 1 && !pairs.has(si[0]!)) pairs.set(si[0]!, ti[0]!);
        }
      }
      const question: Json = {
        id,
        type: 'matching',
        prompt: plainText(promptText),
        scoring: { mode: 'graded' },
        sources: sources.map((c) => ({ id: c.id, content: plainText(c.text), sourceRef: c.ref })),
        targets: targets.map((c) => ({ id: c.id, content: plainText(c.text), sourceRef: c.ref })),
      };
      if (correctPoints !== undefined && correctPoints >= 0) question.scoring.correctPoints = correctPoints;
      if (incorrectPoints !== undefined) question.scoring.incorrectPoints = incorrectPoints;
      if (sources.length && pairs.size === sources.length) {
        question.correctPairs = [...pairs]
          .sort((a, b) => a[0] - b[0])
          .map(([si, ti]) => ({ sourceId: sources[si]!.id, targetId: targets[ti]!.id }));
        question.answerKeyStatus = 'declared';
      } else {
        question.answerKeyStatus = 'unresolved';
        ctx.add(
          'ambiguous',
          qpath,
          `Matching interaction "${nativeId}" on slide "${slide}" has no complete declared source-to-target answer key.`,
          'assessment',
          ref,
        );
      }
      finishQuestion(question);
      return;
    }
    if (
      (qtype === 'unknown' || qtype === 'multiple_choice' || qtype === 'multiple_response') &&
      choiceList.length < 2
    ) {
      // A choice question needs two choices; a free-form pick of one object has no choice form.
      ctx.add(
        'unmapped',
        qpath,
        qtype === 'unknown'
          ? `Unrecognised Storyline interaction type "${type}" on slide "${slide}" with ${choiceList.length} choice(s) was imported with an unresolved answer key.`
          : `Storyline interaction "${nativeId}" (type "${type}") on slide "${slide}" has ${choiceList.length} choice(s), fewer than a choice question needs; it was imported as a fill-in question with an unresolved answer key.`,
        'assessment',
        ref,
      );
      finishQuestion({
        id,
        type: 'fill_in_blank',
        prompt: plainText(promptText),
        scoring: { mode: 'graded' },
        answerKeyStatus: 'unresolved',
      });
      return;
    }
    const question: Json = {
      id,
      type: qtype === 'unknown' ? 'multiple_choice' : qtype,
      prompt: plainText(promptText),
      scoring: { mode: 'graded' },
    };
    if (correctPoints !== undefined && correctPoints >= 0) question.scoring.correctPoints = correctPoints;
    if (incorrectPoints !== undefined) question.scoring.incorrectPoints = incorrectPoints;
    const right = choiceList.filter((c) => c.correct);
    let declared = false;
    if (qtype === 'true_false') {
      const t = choiceList.find((c) => c.text.toLowerCase() === 'true');
      const f = choiceList.find((c) => c.text.toLowerCase() === 'false');
      if (t) question.trueLabel = plainText(t.text);
      if (f) question.falseLabel = plainText(f.text);
      if (right.length === 1 && (right[0] === t || right[0] === f)) {
        question.correctValue = right[0] === t;
        declared = true;
      } else
        ctx.add(
          'ambiguous',
          qpath,
          `True/false interaction "${nativeId}" on slide "${slide}" has no resolvable boolean answer key.`,
          'assessment',
          ref,
        );
    } else if (qtype === 'fill_in_blank') {
      const texts = [...new Set(right.map((c) => c.text).filter(Boolean))];
      if (texts.length) {
        const caseSensitive = raw.ignorecase === false ? true : raw.ignorecase === true ? false : undefined;
        question.acceptedAnswers = texts.map((text) => ({
          text,
          ...(caseSensitive !== undefined ? { caseSensitive } : {}),
        }));
        declared = true;
      } else
        ctx.add(
          'ambiguous',
          qpath,
          `Fill-in interaction "${nativeId}" on slide "${slide}" has no resolvable accepted answer text.`,
          'assessment',
          ref,
        );
    } else {
      question.choices = choiceList.map((c) => ({ id: c.id, content: plainText(c.text), sourceRef: c.ref }));
      if (qtype === 'unknown') {
        ctx.add(
          'unmapped',
          qpath,
          `Unrecognised Storyline interaction type "${type}" on slide "${slide}" with ${choiceList.length} choice(s) was mapped to the closest ZOZ question type (multiple_choice).`,
          'assessment',
          ref,
        );
      }
      if (question.type === 'multiple_choice' && right.length === 1) {
        question.correctChoiceId = right[0]!.id;
        declared = true;
      } else if (question.type === 'multiple_response' && right.length >= 1) {
        question.correctChoiceIds = right.map((c) => c.id);
        declared = true;
      } else
        ctx.add(
          'ambiguous',
          qpath,
          `Interaction "${nativeId}" on slide "${slide}" has no resolvable correct choice; answerKeyStatus set to unresolved.`,
          'assessment',
          ref,
        );
    }
    question.answerKeyStatus = declared ? 'declared' : 'unresolved';
    if (question.type === 'fill_in_blank') bindTextEntry(ctx, question, [raw, body], scope, qpath, ref);
    else bindChoiceControls(ctx, question, choiceList, [raw, body], scope, qpath, ref);
    finishQuestion(question);
  });
  if (omitted.length) extras.omittedQuestions = omitted;
  return out;
}

export function convertScorings(ctx: Ctx, data: Json, questions: Json[]): { quizzes: Json[]; tracking: Json } {
  const scorings = arr(data.scorings).filter(isObj);
  const tracking: Json = {};
  const views = scorings.filter((s) => String(s.type ?? '').toLowerCase() === 'view');
  for (const v of views) {
    const count = numOf(v.viewThreshold);
    tracking.completion = {
      criterion: 'slidesViewed',
      nativeCriterion: 'view',
      ...(count !== undefined && count >= 1 ? { slidesViewedCount: count } : {}),
    };
  }
  const others = scorings.filter((s) => !views.includes(s));
  const quizzes: Json[] = [];
  if (!questions.length) {
    if (others.length) {
      const types = [...new Set(others.map((s) => String(s.type ?? 'unknown')))].join(', ');
      ctx.add(
        'unmapped',
        '',
        `data.js contains ${others.length} non-view scoring entry/entries (${types}) that could not be mapped to a ZOZ quiz; preserved in vendorExtensions.storyline.scorings.`,
        'tracking',
      );
    }
    return { quizzes, tracking };
  }
  const scoring = [...others, ...views].find((s) => {
    const p = numOf(s.passPercent);
    return p !== undefined && p >= 0 && p <= 100;
  });
  if (!scoring) return { quizzes, tracking };
  const index = scorings.indexOf(scoring);
  const native = idOf(scoring.id) ?? `scoring_${index}`;
  const { id, ref } = ctx.claim(native, 'quiz', DATA_JS, `${native}_${index}`);
  const allViews = others.length === 0;
  const vendor: Json = {};
  for (const [k, v] of Object.entries(scoring)) if (!['id', 'title', 'passPercent'].includes(k)) vendor[k] = v;
  const quiz: Json = {
    id,
    title: typeof scoring.title === 'string' && scoring.title.trim() ? scoring.title.trim() : 'Course Quiz',
    questionIds: questions.map((q) => q.id),
    passingScore: { percent: numOf(scoring.passPercent) },
    reportToLms: !allViews,
    sourceRef: ref,
    vendorExtensions: { storyline: vendor },
  };
  quizzes.push(quiz);
  if (!allViews) {
    tracking.reportedQuizId = id;
    tracking.success = { quizId: id, requirePass: true };
    const fail = scoring.failStatus;
    if (fail === 'incomplete') tracking.reportOnFail = 'incomplete';
    else if (fail === 'fail') tracking.reportOnFail = 'failed';
    else if (fail !== undefined) {
      const shown = typeof fail === 'string' ? JSON.stringify(fail.slice(0, 64)) : `of type ${typeof fail}`;
      ctx.add(
        'unmapped',
        '',
        `data.js scoring failStatus ${shown} is not a value read so far ("incomplete" or "fail"); what a failed quiz reports to the LMS is not stated in ZOZ. Kept in the quiz's vendorExtensions.storyline.`,
        'tracking',
      );
    }
    tracking.completion ??= { criterion: 'quizPassed', nativeCriterion: String(scoring.type ?? 'pass'), quizId: id };
  }
  return { quizzes, tracking };
}
