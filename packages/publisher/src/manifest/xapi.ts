import type { PublishDocument, PublishWarning } from '../types';
import { findQuiz, type ManifestResult } from './scorm';
import { ManifestError, el, percentAsFraction, xmlDocument, type XmlElement } from './xml';

export const TINCAN_NS = 'http://projecttincan.com/tincan.xsd';
export const CMI5_NS = 'https://w3id.org/xapi/profiles/cmi5/v1/CourseStructure.xsd';
export const COURSE_ACTIVITY_TYPE = 'http://adlnet.gov/expapi/activities/course';

export class MissingXapiActivityIdError extends ManifestError {
  constructor() {
    super(
      'An explicit xAPI activityId is required to generate tincan.xml.',
      'xapi-activity-id-required',
      '/tracking/xapi/activityId',
    );
    this.name = 'MissingXapiActivityIdError';
  }
}

function activityId(doc: PublishDocument): string {
  const id = doc.tracking?.xapi?.activityId;
  if (typeof id !== 'string' || id.trim() === '') throw new MissingXapiActivityIdError();
  return id;
}

const blank = (v: unknown) => typeof v !== 'string' || v.trim() === '';
const langAttr = (doc: PublishDocument): Array<[string, string]> =>
  typeof doc.language === 'string' && doc.language !== '' ? [['lang', doc.language]] : [];
const runScripts = (doc: PublishDocument) => doc.player?.runCourseJavaScript !== false;

export function tincanXml(doc: PublishDocument): ManifestResult {
  const id = activityId(doc);
  const title = String(doc.title ?? '');
  const description = blank(doc.description) ? title : String(doc.description);
  const lang = langAttr(doc);
  const root = el(
    'tincan',
    [['xmlns', TINCAN_NS]],
    [
      el(
        'activities',
        [],
        [
          el(
            'activity',
            [
              ['id', id],
              ['type', COURSE_ACTIVITY_TYPE],
            ],
            [el('name', lang, title), el('description', lang, description), el('launch', lang, 'index.html')],
          ),
        ],
      ),
    ],
  );
  return { text: xmlDocument(runScripts(doc), root), warnings: [] };
}

export function cmi5AuId(activity: string): string {
  const hash = activity.indexOf('#');
  const base = (hash >= 0 ? activity.slice(0, hash) : activity).trim();
  if (base.includes('?')) return `${base}#/au/1`;
  return `${base.replace(/\/+$/, '')}/au/1`;
}

function moveOnLabel(value: string): string {
  return value === 'Completed' ? 'completion' : 'completion or a pass';
}

export function cmi5MoveOn(doc: PublishDocument): { moveOn: string; warning?: PublishWarning } {
  const tracking = doc.tracking ?? {};
  const criterion = tracking.completion?.criterion;
  const graded = (Array.isArray(doc.questions) ? doc.questions : []).some((q: any) => q?.scoring?.mode === 'graded');
  const fallback = tracking.success !== undefined || graded ? 'CompletedOrPassed' : 'Completed';
  switch (criterion) {
    case 'slidesViewed':
    case 'manual':
      return { moveOn: 'Completed' };
    case 'quizPassed':
      return { moveOn: 'Passed' };
    case 'slidesViewedAndQuizPassed':
      return { moveOn: 'CompletedAndPassed' };
    case 'slidesViewedOrQuizPassed':
      return { moveOn: 'CompletedOrPassed' };
    case 'quizCompleted':
      return {
        moveOn: 'Completed',
        warning: {
          code: 'cmi5-criterion-mapped-lossy',
          path: '/tracking/completion/criterion',
          message:
            'cmi5 moveOn has no separate quiz-completed criterion; mapped to Completed (satisfied when the course reports completion upon quiz submission).',
        },
      };
    case undefined:
    case null:
      if (tracking.success !== undefined && tracking.success?.requirePass !== false) return { moveOn: 'Passed' };
      return {
        moveOn: fallback,
        warning: {
          code: 'cmi5-moveon-chosen',
          path: '/tracking/completion',
          message:
            `The course does not state a completion rule, so the publisher chose moveOn="${fallback}" (` +
            `${fallback === 'Completed' ? 'the course has no scored quiz' : 'the course has a scored quiz'}). ` +
            `The LMS waits for the course to report ${moveOnLabel(fallback)}; NotApplicable would mark the learner satisfied without doing anything.`,
        },
      };
    default:
      return {
        moveOn: fallback,
        warning: {
          code: 'cmi5-criterion-unmapped',
          path: '/tracking/completion/criterion',
          message:
            `Unmapped completion criterion "other" cannot be expressed as a cmi5 moveOn rule; emitted moveOn="${fallback}" ` +
            `so the LMS waits for the course to report ${moveOnLabel(fallback)} rather than marking the learner satisfied at launch.`,
        },
      };
  }
}

export function cmi5Xml(doc: PublishDocument): ManifestResult {
  const id = activityId(doc).trim();
  const warnings: PublishWarning[] = [];
  const tracking = doc.tracking ?? {};
  const title = String(doc.title ?? '');
  const description = blank(doc.description) ? title : String(doc.description);
  const lang = langAttr(doc);
  const langstring = (text: string) => [el('langstring', lang, text)];
  const { moveOn, warning } = cmi5MoveOn(doc);
  if (warning) warnings.push(warning);
  const quiz = findQuiz(doc, tracking.success?.quizId ?? tracking.completion?.quizId ?? tracking.reportedQuizId);
  const auAttrs: Array<[string, string]> = [
    ['id', cmi5AuId(id)],
    ['moveOn', moveOn],
  ];
  if (quiz?.percent !== undefined) auAttrs.push(['masteryScore', percentAsFraction(quiz.percent)]);
  else if (quiz?.byPoints) {
    warnings.push({
      code: 'cmi5-points-mastery-omitted',
      path: `/quizzes/${quiz.index}/passingScore`,
      message:
        'The selected quiz uses a points-based passing score. cmi5 AU masteryScore was omitted; no percentage was inferred.',
    });
  }
  const root: XmlElement = el(
    'courseStructure',
    [['xmlns', CMI5_NS]],
    [
      el('course', [['id', id]], [el('title', [], langstring(title)), el('description', [], langstring(description))]),
      el('au', auAttrs, [
        el('title', [], langstring(title)),
        el('description', [], langstring(description)),
        el('url', [], 'index.html'),
      ]),
    ],
  );
  return { text: xmlDocument(runScripts(doc), root), warnings };
}
