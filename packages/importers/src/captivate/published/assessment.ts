// Radio questions of newer published Captivate packages with answer keys inferred from their option
// scripts, the quiz that project.txt declares, and tracking completion.
import type { ContentBlock, Question, Quiz, Slide, Tracking } from '@dunmarrow/zoz';
import type { CaptivateContext } from './context.js';
import { itemStartsOf, keyedObjects, PositionIndex, unescapeScript } from './scan.js';
import { htmlPlain, richText } from './text.js';

type Json = Record<string, any>;

export interface RadioGroup {
  key: string;
  at: number;
  slide?: string;
  options: Array<{ text: string; optionId?: string }>;
  scripts: string[];
}

const REGION = 45_000;

/** Radio groups of a newer script (raw, not collapsed). */
export function scanRadioGroups(raw: string, slideAt: (position: number) => string | undefined): RadioGroup[] {
  const found = [...raw.matchAll(/\btag\s*:\s*(['"])slide-item-radio\1/g)].map((m) => m.index);
  // The keys are listed only for a script that has radio items at all.
  if (!found.length) return [];
  const keys = new PositionIndex<{ name: string; at: number }>();
  const keyed = keyedObjects(raw, true);
  for (const k of keyed) keys.add(k.at, { name: k.key, at: k.at });
  const itemStarts = itemStartsOf(raw, keyed);
  const nextItem = (after: number) => {
    let lo = 0;
    let hi = itemStarts.length - 1;
    let found: number | undefined;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (itemStarts[mid]! > after) {
        found = itemStarts[mid];
        hi = mid - 1;
      } else lo = mid + 1;
    }
    return found;
  };
  const radios: Array<{ key: string; at: number; region: string; parent?: string }> = [];
  const tags = found.map((at) => ({ at, key: keys.before(at, 600) }));
  tags.forEach((tag, i) => {
    if (!tag.key) return;
    // A region never runs into the next radio item, so the regions together stay within the script.
    const next = tags[i + 1];
    const nextStart = next ? (next.key && next.key.at > tag.at ? next.key.at : next.at) : Number.POSITIVE_INFINITY;
    const end = Math.min(raw.length, tag.at + REGION, nextItem(tag.at) ?? Number.POSITIVE_INFINITY, nextStart);
    const region = raw.slice(tag.at, end);
    const parent = /\bparentGroup\s*:\s*(['"])([^'"]*)\1/.exec(region)?.[2];
    radios.push({ key: tag.key.name, at: tag.at, region, ...(parent ? { parent } : {}) });
  });
  const childrenOf = new Map<string, typeof radios>();
  for (const r of radios) {
    if (!r.parent || r.parent === r.key) continue;
    const list = childrenOf.get(r.parent);
    if (list) list.push(r);
    else childrenOf.set(r.parent, [r]);
  }
  const radioKeys = new Set(radios.map((r) => r.key));
  const groups: RadioGroup[] = [];
  for (const r of radios) {
    if (r.parent && radioKeys.has(r.parent) && r.parent !== r.key) continue;
    let options: RadioGroup['options'] = [];
    const optionsAt = r.region.indexOf('options');
    if (optionsAt >= 0) {
      const open = r.region.lastIndexOf('widgetProps', optionsAt);
      const quote = open >= 0 ? r.region.indexOf("'", open) : -1;
      const close = quote >= 0 ? /'\s*,\s*parentGroup/.exec(r.region.slice(quote + 1)) : null;
      if (quote >= 0 && close) {
        try {
          const json = JSON.parse(unescapeScript(r.region.slice(quote + 1, quote + 1 + close.index)));
          if (Array.isArray(json?.options))
            options = json.options
              .filter((o: unknown) => o && typeof o === 'object')
              .map((o: Json) => ({
                text: typeof o.text === 'string' ? htmlPlain(o.text) : '',
                ...(o.optionId !== undefined ? { optionId: String(o.optionId) } : {}),
              }));
        } catch {
          options = [];
        }
      }
    }
    if (!options.length) {
      options = (childrenOf.get(r.key) ?? []).map((c) => {
        const rich = /\btext\s*:\s*'(\{\s*"blocks"(?:[^'\\]|\\.)*)'/.exec(c.region)?.[1];
        const text = rich ? (richText(unescapeScript(rich)).text?.plain ?? '') : '';
        return { text };
      });
    }
    options = options.filter((o) => o.text.trim() !== '');
    const scripts: string[] = [];
    for (const m of r.region.matchAll(/\bos(\d+)\s*:\s*'((?:[^'\\]|\\.)*)'/g))
      scripts[Number(m[1])] = unescapeScript(m[2]!);
    const slide = /\bapsn\s*:\s*(['"])([^'"]*)\1/.exec(r.region)?.[2] ?? slideAt(r.at);
    groups.push({ key: r.key, at: r.at, options, scripts, ...(slide ? { slide } : {}) });
  }
  return groups;
}

/** The correct option indices from the option scripts' awards, or undefined when none is found. */
export function inferAnswerKey(
  scripts: string[],
  optionCount: number,
): { correct: number[]; scoreVar: string } | undefined {
  const awards: Array<Map<string, number>> = [];
  for (let i = 0; i < scripts.length; i++) {
    const map = new Map<string, number>();
    for (const m of (scripts[i] ?? '').matchAll(
      /assignVariable\(\s*\\?"(var\d+)\\?"\s*,\s*\\?"(-?[\d.]+)\\?"\s*,\s*\\?"(-?[\d.]+)\\?"\s*\)/g,
    )) {
      const points = Number(m[3]);
      if (!Number.isFinite(points)) continue;
      map.set(m[1]!, Math.max(map.get(m[1]!) ?? Number.NEGATIVE_INFINITY, points));
    }
    awards.push(map);
  }
  const present = awards.filter((_, i) => scripts[i] !== undefined);
  if (!present.length) return undefined;
  const shared = [...present[0]!.keys()].filter((v) => present.every((a) => a.has(v)));
  let best: string | undefined;
  let bestAward = Number.NEGATIVE_INFINITY;
  for (const v of shared) {
    const high = Math.max(...present.map((a) => a.get(v)!));
    if (high > bestAward) {
      best = v;
      bestAward = high;
    }
  }
  if (!best || bestAward <= 0) return undefined;
  const correct: number[] = [];
  awards.forEach((a, i) => {
    if (i < optionCount && scripts[i] !== undefined && a.get(best!) === bestAward) correct.push(i);
  });
  return { correct, scoreVar: best };
}

function firstHeading(blocks: ContentBlock[] | undefined): string | undefined {
  for (const b of blocks ?? []) {
    if (b.type === 'heading' && b.text?.plain.trim()) return b.text.plain;
    const inner = firstHeading(b.blocks);
    if (inner) return inner;
  }
  return undefined;
}

function headingByTag(blocks: ContentBlock[] | undefined): string | undefined {
  for (const b of blocks ?? []) {
    const tag = String((b.vendorExtensions?.captivate as Json | undefined)?.tag ?? '').toLowerCase();
    if (
      /title|heading/.test(tag) &&
      !/subtitle|subheading|button|caption|radio|option/.test(tag) &&
      b.text?.plain.trim()
    )
      return b.text.plain;
    const inner = headingByTag(b.blocks);
    if (inner) return inner;
  }
  return undefined;
}

export function buildRadioQuestions(
  ctx: CaptivateContext,
  groups: RadioGroup[],
  slides: Slide[],
  slideIds: Map<string, string>,
  tocTitles: Map<string, string>,
): Question[] {
  const questions: Question[] = [];
  const perSlide = new Map<string, number>();
  let orphans = 0;
  groups.forEach((g, n) => {
    const slideId = g.slide ? slideIds.get(g.slide) : undefined;
    const slideIndex = slides.findIndex((s) => s.id === slideId);
    for (const o of g.options) ctx.texts.add(o.text);
    if (!slideId || slideIndex < 0) {
      orphans++;
      for (const o of g.options) ctx.texts.name(o.text);
      return;
    }
    const slide = slides[slideIndex]!;
    const i = perSlide.get(slideId) ?? 0;
    perSlide.set(slideId, i + 1);
    if (g.options.length < 2) {
      for (const o of g.options) ctx.texts.name(o.text);
      ctx.add(
        'invalidSource',
        `/slides/${slideIndex}`,
        `Captivate 12.x radio question group #${n + 1} on slide "${slideId}" has ${g.options.length} option(s); ZOZ multiple-choice questions require at least 2 choices.`,
        'assessment',
      );
      return;
    }
    const claimed = ctx.claim(`${g.slide}:radio:${i}`, 'slide-item-radio');
    const own = new Set<string>();
    const choices = g.options.map((o, k) => {
      let base = `${claimed.id}-option_${o.optionId ?? k + 1}`.replace(/[^A-Za-z0-9_.:-]/g, '_');
      if (own.has(base)) base = `${base}_${k}`;
      own.add(base);
      return { id: base, content: { plain: o.text || `Option ${k + 1}` } };
    });
    const toc = tocTitles.get(g.slide!);
    const prompt = (firstHeading(slide.blocks) && { text: firstHeading(slide.blocks)!, source: 'headingBlock' }) ||
      (headingByTag(slide.blocks) && { text: headingByTag(slide.blocks)!, source: 'headingBlock' }) ||
      (toc && htmlPlain(toc) && { text: htmlPlain(toc), source: 'tocTitle' }) ||
      (slide.title && { text: slide.title, source: 'slideTitle' }) || { text: 'Question', source: 'fallback' };
    const key = inferAnswerKey(g.scripts, g.options.length);
    const common = {
      id: claimed.id,
      ...(toc && htmlPlain(toc) ? { title: htmlPlain(toc) } : {}),
      prompt: { plain: prompt.text },
      scoring: { mode: 'graded' as const },
      choices,
      sourceRef: claimed.sourceRef,
      vendorExtensions: {
        captivate: {
          promptSource: prompt.source,
          inferredFrom: 'os-script',
          ...(key ? { scoreVar: key.scoreVar } : {}),
          optionIds: g.options.map((o, k) => o.optionId ?? String(k + 1)),
        },
      },
    };
    let question: Question;
    const path = `/questions/${questions.length}`;
    if (key && key.correct.length === 1)
      question = {
        ...common,
        type: 'multiple_choice',
        correctChoiceId: choices[key.correct[0]!]!.id,
        answerKeyStatus: 'inferred',
      } as Question;
    else if (key && key.correct.length > 1)
      question = {
        ...common,
        type: 'multiple_response',
        correctChoiceIds: key.correct.map((c) => choices[c]!.id),
        answerKeyStatus: 'inferred',
      } as Question;
    else {
      question = { ...common, type: 'multiple_choice', answerKeyStatus: 'unresolved' } as Question;
      ctx.add(
        'ambiguous',
        path,
        `Captivate 12.x radio question on slide "${slideId}" has no non-zero shared score variable across its os* option scripts; answerKeyStatus is set to "unresolved".`,
        'assessment',
      );
    }
    questions.push(question);
    if (!slide.questionId) {
      slide.questionId = question.id;
      slide.kind = 'question';
    } else if (slide.layout === 'blocks') {
      const b = ctx.claim(`${g.slide}:questionBlock:${i}`, 'questionBlock');
      (slide.blocks ??= []).push({ id: b.id, type: 'question', questionId: question.id, sourceRef: b.sourceRef });
    }
  });
  if (orphans)
    ctx.add(
      'invalidSource',
      // With no question built the list is absent, so the finding belongs to the course.
      questions.length ? '/questions' : '',
      `${orphans} Captivate 12.x radio question(s) could not be attributed to any slide and were dropped.`,
      'assessment',
    );
  return questions;
}

const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

function percentOf(v: unknown): number | undefined {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string' && /^\d+(\.\d+)?$/.test(v.trim())) return Number(v.trim());
  return undefined;
}

function quizCriterionText(raw: Json | undefined): string | undefined {
  const cr = raw?.contentReporting as Json | undefined;
  return text(raw?.quizData) ?? text(cr?.quizData) ?? text((raw?.quizData as Json | undefined)?.criteria);
}

export function hasQuizReporting(raw: Json | undefined): boolean {
  const cr = raw?.contentReporting as Json | undefined;
  const criterion = text(cr?.CCCriteria);
  if (criterion) return /quiz/i.test(criterion);
  return /quiz/i.test(quizCriterionText(raw) ?? '');
}

export function buildQuiz(
  ctx: CaptivateContext,
  raw: Json | undefined,
  questions: Question[],
  projectTitle: string | undefined,
): Quiz | undefined {
  if (!questions.length) return undefined;
  const cr = raw?.contentReporting as Json | undefined;
  const data = cr?.CCData;
  const percent = percentOf(data);
  if (hasQuizReporting(raw) && percent !== undefined && percent >= 0 && percent <= 100) {
    const claimed = ctx.claim('quiz', 'quiz');
    return {
      id: claimed.id,
      title: projectTitle ? `${projectTitle} Quiz` : 'Course Quiz',
      questionIds: questions.map((q) => q.id),
      passingScore: { percent },
      reportToLms: true,
      sourceRef: claimed.sourceRef,
      vendorExtensions: {
        captivate: {
          passingScoreProvenance: 'contentReporting.CCData',
          ...(cr?.CCCriteria !== undefined ? { CCCriteria: cr.CCCriteria } : {}),
          ...(raw?.quizData !== undefined ? { quizData: raw.quizData } : {}),
        },
      },
    };
  }
  if (data !== undefined && hasQuizReporting(raw))
    ctx.add(
      'invalidSource',
      '/questions',
      `Captivate 12.x package has ${questions.length} question(s), but project.txt contentReporting.CCData (${JSON.stringify(data)}) is not a valid 0..100 passing percentage; questions[] are preserved without fabricating a Quiz passingScore.`,
      'assessment',
    );
  else
    ctx.add(
      'unmapped',
      '/questions',
      `Captivate 12.x package has ${questions.length} question(s), but project.txt declares no explicit quiz passing threshold (contentReporting.CCData under quiz reporting); questions[] are preserved without fabricating a Quiz passingScore.`,
      'assessment',
    );
  return undefined;
}

/** Version-11 quiz findings: the quiz model lives in the player, not in data. */
export function version11QuizFindings(
  ctx: CaptivateContext,
  raw: Json | undefined,
  slides: Slide[],
  tocTitles: Map<string, string>,
): void {
  let any = false;
  slides.forEach((s, i) => {
    const title = htmlPlain(tocTitles.get(String(s.sourceRef?.id ?? '')) ?? '') || s.title || '';
    if (!/quiz/i.test(title)) return;
    any = true;
    ctx.add(
      'unsupported',
      `/slides/${i}`,
      `Captivate 11.x (v11) quiz slide "${s.id}" (${title}): the v11 quiz model is encoded in the minified PlaybackController runtime, not declarative data, and cannot be imported.`,
      'assessment',
    );
  });
  if (!any && hasQuizReporting(raw))
    ctx.add(
      'unsupported',
      '',
      'Captivate 11.x (v11) package configures quiz reporting (contentReporting.CCCriteria = "quiz"), but the v11 quiz model is not declarative data and cannot be imported.',
      'assessment',
    );
}

/** Tracking completion and success from project.txt's reporting criteria. */
export function trackingCompletion(
  ctx: CaptivateContext,
  raw: Json | undefined,
  quiz: Quiz | undefined,
  tracking: Tracking,
): void {
  const cr = raw?.contentReporting as Json | undefined;
  const criterion = text(cr?.CCCriteria)?.trim() || undefined;
  const quizCriterion = quizCriterionText(raw);
  if (!criterion && !quizCriterion) return;
  const data = percentOf(cr?.CCData);
  const lower = (criterion ?? '').toLowerCase();
  let amount: { slidesViewedPercent?: number; slidesViewedCount?: number } = {};
  if (data !== undefined && data > 0) {
    if (lower.includes('percent') || (lower === 'view' && data <= 100)) amount = { slidesViewedPercent: data };
    else if (Number.isInteger(data) && data >= 1) amount = { slidesViewedCount: data };
  }
  const q = (quizCriterion ?? '').toLowerCase();
  if (['view', 'slide_views', 'slideviews', 'user_access'].includes(lower)) {
    tracking.completion = { criterion: 'slidesViewed', nativeCriterion: criterion ?? 'view', ...amount };
    return;
  }
  if (lower.includes('quiz') || (!criterion && quizCriterion)) {
    const passed = ['quiz_passed', 'passed', 'pass'].includes(q) || lower.includes('pass');
    const completed = ['quiz_completed', 'completed', 'attempt', 'attempted'].includes(q);
    const kind =
      lower.includes('or') && lower.includes('view')
        ? 'slidesViewedOrQuizPassed'
        : lower.includes('and') && lower.includes('view')
          ? 'slidesViewedAndQuizPassed'
          : completed && !passed
            ? 'quizCompleted'
            : 'quizPassed';
    const native =
      criterion && quizCriterion ? `${criterion}:${quizCriterion}` : (criterion ?? quizCriterion ?? 'quiz');
    if (quiz) {
      tracking.completion = { criterion: kind, nativeCriterion: native, quizId: quiz.id, ...amount };
      tracking.reportedQuizId = quiz.id;
      if (passed || kind === 'quizPassed') tracking.success = { quizId: quiz.id, requirePass: true };
    } else {
      tracking.completion = { criterion: 'other', nativeCriterion: native };
      ctx.add(
        'unmapped',
        '/tracking/completion',
        `project.txt specifies quiz completion (${native}), but no declarative quiz was extracted to bind completion.quizId; recorded with criterion 'other' and nativeCriterion '${native}'.`,
        'tracking',
      );
    }
    return;
  }
  tracking.completion = { criterion: 'other', nativeCriterion: criterion! };
}
