// The validation report: schema and semantic problems with advice, play-order warnings, fidelity counts.
import { checkSemantics, validateDocument } from '@dunmarrow/zoz';
import { isObject } from '../json';
import { list, quote, slidesOf, type Obj } from './course-text';
import { courseSummary } from './summary';
import { slideLabel } from './wording';

export interface ReportProblem {
  pointer: string;
  kind: 'schema' | 'semantic';
  message: string;
  hint: string;
}

export interface PlayOrderWarning {
  pointer: string;
  kind: 'playOrder';
  code: 'sectionOrder' | 'sectionSplit' | 'sectionsOutOfOrder' | 'unreachableSlide';
  message: string;
  hint: string;
}

export interface ValidationReport {
  valid: boolean;
  problems: ReportProblem[];
  warnings: PlayOrderWarning[];
  fidelityBuckets: {
    needsAttention: number;
    pleaseCheck: number;
    goodToKnow: number;
    unresolvedAnswerKeys: number;
    totalOmissions: number;
    byReason: Record<string, number>;
  };
}

export function problemHint(message: string, pointer: string): string {
  const m = message.toLowerCase();
  const missing = m.includes('does not exist');
  if (m.includes('duplicate id') || m.includes('duplicate state name')) {
    return 'Try: Choose a unique id or state name that is not already used in the course (the tools that add things choose fresh ids themselves).';
  }
  if (/\basset "/.test(m) && missing)
    return 'Try: Add the image or media asset first (for example with insert_image) or point assetId to an existing entry in doc.assets.';
  if (/\bslide "/.test(m) && missing) {
    return 'Try: Remove or update interactions, sections, or menu entries that reference the deleted slide before deleting it, or use an existing slideId from get_outline.';
  }
  if (/\bobject "/.test(m) && (missing || m.includes('is on slide'))) {
    return 'Try: Remove or update interactions that act on the object, or use an objectId that belongs to the same slide (check get_slide).';
  }
  if (missing || m.includes('is not defined in this question'))
    return 'Try: Check get_outline or get_slide for valid ids, or remove references to the missing entity before deleting it.';
  if (m.includes('unresolved answer key') || /\/answerKeyStatus$/.test(pointer)) {
    return 'Try: Set a declared answer key (for example with set_question_content({ questionId, correctChoiceId })) or ensure an omission entry points to the unresolved question.';
  }
  if (
    ['must have required property', 'needs bounds', 'needs completion.quizid', 'need a canvas size'].some((p) =>
      m.includes(p),
    )
  ) {
    return 'Try: Supply the required property mentioned in the message (for example bounds { x, y, width, height } on a fixed-layout object, or quizId on quiz tracking).';
  }
  if (m.includes('plain text does not match paragraphs'))
    return 'Try: Keep text.plain synchronized with the concatenated text.paragraphs runs (or use set_text, which updates both together).';
  if (m.includes("is not one of the object's states") || m.includes('has no state'))
    return "Try: Inspect the object's states with get_object(objectId) and choose one of its defined state names.";
  return `Try: Inspect the value at ${JSON.stringify(pointer)} and fix the reported issue (${message}).`;
}

// ---- play order ----

const NAV_TO_SLIDE = new Set(['goToSlide', 'lightboxSlide', 'showMediaOverlay']);
const QUIZ_ACTIONS = new Set(['submitQuiz', 'reviewQuiz', 'retryQuiz']);

/** Slide ids that navigation inside `value` leads to: jumps, lightboxes, overlays, section jumps, quiz actions and links. */
function navigationTargets(doc: Obj, value: unknown, out: Set<string>): void {
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    const v = stack.pop();
    if (Array.isArray(v)) {
      for (const item of v) if (typeof item === 'object' && item !== null) stack.push(item);
      continue;
    }
    if (!isObject(v)) continue;
    const type = v.type;
    if (typeof type === 'string') {
      if (NAV_TO_SLIDE.has(type) && typeof v.slideId === 'string') out.add(v.slideId);
      if (type === 'goToSection') {
        const section = list(doc.sections).find((s) => s.id === v.sectionId);
        const first =
          section && Array.isArray(section.slideIds)
            ? section.slideIds.find((id) => slidesOf(doc).some((s) => s.id === id))
            : undefined;
        if (typeof first === 'string') out.add(first);
      }
      if (QUIZ_ACTIONS.has(type)) for (const id of quizSlides(doc, v.quizId)) out.add(id);
    }
    if (typeof v.linkSlideId === 'string') out.add(v.linkSlideId);
    if (isObject(v.link) && typeof v.link.slideId === 'string') out.add(v.link.slideId);
    for (const key of Object.keys(v)) {
      if (key === 'vendorExtensions') continue;
      const child = v[key];
      if (typeof child === 'object' && child !== null) stack.push(child);
    }
  }
}

function quizSlides(doc: Obj, quizId: unknown): string[] {
  const quiz = list(doc.quizzes).find((q) => q.id === quizId);
  if (!quiz) return [];
  const questions = new Set(Array.isArray(quiz.questionIds) ? quiz.questionIds : []);
  const pools = new Set(Array.isArray(quiz.poolIds) ? quiz.poolIds : []);
  const ids = slidesOf(doc)
    .filter(
      (s) =>
        (typeof s.questionId === 'string' && questions.has(s.questionId)) ||
        (typeof s.poolId === 'string' && pools.has(s.poolId)),
    )
    .map((s) => String(s.id));
  for (const key of ['introSlideId', 'resultsSlideId'])
    if (typeof quiz[key] === 'string') ids.push(quiz[key] as string);
  return ids;
}

