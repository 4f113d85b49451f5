// Published Rise courses (SCORM, xAPI, cmi5 or web) to flow-layout course documents.
import {
  parseAndValidateDocument,
  validateDocument,
  type ContentBlock,
  type Omission,
  type Question,
  type Slide,
  loadSchemaValidators,
} from '@dunmarrow/zoz';
import { openCourseInput } from '../course/identify.js';
import { detectPackageTool, type DetectionResult } from '../detect/detector.js';
import { readPublishedSourceFacts } from '../detect/facts.js';
import { openPackageView, type RootOptions } from '../detect/subroot.js';
import type { PackageReader } from '../package/reader.js';
import { compareCodeUnits } from '../package/paths.js';
import { fingerprint } from '../published/metadata.js';
import { buildFidelityReport, type FidelityReport } from '../report/fidelity.js';
import type { TextRunCounts } from '../report/text-runs.js';
import { riseTextRuns } from './text-runs.js';
import { OmissionCollector } from '../support/omissions.js';
import { compareFindings } from '../support/parts.js';
import { readBlock, type BlockMaker, type PageState } from './blocks.js';
import { RiseContext, type Json } from './context.js';
import { decodeCourseData, locateCourseData, RiseCourseDataError } from './data.js';
import { riseHtmlPlain, riseHtmlText } from './html.js';
import { QuestionUnreadable, readQuestion } from './questions.js';

export { RiseCourseDataError } from './data.js';

export class UnsupportedRisePackageError extends Error {
  override readonly name = 'UnsupportedRisePackageError';
  readonly code = 'UNSUPPORTED_RISE_PACKAGE';
}

export interface RiseImportOptions {
  fileName?: string;
  detection?: DetectionResult;
  rootOptions?: RootOptions;
}

export interface RiseImportResult {
  document: Record<string, unknown>;
  omissions: { total: number; byReason: Record<string, number>; byAspect: Record<string, number> };
  fidelityReport: FidelityReport;
  fingerprint?: string;
  subRoot: string;
  detection: DetectionResult;
  stats: Json;
  textRuns: TextRunCounts;
}

const LANGUAGE_TAG = /^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$/;
const COURSE_SETTINGS = [
  'navigationMode',
  'sidebarMode',
  'showLessonCount',
  'showNavigationButtons',
  'allowSearch',
  'allowCopy',
  'animateBlockEntrance',
  'markComplete',
  'enableVideoPlaybackSpeed',
  'headingTypeface',
  'bodyTypeface',
  'uiTypeface',
  'color',
];
const THEME_SETTINGS =
  'accentContrast allowSearch animateBlockEntrance blockCorners blockPaddingBottom blockPaddingTop buttonInlineStyle buttonNavigationStyle buttonScheme colorAccent compactShowLessonCount coverImageAlpha coverPageType customColorLessonHeaderContrast enableVideoPlaybackSpeed lessonHeaderColor lessonHeaderImageAlpha lessonHeaderImageColor lessonHeaderSize lessonHeaderStyle markLessonsComplete navigation navigationRestricted navigationStyle navigationType showAuthor showLessonCount showNavigationButtons sidebarStartsOpen'.split(
    ' ',
  );
const EXPORT_SETTINGS =
  'completeWith completionPercentage disableCoverPage enableExitCourse exportType format hideLmsUi isTranslated localesPackageType locales quizComplete quizId reporting resetLearnerData storylineComplete storylineId target targetName updateResumeData'.split(
    ' ',
  );
const BLOCK_SETTING_KEYS = [
  'paddingTop',
  'paddingBottom',
  'backgroundColor',
  'backgroundImage',
  'cardStyle',
  'entranceAnimation',
  'colorScheme',
  'backgroundColour',
];

function isEmpty(v: unknown): boolean {
  return (
    v === undefined ||
    v === null ||
    v === '' ||
    (Array.isArray(v) && !v.length) ||
    (typeof v === 'object' && !Array.isArray(v) && !Object.keys(v as object).length)
  );
}

function pick(source: Json | undefined, keys: string[]): Json {
  const out: Json = {};
  if (!source || typeof source !== 'object') return out;
  for (const k of keys) if (!isEmpty(source[k])) out[k] = source[k];
  return out;
}

/** A number, also when written as its text (older courses store settings as text). */
const numberOf = (v: unknown): number | undefined =>
  typeof v === 'number' && Number.isFinite(v)
    ? v
    : typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))
      ? Number(v)
      : undefined;