function unreachable(doc: Obj): PlayOrderWarning[] {
  const slides = slidesOf(doc);
  const index = new Map<string, number>();
  slides.forEach((s, i) => {
    if (typeof s.id === 'string' && !index.has(s.id)) index.set(s.id, i);
  });
  let start = typeof doc.startSlideId === 'string' && index.has(doc.startSlideId) ? index.get(doc.startSlideId)! : 0;
  if (start === 0) return [];
  const targets = new Set<string>();
  const outside: Obj = {};
  for (const key of Object.keys(doc)) if (key !== 'slides' && key !== 'vendorExtensions') outside[key] = doc[key]!;
  navigationTargets(doc, outside, targets);
  let scannedFrom = slides.length;
  for (;;) {
    for (let i = start; i < scannedFrom; i++) navigationTargets(doc, slides[i], targets);
    scannedFrom = start;
    let earliest = start;
    for (const id of targets) {
      const at = index.get(id);
      if (at !== undefined && at < earliest) earliest = at;
    }
    if (earliest >= start) break;
    start = earliest;
  }
  const out: PlayOrderWarning[] = [];
  for (let i = 0; i < start; i++) {
    const slide = slides[i]!;
    if (typeof slide.poolId === 'string') continue;
    out.push({
      pointer: `/slides/${i}`,
      kind: 'playOrder',
      code: 'unreachableSlide',
      message: `Next never reaches ${slideLabel(doc, slide.id)}: it plays before the start slide and no button, trigger or quiz action leads to it. Learners can open it only from the menu, when the menu is on.`,
      hint: 'Try: move_slide to put it after the start slide (with sectionId, toIndex is the position within the section), or add a button or trigger that goes to it.',
    });
  }
  return out;
}

function sectionWarnings(doc: Obj): PlayOrderWarning[] {
  const slides = slidesOf(doc);
  const index = new Map<string, number>();
  slides.forEach((s, i) => {
    if (typeof s.id === 'string' && !index.has(s.id)) index.set(s.id, i);
  });
  const out: PlayOrderWarning[] = [];
  let previous: { n: number; title: string; first: number } | undefined;
  list(doc.sections).forEach((section, i) => {
    const n = i + 1;
    const title = quote(section.title ?? '');
    const pointer = `/sections/${i}`;
    const ids = (Array.isArray(section.slideIds) ? section.slideIds : []).map(String);
    const positions = ids.map((id) => index.get(id)).filter((p): p is number => p !== undefined);
    if (positions.length === 0) return;
    const name = `Section ${n} ${title} (${String(section.id)})`;
    if (positions.some((p, k) => k > 0 && p < positions[k - 1]!)) {
      out.push({
        pointer,
        kind: 'playOrder',
        code: 'sectionOrder',
        message: `${name} lists its slides in a different order from the one learners play them in (the course slide list).`,
        hint: 'Try: move_slide with this sectionId and toIndex as the position within the section, which keeps both orders in step.',
      });
    }
    const first = Math.min(...positions);
    const last = Math.max(...positions);
    const own = new Set(ids);
    const between = slides.slice(first, last + 1).filter((s) => !own.has(String(s.id)));
    if (between.length > 0) {
      const shown =
        between
          .slice(0, 3)
          .map((s) => String(s.id))
          .join(', ') + (between.length > 3 ? ', …' : '');
      out.push({
        pointer,
        kind: 'playOrder',
        code: 'sectionSplit',
        message: `${name} is split in play order: ${between.length} slide(s) from elsewhere (${shown}) play between its slides.`,
        hint: "Try: move_slide with this sectionId so the section's slides play together.",
      });
    }
    if (previous && first < previous.first) {
      out.push({
        pointer,
        kind: 'playOrder',
        code: 'sectionsOutOfOrder',
        message: `Section ${n} ${title} plays before section ${previous.n} ${previous.title}: the course slide list and the section list disagree.`,
        hint: "Try: move_slide with each slide's sectionId and its position within the section to put the slides back in section order.",
      });
    }
    previous = { n, title, first };
  });
  return out;
}

export function validationReport(doc: Obj): ValidationReport {
  const result = validateDocument(doc);
  const pointerOf = (path: string) => (path === '' ? '/' : path);
  const problems: ReportProblem[] = result.schemaErrors.map((e) => ({
    pointer: pointerOf(e.path),
    kind: 'schema',
    message: e.message,
    hint: problemHint(e.message, pointerOf(e.path)),
  }));
  let semantic = result.semanticErrors;
  if (result.schemaErrors.length > 0) {
    try {
      semantic = checkSemantics(doc);
    } catch {
      semantic = [];
    }
  }
  for (const e of semantic)
    problems.push({
      pointer: pointerOf(e.path),
      kind: 'semantic',
      message: e.message,
      hint: problemHint(e.message, pointerOf(e.path)),
    });
  const summary = courseSummary(doc);
  const r = summary.byReason;
  const count = (k: string) => r[k] ?? 0;
  return {
    valid: problems.length === 0,
    problems,
    warnings: [...sectionWarnings(doc), ...unreachable(doc)],
    fidelityBuckets: {
      needsAttention: count('unsupported') + count('unmapped') + count('invalidSource'),
      pleaseCheck: count('ambiguous') + count('unverified'),
      goodToKnow: count('lossy'),
      unresolvedAnswerKeys: summary.answerKeys.unresolved.length,
      totalOmissions: summary.counts.omissions,
      byReason: r,
    },
  };
}

export function validationSummary(report: ValidationReport): string {
  const head =
    report.problems.length === 0
      ? 'Course is valid (0 problems).'
      : `Course has ${report.problems.length} validation problem(s).`;
  return report.warnings.length > 0 ? `${head} ${report.warnings.length} play-order warning(s).` : head;
}