const obj = (v: unknown): Json | undefined =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Json) : undefined;
const lc = (v: unknown) => (typeof v === 'string' ? v.toLowerCase() : '');

export async function importRise(
  input: Uint8Array | ArrayBuffer | PackageReader,
  options: RiseImportOptions = {},
): Promise<RiseImportResult> {
  await loadSchemaValidators();
  const reader = openCourseInput(input);
  const { subRoot, view } = await openPackageView(reader, options.rootOptions ?? {});
  const detection = options.detection ?? (await detectPackageTool(view));
  if (detection.detectedTool !== 'articulate_rise') {
    throw new UnsupportedRisePackageError(
      `Refusing to import non-Rise package: detected tool "${detection.detectedTool}" (${detection.courseFormat}); expected "articulate_rise".`,
    );
  }
  const facts = await readPublishedSourceFacts(detection, view);
  const fileList = await view.listFiles();
  const files = new Set(fileList);
  const blob = await locateCourseData(view, fileList);
  const { data, lzw } = decodeCourseData(blob);
  const rawCourse = data.course as Json;
  const contentDir = blob.page.includes('/') ? blob.page.slice(0, blob.page.lastIndexOf('/') + 1) : '';

  // Languages.
  const l10n = obj(rawCourse.l10n) ?? obj(data.l10n) ?? {};
  const translations = obj(l10n.translations) ?? {};
  const translated = Object.keys(translations).filter(
    (k) => obj(translations[k]) && Object.keys(translations[k]).length,
  );
  const declared = typeof l10n.defaultLocale === 'string' ? l10n.defaultLocale : undefined;
  const defaultLocale =
    declared && (translated.includes(declared) || !translated.length) ? declared : (translated[0] ?? declared);
  const localeList = new Set<string>([
    ...(Array.isArray(l10n.locales) ? l10n.locales.filter((l: unknown) => typeof l === 'string') : []),
    ...Object.keys(translations),
  ]);
  const ctx = new RiseContext(blob.part, contentDir, files, defaultLocale, translations, localeList);
  const course = ctx.localise(rawCourse) as Json;
  const exportSettings = obj(data.exportSettings) ?? obj(course.exportSettings) ?? {};
  const themeSettings = obj(course.theme) ?? obj(data.theme) ?? {};
  const labelSet = obj(data.labelSet) ?? obj(course.labelSet);
  const mondrian = obj(course.mondrian) ?? obj(data.mondrian);

  const courseRef = ctx.claim(course.id ?? 'rise-course', 'rise-course', 'course', 0);
  const slides: Slide[] = [];
  const questions: Question[] = [];
  const quizzes: Json[] = [];
  const sections: Json[] = [];
  const lessonsNotImported: Json[] = [];
  const lessonCounts: Record<string, number> = {};
  const blockCounts: Record<string, number> = {};
  const blockSettings = { seen: false };
  const lessons: Json[] = (Array.isArray(course.lessons) ? course.lessons : []).filter(
    (l: unknown) => obj(l) && !(l as Json).deleted,
  );

  // Page ids first, so buttons can point at any lesson.
  const lessonPages = new Map<string, string>();
  const plans: Array<{ lesson: Json; kind: string; id?: string; sourceRef?: Json }> = [];
  lessons.forEach((lesson, index) => {
    for (const run of riseTextRuns(lesson)) ctx.texts.add(run);
    const t = lc(lesson.type);
    const kind =
      t === 'section'
        ? 'section'
        : t === 'blocks' || (!t && Array.isArray(lesson.items))
          ? 'blocks'
          : t === 'quiz'
            ? 'quiz'
            : LESSON_INTERACTIONS[t]
              ? 'interaction'
              : 'other';
    lessonCounts[kind] = (lessonCounts[kind] ?? 0) + 1;
    if (kind === 'blocks' || kind === 'quiz' || kind === 'interaction') {
      const claimed = ctx.claim(lesson.id, 'rise-lesson', 'lesson', index);
      if (typeof lesson.id === 'string') lessonPages.set(lesson.id, claimed.id);
      plans.push({ lesson, kind, id: claimed.id, sourceRef: claimed.sourceRef });
    } else plans.push({ lesson, kind });
  });

  let currentSection: Json | undefined;
  plans.forEach(({ lesson, kind, id, sourceRef }, index) => {
    if (kind === 'section') {
      const claimed = ctx.claim(lesson.id, 'rise-section', 'section', index);
      currentSection = {
        id: claimed.id,
        title: riseHtmlPlain(lesson.title) || `Section ${sections.length + 1}`,
        slideIds: [],
        sourceRef: claimed.sourceRef,
      };
      sections.push(currentSection);
      return;
    }
    if (kind === 'other') {
      lessonsNotImported.push(lesson);
      for (const run of riseTextRuns(lesson)) ctx.texts.name(run);
      ctx.add(
        'unsupported',
        '',
        `A Rise lesson of type "${String(lesson.type ?? '')}" is not one Pelmar reads; it is kept as Rise data. [rise.lesson-unsupported]`,
        'structure',
      );
      return;
    }
    const slidePath = `/slides/${slides.length}`;
    const page: PageState = {
      path: slidePath,
      formatting: new Set(),
      table: false,
      lessonIds: new Map(),
      questions,
      blockSettings,
      mondrian,
      lessonPages,
    };
    const title = riseHtmlPlain(lesson.title);
    const slide: Json = {
      id: id!,
      title: title || undefined,
      kind: 'content',
      layout: 'blocks',
      blocks: [],
      sourceRef,
    };
    if (!title) delete slide.title;
    const vendor = pick(lesson, ['description', 'icon', 'duration']);
    if (Object.keys(vendor).length) slide.vendorExtensions = { rise: vendor };
    slides.push(slide as Slide);
    currentSection?.slideIds.push(slide.id);
    const blocks: ContentBlock[] = slide.blocks;
    if (kind === 'blocks') {
      const items: Json[] = Array.isArray(lesson.items) ? lesson.items.filter((i: unknown) => obj(i)) : [];
      items.forEach((item, n) => {
        const path = `${slidePath}/blocks/${blocks.length}`;
        blocks.push(readOneBlock(ctx, page, item, path, slide.id, n, blockCounts));
      });
    } else if (kind === 'interaction') {
      // Older courses make a whole lesson one interaction: its description, then the
      // interaction read as the block of the same kind.
      const desc = riseHtmlText(typeof lesson.description === 'string' ? lesson.description : '').text;
      if (desc) {
        const claimed = ctx.claim(undefined, 'rise-lesson-part', `${slide.id}.description`, 0);
        blocks.push({ id: claimed.id, type: 'text', text: desc, sourceRef: claimed.sourceRef });
      }
      const item = LESSON_INTERACTIONS[lc(lesson.type)]!(lesson);
      blocks.push(readOneBlock(ctx, page, item, `${slidePath}/blocks/${blocks.length}`, slide.id, 0, blockCounts));
    } else {
      const desc = riseHtmlText(typeof lesson.description === 'string' ? lesson.description : '').text;
      if (desc) {
        const claimed = ctx.claim(undefined, 'rise-lesson-part', `${slide.id}.description`, 0);
        blocks.push({ id: claimed.id, type: 'text', text: desc, sourceRef: claimed.sourceRef });
      }
      const questionIds: string[] = [];
      const items: Json[] = [];
      for (const item of Array.isArray(lesson.items) ? lesson.items.filter((i: unknown) => obj(i)) : []) {
        // A draw from a question bank carries the bank's questions; each becomes a question here.
        const bank: Json[] | undefined =
          lc(item.type).replace(/[_-]/g, '') === 'drawfromquestionbank' && Array.isArray(item.questions)
            ? item.questions.filter((q: unknown) => obj(q))
            : undefined;
        if (!bank) {
          items.push(item);
          continue;
        }
        const draw = Number(item.drawCount);
        if (Number.isInteger(draw) && draw > 0 && draw < bank.length) {
          ctx.add(
            'lossy',
            slidePath,
            `This quiz draws ${draw} of the ${bank.length} questions of a question bank at random on each attempt; Pelmar asks all ${bank.length}. [rise.question-bank]`,
            'assessment',
          );
        }
        items.push(...bank);
      }
      items.forEach((item, n) => {
        const path = `${slidePath}/blocks/${blocks.length}`;
        const claimed = ctx.claim(item.id, 'rise-block', `${slide.id}.quiz`, n);
        const nativeKind = `quiz/${String(item.type ?? '-')}`;
        try {
          const q = readQuestion(ctx, item, {
            mode: 'graded',
            scope: 'question',
            index: questions.length,
            path: `/questions/${questions.length}`,
            ...(lesson.shuffleAnswerChoices !== undefined ? { shuffle: Boolean(lesson.shuffleAnswerChoices) } : {}),
          });
          questions.push(q);
          questionIds.push(q.id);
          blocks.push({ id: claimed.id, type: 'question', nativeKind, questionId: q.id, sourceRef: claimed.sourceRef });
        } catch (error) {
          if (!(error instanceof QuestionUnreadable)) throw error;
          blocks.push({
            id: claimed.id,
            type: 'other',
            nativeKind,
            sourceRef: claimed.sourceRef,
            vendorExtensions: { rise: { item } },
          });
          for (const run of riseTextRuns(item)) ctx.texts.name(run);
          ctx.add(
            'unsupported',
            path,
            `A quiz question could not be read: ${error.message}. It is kept as Rise data and is not scored. [rise.question-unsupported]`,
            'assessment',
          );
        }
      });
      if (!questionIds.length) {
        ctx.add(
          'unsupported',
          slidePath,
          'This quiz lesson has no question Pelmar could read, so no quiz was made from it. [rise.quiz-empty]',
          'assessment',
        );
      } else {
        const quizRef = ctx.claim(lesson.id, 'rise-quiz', 'quiz', quizzes.length);
        const resultsRef = ctx.claim(lesson.id, 'rise-results', 'results', quizzes.length);
        const quiz: Json = { id: quizRef.id, title: title || 'Quiz', questionIds, sourceRef: quizRef.sourceRef };
        const quizPath = `/quizzes/${quizzes.length}`;
        const pass = numberOf(lesson.passingScore);
        if (pass !== undefined && pass >= 0 && pass <= 100) quiz.passingScore = { percent: pass };
        else {
          quiz.passingScore = { percent: 0 };
          ctx.add(
            'invalidSource',
            quizPath,
            'The quiz states no passing score; 0% was recorded. Set the passing score before publishing. [rise.quiz-pass]',
            'assessment',
          );
        }
        const retry = numberOf(lesson.retryCount);
        if (retry !== undefined && Number.isInteger(retry)) {
          if (retry < 0) quiz.attempts = 'unlimited';
          else {
            quiz.attempts = retry + 1;
            ctx.add(
              'unverified',
              quizPath,
              `Rise allows ${retry} ${retry === 1 ? 'retry' : 'retries'}; Pelmar reads that as ${retry + 1} attempt(s) in all. [rise.quiz-attempts]`,
              'assessment',
            );
          }
          quiz.allowRetake = retry !== 0;
        }
        const reveal = lesson.revealAnswers;
        if (reveal === true || reveal === 'all') quiz.allowReview = true;
        else if (reveal === false || reveal === 'none') quiz.allowReview = false;
        else if (reveal !== undefined)
          ctx.add(
            'unmapped',
            quizPath,
            `The quiz's "show answers" setting (${String(reveal)}) is not one Pelmar reads. [rise.quiz-reveal]`,
            'assessment',
          );
        if (lesson.randomizeQuestionOrder === true || lesson.randomize === true || lesson.shuffleQuestions === true) {
          ctx.add(
            'lossy',
            quizPath,
            'This quiz shows its questions in random order; Pelmar shows them in authored order. [rise.quiz-random-order]',
            'assessment',
          );
        }
        const settings = pick(lesson, [
          'passingScore',
          'retryCount',
          'revealAnswers',
          'shuffleAnswerChoices',
          'randomizeQuestionOrder',
          'hideCorrectAnswers',
        ]);
        if (Object.keys(settings).length) quiz.vendorExtensions = { rise: settings };
        quiz.resultsSlideId = resultsRef.id;
        quizzes.push(quiz);
        const results: Json = {
          id: resultsRef.id,
          title: `${title || 'Quiz'} results`,
          kind: 'results',
          layout: 'blocks',
          blocks: [],
          results: { quizId: quiz.id, buttons: { review: true, retry: true } },
          sourceRef: resultsRef.sourceRef,
        };
        slides.push(results as Slide);
        currentSection?.slideIds.push(results.id);
        ctx.add(
          'unverified',
          `/slides/${slides.length - 1}`,
          'Rise shows quiz results on the quiz lesson itself; Pelmar shows them on a results page after it. The layout of that page, and where Continue leads, have not been compared with Rise. [rise.quiz-results]',
          'assessment',
        );
      }
    }
    if (page.formatting.size)
      ctx.add(
        'lossy',
        slidePath,
        `Some text formatting on this lesson was not kept: ${[...page.formatting].sort().join(', ')}. [rise.text-formatting]`,
        'styling',
      );
    if (page.table)
      ctx.add(
        'lossy',
        slidePath,
        'A table in this block was kept as text, one row per line with cells separated by tabs; its grid, borders and cell colours were not kept. [rise.table]',
        'layout',
      );
  });
  if (!slides.length) {
    const claimed = ctx.claim(undefined, 'rise-lesson', 'lesson', 0);
    slides.push({
      id: claimed.id,
      kind: 'content',
      layout: 'blocks',
      blocks: [],
      sourceRef: claimed.sourceRef,
    } as Slide);
    ctx.add(
      'unsupported',
      '/slides/0',
      'This Rise course has no lesson Pelmar could read; an empty page was added so the course can open. [rise.no-lessons]',
      'structure',
    );
  }
  if (blockSettings.seen) {
    ctx.add(
      'unmapped',
      '',
      'Block appearance settings from Rise (padding, background colours and pictures, card style, entrance animation) are kept as Rise data and are not applied yet. [rise.block-settings]',
      'styling',
    );
  }

  // Theme, player, metadata.
  const theme: Json = {};
  const accent = [themeSettings.colorAccent, course.color].find(
    (c) => typeof c === 'string' && /^#?[0-9A-Fa-f]{6}$/.test(c),
  );
  if (accent) theme.colors = { accent1: `#${accent.replace('#', '').toUpperCase()}` };
  const major = course.headingTypeface ?? themeSettings.headingTypeface;
  const minor = course.bodyTypeface ?? themeSettings.bodyTypeface;
  const fontName = (f: unknown) =>
    typeof f === 'string' ? f : typeof obj(f)?.name === 'string' ? obj(f)!.name : undefined;
  if (fontName(major) || fontName(minor))
    theme.fonts = {
      ...(fontName(major) ? { major: fontName(major) } : {}),
      ...(fontName(minor) ? { minor: fontName(minor) } : {}),
    };
  const fonts: Json[] = (
    Array.isArray(course.fonts) ? course.fonts : Array.isArray(data.fonts) ? data.fonts : []
  ).filter((f: unknown) => obj(f));
  const families = new Map<string, Json[]>();
  for (const f of fonts) {
    const family = typeof f.family === 'string' ? f.family : typeof f.name === 'string' ? f.name : undefined;
    if (!family) continue;
    const weight = Number(f.weight ?? 400);
    const variant: Json = {};
    if (weight >= 600) variant.bold = true;
    if (lc(f.style) === 'italic') variant.italic = true;
    const list = families.get(family) ?? [];
    list.push(variant);
    families.set(family, list);
  }
  if (families.size) theme.fontFamilies = [...families].map(([family, variants]) => ({ family, variants }));
  const uploaded = fonts.filter((f) => f.isDefault !== true && (f.key || f.url || f.src || f.files)).length;
  if (uploaded)
    ctx.add(
      'unsupported',
      '',
      `This course uses ${uploaded} uploaded font file(s); their names are kept but the files are not imported yet, so a fallback font is shown. [rise.custom-fonts]`,
      'styling',
    );

  const player: Json = {};
  const restricted = themeSettings.navigationRestricted ?? course.navigationRestricted;
  if (restricted === true) player.navigation = 'restricted';
  else if (restricted === false || lc(course.navigationMode) === 'free') player.navigation = 'free';
  const sidebar = themeSettings.sidebarStartsOpen ?? course.sidebarStartsOpen;
  const sidebarOpen =
    typeof sidebar === 'boolean'
      ? sidebar
      : lc(course.sidebarMode) === 'open'
        ? true
        : lc(course.sidebarMode) === 'closed'
          ? false
          : undefined;
  if (sidebarOpen !== undefined) player.sidebar = { initiallyOpen: sidebarOpen };
  const navButtons = themeSettings.showNavigationButtons ?? course.showNavigationButtons;
  if (typeof navButtons === 'boolean') player.controls = { previous: navButtons, next: navButtons };
  if (theme.colors?.accent1) player.colors = { accent: theme.colors.accent1 };
  const ui = fontName(course.uiTypeface ?? themeSettings.uiTypeface);
  if (ui) player.fontFamily = ui;
  if (themeSettings.markLessonsComplete === true || course.markComplete === true) {
    ctx.add(
      'unsupported',
      '',
      'Rise lets learners mark lessons complete themselves; that button is not part of the Pelmar player yet. [rise.mark-complete]',
      'interactions',
    );
  }
  const metadata: Json = {};
  const authors = (Array.isArray(course.authors) ? course.authors : course.author ? [course.author] : []).filter(
    (a: unknown) => obj(a) || typeof a === 'string',
  );
  const authorList = authors
    .map((a: Json | string) => {
      if (typeof a === 'string') return a.trim() ? { name: a.trim() } : undefined;
      const name = typeof a.name === 'string' ? a.name.trim() : '';
      if (!name) return undefined;
      const avatar = ctx.media(a.avatar?.media?.image ?? a.avatar, '');
      return { name, ...(avatar ? { avatarAssetId: avatar } : {}) };
    })
    .filter(Boolean);
  if (authorList.length) metadata.authors = authorList;
  const cover = ctx.media(course.coverImage?.media?.image ?? course.coverImage, '');
  if (cover) {
    metadata.coverImageAssetId = cover;
    player.coverImageAssetId = cover;
  }

  // Tracking.
  const tracking: Json = { ...(facts.tracking ?? {}) };
  if (!tracking.packaging && facts.source.artifact === 'webExport') tracking.packaging = 'web';
  const target = lc(exportSettings.target ?? exportSettings.reporting);
  const reporting =
    target.startsWith('scorm12') || target === 'scorm1.2'
      ? 'scorm12'
      : target.startsWith('scorm2004')
        ? 'scorm2004'
        : target === 'xapi' || target === 'tincan'
          ? 'xapi'
          : target === 'cmi5'
            ? 'cmi5'
            : target === 'aicc'
              ? 'aicc'
              : undefined;
  if (reporting) tracking.reporting = [reporting];
  const completeWith = lc(exportSettings.completeWith);
  if (completeWith === 'quiz') {
    const quiz =
      quizzes.find(
        (q) => q.sourceRef?.id === exportSettings.quizId || q.sourceRef?.id === `quiz.${exportSettings.quizId}`,
      ) ?? (quizzes.length === 1 ? quizzes[0] : undefined);
    if (quiz) {
      tracking.completion = { criterion: 'quizPassed', quizId: quiz.id };
      tracking.success = { quizId: quiz.id, requirePass: true };
      tracking.reportedQuizId = quiz.id;
      quiz.reportToLms = true;
    } else {
      tracking.completion = { criterion: 'other', nativeCriterion: 'quiz' };
      ctx.add(
        'invalidSource',
        '/tracking',
        'The course completes when its quiz is passed, but the quiz it names was not found among the imported quizzes. [rise.tracking-quiz]',
        'tracking',
      );
    }
  } else if (completeWith === 'reporting' || completeWith === 'percentage') {
    const pct = Number(exportSettings.completionPercentage);
    tracking.completion = {
      criterion: 'slidesViewed',
      ...(Number.isFinite(pct) && pct >= 1 && pct <= 100 ? { slidesViewedPercent: pct } : {}),
    };
    ctx.add(
      'lossy',
      '/tracking',
      'The course completes when learners have viewed a share of its lessons; Pelmar counts pages, and its results pages count too. Check completion in your LMS. [rise.tracking-progress]',
      'tracking',
    );
  } else if (completeWith) {
    tracking.completion = { criterion: 'other', nativeCriterion: String(exportSettings.completeWith) };
    ctx.add(
      'unmapped',
      '/tracking',
      `The Rise completion setting "${String(exportSettings.completeWith)}" is not one Pelmar reads. [rise.tracking-other]`,
      'tracking',
    );
  }

  // Languages.
  const others = translated.filter((l) => l !== defaultLocale);
  if (others.length) {
    ctx.add(
      'lossy',
      '',
      `This course is in ${others.length + 1} languages. The default (${defaultLocale}) was imported for editing; the other translations (${others.join(', ')}) are kept as Rise data but are not shown or published yet, and their language-specific media files were not copied. [rise.languages]`,
      'content',
    );
  }
  if (ctx.unresolved)
    ctx.add(
      'invalidSource',
      '',
      `${ctx.unresolved} piece(s) of text or media have no value in the default language and were left empty. [rise.l10n-missing]`,
      'content',
    );
  if (labelSet && obj(labelSet.labels))
    ctx.add(
      'unsupported',
      '',
      'The Rise player labels this course uses (button and menu wording) are kept as Rise data; the Pelmar player shows its own labels. [rise.labels]',
      'content',
    );

  // Document.
  let title =
    riseHtmlPlain(course.title) || (typeof exportSettings.title === 'string' ? exportSettings.title.trim() : '');
  if (!title) {
    title = 'Untitled course';
    ctx.add(
      'invalidSource',
      '/title',
      'The course has no title; "Untitled course" was used. [rise.no-title]',
      'content',
    );
  }
  const packaging = tracking.packaging as string | undefined;
  const variant =
    packaging === 'scorm12'
      ? 'SCORM 1.2'
      : packaging?.startsWith('scorm2004')
        ? 'SCORM 2004'
        : packaging === 'xapi'
          ? 'xAPI'
          : packaging === 'cmi5'
            ? 'cmi5'
            : packaging === 'aicc'
              ? 'AICC'
              : 'web';
  const document: Json = { schemaVersion: '0.1.0', id: courseRef.id, title };
  const description = riseHtmlPlain(course.description);
  if (description) document.description = description;
  const language =
    defaultLocale && LANGUAGE_TAG.test(defaultLocale)
      ? defaultLocale
      : typeof labelSet?.iso639Code === 'string' && LANGUAGE_TAG.test(labelSet.iso639Code)
        ? labelSet.iso639Code
        : undefined;
  if (language) document.language = language;
  if (translated.length > 1 || localeList.size > 1) {
    const available = [...new Set([...(defaultLocale ? [defaultLocale] : []), ...translated, ...localeList])].filter(
      (l) => LANGUAGE_TAG.test(l),
    );
    if (available.length > 1)
      document.locales = { available, ...(language && available.includes(language) ? { default: language } : {}) };
  }
  document.source = {
    ...facts.source,
    format: 'rise',
    exportVariant: variant,
    ...(options.fileName ? { fileName: options.fileName.replace(/^.*[\\/]/, '') } : {}),
    importer: { name: 'rise' },
  };
  if (Object.keys(metadata).length) document.metadata = metadata;
  document.canvas = { layout: 'flow' };
  if (Object.keys(player).length) document.player = player;
  if (Object.keys(theme).length) document.theme = theme;
  if (Object.keys(tracking).length) document.tracking = tracking;
  const assets = [...ctx.assets.values()].sort((a, b) => compareCodeUnits(a.uri, b.uri));
  if (assets.length) document.assets = assets;
  if (sections.length) document.sections = sections;
  document.startSlideId = slides[0]!.id;
  document.slides = slides;
  if (questions.length) document.questions = questions;
  if (quizzes.length) document.quizzes = quizzes;
  const rise: Json = { courseDataPart: blob.part, courseDataForm: blob.recordedAs, lzw };
  const cs = pick(course, COURSE_SETTINGS);
  if (Object.keys(cs).length) rise.courseSettings = cs;
  const ts = pick(themeSettings, THEME_SETTINGS);
  if (Object.keys(ts).length) rise.themeSettings = ts;
  const es = pick(exportSettings, EXPORT_SETTINGS);
  if (Object.keys(es).length) rise.exportSettings = es;
  if (labelSet) {
    const ls = pick(labelSet, ['name', 'iso639Code', 'labels']);
    if (Object.keys(ls).length) rise.labelSet = ls;
  }
  if (fonts.length) rise.fonts = fonts;
  if (others.length) rise.translations = Object.fromEntries(others.map((l) => [l, translations[l]]));
  if (lessonsNotImported.length) rise.lessonsNotImported = lessonsNotImported;
  document.vendorExtensions = { rise };

  const collector = new OmissionCollector();
  for (const f of ctx.findings) {
    collector.add(f.reason, {
      path: f.path,
      message: f.message,
      ...(f.aspect ? { aspect: f.aspect } : {}),
      ...(f.sourceRef ? { sourceRef: f.sourceRef } : {}),
    });
  }
  document.omissions = [...facts.omissions];
  collector.finalize(document as { omissions?: Omission[] });
  document.omissions.sort(compareFindings as (a: Omission, b: Omission) => number);
  if (!document.omissions.length) delete document.omissions;
  checkValid(document);

  const byReason: Record<string, number> = {};
  const byAspect: Record<string, number> = {};
  for (const o of (document.omissions ?? []) as Omission[]) {
    byReason[o.reason] = (byReason[o.reason] ?? 0) + 1;
    if (o.aspect) byAspect[o.aspect] = (byAspect[o.aspect] ?? 0) + 1;
  }
  const print = await fingerprint(fileList, detection.launchFile);
  return {
    document,
    omissions: { total: (document.omissions ?? []).length, byReason, byAspect },
    fidelityReport: buildFidelityReport(document as never, 'implemented'),
    ...(print ? { fingerprint: print } : {}),
    subRoot,
    detection,
    textRuns: ctx.texts.settle(document),
    stats: {
      blobForm: blob.form,
      lzw,
      lessons: lessonCounts,
      pages: slides.length,
      blocks: blockCounts,
      questions: questions.length,
      quizzes: quizzes.length,
      assetsPresent: assets.filter((a) => a.availability === 'present').length,
      assetsMissing: assets.filter((a) => a.availability === 'missing').length,
      locales: translated.length || (defaultLocale ? 1 : 0),
    },
  };
}

/** Lesson types of older Rise courses, each one interaction, as the block item of that interaction. */
const LESSON_INTERACTIONS: Record<string, (lesson: Json) => Json> = {
  timeline: (l) => ({ id: l.id, type: 'interactive', variant: 'timeline', items: l.items }),
  process: (l) => ({ id: l.id, type: 'interactive', variant: 'process', items: l.items }),
  map: (l) => ({ id: l.id, type: 'interactive', variant: 'labeledgraphic', media: l.media, items: l.items }),
  video: (l) => ({ id: l.id, type: 'multimedia', variant: 'video', items: [{ media: l.media }] }),
};

function readOneBlock(
  ctx: RiseContext,
  page: PageState,
  item: Json,
  path: string,
  slideId: string,
  index: number,
  counts: Record<string, number>,
): ContentBlock {
  const part = (v: unknown) => (typeof v === 'string' && v ? v.toLowerCase() : '-');
  const nativeKind = `${part(item.type)}/${part(item.family)}/${part(item.variant)}`;
  const blockRef = ctx.claim(item.id, 'rise-block', `${slideId}.block`, index);
  let parts = 0;
  let used = false;
  const maker: BlockMaker = {
    ctx,
    page,
    next(kind, native) {
      if (!used && kind === nativeKind) {
        used = true;
        return { id: blockRef.id, sourceRef: blockRef.sourceRef };
      }
      const claimed = ctx.claim(native, 'rise-lesson-part', `${blockRef.id}.${kind}`, parts++);
      return { id: claimed.id, sourceRef: claimed.sourceRef };
    },
  };
  let block: ContentBlock | undefined;
  try {
    block = readBlock(maker, item, path, nativeKind);
  } catch (error) {
    if (error instanceof RiseCourseDataError) throw error;
    ctx.add(
      'invalidSource',
      path,
      `A ${nativeKind} block could not be read (${error instanceof Error ? error.message : String(error)}) and was kept as Rise data only. [rise.block-unreadable]`,
      'content',
    );
    block = undefined;
  }
  const settings = obj(item.settings);
  if (settings && BLOCK_SETTING_KEYS.some((k) => !isEmpty(settings[k]))) page.blockSettings.seen = true;
  if (!block || block.id !== blockRef.id) {
    if (!ctx.hasFindingAt(path))
      ctx.add(
        'unsupported',
        path,
        `A Rise ${nativeKind} block is not one Pelmar shows yet; it is kept as Rise data so nothing is lost. [rise.block-unsupported]`,
        'content',
      );
    counts.other = (counts.other ?? 0) + 1;
    for (const run of riseTextRuns(item)) ctx.texts.name(run);
    return {
      id: blockRef.id,
      type: 'other',
      nativeKind,
      sourceRef: blockRef.sourceRef,
      vendorExtensions: { rise: { item } },
    };
  }
  if (settings && Object.keys(settings).length)
    block.vendorExtensions = {
      ...(block.vendorExtensions ?? {}),
      rise: { ...((block.vendorExtensions?.rise as Json) ?? {}), settings },
    };
  counts[block.type] = (counts[block.type] ?? 0) + 1;
  return block;
}

function checkValid(document: Json): void {
  const list = (r: {
    schemaErrors: Array<{ path: string; message: string }>;
    semanticErrors: Array<{ path: string; message: string }>;
  }) =>
    [
      ...r.schemaErrors.map((e) => `schema ${e.path || '/'}: ${e.message}`),
      ...r.semanticErrors.map((e) => `semantic ${e.path || '/'}: ${e.message}`),
    ].join('; ');
  const result = validateDocument(document);
  if (!result.valid) throw new Error(`importRise produced an invalid ZOZ document: ${list(result)}`);
  const again = parseAndValidateDocument(JSON.stringify(document));
  if (!again.valid)
    throw new Error(`importRise serialized output failed validateInput: ${again.parseError ?? list(again)}`);
}
